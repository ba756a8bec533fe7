/*
 * Finds, makes and frees the keys that data records and catalogued files use. A data record names
 * its key by index inside keyRef, while a file without a data record reaches its key through a
 * link entry. fileKey and createFileKey follow the same order of places, data record first, then
 * link. A key record is given back when the step that stores or links it reports failure.
 */
#include "core/store/file_key.h"

#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store.h"

namespace quarn {

namespace {

// Every function here reads or changes the key and data tables, which belong to the holder of
// the volume lock: a caller without it stops the program (builds with assertions on).
void holdsVolumeLock(VolumeStore& volume)
{
    volume.lock().AssertHeld();
}

// A missing table, a free slot and an unreadable record all give none, so callers cannot tell them
// apart.
std::optional<SecurityKey> keyAt(VolumeStore& volume, int index)
{
    KeyTable* keys = volume.keyTable();
    if (!keys || index < 0 || !keys->inUse(index))
        return std::nullopt;
    std::optional<KeyRecord> stored = keys->recordAt(index);
    if (!stored)
        return std::nullopt;
    SecurityKey key;
    if (!key.readRecord(stored->bytes.data()))
        return std::nullopt;
    return key;
}

// A new random key in a new key record; its index through `index`.
std::optional<SecurityKey> newKeyRecord(VolumeStore& volume, int& index)
{
    KeyTable* keys = volume.keyTable();
    index = -1;
    if (!keys)
        return std::nullopt;
    SecurityKey key;
    // The key is generated before a record is taken, so a failure here leaves nothing to give
    // back.
    if (!key.Generate(SecurityKey::kMaxLength))
        return std::nullopt;
    const int at = keys->addRecord();
    if (at < 0)
        return std::nullopt;
    KeyRecord stored;
    key.writeRecord(stored.bytes.data());
    if (!keys->putRecord(at, stored)) {
        keys->removeRecord(at);
        return std::nullopt;
    }
    index = at;
    return key;
}

} // namespace

std::optional<SecurityKey> keyOfRecord(VolumeStore& volume, const DataRecord& record)
{
    holdsVolumeLock(volume);
    if (!record.hasKey())
        return std::nullopt;
    return keyAt(volume, record.keyIndex());
}

std::optional<SecurityKey> addKey(VolumeStore& volume, DataRecord& record, int index)
{
    holdsVolumeLock(volume);
    // A record that has a key is refused, since overwriting the index in keyRef would leave the
    // old key record without an owner.
    if (!volume.keyTable() || !volume.dataTable() || record.hasKey())
        return std::nullopt;
    int at = -1;
    std::optional<SecurityKey> key = newKeyRecord(volume, at);
    if (!key)
        return std::nullopt;
    // Bits 25 to 31 are kept, the low 24 take the index and bit 24 marks the key as present:
    // keyRef 0x02000000 with key index 5 becomes 0x03000005.
    record.keyRef = (record.keyRef & 0xFE000000u) | (static_cast<uint32_t>(at) & 0xFFFFFFu) | (1u << 24);
    // With a negative index only the caller's copy is changed, and storing it is left to the
    // caller.
    if (index >= 0)
        volume.dataTable()->putRecord(index, record);
    return key;
}

bool removeKey(VolumeStore& volume, DataRecord& record, int index)
{
    holdsVolumeLock(volume);
    if (!record.hasKey())
        return false;
    if (KeyTable* keys = volume.keyTable())
        keys->removeRecord(record.keyIndex());
    // The reverse of addKey: 0x03000005 becomes 0x02000000. releaseDataRecord passes index -1,
    // because it removes the data record right afterwards.
    record.keyRef &= 0xFE000000u;
    if (index >= 0 && volume.dataTable())
        volume.dataTable()->putRecord(index, record);
    return true;
}

std::optional<SecurityKey> fileKey(FileRecord& record, VolumeStore& volume)
{
    holdsVolumeLock(volume);
    int dataIndex = -1;
    // Once the data record has a key, its result is final: if that key cannot be read, the link is
    // not tried. A data record without a key does fall through to the link.
    if (std::optional<DataRecord> data = FileRecordLinks(record).dataRecord(volume, dataIndex);
        data && data->hasKey())
        return keyOfRecord(volume, *data);
    int entryIndex = -1;
    if (std::optional<FileEntry> link = FileRecordLinks(record).findLink(volume, kEntryKey, -1, entryIndex))
        return keyAt(volume, static_cast<int>(link->value));
    return std::nullopt;
}

std::optional<SecurityKey> createFileKey(FileRecord& record, VolumeStore& volume)
{
    holdsVolumeLock(volume);
    if (fileKey(record, volume))
        return std::nullopt;
    int dataIndex = -1;
    // The key goes on the data record when there is one, and addKey stores the record back at
    // dataIndex.
    if (std::optional<DataRecord> data = FileRecordLinks(record).dataRecord(volume, dataIndex))
        return addKey(volume, *data, dataIndex);
    int at = -1;
    std::optional<SecurityKey> key = newKeyRecord(volume, at);
    if (!key)
        return std::nullopt;
    // If the link cannot be added, the new key record is removed, as nothing would refer to it.
    if (!FileRecordLinks(record).addLink(volume, FileEntry(static_cast<uint32_t>(at), kEntryKey))) {
        volume.keyTable()->removeRecord(at);
        return std::nullopt;
    }
    return key;
}

} // namespace quarn
