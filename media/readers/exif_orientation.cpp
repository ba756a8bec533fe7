#include "media/readers/exif_orientation.h"

#include <cstring>

namespace quarn {

namespace {

// "Exif" and two zero bytes come before the TIFF header.
constexpr std::size_t kExifHeaderBytes = 6;
constexpr std::size_t kTiffHeaderBytes = 8;
constexpr std::size_t kDirectoryEntryBytes = 12;
constexpr std::uint16_t kTiffMagic = 42;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;

// Reads of the TIFF part in its byte order, each checked against its size.
class TiffReader {
public:
    TiffReader(const std::uint8_t* data, std::size_t size, bool bigEndian)
        : data_(data)
        , size_(size)
        , bigEndian_(bigEndian)
    { }

    bool fits(std::size_t offset, std::size_t bytes) const
    {
        return offset <= size_ && bytes <= size_ - offset;
    }
    bool u16(std::size_t offset, std::uint16_t& value) const
    {
        if (!fits(offset, 2))
            return false;
        const std::uint8_t* p = data_ + offset;
        value = static_cast<std::uint16_t>(bigEndian_ ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
        return true;
    }
    bool u32(std::size_t offset, std::uint32_t& value) const
    {
        std::uint16_t first = 0, second = 0;
        if (!u16(offset, first) || !u16(offset + 2, second))
            return false;
        value = bigEndian_ ? (static_cast<std::uint32_t>(first) << 16) | second
                           : (static_cast<std::uint32_t>(second) << 16) | first;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    bool bigEndian_;
};

} // namespace

UprightTurn exifOrientation(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size < kExifHeaderBytes + kTiffHeaderBytes
        || std::memcmp(data, kExifIdentifier, 4) != 0 || data[4] != 0)
        return UprightTurn::kNone;
    const std::uint8_t* tiff = data + kExifHeaderBytes;
    const std::size_t tiffSize = size - kExifHeaderBytes;
    bool bigEndian = false;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        bigEndian = true;
    else if (tiff[0] != 'I' || tiff[1] != 'I')
        return UprightTurn::kNone;
    const TiffReader reader(tiff, tiffSize, bigEndian);
    std::uint16_t magic = 0;
    std::uint32_t directory = 0;
    if (!reader.u16(2, magic) || magic != kTiffMagic || !reader.u32(4, directory))
        return UprightTurn::kNone;
    std::uint16_t entries = 0;
    if (directory < kTiffHeaderBytes || !reader.u16(directory, entries))
        return UprightTurn::kNone;
    // Only the entries that lie inside the block are looked at, however many the count claims.
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + i * kDirectoryEntryBytes;
        if (!reader.fits(entry, kDirectoryEntryBytes))
            break;
        std::uint16_t tag = 0, type = 0;
        std::uint32_t count = 0;
        // Inside the entry, whose bytes fits() checked above.
        (void)reader.u16(entry, tag);
        if (tag != kExifOrientationTag)
            continue;
        // Inside the entry, whose bytes fits() checked above.
        (void)reader.u16(entry + 2, type);
        (void)reader.u32(entry + 4, count);
        std::uint32_t value = 0;
        if (count != 1)
            return UprightTurn::kNone;
        if (type == kTypeShort) {
            std::uint16_t shortValue = 0;
            // Inside the entry, whose bytes fits() checked above.
            (void)reader.u16(entry + 8, shortValue);
            value = shortValue;
        } else if (type == kTypeLong) {
            // Inside the entry, whose bytes fits() checked above.
            (void)reader.u32(entry + 8, value);
        } else {
            return UprightTurn::kNone;
        }
        if (value < 1 || value > 8)
            return UprightTurn::kNone;
        return static_cast<UprightTurn>(value);
    }
    return UprightTurn::kNone;
}

} // namespace quarn
