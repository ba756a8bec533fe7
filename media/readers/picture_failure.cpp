/*
 * Builds the record of a picture refused for its size and puts failures into words.
 * JudgePictureFailure may first replace a vague reason with the size the catalogue holds;
 * PictureProblemText then sets the file's name above the sentence describePictureFailure gives. No
 * state is kept between calls.
 */
#include "media/readers/picture_failure.h"

#include "catalogue/file_item.h"
#include "media/readers/bitmap_headers.h"

#include <climits>
#include <cstdio>

namespace quarn {

namespace {

// A width of 3000000000 becomes 2147483647. Wrapped to a negative number it would look like an
// unknown size to describePictureFailure.
int clampToInt(std::int64_t v)
{
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

} // namespace

PictureFailure PictureFailure::TooLarge(std::int64_t width, std::int64_t height, int bits)
{
    PictureFailure f;
    f.error = PictureError::kTooLarge;
    f.width = clampToInt(width);
    f.height = clampToInt(height);
    f.bits = bits;
    // Computed from the sizes as given, not from the clamped fields, so the byte count is not
    // understated.
    f.pixelBytes = dibImageBytes(width, height, bits);
    return f;
}

std::string describePictureFailure(const PictureFailure& failure)
{
    constexpr std::int64_t kMegabyte = 1000 * 1000;
    char text[256];
    switch (failure.error) {
    case PictureError::kNone:
        return {};
    case PictureError::kTooLarge:
        if (failure.width > 0 && failure.height > 0) {
            // The need is rounded up and the limit down, so a picture one byte over the limit
            // still shows the larger number: 1800000001 bytes read as 1801 MB. The remainder is
            // tested, rather than a megabyte less one added first, because pixelBytes may be
            // INT64_MAX and the sum would overflow.
            std::snprintf(text, sizeof text,
                "The picture is too large to show: %d x %d pixels need %lld MB (at most %lld MB).",
                failure.width, failure.height,
                static_cast<long long>(
                    failure.pixelBytes / kMegabyte + (failure.pixelBytes % kMegabyte != 0 ? 1 : 0)),
                static_cast<long long>(kMaxPixelBytes / kMegabyte));
            return text;
        }
        return "The picture is too large to show.";
    case PictureError::kUnreadable:
        return "The picture could not be read: the file is damaged or not a picture of its type.";
    case PictureError::kMissing:
        return "The picture's file is missing or cannot be opened.";
    case PictureError::kStopped:
        return "The picture took too long to read and was stopped.";
    case PictureError::kNoReader:
        return "There is no picture reader for this type of file.";
    case PictureError::kKindNotRead:
        return "The picture is of a kind that is not read.";
    }
    return {};
}

PictureFailure JudgePictureFailure(const FileItem& file, const PictureFailure& readerSaid)
{
    if (readerSaid.error != PictureError::kUnreadable && readerSaid.error != PictureError::kStopped)
        return readerSaid;
    // Pictures are shown at 24 bits per pixel.
    constexpr int kDisplayBits = 24;
    const int width = file.values().pixelWidth();
    const int height = file.values().pixelHeight();
    // 30000 x 20000 at 24 bits takes rows of 90000 bytes, 1800000000 in all, which is over a cap
    // of 1 GiB. A size of 0 proves nothing and leaves the reader's reason standing.
    if (width > 0 && height > 0 && dibImageBytes(width, height, kDisplayBits) > kMaxPixelBytes)
        return PictureFailure::TooLarge(width, height, kDisplayBits);
    return readerSaid;
}

std::string PictureProblemText(const PictureFailure& failure, const std::string& fileName)
{
    const std::string words = describePictureFailure(failure);
    // Tested before the name is added, so that kNone never yields a file name alone.
    if (words.empty() || fileName.empty())
        return words;
    return fileName + "\n" + words;
}

} // namespace quarn
