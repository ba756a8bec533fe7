// Why a picture could not be read. The picture readers record the reason on the picture they
// fill (DibImage::failure); readPictureOfType and readFilePicture hand it to their caller, so
// the picture viewer and the preview can say in words why they show no picture instead of
// staying blank.
//
// The reasons:
//   kNone        the picture was read
//   kUnreadable  the data is damaged, cut short before any pixel, or not a picture the reader
//                knows
//   kTooLarge    its pixels would need more than a picture in memory may have (kMaxPixelBytes,
//                1 GiB) or more memory than could be had; width, height, bits and pixelBytes
//                give the size it claims
//   kMissing     the file is gone or cannot be opened
//   kStopped     the decode was stopped before its end: its time ran out, or the work it was
//                for was dropped (DecodeBudget)
//   kNoReader    there is no picture reader for the file's type
//   kKindNotRead the file is a picture of its type, but of a kind its reader does not take (a
//                PCX of 2 bits per pixel, a run-length BMP)
//
// A plain value; any thread. JudgePictureFailure and PictureProblemText serve the picture
// windows (the viewer, and the preview through its viewer): the wording lives here alone.
#pragma once

#include <cstdint>
#include <string>

namespace quarn {

class FileItem;

enum class PictureError : int {
    kNone = 0,
    kUnreadable = 1,
    kTooLarge = 2,
    kMissing = 3,
    kStopped = 4,
    kNoReader = 5,
    kKindNotRead = 6,
};

struct PictureFailure {
    PictureError error = PictureError::kNone;
    // The size the picture claims (set with kTooLarge; 0 when unknown).
    int width = 0;
    int height = 0;
    int bits = 0;
    // The bytes its pixels would need (kTooLarge); INT64_MAX when that does not fit in 63 bits.
    std::int64_t pixelBytes = 0;

    bool failed() const { return error != PictureError::kNone; }

    // A picture of that size and depth refused as too large.
    static PictureFailure TooLarge(std::int64_t width, std::int64_t height, int bits);
    static PictureFailure Of(PictureError error)
    {
        PictureFailure f;
        f.error = error;
        return f;
    }
};

// The failure in words, one sentence for a message where the picture would be:
//   "The picture is too large to show: 30000 x 20000 pixels need 2400 MB (at most 1024 MB)."
//   "The picture could not be read: the file is damaged or not a picture of its type."
//   "The picture's file is missing or cannot be opened."
//   "The picture took too long to read and was stopped."
//   "There is no picture reader for this type of file."
//   "The picture is of a kind that is not read."
// Empty for kNone.
std::string describePictureFailure(const PictureFailure& failure);

// Why the picture of a catalogued file did not read, from what its reader said: a reader
// that could not tell the picture's size (a damaged or stopped decode) but whose file the
// catalogue recorded, from a reduced decode of its thumbnail, at a size over the pixel cap is
// too large with that size. Any thread, one FileItem per thread.
PictureFailure JudgePictureFailure(const FileItem& file, const PictureFailure& readerSaid);

// The words shown where the picture would be: the file's name (when given) on the first line,
// then describePictureFailure's sentence. Empty for kNone.
std::string PictureProblemText(const PictureFailure& failure, const std::string& fileName);

} // namespace quarn
