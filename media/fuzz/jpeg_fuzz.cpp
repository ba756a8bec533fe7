// The JPEG reader over any bytes: at 24 bits with the comment text as the viewer decodes,
// reduced as the thumbnails do, and small inputs also at 8 bits (quantised colours) and 16 bits.
#include "media/readers/jpeg_image.h"
#include "picture_fuzz.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quarn;
    fuzzing::decodeAsViewerAndThumbnail(data, size, [](DataStream* in) {
        std::string comment;
        return std::make_unique<JpegImage>(in, 24, &comment);
    });
    if (size < 4096) {
        for (int depth : { 8, 16 }) {
            DecodeHintsScope viewer(2, -1, -1);
            MemoryDataStream in(data, size);
            fuzzing::checkSound(JpegImage(&in, depth, nullptr));
        }
    }
    return 0;
}
