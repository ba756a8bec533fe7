// Exif blocks for the tests of the orientation tag: the APP1 segment data a camera writes, in
// either byte order, and a JPEG file with such a segment put in after its start marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn::testing_support {

struct ExifShape {
    bool bigEndian = false;
    std::uint32_t orientation = 1;
    std::uint16_t type = 3; // SHORT
    std::uint32_t count = 1;
    // Entries before the orientation entry (other tags, as cameras write them).
    int entriesBefore = 2;
    std::uint32_t directoryOffset = 8;
    bool withOrientation = true;
};

// "Exif", two zero bytes, the TIFF header and a first directory holding the tags.
inline std::vector<std::uint8_t> exifBlock(const ExifShape& s)
{
    std::vector<std::uint8_t> b = { 'E', 'x', 'i', 'f', 0, 0 };
    auto put16 = [&](std::uint32_t v) {
        if (s.bigEndian) {
            b.push_back(static_cast<std::uint8_t>(v >> 8));
            b.push_back(static_cast<std::uint8_t>(v));
        } else {
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    };
    auto put32 = [&](std::uint32_t v) {
        if (s.bigEndian) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        } else {
            put16(v & 0xFFFF);
            put16(v >> 16);
        }
    };
    b.push_back(s.bigEndian ? 'M' : 'I');
    b.push_back(s.bigEndian ? 'M' : 'I');
    put16(42);
    put32(s.directoryOffset);
    while (b.size() < 6 + static_cast<std::size_t>(s.directoryOffset) && s.directoryOffset < 4096)
        b.push_back(0);
    const int entries = s.entriesBefore + (s.withOrientation ? 1 : 0);
    put16(static_cast<std::uint32_t>(entries));
    for (int i = 0; i < s.entriesBefore; ++i) {
        put16(0x010F + static_cast<std::uint32_t>(i)); // make, model: ASCII kept elsewhere
        put16(2);
        put32(16);
        put32(0x400);
    }
    if (s.withOrientation) {
        put16(0x0112);
        put16(s.type);
        put32(s.count);
        if (s.type == 4) {
            put32(s.orientation);
        } else {
            put16(s.orientation);
            put16(0);
        }
    }
    put32(0); // no further directory
    return b;
}

// The JPEG file with an APP1 segment of that data right after its start marker.
inline std::vector<std::uint8_t> withApp1(
    std::vector<std::uint8_t> jpeg, const std::vector<std::uint8_t>& data)
{
    const std::size_t length = data.size() + 2;
    std::vector<std::uint8_t> segment
        = { 0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length) };
    segment.insert(segment.end(), data.begin(), data.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

} // namespace quarn::testing_support
