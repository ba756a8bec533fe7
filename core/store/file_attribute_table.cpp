/*
 * Caches the two annotation texts of catalogued files and moves them between memory and the data
 * record that a file's annotation link names. Entries are found by file id; annotation,
 * annotationLength and matchText load an entry from the volume when it is first needed.
 * getAnnotation copies only from an entry that is loaded already, so one of the others, or
 * setAnnotation, has to come first. setAnnotation changes cache and volume, and clearAnnotation
 * sends the next reader back to the volume. Public operations check the volume lock, then take the
 * table's lock and work through the Locked helpers.
 */
#include "core/store/file_attribute_table.h"

#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/file_table.h"
#include "core/store/record_cursor.h"
#include "core/store/volume_store.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quarn {

namespace {

// Keeps the separator byte out of the stored texts: "ab", byte 1, "cd" gives "ab". A text that
// starts with byte 1 is left empty by the cut and counts as absent, like a null or empty one.
std::optional<std::string> cutText(const char* text)
{
    if (!text || !*text)
        return std::nullopt;
    std::string s(text);
    const size_t cut = s.find('\x01');
    if (cut != std::string::npos)
        s.resize(cut);
    if (s.empty())
        return std::nullopt;
    return s;
}

// Tries the part at each position of the text. The terminator of the text ends the inner loop, so
// a part longer than the rest is not read past the end. The casts to unsigned char are needed
// because tolower is undefined for negative char values.
bool containsNoCase(const char* text, const char* part)
{
    if (!text)
        return false;
    const size_t n = std::strlen(part);
    for (const char* p = text; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i]
            && std::tolower(static_cast<unsigned char>(p[i]))
                == std::tolower(static_cast<unsigned char>(part[i])))
            ++i;
        if (i == n)
            return true;
    }
    return n == 0;
}

} // namespace

FileAttributeTable::FileAttributeTable(VolumeStore& volume)
    : volume_(volume)
{ }

void FileAttributeTable::holdsVolumeLock() const
{
    volume_.lock().AssertHeld();
}

FileAttribute* FileAttributeTable::entryAt(int id)
{
    holdsVolumeLock();
    MutexLock guard(lock_);
    return entryLocked(id);
}

FileAttribute* FileAttributeTable::entryLocked(int id)
{
    FileTable* table = volume_.fileTable();
    // The bound comes from the pages of the file table, so a wild id cannot make the block list
    // grow.
    if (id < 0 || !table || id >= table->pageCount() * RecordPage::kRecords)
        return nullptr;
    const size_t block = static_cast<size_t>(id / kBlockEntries);
    // Blocks sit behind unique_ptr: when the vector grows only the pointers move, and entries
    // handed out earlier keep their address. Id 450 falls in block 2, entry 50, and makes blocks 0
    // to 2 where they are missing.
    while (blocks_.size() <= block)
        blocks_.push_back(std::make_unique<Block>());
    return &(*blocks_[block])[static_cast<size_t>(id % kBlockEntries)];
}

void FileAttributeTable::load(int id, FileAttribute& entry)
{
    entry.first.reset();
    entry.second.reset();
    // Set before anything can fail, so a file without a record, link or data counts as loaded with
    // no texts and is not looked up again until clearAnnotation.
    entry.loaded = 1;
    FileTable* table = volume_.fileTable();
    FileRecord* record = table ? table->usedRecord(id) : nullptr;
    if (!record)
        return;
    int entryIndex = -1;
    std::optional<FileEntry> link
        = FileRecordLinks(*record).findLink(volume_, kEntryAnnotation, -1, entryIndex);
    if (!link)
        return;
    RecordCursor cursor;
    cursor.Init(&volume_, record);
    if (!cursor.SetIndex(static_cast<int>(link->value)))
        return;
    cursor.useRecordKey();
    const uint32_t size = std::min(cursor.size(), kMaxAnnotationBytes);
    std::string data(size, '\0');
    // Shrinks the buffer to the count that read returned, so the zero filling behind a short read
    // is not taken for text.
    data.resize(cursor.read(data.data(), size));
    const size_t end = data.find('\0');
    if (end != std::string::npos)
        data.resize(end);
    // Without a separator split is npos, and substr then takes the whole data as the first text.
    // With "ab", byte 1 and nothing after it, the second text stays absent.
    const size_t split = data.find('\x01');
    std::string first = data.substr(0, split);
    if (!first.empty())
        entry.first = std::move(first);
    if (split != std::string::npos && split + 1 < data.size())
        entry.second = data.substr(split + 1);
}

const FileAttribute* FileAttributeTable::annotation(int id)
{
    holdsVolumeLock();
    MutexLock guard(lock_);
    return annotationLocked(id);
}

const FileAttribute* FileAttributeTable::annotationLocked(int id)
{
    FileAttribute* entry = entryLocked(id);
    if (entry && !entry->loaded)
        load(id, *entry);
    return entry;
}

int FileAttributeTable::annotationLength(int id)
{
    holdsVolumeLock();
    MutexLock guard(lock_);
    const FileAttribute* entry = annotationLocked(id);
    if (!entry)
        return -1;
    if (!entry->first && !entry->second)
        return 0;
    // The 2 extra bytes leave room for the separator and the closing NUL: texts of 3 and 4 bytes
    // give 9, which is enough for getAnnotation to copy both.
    return static_cast<int>(
        (entry->first ? entry->first->size() : 0) + (entry->second ? entry->second->size() : 0) + 2);
}

bool FileAttributeTable::getAnnotation(int id, char* buffer, int capacity, int* length)
{
    holdsVolumeLock();
    MutexLock guard(lock_);
    if (length)
        *length = 0;
    FileAttribute* entry = entryLocked(id);
    if (!entry || !entry->loaded || !buffer || capacity < 0)
        return false;
    int n = 0;
    // Copies what still fits and moves n on; n never passes capacity, which keeps the count k from
    // going negative.
    auto put = [&](const std::string& s) {
        const int k = std::min(capacity - n, static_cast<int>(s.size()));
        std::memcpy(buffer + n, s.data(), static_cast<size_t>(k));
        n += k;
    };
    if (entry->first)
        put(*entry->first);
    // The separator is written only if a byte of the second text fits behind it. With first "abc"
    // and capacity 5, the result is "abc", byte 1 and one more byte, without a NUL; with capacity
    // 4 it is "abc" and a NUL.
    if (entry->second && n + 1 < capacity) {
        buffer[n++] = '\x01';
        put(*entry->second);
    }
    if (n < capacity)
        buffer[n] = 0;
    if (length)
        *length = n;
    return true;
}

bool FileAttributeTable::setAnnotation(int id, const char* first, const char* second)
{
    holdsVolumeLock();
    MutexLock guard(lock_);
    FileAttribute* entry = entryLocked(id);
    FileTable* table = volume_.fileTable();
    FileRecord* record = table ? table->usedRecord(id) : nullptr;
    if (!entry || !record)
        return false;
    entry->first = cutText(first);
    entry->second = cutText(second);
    entry->loaded = 1;

    std::string data;
    // The separator is stored even when one text is absent, so load can tell which one it has: a
    // second text "cd" alone is stored as byte 1, "cd". With both absent, data stays empty.
    if (entry->first || entry->second) {
        data = entry->first.value_or("");
        data += '\x01';
        data += entry->second.value_or("");
    }
    int entryIndex = -1;
    std::optional<FileEntry> link
        = FileRecordLinks(*record).findLink(volume_, kEntryAnnotation, -1, entryIndex);
    int dataIndex = link ? static_cast<int>(link->value) : -1;
    if (!link) {
        // Nothing to store and nothing stored: no data record is made just to hold an empty
        // annotation.
        if (data.empty())
            return true;
        dataIndex = newDataRecord(volume_, *record, static_cast<int64_t>(data.size()));
        if (dataIndex < 0)
            return false;
        FileEntry e(static_cast<uint32_t>(dataIndex), kEntryAnnotation);
        if (!assignLabel(volume_, e.label, kAnnotationLabel)
            || !FileRecordLinks(*record).addLink(volume_, e, &entryIndex)) {
            // Undoes the steps in reverse: the label, if it was made, then the data record.
            // Otherwise neither would have an entry referring to it.
            if (e.label >= 0)
                assignLabel(volume_, e.label, {});
            releaseDataRecord(volume_, dataIndex);
            return false;
        }
    }
    RecordCursor cursor;
    cursor.Init(&volume_, record);
    if (!cursor.SetIndex(dataIndex))
        return false;
    cursor.useRecordKey();
    const uint32_t n = static_cast<uint32_t>(data.size());
    // When both texts are absent the write is skipped, and the existing data record is truncated
    // but stays linked.
    const bool written = n == 0 || cursor.write(data.data(), n) == n;
    cursor.truncate();
    record->touch();
    return written;
}

void FileAttributeTable::clearAnnotation(int id)
{
    holdsVolumeLock();
    MutexLock guard(lock_);
    // Looks at the existing blocks directly instead of calling entryLocked, which would make
    // blocks just to clear an entry in them.
    if (id < 0 || static_cast<size_t>(id / kBlockEntries) >= blocks_.size())
        return;
    FileAttribute& entry
        = (*blocks_[static_cast<size_t>(id / kBlockEntries)])[static_cast<size_t>(id % kBlockEntries)];
    entry = FileAttribute();
}

bool FileAttributeTable::matchText(FileRecord* record, const char* text, int flags)
{
    holdsVolumeLock();
    MutexLock guard(lock_);
    // Tested before the record, so an empty search text matches even when record is null.
    if (!text || !*text)
        return true;
    if (!record)
        return false;
    if ((flags & 1) && containsNoCase(record->title(), text))
        return true;
    // 6 covers flag bits 1 and 2. A search in the title alone does not load the annotation.
    if (flags & 6) {
        const FileAttribute* entry = annotationLocked(record->id());
        if (!entry)
            return false;
        if ((flags & 2) && entry->first && containsNoCase(entry->first->c_str(), text))
            return true;
        if ((flags & 4) && entry->second && containsNoCase(entry->second->c_str(), text))
            return true;
    }
    return false;
}

} // namespace quarn
