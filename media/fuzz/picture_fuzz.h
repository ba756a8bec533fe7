// What every picture fuzz target does with its input: decode it from memory the way the viewer
// does (all frames, full size) and the way the thumbnails do (quality 0, reduced toward a
// 64 x 64 box), and check that whatever a reader calls valid is a sound picture: every frame
// has a size, pixels as large as its headers say (the first and the last byte are touched, so
// the sanitizers see a buffer that is too small) and no more than a picture may have.
// A violation aborts, which libFuzzer reports as a finding.
#pragma once

#include "core/files/memory_data_stream.h"
#include "media/readers/bitmap_headers.h"
#include "media/readers/decode_hints.h"
#include "media/readers/dib_image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace quarn::fuzzing {

inline void checkSound(const DibImage& picture)
{
    if (!picture.isValid())
        return;
    if (picture.failure().failed())
        std::abort(); // a valid picture carries no failure
    for (int f = 0; f < picture.frameCount(); ++f) {
        const DibImage* frame = picture.frame(f);
        if (frame == nullptr || frame->width() < 1 || frame->height() < 1 || frame->pixels() == nullptr)
            std::abort();
        if (dibImageBytes(frame->width(), frame->height(), frame->bitCount()) > kMaxPixelBytes)
            std::abort();
        if (frame->bitCount() <= 8 && frame->colourCount() > 256)
            std::abort();
        // What is see-through is told only in the forms a depth has.
        if ((frame->transparency().hasAlpha() && frame->bitCount() != 32)
            || (frame->transparency().transparentIndex() >= 0
                && (frame->bitCount() != 8 || frame->transparency().transparentIndex() > 255)))
            std::abort();
        volatile std::uint8_t first = frame->rowPointer(0)[0];
        volatile std::uint8_t last = frame->rowPointer(frame->height() - 1)[frame->stride() - 1];
        (void)first;
        (void)last;
    }
}

// Decodes the bytes with read(stream) (which answers a std::unique_ptr to a DibImage) as the
// viewer and as the thumbnails do.
template <class Read> void decodeAsViewerAndThumbnail(const std::uint8_t* data, std::size_t size, Read read)
{
    {
        DecodeHintsScope viewer(2, -1, -1);
        MemoryDataStream in(data, size);
        checkSound(*read(&in));
    }
    {
        DecodeHintsScope thumbnail(0, 64, 64);
        MemoryDataStream in(data, size);
        checkSound(*read(&in));
    }
}

} // namespace quarn::fuzzing
