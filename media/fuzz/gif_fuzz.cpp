// The GIF reader over any bytes: every frame of an animation as the viewer decodes, the first
// image only as the thumbnails do.
#include "media/readers/gif_image.h"
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quarn::fuzzing::decodeAsViewerAndThumbnail(
        data, size, [](quarn::DataStream* in) { return std::make_unique<quarn::GifImage>(in); });
    return 0;
}
