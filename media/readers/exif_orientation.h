// The orientation tag of a camera picture's Exif block: which way the stored picture is to be
// turned to stand upright. Only the orientation is read; the rest of the block is passed over.
//
// The block comes from outside: every read is bounded by the given size, both byte orders are
// taken, offsets are checked before use, and a block that is broken anywhere on the way to the
// tag (or holds a value outside 1 to 8) counts as no tag. Any thread; nothing is kept.
#pragma once

#include "media/readers/dib_image.h"

#include <cstddef>
#include <cstdint>

namespace quarn {

// The identifier that starts an Exif block in a JPEG application segment.
inline constexpr char kExifIdentifier[] = "Exif";
// The orientation tag's number in the block's first directory.
inline constexpr std::uint16_t kExifOrientationTag = 0x0112;

// The turn the orientation tag of an Exif application segment asks for: the segment's data
// after its length ("Exif", two zero bytes, then the TIFF header and directories). kNone when
// the data is no Exif block, has no orientation tag, or is broken.
UprightTurn exifOrientation(const std::uint8_t* data, std::size_t size);

} // namespace quarn
