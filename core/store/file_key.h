// Per-record and per-file keys. A data record carries its own key when bit 24 of its keyRef
// is set (bits 0-23 the key's index in the KeyTable); a catalogued file's key is the key of its
// type-1 data record, else the key record that a type-18 link names.
//
// Threads: the caller holds the volume lock (asserted at each entry: a call without it stops the
// program in builds with assertions on). Every function gives none or false when the volume is
// not loaded. Keys are returned as values (wiped when destroyed).
#pragma once

#include "core/crypto/security_key.h"
#include "core/store/volume_records.h"

#include <optional>

namespace quarn {

class FileRecord;
class VolumeStore;

// The key of a data record, none when it has none or its key record cannot be read.
std::optional<SecurityKey> keyOfRecord(VolumeStore& volume, const DataRecord& record);
// Gives a data record without a key a new random key (a new KeyTable record), stores the data
// record at its index and returns the key. None when it already has one or no key record can
// be had.
std::optional<SecurityKey> addKey(VolumeStore& volume, DataRecord& record, int index);
// Frees a data record's key record, clears bits 0-24 of keyRef and stores the data record.
// False when it had no key.
bool removeKey(VolumeStore& volume, DataRecord& record, int index);

// The key of a catalogued file: its type-1 data record's key, else its type-18 key record.
std::optional<SecurityKey> fileKey(FileRecord& record, VolumeStore& volume);
// A new key for a file without one: on its type-1 data record when it has one, else a new key
// record linked with a type-18 entry. None when the file already has a key or none can be made.
std::optional<SecurityKey> createFileKey(FileRecord& record, VolumeStore& volume);

} // namespace quarn
