// FileItem's properties: the typed links of its record (annotation, attachments, source and page
// addresses, host, group, author, key record) and its picture-collection members, read and
// written in the volume's record tables.
#include "catalogue/file_item.h"

#include "catalogue/file_item_parts.h"

#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "catalogue/volume_categories.h"
#include "core/crypto/secured_name.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "core/store/file_attribute_table.h"
#include "core/store/file_key.h"
#include "core/store/file_record_links.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

// Text read from a file may become an annotation when it is UTF-8 with no control character but
// the title separator, tab and line ends.
bool isAnnotationText(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        // Read as unsigned, since a plain char may be negative for bytes from 0x80 up and would
        // then pass as less than 0x20.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != FileItem::kAnnotationSeparator && c != '\t' && c != '\n' && c != '\r')
                || c == 0x7F)
                return false;
            ++i;
            continue;
        }
        int more = 0;
        uint32_t code = 0;
        // The high bits of the lead byte tell how many bytes follow, and its low bits start the
        // code. For C3 A9, more is 1 and code starts at 3; the loop below makes it (3 << 6) |
        // 0x29, which is 0xE9.
        if ((c & 0xE0) == 0xC0) {
            more = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused, which also keeps the loop below
        // inside the text.
        if (i + static_cast<size_t>(more) >= text.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The least code that needs each length, indexed by the count of following bytes. C0 80
        // decodes to 0, below the 0x80 that two bytes call for, so this overlong form is refused
        // along with surrogates and codes past 0x10FFFF.
        static constexpr uint32_t kLeast[] = { 0, 0x80, 0x800, 0x10000 };
        if (code < kLeast[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

// One text of a file's annotation entry (`first`, its title, or `second`, its description),
// looked up in the volume's attribute cache under the volume lock; empty when there is none.
std::string annotationEntryText(Volume& volume, int fileId, std::optional<std::string> FileAttribute::*text)
{
    // The entry belongs to the table, so its text is copied into the result while the lock is
    // still held.
    RecursiveLockGuard guard(storeOf(volume).lock());
    FileAttributeTable* attributes = storeOf(volume).attributes();
    const FileAttribute* entry = attributes ? attributes->annotation(fileId) : nullptr;
    return entry && entry->*text ? *(entry->*text) : std::string();
}

// Opens a regular file for reading; never waits on a pipe or device that bears the name.
std::FILE* openRegularFile(const char* path)
{
    // With O_NONBLOCK, opening a pipe for reading returns at once even when nobody writes to it,
    // so the type test below is reached.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st { };
    // The test is made on the open descriptor and not on the path, so the file tested is the file
    // that is read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    std::FILE* f = fdopen(fd, "rb");
    if (!f)
        close(fd);
    return f;
}

} // namespace

// Finds the nth link of a kind, counted from 0, by walking the record's links under the volume
// lock. The entry index that goes to entryIndex is what markChanged takes; it is -1 whenever
// nothing is found.
std::optional<FileEntry> FileItemProperties::property(int kind, int n, int* entryIndex) const
{
    if (entryIndex)
        *entryIndex = -1;
    if (!item_->recordReady() || n < 0)
        return std::nullopt;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    int after = -1;
    int index = -1;
    std::optional<FileEntry> e;
    // Each search goes on after the entry found last. For n = 1, the first pass starts at -1 and
    // finds link 0, and the second starts after that one and finds link 1.
    for (int i = 0; i <= n; ++i) {
        e = FileRecordLinks(*item_->record_).findLink(storeOf(*item_->volume_), kind, after, index);
        if (!e)
            return std::nullopt;
        after = index;
    }
    if (entryIndex)
        *entryIndex = index;
    return e;
}

// Adds a link in three steps: get the value it will hold, give it a label, then hang it on the
// record. For data and key kinds a negative value asks for a new row, while any other value is
// taken as an existing one. Answers the new entry's index, or -1 after undoing what this call
// made.
int FileItemProperties::addProperty(int kind, int64_t value, uint32_t flags, const char* label)
{
    if (!item_->recordReady())
        return -1;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    Volume& v = *item_->volume_;
    uint32_t stored = 0;
    // These stay at -1 unless this call creates the row, which is how the undo below tells its own
    // rows from those the caller passed in.
    int madeData = -1;
    int madeKey = -1;
    switch (kind) {
    case FileItem::kStoredData:
    case FileItem::kAnnotation:
    case FileItem::kAttachment:
        if (value < 0) {
            madeData = newDataRecord(storeOf(v), *item_->record_, 0);
            if (madeData < 0)
                return -1;
            // The low four bits of flags set the size class of a new data record, so 0x23 gives
            // class 3; zero leaves the class as newDataRecord made it. An existing data record is
            // not altered.
            if ((flags & 0xF) != 0) {
                DataTable* data = storeOf(v).dataTable();
                if (std::optional<DataRecord> r = data->recordAt(madeData)) {
                    r->setSizeClass(static_cast<int>(flags & 0xF));
                    data->putRecord(madeData, *r);
                }
            }
            stored = static_cast<uint32_t>(madeData);
        } else {
            stored = static_cast<uint32_t>(value);
        }
        break;
    case FileItem::kLinkedPath:
    case FileItem::kLinkedAttachment: {
        TextTable* paths = storeOf(v).textTable(VolumeStore::kPathTexts);
        if (!paths || value < 0)
            return -1;
        std::optional<std::string> text = paths->recordAt(static_cast<int>(value));
        if (!text)
            return -1;
        // The new link gets a text row of its own, so removing it later does not take away the row
        // the caller named.
        const int copy = paths->add(*text);
        if (copy < 0)
            return -1;
        stored = static_cast<uint32_t>(copy);
        break;
    }
    case FileItem::kKeyRecord:
        if (value < 0) {
            KeyTable* keys = storeOf(v).keyTable();
            if (!keys)
                return -1;
            SecurityKey key(true);
            // The row is taken before the key is written into it, and its number becomes the
            // link's value.
            madeKey = keys->addRecord();
            if (madeKey < 0)
                return -1;
            KeyRecord k;
            key.writeRecord(k.bytes.data());
            keys->putRecord(madeKey, k);
            stored = static_cast<uint32_t>(madeKey);
        } else {
            stored = static_cast<uint32_t>(value);
        }
        break;
    default:
        stored = static_cast<uint32_t>(value);
        break;
    }
    FileEntry e(stored, kind);
    // The label is stored before the link is added, because addLink receives the entry with its
    // label number already in it.
    if (label && *label)
        assignLabel(storeOf(v), e.label, label);
    int index = -1;
    // A failed link would leave the label, data, key or path text made above with nothing
    // referring to it, so each is released here.
    if (!FileRecordLinks(*item_->record_).addLink(storeOf(v), e, &index)) {
        if (e.label >= 0)
            assignLabel(storeOf(v), e.label, {});
        if (madeData >= 0)
            releaseDataRecord(storeOf(v), madeData);
        if (madeKey >= 0)
            storeOf(v).keyTable()->removeRecord(madeKey);
        // For these two kinds the stored value is the copy made above, so the caller's own path
        // row stays.
        if (kind == FileItem::kLinkedPath || kind == FileItem::kLinkedAttachment)
            storeOf(v).textTable(VolumeStore::kPathTexts)->remove(static_cast<int>(stored));
        return -1;
    }
    item_->touch();
    return index;
}

// Writes a whole entry back over the one at entryIndex, normally an entry that property answered
// and the caller then altered. The record is touched only once the entry has been stored.
bool FileItemProperties::markChanged(int entryIndex, const FileEntry& entry)
{
    if (!item_->recordReady() || entryIndex < 0)
        return false;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    FileEntryTable* entries = storeOf(item_->volume_)->fileEntryTable();
    if (!entries || !entries->putEntry(entryIndex, entry))
        return false;
    item_->touch();
    return true;
}

bool FileItemProperties::removeProperty(int kind, int n)
{
    // The caller counts links within one kind, while removeLink wants the entry's index in the
    // table, so property translates first.
    int index = -1;
    if (!property(kind, n, &index))
        return false;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    return FileRecordLinks(*item_->record_).removeLink(storeOf(*item_->volume_), index);
}

std::string FileItemProperties::propertyLabel(const FileEntry& entry) const
{
    if (!item_->volume_)
        return {};
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    return labelText(storeOf(*item_->volume_), entry.label);
}

// Reads the first link of the kind and takes its value as a row of the given text table. The entry
// does not say which table that is, so getter and setter of a property must name the same one.
std::string FileItemProperties::propertyText(int kind, int table) const
{
    std::optional<FileEntry> e = property(kind, 0);
    if (!e)
        return {};
    return item_->tableText(table, static_cast<int>(e->value));
}

// Replaces the text of a kind: old links are removed first, then a new text row and its link are
// added. Null or empty text just removes. A failure in the second half answers false with the old
// value already gone.
bool FileItemProperties::setTextProperty(int kind, int table, const char* text)
{
    if (!item_->recordReady())
        return false;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    // The old value goes (with its text); a file keeps one text of each kind.
    for (int guardCount = 0; guardCount < 64; ++guardCount) {
        int index = -1;
        if (!FileRecordLinks(*item_->record_).findLink(storeOf(*item_->volume_), kind, -1, index))
            break;
        if (!FileRecordLinks(*item_->record_).removeLink(storeOf(*item_->volume_), index))
            break;
    }
    item_->touch();
    if (!text || !*text)
        return true;
    TextTable* texts = storeOf(item_->volume_)->textTable(table);
    if (!texts)
        return false;
    const int at = texts->add(text);
    if (at < 0)
        return false;
    int index = -1;
    if (!FileRecordLinks(*item_->record_)
             .addLink(storeOf(*item_->volume_), FileEntry(static_cast<uint32_t>(at), kind), &index)) {
        // Without its link the new text row could not be reached from this record, so it is taken
        // out again.
        texts->remove(at);
        return false;
    }
    return true;
}

std::string FileItemProperties::sourceUrl() const
{
    return propertyText(FileItem::kSourceAddress, VolumeStore::kAddressTexts);
}

std::string FileItemProperties::pageUrl() const
{
    return propertyText(FileItem::kPageAddress, VolumeStore::kAddressTexts);
}

std::string FileItemProperties::host() const
{
    return propertyText(FileItem::kHost, VolumeStore::kFolderTexts);
}

std::string FileItemProperties::group() const
{
    return propertyText(FileItem::kGroup, VolumeStore::kFolderTexts);
}

std::string FileItemProperties::author() const
{
    return propertyText(FileItem::kAuthor, VolumeStore::kNameTexts);
}

// Keeps the volume's address index in step with the record: the old address leaves the index
// before the text is replaced, and the new one enters only after it was stored. The lock is held
// over all of it and taken again by the calls inside, which works because it is recursive.
bool FileItemProperties::setSourceUrl(const char* text)
{
    if (!item_->recordReady())
        return false;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    // This must be read before setTextProperty removes it, since the index entry is found by the
    // old text.
    const std::string old = sourceUrl();
    if (!old.empty())
        item_->volume_->links().addressIndexRemove(old, item_->fileId());
    const bool ok = setTextProperty(FileItem::kSourceAddress, VolumeStore::kAddressTexts, text);
    if (ok && text && *text)
        item_->volume_->links().addressIndexAdd(text, item_->fileId());
    return ok;
}

// Unlike setSourceUrl, this makes no call to the address index.
bool FileItemProperties::setPageUrl(const char* text)
{
    return setTextProperty(FileItem::kPageAddress, VolumeStore::kAddressTexts, text);
}

bool FileItemProperties::setHost(const char* text)
{
    return setTextProperty(FileItem::kHost, VolumeStore::kFolderTexts, text);
}

bool FileItemProperties::setGroup(const char* text)
{
    return setTextProperty(FileItem::kGroup, VolumeStore::kFolderTexts, text);
}

bool FileItemProperties::setAuthor(const char* text)
{
    return setTextProperty(FileItem::kAuthor, VolumeStore::kNameTexts, text);
}

// Reads the annotation's stored bytes straight from its data record, not from the attribute cache
// that annotationTitle and annotationDescription use. Nothing is split here, and the result is
// empty when there is no annotation.
std::string FileItemProperties::annotationBytes() const
{
    std::optional<FileEntry> e = property(FileItem::kAnnotation, 0);
    if (!e)
        return {};
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    RecordCursor cursor;
    cursor.Init(storeOf(item_->volume_), item_->record_);
    if (!cursor.SetIndex(static_cast<int>(e->value)))
        return {};
    cursor.useRecordKey();
    // The size is capped before the buffer is made, so a very large data record cannot ask for
    // more memory than an annotation may take.
    const uint32_t size = std::min(cursor.size(), FileAttributeTable::kMaxAnnotationBytes);
    std::string data(size, '\0');
    // Shrinks the text to what was really read, so a short read leaves no zero bytes at its end.
    data.resize(cursor.read(data.data(), size));
    return data;
}

int FileItemProperties::annotationLength() const
{
    if (!item_->recordReady())
        return 0;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    // The cache is asked first; a negative answer means it has no length to give, and the data
    // record's size is used instead.
    if (FileAttributeTable* attributes = storeOf(item_->volume_)->attributes()) {
        const int n = attributes->annotationLength(item_->fileId());
        if (n >= 0)
            return n;
    }
    std::optional<FileEntry> e = property(FileItem::kAnnotation, 0);
    if (!e)
        return 0;
    std::optional<DataRecord> r = storeOf(item_->volume_)->dataTable()->recordAt(static_cast<int>(e->value));
    // The size is unsigned and could turn negative as an int, so it is held to 0x7FFFFFFF.
    return r ? static_cast<int>(std::min<uint32_t>(r->size, 0x7FFFFFFF)) : 0;
}

// Copies raw bytes from offset and adds no terminating zero; the caller must go by the count
// returned, which is 0 on failure as well.
int FileItemProperties::readAnnotation(char* buffer, int count, int offset) const
{
    if (!buffer || count <= 0 || offset < 0)
        return 0;
    std::optional<FileEntry> e = property(FileItem::kAnnotation, 0);
    if (!e)
        return 0;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    RecordCursor cursor;
    cursor.Init(storeOf(item_->volume_), item_->record_);
    if (!cursor.SetIndex(static_cast<int>(e->value)))
        return 0;
    cursor.useRecordKey();
    // A seek that ends anywhere but at the offset asked for gives 0, so bytes from a wrong place
    // are never handed out.
    if (cursor.seek(static_cast<uint32_t>(offset)) != static_cast<uint32_t>(offset))
        return 0;
    return static_cast<int>(cursor.read(buffer, static_cast<uint32_t>(count)));
}

std::string FileItemProperties::annotationTitle() const
{
    if (!item_->recordReady())
        return {};
    return annotationEntryText(*item_->volume_, item_->fileId(), &FileAttribute::first);
}

std::string FileItemProperties::annotationDescription() const
{
    if (!item_->recordReady())
        return {};
    return annotationEntryText(*item_->volume_, item_->fileId(), &FileAttribute::second);
}

int FileItemProperties::annotationText(char* buffer, int n) const
{
    if (!buffer || n <= 0)
        return 0;
    const std::string title = annotationTitle();
    // One byte is kept for the terminating zero: with n = 6, the seven-letter title "Holiday" is
    // cut to "Holid" and 5 is returned.
    const size_t len = std::min(title.size(), static_cast<size_t>(n - 1));
    std::memcpy(buffer, title.data(), len);
    buffer[len] = '\0';
    return static_cast<int>(len);
}

bool FileItemProperties::setAnnotation(const char* text)
{
    if (!item_->recordReady())
        return false;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    if (!storeOf(item_->volume_)->attributes())
        return false;
    // The series categories read the annotation's title.
    VolumeCategories* manager = item_->volume_->categoryManager();
    // The file must leave its categories while the old title can still be read, and it is filed
    // again even if storing failed, or it would stay out of them.
    if (manager)
        manager->removeIndexCategories(*item_);
    const bool ok = storeAnnotation(text);
    if (manager)
        manager->addIndexCategories(*item_);
    return ok;
}

// Does the storing for setAnnotation without refiling the index categories, so a caller coming
// here directly has to see to those itself. Null or empty text clears both title and description.
bool FileItemProperties::storeAnnotation(const char* text)
{
    if (!item_->recordReady())
        return false;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    FileAttributeTable* attributes = storeOf(item_->volume_)->attributes();
    if (!attributes)
        return false;
    bool ok;
    if (!text || !*text) {
        ok = attributes->setAnnotation(item_->fileId(), nullptr, nullptr);
    } else {
        const std::string all(text);
        // Only the first separator splits the text. With "Title", a separator and "Text", split is
        // 5, the title is the first 5 bytes and the description starts at index 6; any later
        // separator stays in the description.
        const size_t split = all.find(static_cast<char>(FileItem::kAnnotationSeparator));
        // Without a separator split is npos, and substr then takes the whole text as the title.
        const std::string first = all.substr(0, split);
        if (split == std::string::npos)
            ok = attributes->setAnnotation(item_->fileId(), first.c_str(), nullptr);
        else
            ok = attributes->setAnnotation(item_->fileId(), first.c_str(), all.c_str() + split + 1);
    }
    item_->touch();
    return ok;
}

bool FileItemProperties::setAnnotationFromFile(const char* path)
{
    if (!item_->recordReady() || !path || !*path)
        return false;
    std::FILE* f = openRegularFile(path);
    if (!f)
        return false;
    // One byte more than an annotation may have, to see a file that is too long.
    char buffer[FileItem::kAnnotationFileBytes + 2];
    const size_t n = std::fread(buffer, 1, FileItem::kAnnotationFileBytes + 1, f);
    std::fclose(f);
    // An empty file passes both tests and so clears the annotation.
    if (n > static_cast<size_t>(FileItem::kAnnotationFileBytes)
        || !isAnnotationText(std::string_view(buffer, n))) {
        DebugPrintf("setAnnotationFromFile: %s is no annotation text\n", path);
        return false;
    }
    // The array is two bytes longer than the limit: one for the extra byte read and one for this
    // zero.
    buffer[n] = '\0';
    return setAnnotation(buffer);
}

// Attaches a file either by reference, storing its path, or embedded, copying its bytes into a new
// data record. Answers 1 on success and 0 otherwise, and each failure after a row was made
// releases that row.
int FileItemProperties::addAttachment(const char* path, bool embed)
{
    if (!item_->recordReady() || !path || !*path)
        return 0;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    if (!embed) {
        TextTable* paths = storeOf(item_->volume_)->textTable(VolumeStore::kPathTexts);
        if (!paths)
            return 0;
        const int at = paths->add(path);
        if (at < 0)
            return 0;
        // A linked attachment is labelled with its last path component, because the full path is
        // already in the text table; an embedded one has the full path as its label, and
        // attachmentPaths relies on that.
        const std::string label(lastPathComponent(path));
        FileEntry e(static_cast<uint32_t>(at), FileItem::kLinkedAttachment);
        if (!label.empty())
            assignLabel(storeOf(*item_->volume_), e.label, label);
        if (!FileRecordLinks(*item_->record_).addLink(storeOf(*item_->volume_), e)) {
            paths->remove(at);
            if (e.label >= 0)
                assignLabel(storeOf(*item_->volume_), e.label, {});
            return 0;
        }
        item_->touch();
        return 1;
    }
    std::FILE* f = openRegularFile(path);
    if (!f)
        return 0;
    struct stat st { };
    // If the size cannot be told, 0 is passed on; the loop below copies to the end of the file
    // whatever was given here.
    const int64_t size = fstat(fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    const int dataIndex = newDataRecord(storeOf(*item_->volume_), *item_->record_, size);
    if (dataIndex < 0) {
        std::fclose(f);
        return 0;
    }
    FileEntry e(static_cast<uint32_t>(dataIndex), FileItem::kAttachment);
    assignLabel(storeOf(*item_->volume_), e.label, path);
    int entryIndex = -1;
    // The link is made before any bytes are copied, so a failed copy can be undone by removing the
    // link.
    if (!FileRecordLinks(*item_->record_).addLink(storeOf(*item_->volume_), e, &entryIndex)) {
        if (e.label >= 0)
            assignLabel(storeOf(*item_->volume_), e.label, {});
        releaseDataRecord(storeOf(*item_->volume_), dataIndex);
        std::fclose(f);
        return 0;
    }
    RecordCursor cursor;
    cursor.Init(storeOf(item_->volume_), item_->record_);
    bool ok = cursor.SetIndex(dataIndex);
    // The key is set before the first write, so that the bytes are stored under the same record
    // key that later reads use.
    cursor.useRecordKey();
    char piece[FileItem::kAttachmentPiece];
    while (ok) {
        const size_t n = std::fread(piece, 1, sizeof piece, f);
        if (n == 0)
            break;
        // A short write counts as failure and ends the loop; a partly copied attachment is not
        // kept.
        ok = cursor.write(piece, static_cast<uint32_t>(n)) == n;
    }
    // fread gives 0 both at the end of the file and on a read error, so ferror has to tell them
    // apart.
    ok = ok && !std::ferror(f);
    // The cursor lets go of the data record before removeLink may be called on it below.
    cursor.Reset();
    std::fclose(f);
    if (!ok) {
        FileRecordLinks(*item_->record_).removeLink(storeOf(*item_->volume_), entryIndex);
        return 0;
    }
    item_->touch();
    return 1;
}

// Finds the nth membership whose id is key, counted from 0. With members of ids 7, 9 and 7, key 7
// and n = 1 give the third.
std::optional<PictureCollection> FileItemProperties::collectionEntry(int key, int n, int* index) const
{
    if (index)
        *index = -1;
    if (!item_->recordReady() || n < 0)
        return std::nullopt;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    CollectionTable* table = storeOf(item_->volume_)->collectionTable();
    if (!table)
        return std::nullopt;
    int after = -1;
    int entryIndex = -1;
    int found = 0;
    while (std::optional<FileEntry> e
        = FileRecordLinks(*item_->record_)
              .findLink(storeOf(*item_->volume_), FileItem::kCollection, after, entryIndex)) {
        after = entryIndex;
        std::optional<PictureCollection> member = table->recordAt(static_cast<int>(e->value));
        if (member && member->id == key) {
            if (found == n) {
                // This is the row in the collection table, as putCollectionEntry expects, and not
                // the index of the link entry that led to it.
                if (index)
                    *index = static_cast<int>(e->value);
                return member;
            }
            ++found;
        }
    }
    return std::nullopt;
}

// Lists the ids in link order. Rows that cannot be read or have a negative id are skipped, and an
// id linked twice appears twice.
std::vector<int> FileItemProperties::collectionMembers() const
{
    std::vector<int> ids;
    if (!item_->recordReady())
        return ids;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    CollectionTable* table = storeOf(item_->volume_)->collectionTable();
    if (!table)
        return ids;
    int after = -1;
    int entryIndex = -1;
    while (std::optional<FileEntry> e
        = FileRecordLinks(*item_->record_)
              .findLink(storeOf(*item_->volume_), FileItem::kCollection, after, entryIndex)) {
        after = entryIndex;
        if (std::optional<PictureCollection> member = table->recordAt(static_cast<int>(e->value));
            member && member->id >= 0)
            ids.push_back(member->id);
    }
    return ids;
}

std::vector<std::string> FileItemProperties::attachmentPaths() const
{
    std::vector<std::string> paths;
    if (!item_->recordReady())
        return paths;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    // Embedded attachments come first, with their paths taken from the labels. An empty path is
    // left out but n still moves on, so a place in the result need not match the n that property
    // takes.
    for (int n = 0; std::optional<FileEntry> e = property(FileItem::kAttachment, n); ++n)
        if (std::string path = labelText(storeOf(*item_->volume_), e->label); !path.empty())
            paths.push_back(std::move(path));
    // Linked attachments have their path in the text table, since their label holds just the last
    // component.
    for (int n = 0; std::optional<FileEntry> e = property(FileItem::kLinkedAttachment, n); ++n)
        if (std::string path = item_->tableText(VolumeStore::kPathTexts, static_cast<int>(e->value));
            !path.empty())
            paths.push_back(std::move(path));
    return paths;
}

// Overwrites one row of the collection table, normally the one collectionEntry reported. It needs
// a volume but no record, and it touches none.
int FileItemProperties::putCollectionEntry(int index, const PictureCollection& record)
{
    if (!item_->volume_ || index < 0)
        return 0;
    RecursiveLockGuard guard(storeOf(item_->volume_)->lock());
    CollectionTable* table = storeOf(item_->volume_)->collectionTable();
    if (!table)
        return 0;
    // The cast selects the putRecord that the slotted base table declares.
    return static_cast<SlottedTable<PictureCollection>*>(table)->putRecord(index, record) ? 1 : 0;
}

std::string FileItemProperties::seriesTitle() const
{
    return seriesTitleOf(annotationTitle());
}

} // namespace quarn
