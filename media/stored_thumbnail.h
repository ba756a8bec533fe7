// The two info words kept with a stored thumbnail (a PackedSize): the first packs the width
// (bits 0-11), the height (bits 12-23) and the depth (bits 24-29), the second holds the byte size
// of the stored bits in bits 8-31. The thumbnail service writes them (thumbnail_maker.h,
// file_pictures.h) and whatever shows a stored thumbnail reads them (display_thumbnail.h).
// Plain values; any thread.
#pragma once

#include "catalogue/id_set.h"

#include <cstdint>

namespace quarn {

// The depth (bits 24-29 of the first word) and byte size (bits 8-31 of the second word) of a
// stored thumbnail; its width and height are low() and high().
inline int storedDepth(const PackedSize& size)
{
    return static_cast<int>((size.packed >> 24) & 0x3F);
}
inline std::uint32_t storedByteSize(const PackedSize& size)
{
    return size.second >> 8;
}

} // namespace quarn
