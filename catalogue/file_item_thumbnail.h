// StoredThumbnail: the thumbnail a catalogued file keeps in its volume, the storing and reading
// side of thumbnails. The picture code makes a thumbnail (media/thumbnails/thumbnail_maker.h) and hands its
// two info words and its bits down here; everything that shows a stored thumbnail reads them back
// from here. The bits are enciphered with the file's key when it has one
// (catalogue/file_item_security.h) and deciphered on the way back.
//
// The two info words (a PackedSize): the first packs the width (bits 0-11), the height (bits
// 12-23) and the depth (bits 24-29), the second holds the byte size of the stored bits in bits
// 8-31.
//
// Stateless: the volume and record must live for the call. Threads: any thread that may use the
// volume; the volume lock is taken here (it is recursive).
#pragma once

#include "catalogue/id_set.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

class FileRecord;
class Volume;

// Stored thumbnails keep their byte size in 24 bits.
constexpr std::uint32_t kMaxStoredThumbnailBytes = 0xFFFFFF;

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

class StoredThumbnail {
public:
    // Copies at most size bytes of the stored thumbnail; info (optional) receives the two
    // thumbnail words (0 when there is none). False when the file has no stored thumbnail.
    static bool read(Volume& volume, FileRecord& record, uint8_t* buffer, uint32_t size, uint32_t info[2]);
    // Stores bits (the byte size in info's second word) with the record, replacing what it had.
    // False when they could not be stored.
    static bool store(Volume& volume, FileRecord& record, const uint32_t info[2], const uint8_t* bits);
    // The disk file at path (a readable regular file) has another time than the record: when a
    // thumbnail is stored it is dropped, and the disk file's time is answered, for
    // markMade once the thumbnail is made anew. None when nothing was dropped.
    static std::optional<uint32_t> dropIfStale(Volume& volume, FileRecord& record, const std::string& path);
    // The record takes the time of the disk file its thumbnail was made from.
    static void markMade(Volume& volume, FileRecord& record, uint32_t modified);
};

} // namespace quarn
