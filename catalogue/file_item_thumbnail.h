// StoredThumbnail: the thumbnail a catalogued file keeps in its volume, with its two thumbnail
// words, deciphered with the file's key when it has one (catalogue/file_item_security.h).
//
// Stateless: the volume and record must live for the call. Threads: any thread that may use the
// volume; the volume lock is taken here (it is recursive).
#pragma once

#include <cstdint>

namespace quarn {

class FileRecord;
class Volume;

class StoredThumbnail {
public:
    // Copies at most size bytes of the stored thumbnail; info (optional) receives the two
    // thumbnail words (0 when there is none). False when the file has no stored thumbnail.
    static bool read(Volume& volume, FileRecord& record, uint8_t* buffer, uint32_t size, uint32_t info[2]);
};

} // namespace quarn
