// The TGA reader over any bytes, as the viewer and as the thumbnails decode.
#include "media/readers/tga_image.h"
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quarn::fuzzing::decodeAsViewerAndThumbnail(
        data, size, [](quarn::DataStream* in) { return std::make_unique<quarn::TgaImage>(in); });
    return 0;
}
