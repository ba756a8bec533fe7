/*
 * Walks and edits the chain of entries hanging from a record's head index, and resolves its
 * stored-data entry to a data record. Each operation on the volume first asserts the volume lock,
 * then hands the chain work to free functions that take the head. Edits that succeed mark the
 * record's page changed, since the head is a field of the record.
 */
#include "core/store/file_record_links.h"

#include "core/store/file_attribute_table.h"
#include "core/store/file_entry_links.h"
#include "core/store/file_record.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store.h"

#include <string>

namespace quarn {

namespace {

// The chain's entries, the data records and the texts they name belong to the holder of the
// volume lock, and so does the record the chain hangs from: a caller without it stops the
// program here (builds with assertions on).
void holdsVolumeLock(VolumeStore& volume)
{
    volume.lock().AssertHeld();
}

} // namespace

std::optional<FileEntry> FileRecordLinks::addLink(VolumeStore& volume, const FileEntry& entry, int* index)
{
    holdsVolumeLock(volume);
    FileEntryTable* entries = volume.fileEntryTable();
    if (!entries)
        return std::nullopt;
    // The quarn:: prefix is needed: inside the class the plain name finds the member, not the free
    // function.
    std::optional<FileEntry> e = quarn::addLink(record_.links_, entry, *entries, index);
    if (e)
        record_.touch();
    return e;
}

std::optional<FileEntry> FileRecordLinks::findLink(VolumeStore& volume, int type, int after, int& index)
{
    holdsVolumeLock(volume);
    index = -1;
    FileEntryTable* entries = volume.fileEntryTable();
    if (!entries)
        return std::nullopt;
    return quarn::findLink(record_.links_, type, after, index, *entries);
}

std::optional<FileEntry> FileRecordLinks::nextLink(VolumeStore& volume, int current, int& index)
{
    holdsVolumeLock(volume);
    index = -1;
    FileEntryTable* entries = volume.fileEntryTable();
    if (!entries)
        return std::nullopt;
    return quarn::nextLink(record_.links_, current, index, *entries);
}

bool FileRecordLinks::removeLink(VolumeStore& volume, int index)
{
    holdsVolumeLock(volume);
    // The head goes by reference, so freeing the first entry moves it to the next one.
    const int32_t before = record_.links_;
    const bool removed = removeFileEntry(volume, record_.links_, index);
    if (record_.links_ != before || removed)
        record_.touch();
    return removed;
}

std::optional<DataRecord> FileRecordLinks::dataRecord(VolumeStore& volume, int& dataIndex)
{
    holdsVolumeLock(volume);
    dataIndex = -1;
    int entryIndex = -1;
    std::optional<FileEntry> link = findLink(volume, kEntryStoredData, -1, entryIndex);
    DataTable* data = volume.dataTable();
    if (!link || !data)
        return std::nullopt;
    const int at = static_cast<int>(link->value);
    if (!data->inUse(at))
        return std::nullopt;
    // The low 24 bits of owner are compared with the id: owner 0x05000007 suits record 7, while
    // record 8 reports damage and gets nothing. With two or more references the owner is not
    // compared.
    std::optional<DataRecord> r = data->recordAt(at);
    // Data of one reference is its owner's alone: a link that leads to another's was bent.
    if (r && r->refCount() <= 1 && static_cast<int>(r->owner & 0xFFFFFFu) != record_.id_) {
        volume.reportDamage("file " + std::to_string(record_.id_)
            + ": its link leads to the stored data of file " + std::to_string(r->owner & 0xFFFFFFu));
        return std::nullopt;
    }
    // Set only on success, so dataIndex stays -1 whenever no record is returned.
    if (r)
        dataIndex = at;
    return r;
}

bool FileRecordLinks::dropStoredData(VolumeStore* volume)
{
    if (!volume)
        return false;
    holdsVolumeLock(*volume);
    // Runs before the link is looked up, so the annotation is cleared even when false is returned.
    if (FileAttributeTable* attributes = volume->attributes())
        attributes->clearAnnotation(record_.id_);
    int index = -1;
    if (!findLink(*volume, kEntryStoredData, -1, index))
        return false;
    return removeLink(*volume, index);
}

int32_t& FileRecordLinks::linksHead()
{
    // Writing through this reference does not mark the page; the caller must call touch().
    return record_.links_;
}

} // namespace quarn
