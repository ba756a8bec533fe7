// FileItem's record: the file's identity and record values, its typed properties (annotation,
// attachments, source and page addresses, host, group, author, key record) and its picture
// collection, read and written in the volume's record tables.
#include "catalogue/file_item.h"

#include "catalogue/file_item_parts.h"
#include "catalogue/file_item_security.h"

#include "catalogue/file_removal.h"
#include "catalogue/media_type.h"
#include "catalogue/path_access.h"
#include "catalogue/volume.h"
#include "catalogue/volume_categories.h"
#include "core/containers/ptr_array.h"
#include "core/crypto/blowfish.h"
#include "core/crypto/secured_name.h"
#include "core/crypto/security_key.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "core/store/category_table.h"
#include "core/store/file_attribute_table.h"
#include "core/store/file_key.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "core/text/pattern_set.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

using file_item_parts::reindexAround;
using file_item_parts::statRegular;

namespace {

// Text read from a file may become an annotation when it is UTF-8 with no control character but
// the title separator, tab and line ends.
bool isAnnotationText(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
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
        if (i + static_cast<size_t>(more) >= text.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr uint32_t kLeast[] = { 0, 0x80, 0x800, 0x10000 };
        if (code < kLeast[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

uint32_t clampSize(off_t size)
{
    if (size <= 0)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(size), 0xFFFFFFFFu));
}

// Opens a regular file for reading; never waits on a pipe or device that bears the name.
std::FILE* openRegularFile(const char* path)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st { };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "rb");
    if (!f)
        close(fd);
    return f;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Identity and record values

int FileItem::fileId() const
{
    return record_ ? record_->id() : -1;
}

std::string FileItem::tableText(int table, int index) const
{
    if (!volume_ || index < 0)
        return {};
    RecursiveLockGuard guard(volume_->lock());
    TextTable* texts = volume_->textTable(table);
    if (!texts)
        return {};
    std::optional<std::string> text = texts->recordAt(index);
    return text ? *text : std::string();
}

std::string FileItem::recordText() const
{
    if (recordReady()) {
        RecursiveLockGuard guard(volume_->lock());
        return record_->storedPath(*volume_);
    }
    if (pathKind_ == 1 && pathId_ >= 0)
        return tableText(VolumeStore::kPathTexts, pathId_);
    return pathText_;
}

std::string FileItem::name() const
{
    if (recordReady()) {
        RecursiveLockGuard guard(volume_->lock());
        return record_->name(*volume_);
    }
    return std::string(lastPathComponent(recordText()));
}

std::string FileItem::pathFileName() const
{
    return std::string(lastPathComponent(recordText()));
}

std::string FileItem::diskLabel() const
{
    if (recordReady()) {
        std::string kept = propertyText(kDiskLabel, VolumeStore::kFolderTexts);
        if (!kept.empty())
            return kept;
    }
    const std::string path = recordText();
    if (path.empty())
        return {};
    return volume_ ? volume_->diskLabelOf(path) : FileUtil::diskLabel(path.c_str());
}

int FileItem::fileType() const
{
    if (record_)
        return record_->type();
    const std::string path = recordText();
    if (path.empty())
        return 0;
    return MediaType::detectFile(path.c_str(), volume_);
}

int FileItem::typeByExtension() const
{
    const std::string path = recordText();
    return path.empty() ? 0 : fileTypeFromExtension(path.c_str(), volume_);
}

uint32_t FileItem::fileSize() const
{
    if (recordReady()) {
        RecursiveLockGuard guard(volume_->lock());
        return record_->fileSize(*volume_);
    }
    if (record_)
        return record_->size();
    if (dataOpen())
        return clampSize(static_cast<off_t>(const_cast<FileItem*>(this)->dataSize()));
    struct stat st { };
    return statRegular(recordText(), st) ? clampSize(st.st_size) : 0;
}

uint32_t FileItem::fileTimeOfPath(bool) const
{
    struct stat st { };
    if (data_.diskFile() != nullptr && fstat(fileno(data_.diskFile()), &st) == 0)
        return static_cast<uint32_t>(st.st_mtime);
    return statRegular(recordText(), st) ? static_cast<uint32_t>(st.st_mtime) : 0;
}

uint32_t FileItem::createdTime() const
{
    return record_ ? record_->created() : fileTimeOfPath(false);
}

uint32_t FileItem::modifiedTime() const
{
    return record_ ? record_->modified() : fileTimeOfPath(true);
}

uint32_t FileItem::importedTime() const
{
    return record_ ? record_->imported() : 0;
}

int FileItem::pixelWidth() const
{
    return record_ ? record_->width() : pixelWidth_;
}

int FileItem::pixelHeight() const
{
    return record_ ? record_->height() : pixelHeight_;
}

int FileItem::bitsPerPixel() const
{
    return record_ ? record_->depth() : bitsPerPixel_;
}

void FileItem::setImageInfo(int width, int height, int depth)
{
    if (record_) {
        if (!volume_) {
            record_->setImageInfo(width, height, depth);
            return;
        }
        // The pixel index bins follow the size: the file leaves the bins of its old values and
        // is filed under the new ones.
        RecursiveLockGuard guard(volume_->lock());
        const bool same = record_->width() == std::clamp(width, 0, 0xFFFF)
            && record_->height() == std::clamp(height, 0, 0xFFFF) && record_->depth() == (depth & 0xFF);
        VolumeCategories* manager = same ? nullptr : volume_->categoryManager();
        if (manager)
            manager->removeIndexCategories(*this);
        record_->setImageInfo(width, height, depth);
        if (manager)
            manager->addIndexCategories(*this);
        return;
    }
    pixelWidth_ = static_cast<uint16_t>(std::clamp(width, 0, 0xFFFF));
    pixelHeight_ = static_cast<uint16_t>(std::clamp(height, 0, 0xFFFF));
    bitsPerPixel_ = static_cast<uint8_t>(std::clamp(depth, 0, 0xFF));
}

bool FileItem::isBookmark() const
{
    return record_ && record_->flagBit24();
}

AddProblem FileItem::pictureState() const
{
    return record_ ? pictureStateProblem(record_->pictureState()) : AddProblem::kNone;
}

void FileItem::setPictureState(AddProblem problem)
{
    if (!record_)
        return;
    std::optional<RecursiveLockGuard> guard;
    if (volume_)
        guard.emplace(volume_->lock());
    if (record_->pictureState() != static_cast<int>(problem))
        record_->setPictureState(static_cast<int>(problem));
}

bool FileItem::isScreenDump() const
{
    return record_ && record_->flagBit25();
}

void FileItem::setBookmark(bool on)
{
    if (record_)
        record_->setFlagBit24(on);
}

void FileItem::setScreenDump(bool on)
{
    if (record_)
        record_->setFlagBit25(on);
}

Rect16 FileItem::windowRect() const
{
    return record_ ? record_->rect1() : Rect16();
}

Rect16 FileItem::pictureRect() const
{
    return record_ ? record_->rect2() : Rect16();
}

void FileItem::setWindowRect(const Rect16& r)
{
    if (record_)
        record_->setRect1(r);
}

void FileItem::setPictureRect(const Rect16& r)
{
    if (record_)
        record_->setRect2(r);
}

void FileItem::setCreatedTime(uint32_t t)
{
    if (!record_)
        return;
    if (!volume_ || record_->created() == t) {
        record_->setCreated(t);
        return;
    }
    RecursiveLockGuard guard(volume_->lock());
    reindexAround(volume_, *this, [&] {
        record_->setCreated(t);
        return true;
    });
}

void FileItem::setModifiedTime(uint32_t t)
{
    if (!record_)
        return;
    if (!volume_ || record_->modified() == t) {
        record_->setModified(t);
        return;
    }
    RecursiveLockGuard guard(volume_->lock());
    reindexAround(volume_, *this, [&] {
        record_->setModified(t);
        return true;
    });
}

bool FileItem::isEncrypted() const
{
    if (recordReady()) {
        return FileItemSecurity::keyOf(*volume_, *record_).has_value();
    }
    return FileItemSecurity::pathEnciphered(recordText());
}

bool FileItem::isSecuredLink() const
{
    if (!isLinked())
        return false;
    return FileItemSecurity::pathPacked(recordText());
}

bool FileItem::isLinked() const
{
    if (data_.onDisk() || !record_)
        return true;
    if (!volume_)
        return true;
    RecursiveLockGuard guard(volume_->lock());
    int dataIndex = -1;
    return !record_->dataRecord(*volume_, dataIndex).has_value();
}

// ---------------------------------------------------------------------------------------------
// Properties

std::optional<FileEntry> FileItem::property(int kind, int n, int* entryIndex) const
{
    if (entryIndex)
        *entryIndex = -1;
    if (!recordReady() || n < 0)
        return std::nullopt;
    RecursiveLockGuard guard(volume_->lock());
    int after = -1;
    int index = -1;
    std::optional<FileEntry> e;
    for (int i = 0; i <= n; ++i) {
        e = record_->findLink(*volume_, kind, after, index);
        if (!e)
            return std::nullopt;
        after = index;
    }
    if (entryIndex)
        *entryIndex = index;
    return e;
}

int FileItem::addProperty(int kind, int64_t value, uint32_t flags, const char* label)
{
    if (!recordReady())
        return -1;
    RecursiveLockGuard guard(volume_->lock());
    Volume& v = *volume_;
    uint32_t stored = 0;
    int madeData = -1;
    int madeKey = -1;
    switch (kind) {
    case kStoredData:
    case kAnnotation:
    case kAttachment:
        if (value < 0) {
            madeData = newDataRecord(v, *record_, 0);
            if (madeData < 0)
                return -1;
            if ((flags & 0xF) != 0) {
                DataTable* data = v.dataTable();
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
    case kLinkedPath:
    case kLinkedAttachment: {
        TextTable* paths = v.textTable(VolumeStore::kPathTexts);
        if (!paths || value < 0)
            return -1;
        std::optional<std::string> text = paths->recordAt(static_cast<int>(value));
        if (!text)
            return -1;
        const int copy = paths->add(*text);
        if (copy < 0)
            return -1;
        stored = static_cast<uint32_t>(copy);
        break;
    }
    case kKeyRecord:
        if (value < 0) {
            KeyTable* keys = v.keyTable();
            if (!keys)
                return -1;
            SecurityKey key(true);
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
    if (label && *label)
        assignLabel(v, e.label, label);
    int index = -1;
    if (!record_->addLink(v, e, &index)) {
        if (e.label >= 0)
            assignLabel(v, e.label, {});
        if (madeData >= 0)
            releaseDataRecord(v, madeData);
        if (madeKey >= 0)
            v.keyTable()->removeRecord(madeKey);
        if (kind == kLinkedPath || kind == kLinkedAttachment)
            v.textTable(VolumeStore::kPathTexts)->remove(static_cast<int>(stored));
        return -1;
    }
    touch();
    return index;
}

bool FileItem::markChanged(int entryIndex, const FileEntry& entry)
{
    if (!recordReady() || entryIndex < 0)
        return false;
    RecursiveLockGuard guard(volume_->lock());
    FileEntryTable* entries = volume_->fileEntryTable();
    if (!entries || !entries->putEntry(entryIndex, entry))
        return false;
    touch();
    return true;
}

bool FileItem::removeProperty(int kind, int n)
{
    int index = -1;
    if (!property(kind, n, &index))
        return false;
    RecursiveLockGuard guard(volume_->lock());
    return record_->removeLink(*volume_, index);
}

std::string FileItem::propertyLabel(const FileEntry& entry) const
{
    if (!volume_)
        return {};
    RecursiveLockGuard guard(volume_->lock());
    return labelText(*volume_, entry.label);
}

std::string FileItem::propertyText(int kind, int table) const
{
    std::optional<FileEntry> e = property(kind, 0);
    if (!e)
        return {};
    return tableText(table, static_cast<int>(e->value));
}

bool FileItem::setTextProperty(int kind, int table, const char* text)
{
    if (!recordReady())
        return false;
    RecursiveLockGuard guard(volume_->lock());
    // The old value goes (with its text); a file keeps one text of each kind.
    for (int guardCount = 0; guardCount < 64; ++guardCount) {
        int index = -1;
        if (!record_->findLink(*volume_, kind, -1, index))
            break;
        if (!record_->removeLink(*volume_, index))
            break;
    }
    touch();
    if (!text || !*text)
        return true;
    TextTable* texts = volume_->textTable(table);
    if (!texts)
        return false;
    const int at = texts->add(text);
    if (at < 0)
        return false;
    int index = -1;
    if (!record_->addLink(*volume_, FileEntry(static_cast<uint32_t>(at), kind), &index)) {
        texts->remove(at);
        return false;
    }
    return true;
}

std::string FileItem::sourceUrl() const
{
    return propertyText(kSourceAddress, VolumeStore::kAddressTexts);
}

std::string FileItem::pageUrl() const
{
    return propertyText(kPageAddress, VolumeStore::kAddressTexts);
}

std::string FileItem::host() const
{
    return propertyText(kHost, VolumeStore::kFolderTexts);
}

std::string FileItem::group() const
{
    return propertyText(kGroup, VolumeStore::kFolderTexts);
}

std::string FileItem::author() const
{
    return propertyText(kAuthor, VolumeStore::kNameTexts);
}

bool FileItem::setSourceUrl(const char* text)
{
    if (!recordReady())
        return false;
    RecursiveLockGuard guard(volume_->lock());
    const std::string old = sourceUrl();
    if (!old.empty())
        volume_->links().addressIndexRemove(old, fileId());
    const bool ok = setTextProperty(kSourceAddress, VolumeStore::kAddressTexts, text);
    if (ok && text && *text)
        volume_->links().addressIndexAdd(text, fileId());
    return ok;
}

bool FileItem::setPageUrl(const char* text)
{
    return setTextProperty(kPageAddress, VolumeStore::kAddressTexts, text);
}

bool FileItem::setHost(const char* text)
{
    return setTextProperty(kHost, VolumeStore::kFolderTexts, text);
}

bool FileItem::setGroup(const char* text)
{
    return setTextProperty(kGroup, VolumeStore::kFolderTexts, text);
}

bool FileItem::setAuthor(const char* text)
{
    return setTextProperty(kAuthor, VolumeStore::kNameTexts, text);
}

// ---------------------------------------------------------------------------------------------
// Annotation and attachments

std::string FileItem::annotationBytes() const
{
    std::optional<FileEntry> e = property(kAnnotation, 0);
    if (!e)
        return {};
    RecursiveLockGuard guard(volume_->lock());
    RecordCursor cursor;
    cursor.Init(volume_, record_);
    if (!cursor.SetIndex(static_cast<int>(e->value)))
        return {};
    cursor.useRecordKey();
    const uint32_t size = std::min(cursor.size(), FileAttributeTable::kMaxAnnotationBytes);
    std::string data(size, '\0');
    data.resize(cursor.read(data.data(), size));
    return data;
}

int FileItem::annotationLength() const
{
    if (!recordReady())
        return 0;
    RecursiveLockGuard guard(volume_->lock());
    if (FileAttributeTable* attributes = volume_->attributes()) {
        const int n = attributes->annotationLength(fileId());
        if (n >= 0)
            return n;
    }
    std::optional<FileEntry> e = property(kAnnotation, 0);
    if (!e)
        return 0;
    std::optional<DataRecord> r = volume_->dataTable()->recordAt(static_cast<int>(e->value));
    return r ? static_cast<int>(std::min<uint32_t>(r->size, 0x7FFFFFFF)) : 0;
}

int FileItem::readAnnotation(char* buffer, int count, int offset) const
{
    if (!buffer || count <= 0 || offset < 0)
        return 0;
    std::optional<FileEntry> e = property(kAnnotation, 0);
    if (!e)
        return 0;
    RecursiveLockGuard guard(volume_->lock());
    RecordCursor cursor;
    cursor.Init(volume_, record_);
    if (!cursor.SetIndex(static_cast<int>(e->value)))
        return 0;
    cursor.useRecordKey();
    if (cursor.seek(static_cast<uint32_t>(offset)) != static_cast<uint32_t>(offset))
        return 0;
    return static_cast<int>(cursor.read(buffer, static_cast<uint32_t>(count)));
}

std::string FileItem::annotationTitle() const
{
    if (!recordReady())
        return {};
    RecursiveLockGuard guard(volume_->lock());
    FileAttributeTable* attributes = volume_->attributes();
    const FileAttribute* entry = attributes ? attributes->annotation(fileId()) : nullptr;
    return entry && entry->first ? *entry->first : std::string();
}

std::string FileItem::annotationDescription() const
{
    if (!recordReady())
        return {};
    RecursiveLockGuard guard(volume_->lock());
    FileAttributeTable* attributes = volume_->attributes();
    const FileAttribute* entry = attributes ? attributes->annotation(fileId()) : nullptr;
    return entry && entry->second ? *entry->second : std::string();
}

int FileItem::annotationText(char* buffer, int n) const
{
    if (!buffer || n <= 0)
        return 0;
    const std::string title = annotationTitle();
    const size_t len = std::min(title.size(), static_cast<size_t>(n - 1));
    std::memcpy(buffer, title.data(), len);
    buffer[len] = '\0';
    return static_cast<int>(len);
}

bool FileItem::setAnnotation(const char* text)
{
    if (!recordReady())
        return false;
    RecursiveLockGuard guard(volume_->lock());
    FileAttributeTable* attributes = volume_->attributes();
    if (!attributes)
        return false;
    // The series categories read the annotation's title.
    VolumeCategories* manager = volume_->categoryManager();
    if (manager)
        manager->removeIndexCategories(*this);
    bool ok;
    if (!text || !*text) {
        ok = attributes->setAnnotation(fileId(), nullptr, nullptr);
    } else {
        const std::string all(text);
        const size_t split = all.find(static_cast<char>(kAnnotationSeparator));
        const std::string first = all.substr(0, split);
        if (split == std::string::npos)
            ok = attributes->setAnnotation(fileId(), first.c_str(), nullptr);
        else
            ok = attributes->setAnnotation(fileId(), first.c_str(), all.c_str() + split + 1);
    }
    if (manager)
        manager->addIndexCategories(*this);
    touch();
    return ok;
}

bool FileItem::setAnnotationFromFile(const char* path)
{
    if (!recordReady() || !path || !*path)
        return false;
    std::FILE* f = openRegularFile(path);
    if (!f)
        return false;
    // One byte more than an annotation may have, to see a file that is too long.
    char buffer[kAnnotationFileBytes + 2];
    const size_t n = std::fread(buffer, 1, kAnnotationFileBytes + 1, f);
    std::fclose(f);
    if (n > static_cast<size_t>(kAnnotationFileBytes) || !isAnnotationText(std::string_view(buffer, n))) {
        DebugPrintf("setAnnotationFromFile: %s is no annotation text\n", path);
        return false;
    }
    buffer[n] = '\0';
    return setAnnotation(buffer);
}

int FileItem::addAttachment(const char* path, bool embed)
{
    if (!recordReady() || !path || !*path)
        return 0;
    RecursiveLockGuard guard(volume_->lock());
    if (!embed) {
        TextTable* paths = volume_->textTable(VolumeStore::kPathTexts);
        if (!paths)
            return 0;
        const int at = paths->add(path);
        if (at < 0)
            return 0;
        const std::string label(lastPathComponent(path));
        FileEntry e(static_cast<uint32_t>(at), kLinkedAttachment);
        if (!label.empty())
            assignLabel(*volume_, e.label, label);
        if (!record_->addLink(*volume_, e)) {
            paths->remove(at);
            if (e.label >= 0)
                assignLabel(*volume_, e.label, {});
            return 0;
        }
        touch();
        return 1;
    }
    std::FILE* f = openRegularFile(path);
    if (!f)
        return 0;
    struct stat st { };
    const int64_t size = fstat(fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    const int dataIndex = newDataRecord(*volume_, *record_, size);
    if (dataIndex < 0) {
        std::fclose(f);
        return 0;
    }
    FileEntry e(static_cast<uint32_t>(dataIndex), kAttachment);
    assignLabel(*volume_, e.label, path);
    int entryIndex = -1;
    if (!record_->addLink(*volume_, e, &entryIndex)) {
        if (e.label >= 0)
            assignLabel(*volume_, e.label, {});
        releaseDataRecord(*volume_, dataIndex);
        std::fclose(f);
        return 0;
    }
    RecordCursor cursor;
    cursor.Init(volume_, record_);
    bool ok = cursor.SetIndex(dataIndex);
    cursor.useRecordKey();
    char piece[kAttachmentPiece];
    while (ok) {
        const size_t n = std::fread(piece, 1, sizeof piece, f);
        if (n == 0)
            break;
        ok = cursor.write(piece, static_cast<uint32_t>(n)) == n;
    }
    ok = ok && !std::ferror(f);
    cursor.Reset();
    std::fclose(f);
    if (!ok) {
        record_->removeLink(*volume_, entryIndex);
        return 0;
    }
    touch();
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Picture collections

std::optional<PictureCollection> FileItem::collectionEntry(int key, int n, int* index) const
{
    if (index)
        *index = -1;
    if (!recordReady() || n < 0)
        return std::nullopt;
    RecursiveLockGuard guard(volume_->lock());
    CollectionTable* table = volume_->collectionTable();
    if (!table)
        return std::nullopt;
    int after = -1;
    int entryIndex = -1;
    int found = 0;
    while (std::optional<FileEntry> e = record_->findLink(*volume_, kCollection, after, entryIndex)) {
        after = entryIndex;
        std::optional<PictureCollection> member = table->recordAt(static_cast<int>(e->value));
        if (member && member->id == key) {
            if (found == n) {
                if (index)
                    *index = static_cast<int>(e->value);
                return member;
            }
            ++found;
        }
    }
    return std::nullopt;
}

std::vector<int> FileItem::collectionMembers() const
{
    std::vector<int> ids;
    if (!recordReady())
        return ids;
    RecursiveLockGuard guard(volume_->lock());
    CollectionTable* table = volume_->collectionTable();
    if (!table)
        return ids;
    int after = -1;
    int entryIndex = -1;
    while (std::optional<FileEntry> e = record_->findLink(*volume_, kCollection, after, entryIndex)) {
        after = entryIndex;
        if (std::optional<PictureCollection> member = table->recordAt(static_cast<int>(e->value));
            member && member->id >= 0)
            ids.push_back(member->id);
    }
    return ids;
}

std::vector<std::string> FileItem::attachmentPaths() const
{
    std::vector<std::string> paths;
    if (!recordReady())
        return paths;
    RecursiveLockGuard guard(volume_->lock());
    for (int n = 0; std::optional<FileEntry> e = property(kAttachment, n); ++n)
        if (std::string path = labelText(*volume_, e->label); !path.empty())
            paths.push_back(std::move(path));
    for (int n = 0; std::optional<FileEntry> e = property(kLinkedAttachment, n); ++n)
        if (std::string path = tableText(VolumeStore::kPathTexts, static_cast<int>(e->value)); !path.empty())
            paths.push_back(std::move(path));
    return paths;
}

int FileItem::putCollectionEntry(int index, const PictureCollection& record)
{
    if (!volume_ || index < 0)
        return 0;
    RecursiveLockGuard guard(volume_->lock());
    CollectionTable* table = volume_->collectionTable();
    if (!table)
        return 0;
    return static_cast<SlottedTable<PictureCollection>*>(table)->putRecord(index, record) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
} // namespace quarn
