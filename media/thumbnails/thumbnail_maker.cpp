/*
 * Decodes a picture with hints for the wanted thumbnail size, judges the result, and reduces a
 * decoded picture to the form and size limit used for storage. The finished thumbnail's header and
 * byte size are then packed into two words.
 */
#include "media/thumbnails/thumbnail_maker.h"

#include "media/readers/decode_hints.h"
#include "media/readers/dib_image.h"
#include "media/readers/picture_check.h"
#include "media/readers/picture_readers.h"
#include "media/thumbnails/thumbnail.h"

namespace quarn {

std::unique_ptr<DibImage> decodeForThumbnail(
    DataStream* stream, int type, int width, int height, PictureFailure* failure)
{
    // Must be declared before the read, and lives until the function returns.
    DecodeHintsScope hints(kThumbnailDecodeQuality, width, height);
    return readPictureOfType(stream, type, 24, nullptr, failure);
}

ThumbnailPicture decodeAndJudgeForThumbnail(DataStream* stream, int type, int width, int height)
{
    ThumbnailPicture read;
    PictureFailure failure;
    read.picture = decodeForThumbnail(stream, type, width, height, &failure);
    // Runs after the decode because it takes both the picture and the failure that the decode
    // reports.
    read.verdict = judgePicture(stream, type, read.picture.get(), failure);
    return read;
}

bool makeStoredThumbnail(const DibImage& picture, int width, int height, Thumbnail& out)
{
    out.FreeBits();
    if (picture.pixels() == nullptr || picture.width() < 1 || picture.height() < 1)
        return false;
    if (!out.Allocate(picture, width, height, kStoredThumbnailDepth)
        || out.byteSize() > kMaxStoredThumbnailBytes) {
        // Allocate may have succeeded with too many bytes, so the bits are freed here; on false,
        // out holds none.
        out.FreeBits();
        return false;
    }
    out.Make(picture, true, nullptr);
    return true;
}

PackedSize storedThumbnailInfo(const Thumbnail& thumbnail)
{
    PackedSize p;
    // Ownership concerns only the object in memory, so its flag is left out. The masked size moves
    // up 8 bits: 0x3A98 becomes 0x3A9800.
    p.packed = thumbnail.header() & ~Thumbnail::kOwnsBits;
    p.second = (thumbnail.byteSize() & kMaxStoredThumbnailBytes) << 8;
    return p;
}

} // namespace quarn
