// The making of stored thumbnails, in one place: decode a picture file with the thumbnail decode
// hints (quality 0 and the stored size as the target, so JPEG files are decoded at 1/2, 1/4 or
// 1/8 size by the library itself), judge what was read, then reduce to the stored size at 16 bits
// per pixel keeping the picture's proportions (Thumbnail::Make, on the published backdrop). What
// is made goes back to the caller as a value; storing it is the catalogue's
// (catalogue/file_item_thumbnail.h), which takes the two info words given here with the bits.
//
// Any thread may call; the decode hints are pushed on the calling thread only. Pictures and
// thumbnails returned belong to the caller; streams are used only during the call.
#pragma once

#include "catalogue/add_problem.h"
#include "catalogue/file_item_thumbnail.h"
#include "media/readers/picture_failure.h"

#include <memory>

namespace quarn {

class DataStream;
class DibImage;
class Thumbnail;

// Decode quality and depth of stored thumbnails.
constexpr int kThumbnailDecodeQuality = 0;
constexpr int kStoredThumbnailDepth = 16;

// Decodes the picture of the media type for a thumbnail of width x height (24 bits per pixel);
// null when it cannot be read (why in failure, when given: see readPictureOfType).
std::unique_ptr<DibImage> decodeForThumbnail(
    DataStream* stream, int type, int width, int height, PictureFailure* failure = nullptr);

// A picture decoded for a thumbnail and the verdict on the read (judgePicture): kNone when it was
// read whole, else why not (also with a picture, when it was cut short).
struct ThumbnailPicture {
    std::unique_ptr<DibImage> picture; // null when it could not be read
    AddProblem verdict = AddProblem::kNone;
};
ThumbnailPicture decodeAndJudgeForThumbnail(DataStream* stream, int type, int width, int height);

// Sizes out to the picture's proportions within width x height at 16 bits and fills it from the
// picture. False (out empty) when the picture has no pixels or the thumbnail cannot be had.
bool makeStoredThumbnail(const DibImage& picture, int width, int height, Thumbnail& out);

// The two info words stored with a thumbnail: its header without the ownership bit, and its
// byte size in bits 8-31.
PackedSize storedThumbnailInfo(const Thumbnail& thumbnail);

} // namespace quarn
