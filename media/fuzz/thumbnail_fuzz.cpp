// The thumbnail path over any bytes: the first byte picks the reader (JPEG, BMP, GIF, TIFF,
// PNG, PCX, TGA), the rest is the picture. It is decoded for a thumbnail box the second byte
// sizes, made into the stored 16-bit thumbnail, scaled into 8-, 24- and 32-bit thumbnails as the
// cells are, and fitted into a display thumbnail.
#include "catalogue/media_type.h"
#include "media/readers/palette.h"
#include "media/thumbnails/thumbnail.h"
#include "media/thumbnails/thumbnail_maker.h"
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quarn;
    static const int kTypes[] = { MediaType::kJpeg, MediaType::kDib, MediaType::kGif, MediaType::kTiff,
        MediaType::kPng, MediaType::kPcx, MediaType::kTga };
    if (size < 2)
        return 0;
    const int type = kTypes[data[0] % 7];
    const int side = 1 + data[1] % 128;
    MemoryDataStream in(data + 2, size - 2);
    std::unique_ptr<DibImage> picture = decodeForThumbnail(&in, type, side, side);
    if (picture == nullptr)
        return 0;
    fuzzing::checkSound(*picture);
    Thumbnail stored;
    if (makeStoredThumbnail(*picture, side, side, stored)) {
        volatile std::uint8_t last = stored.bits()[stored.byteSize() - 1];
        (void)last;
    }
    const RgbQuad grey[2] = { { 0, 0, 0, 0 }, { 255, 255, 255, 0 } };
    Palette palette(grey, 2, false);
    for (int depth : { 8, 24, 32 }) {
        Thumbnail cell;
        if (cell.Allocate(*picture, side, side, depth))
            cell.Scale(*picture, true, &palette);
    }
    return 0;
}
