#include "catalogue/file_item.h"

#include "catalogue/file_removal.h"
#include "catalogue/media_type.h"
#include "catalogue/path_access.h"
#include "catalogue/volume.h"
#include "catalogue/volume_categories.h"
#include "core/blowfish.h"
#include "core/category_table.h"
#include "core/debug_printf.h"
#include "core/file_attribute_table.h"
#include "core/file_key.h"
#include "core/file_table.h"
#include "core/file_util.h"
#include "core/pattern_set.h"
#include "core/ptr_array.h"
#include "core/record_tables.h"
#include "core/secured_name.h"
#include "core/security_key.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

// Runs a change of the values the index categories read (name, path, dates, annotation): the
// file leaves its index and directory categories with its old values and is filed again under
// the new ones.
template <typename Change> auto reindexAround(Volume* volume, FileItem& item, Change change)
{
    VolumeCategories* manager = volume ? volume->categoryManager() : nullptr;
    if (manager)
        manager->removeIndexCategories(item);
    auto result = change();
    if (manager)
        manager->addIndexCategories(item);
    return result;
}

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
} // namespace

namespace {

bool isEnciphered(int state)
{
    return state == 1 || state == 2;
}

bool statRegular(const std::string& path, struct stat& st)
{
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint32_t clampSize(off_t size)
{
    if (size <= 0)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(size), 0xFFFFFFFFu));
}

// Modes fopen accepts that we pass on: "r", "w" or "a", then at most "b" and "+" in any order.
bool plainFopenMode(const char* mode)
{
    if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a'))
        return false;
    int plus = 0, binary = 0;
    for (const char* p = mode + 1; *p; ++p) {
        if (*p == '+')
            ++plus;
        else if (*p == 'b')
            ++binary;
        else
            return false;
    }
    return plus <= 1 && binary <= 1;
}

std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool startsWithNoCase(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i]))
            != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

void trimFront(std::string& s, const char* chars)
{
    const size_t at = s.find_first_not_of(chars);
    s.erase(0, at == std::string::npos ? s.size() : at);
}

void trimBack(std::string& s, const char* chars)
{
    const size_t at = s.find_last_not_of(chars);
    s.erase(at == std::string::npos ? 0 : at + 1);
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

// The text cut to at most n bytes.
std::string cutTo(std::string s, size_t n)
{
    if (s.size() > n)
        s.resize(n);
    return s;
}

// A copy of the list with the volume's not-categorised category taken out. The caller holds
// the volume lock.
ShortList withoutNotCategorised(Volume& volume, const ShortList& list)
{
    ShortList wanted = list;
    const int notCategorised = volume.idArrayAt(VolumeCategories::kNotCategorisedKind);
    if (notCategorised >= 0)
        wanted.remove(static_cast<uint16_t>(notCategorised));
    return wanted;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and copying

FileItem::FileItem()
{
    cursor_.Init(nullptr, nullptr, &cursorChanged_);
}

FileItem::FileItem(Volume* volume, FileRecord* record, RecordPage* entryBlock)
    : volume_(volume)
{
    bindRecord(record, entryBlock);
}

FileItem::FileItem(Volume* volume, const char* path)
    : volume_(volume)
    , pathText_(path ? path : "")
{
    cursor_.Init(volume_, nullptr, &cursorChanged_);
}

FileItem::FileItem(const FileItem& other)
{
    copyFrom(other);
}

FileItem& FileItem::operator=(const FileItem& other)
{
    if (this != &other) {
        closeData();
        copyFrom(other);
    }
    return *this;
}

FileItem::~FileItem()
{
    closeData();
}

void FileItem::copyFrom(const FileItem& other)
{
    volume_ = other.volume_;
    entryBlock_ = other.entryBlock_;
    record_ = other.record_;
    pathText_ = other.pathText_;
    pathId_ = other.pathId_;
    pathKind_ = other.pathKind_;
    pixelWidth_ = other.pixelWidth_;
    pixelHeight_ = other.pixelHeight_;
    bitsPerPixel_ = other.bitsPerPixel_;
    dataStart_ = 0;
    // The copy's cursor is its own (the original's points at the original's changed flag).
    cursor_.Init(volume_, record_, &cursorChanged_);
}

void FileItem::bindRecord(FileRecord* record, RecordPage* page)
{
    record_ = record;
    entryBlock_ = page ? page : (record ? record->page() : nullptr);
    cursor_.Init(volume_, record_, &cursorChanged_);
}

void FileItem::clear()
{
    closeData();
    volume_ = nullptr;
    record_ = nullptr;
    entryBlock_ = nullptr;
    pathText_.clear();
    pathId_ = -1;
    pathKind_ = 0;
    pixelWidth_ = pixelHeight_ = 0;
    bitsPerPixel_ = 0;
    cursor_.Init(nullptr, nullptr, &cursorChanged_);
}

void FileItem::setVolume(Volume* volume)
{
    if (!volume_) {
        volume_ = volume;
        cursor_.Init(volume_, record_, &cursorChanged_);
    }
}

bool FileItem::reset(Volume* volume, const char* path, const char* openMode)
{
    closeData();
    if (volume)
        volume_ = volume;
    record_ = nullptr;
    entryBlock_ = nullptr;
    pathId_ = -1;
    pathKind_ = 0;
    pathText_ = path ? path : "";
    cursor_.Init(volume_, nullptr, &cursorChanged_);
    if (pathText_.empty())
        return false;
    return openMode ? openData(openMode) : true;
}

bool FileItem::setPathText(const char* text, bool)
{
    closeData();
    pathText_ = text ? text : "";
    pathId_ = -1;
    pathKind_ = 0;
    record_ = nullptr;
    entryBlock_ = nullptr;
    cursor_.Init(volume_, nullptr, &cursorChanged_);
    if (pathText_.empty())
        return false;
    resolve();
    return true;
}

void FileItem::setPathId(int32_t pathId)
{
    pathId_ = pathId;
    pathKind_ = pathId >= 0 ? 1 : 0;
}

int FileItem::resolve()
{
    if (record_)
        return 1;
    if (!volume_ || !volume_->fileTable())
        return 0;
    RecursiveLockGuard guard(volume_->lock());
    const std::string path = recordText();
    if (path.empty())
        return 0;
    RecordPage* page = nullptr;
    if (FileRecord* found = volume_->fileTable()->findByPath(path, &page))
        bindRecord(found, page);
    return record_ ? 1 : 0;
}

void FileItem::touch() const
{
    if (record_)
        record_->touch();
}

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
    if (external_ && fstat(fileno(external_), &st) == 0)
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
        RecursiveLockGuard guard(volume_->lock());
        return fileKey(*record_, *volume_).has_value();
    }
    return isEnciphered(hiddenStateOfPath(std::string_view(recordText())));
}

bool FileItem::isSecuredLink() const
{
    if (!isLinked())
        return false;
    const int state = hiddenStateOfPath(std::string_view(recordText()));
    return state == 2 || state == 3;
}

bool FileItem::isLinked() const
{
    if (external_ || !record_)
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
        volume_->addressIndexRemove(old, fileId());
    const bool ok = setTextProperty(kSourceAddress, VolumeStore::kAddressTexts, text);
    if (ok && text && *text)
        volume_->addressIndexAdd(text, fileId());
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
// Categories

int FileItem::categories(ShortList& list) const
{
    if (!record_) {
        list.clear();
        return 0;
    }
    if (volume_) {
        RecursiveLockGuard guard(volume_->lock());
        list = record_->categories();
    } else {
        list = record_->categories();
    }
    return list.count();
}

int FileItem::setCategories(const ShortList& list)
{
    if (!recordReady())
        return 0;
    RecursiveLockGuard guard(volume_->lock());
    const ShortList wanted = withoutNotCategorised(*volume_, list);
    const int n = record_->setCategories(*volume_, wanted);
    touch();
    return n;
}

int FileItem::recategorize(const ShortList& list)
{
    if (!recordReady())
        return 0;
    RecursiveLockGuard guard(volume_->lock());
    const ShortList wanted = withoutNotCategorised(*volume_, list);
    const int n = record_->recategorise(*volume_, wanted);
    touch();
    return n;
}

int FileItem::addCategories(const ShortList& list)
{
    if (!recordReady())
        return 0;
    RecursiveLockGuard guard(volume_->lock());
    ShortList merged = record_->categories();
    for (int i = 0; i < list.count(); ++i)
        merged.add(static_cast<uint16_t>(list.getAt(i)));
    return setCategories(merged);
}

bool FileItem::isInCategorySubtree() const
{
    if (!recordReady())
        return false;
    RecursiveLockGuard guard(volume_->lock());
    const int downloads = volume_->idArrayAt(VolumeCategories::kDownloadsKind);
    if (downloads < 0)
        return false;
    return record_->categories().containsUnder(downloads, volume_->categoryTable());
}

int matchCategoryAliases(PatternSet* patterns, const char* text, ShortList& list)
{
    if (!patterns || !text || !*text)
        return 0;
    if (patterns->search(text) <= 0)
        return 0;
    GrowArray<PatternMatch> matches;
    patterns->match(matches);
    int added = 0;
    for (int i = 0; i < matches.count(); ++i) {
        const int32_t id = matches.at(i).id;
        if (id >= 0 && id <= 0xFFFF)
            added += list.add(static_cast<uint16_t>(id));
    }
    return added;
}

// ---------------------------------------------------------------------------------------------
// Thumbnail

bool FileItem::readStoredThumbnail(uint8_t* buffer, uint32_t size, uint32_t info[2]) const
{
    if (!recordReady())
        return false;
    RecursiveLockGuard guard(volume_->lock());
    std::unique_ptr<Blowfish> cipher;
    if (std::optional<SecurityKey> key = fileKey(*record_, *volume_))
        cipher = key->CreateCipher();
    uint32_t words[2] = { 0, 0 };
    const bool ok = record_->readThumbnail(*volume_, words, buffer, size, cipher.get());
    if (info) {
        info[0] = words[0];
        info[1] = words[1];
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Volume edits

bool FileItem::setPath(const char* path)
{
    if (!path || !*path)
        return false;
    if (!recordReady())
        return setPathText(path);
    RecursiveLockGuard guard(volume_->lock());
    closeData();
    const bool ok = reindexAround(volume_, *this, [&] { return record_->setPath(*volume_, path); });
    if (ok)
        touch();
    return ok;
}

bool FileItem::relocate(const char* newPath)
{
    if (!newPath || !*newPath)
        return false;
    if (!recordReady())
        return false;
    RecursiveLockGuard guard(volume_->lock());
    closeData();
    const std::string old = recordText();
    if (isLinked() && FileUtil::exists(old.c_str())) {
        if (!FileUtil::createPath(newPath) || !RenameFile(old.c_str(), newPath))
            return false;
    }
    return setPath(newPath);
}

bool FileItem::rename(const char* newName)
{
    if (!recordReady() || !newName || !*newName)
        return false;
    const std::string_view name(newName);
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos
        || name.find('\0') != std::string_view::npos)
        return false;
    RecursiveLockGuard guard(volume_->lock());
    closeData();
    const std::string old = recordText();
    const std::string newPath = std::string(pathFolderPart(old)) + newName;
    if (isLinked() && FileUtil::exists(old.c_str()) && !RenameFile(old.c_str(), newPath.c_str()))
        return false;
    const bool ok = reindexAround(volume_, *this, [&] {
        if (!record_->setPath(*volume_, newPath))
            return false;
        record_->setTitleFromPath(newPath);
        return true;
    });
    if (ok)
        touch();
    return ok;
}

bool FileItem::removeFromVolume()
{
    if (!recordReady())
        return false;
    // The windows that show the file close before its record goes.
    NotifyFileRemoving(*this);
    RecursiveLockGuard guard(volume_->lock());
    closeData();
    const std::string address = sourceUrl();
    if (!address.empty())
        volume_->addressIndexRemove(address, fileId());
    const int id = fileId();
    const bool ok = volume_->removeFile(id);
    if (ok) {
        volume_->forgetFile(id, this);
        Volume* volume = volume_;
        clear();
        volume_ = volume;
        cursor_.Init(volume_, nullptr, &cursorChanged_);
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Filling a record

int FileItem::loadEntry(const char* path, int importMode, const char* hostText, const char* groupText,
    const char* annotationText, const char* authorText, int sourceKind, bool index)
{
    if (!volume_ || !record_ || !path || !*path)
        return 0;
    RecursiveLockGuard guard(volume_->lock());
    Volume& v = *volume_;
    const bool bookmark = record_->flagBit24();
    const bool screenDump = record_->flagBit25();
    if (!bookmark && !screenDump) {
        FileRecord* other = v.fileTable() ? v.fileTable()->findByPath(path) : nullptr;
        if (other && other != record_)
            return 0;
    }
    // A bookmark keeps the picture taken of its page when there is one; without a picture file
    // (an imported or dropped address, or a capture whose settings keep no image) it is a
    // link-only entry.
    struct stat pictureStat { };
    const bool storeImage = !bookmark || (stat(path, &pictureStat) == 0 && S_ISREG(pictureStat.st_mode));
    bool linkOnly = false;
    if (!bookmark || storeImage) {
        if (record_->updateFromFile(v, path, (importMode & kImportStore) != 0, false, false) < 0)
            return 0;
        record_->setFlagBit24(bookmark);
        record_->setFlagBit25(screenDump);
    } else {
        linkOnly = true;
        std::string title(lastPathComponent(path));
        const size_t dot = title.find('.');
        if (dot != std::string::npos)
            title.resize(dot);
        record_->setPath(v, path);
        record_->setTitle(title.c_str());
        record_->setTypeByte(kLinkOnlyType);
    }
    // The disk the file was read from.
    const std::string label = v.diskLabelOf(path);
    if (!label.empty())
        setTextProperty(kDiskLabel, VolumeStore::kFolderTexts, label.c_str());

    if (!bookmark && !screenDump) {
        if (index)
            v.indexFile(*record_);
        touch();
        return 1;
    }

    std::string host;
    if (!hostText || !*hostText) {
        host = Volume::computerName();
    } else {
        static const char* const kPrefixes[] = { "file://", "http://", "news://", "ftp://" };
        if (sourceKind >= 0 && sourceKind <= 3)
            host = kPrefixes[sourceKind];
        host += hostText;
        host += "/";
    }
    setHost(cutTo(host, kMaxHostBytes - 1).c_str());
    if (groupText && *groupText)
        setGroup(groupText);
    if (annotationText && *annotationText) {
        std::string text(annotationText);
        if (text.find(static_cast<char>(kAnnotationSeparator)) == std::string::npos)
            text += static_cast<char>(kAnnotationSeparator);
        setAnnotation(text.c_str());
    }
    std::string author = (!authorText || !*authorText) ? std::string("unknown") : normaliseAuthor(authorText);
    if (author.empty())
        author = "unknown";
    setAuthor(author.c_str());
    if (index) {
        v.indexFile(*record_);
        v.setTreeChanged(1);
    }
    if (linkOnly && bookmark)
        record_->setTypeByte(kBookmarkType);
    touch();
    return 1;
}

int FileItem::loadFromFile(const char* path)
{
    if (!recordReady() || !path || !*path)
        return 0;
    RecursiveLockGuard guard(volume_->lock());
    Volume& v = *volume_;
    closeData();
    if (VolumeCategories* manager = v.categoryManager())
        manager->removeIndexCategories(*this);
    record_->dropStoredData(&v);
    const bool bookmark = record_->flagBit24();
    const bool screenDump = record_->flagBit25();
    if (record_->updateFromFile(v, path, true, false, false) < 0)
        return 0;
    record_->setFlagBit24(bookmark);
    record_->setFlagBit25(screenDump);
    v.indexFile(*record_);
    touch();
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Series title and author

std::string FileItem::seriesTitle() const
{
    return seriesTitleOf(annotationTitle());
}

namespace {

// Endings of words that read as web addresses.
const char* const kAddressEndings[] = { "com", "net", "org", "edu", "gov", "mil", "info", "biz", "html",
    "htm", "de", "uk", "fr", "nl", "jp" };

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

char partnerOf(char open)
{
    switch (open) {
    case '(':
        return ')';
    case '<':
        return '>';
    case '[':
        return ']';
    case '{':
        return '}';
    default:
        return 0;
    }
}

// The word starting at i (letters and digits).
std::string_view wordAt(std::string_view s, size_t i)
{
    size_t j = i;
    while (j < s.size() && isWordChar(s[j]))
        ++j;
    return s.substr(i, j - i);
}

} // namespace

std::string FileItem::seriesTitleOf(const std::string& title)
{
    std::string s = title;
    // Reply and forward marks: "New:" and "Re:" (any case) as often as they come.
    for (int rounds = 0; rounds < 100; ++rounds) {
        trimFront(s, " \t");
        if (startsWithNoCase(s, "re:"))
            s.erase(0, 3);
        else if (startsWithNoCase(s, "new:"))
            s.erase(0, 4);
        else
            break;
    }
    trimFront(s, " \t");
    if (startsWithNoCase(s, "attn")) {
        s.erase(0, 4);
        if (!s.empty() && s[0] == ':')
            s.erase(0, 1);
        trimFront(s, " \t");
    }
    if (!s.empty()) {
        if (const char close = partnerOf(s[0])) {
            const size_t end = s.find(close, 1);
            if (end != std::string::npos) {
                s.erase(0, end + 1);
                trimFront(s, " \t");
            }
        }
    }

    // From the end backwards, cut at each mark of a part number, size or address.
    size_t cut = s.size();
    for (size_t k = s.size(); k-- > 0;) {
        const char c = s[k];
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            cut = k;
            continue;
        }
        if (c == '.' && k + 1 < s.size() && s[k + 1] == '.') {
            cut = k;
            continue;
        }
        const bool wordStart = isWordChar(c) && (k == 0 || !isWordChar(s[k - 1]));
        if (wordStart) {
            const std::string word = lowerCopy(wordAt(s, k));
            if (k > 0 && s[k - 1] == '.') {
                for (const char* ending : kAddressEndings) {
                    if (word == ending) {
                        // Cut before the whole address-like word (back to a blank).
                        size_t start = k - 1;
                        while (start > 0 && s[start - 1] != ' ' && s[start - 1] != '\t')
                            --start;
                        cut = start;
                        break;
                    }
                }
            }
            if (word == "part") {
                cut = k;
                continue;
            }
            if (word == "bytes") {
                // The size in front of it goes too ("123,456 bytes").
                size_t start = k;
                while (start > 0 && (s[start - 1] == ' ' || isDigit(s[start - 1]) || s[start - 1] == ','))
                    --start;
                cut = start;
                k = start;
                continue;
            }
            if (word == "of") {
                // "1 of 5": a number before and after.
                size_t before = k;
                while (before > 0 && s[before - 1] == ' ')
                    --before;
                size_t after = k + 2;
                while (after < s.size() && s[after] == ' ')
                    ++after;
                if (before > 0 && isDigit(s[before - 1]) && after < s.size() && isDigit(s[after])) {
                    while (before > 0 && isDigit(s[before - 1]))
                        --before;
                    cut = before;
                    k = before;
                    continue;
                }
            }
        }
        if (c == '(' || c == '[' || c == '{' || c == '<') {
            const size_t end = s.find(partnerOf(c), k + 1);
            if (end != std::string::npos) {
                int digits = 0, others = 0;
                for (size_t i = k + 1; i < end; ++i) {
                    if (isDigit(s[i]))
                        ++digits;
                    else if (s[i] != ' ')
                        ++others;
                }
                if (digits > 0 && digits >= others)
                    cut = k;
            }
        }
    }
    s.resize(cut);
    trimBack(s, " \t-_:,;.#");
    return s;
}

std::string FileItem::normaliseAuthor(const char* text, size_t maxBytes)
{
    if (!text)
        return {};
    std::string s(text);
    trimFront(s, " \t\"'");
    std::string first = s;
    std::string second;
    const size_t split = s.find_first_of("<(");
    if (split != std::string::npos) {
        first = s.substr(0, split);
        second = s.substr(split);
    }
    const char* const kDrop = " \t\"'<>()";
    for (std::string* part : { &first, &second }) {
        trimFront(*part, kDrop);
        trimBack(*part, kDrop);
    }
    std::string name = first;
    std::string address = second;
    if (first.find('@') != std::string::npos && second.find('@') == std::string::npos) {
        name = second;
        address = first;
    }
    std::string out;
    if (!name.empty() && !address.empty())
        out = name + " (" + address + ")";
    else
        out = name.empty() ? address : name;
    if (maxBytes > 0 && out.size() > maxBytes - 1)
        out.resize(maxBytes - 1);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Data access

std::optional<SecurityKey> FileItem::keyForData() const
{
    if (!recordReady())
        return std::nullopt;
    RecursiveLockGuard guard(volume_->lock());
    return fileKey(*record_, *volume_);
}

bool FileItem::prepareCipher()
{
    cipher_.reset();
    cursor_.setCipherKey(nullptr);
    if (record_) {
        std::optional<SecurityKey> key = keyForData();
        if (!key)
            return true;
        if (cursor_.isOpen())
            cursor_.setCipherKey(&*key);
        else if (external_)
            cipher_ = key->CreateCipher();
        return true;
    }
    if (!volume_ || !isEnciphered(hiddenStateOfPath(std::string_view(recordText()))))
        return true;
    RecursiveLockGuard guard(volume_->lock());
    // An uncatalogued secured file is enciphered with a key drawn from the volume password, or
    // from the linked-file password when the external-file option says so.
    SecurityKey key(false, SecurityKey::kMaxLength);
    const int source = volume_->externalFileOption() == 3 ? 2 : 1;
    if (key.Obtain(source, &volume_->ciphers(), nullptr))
        cipher_ = key.CreateCipher();
    return true;
}

bool FileItem::openData(const char* mode)
{
    closeData();
    dataStart_ = 0;
    if (!plainFopenMode(mode))
        return false;
    if (recordReady()) {
        RecursiveLockGuard guard(volume_->lock());
        int dataIndex = -1;
        if (record_->dataRecord(*volume_, dataIndex)) {
            cursor_.Init(volume_, record_, &cursorChanged_);
            if (!cursor_.SetIndex(dataIndex))
                return false;
            prepareCipher();
            if (mode[0] == 'w') {
                cursor_.seek(0);
                cursor_.truncate();
                touch();
            } else if (mode[0] == 'a') {
                cursor_.seek(cursor_.size());
            }
            return true;
        }
    }
    std::string path;
    if (recordReady())
        path = recordText();
    else if (pathText_.empty() && pathId_ >= 0)
        path = tableText(VolumeStore::kPathTexts, pathId_);
    else
        path = pathText_;
    // Only regular files are read as data (never a folder, device or pipe).
    auto openDisk = [mode](const std::string& at) -> std::FILE* {
        struct stat st { };
        if (at.empty() || (stat(at.c_str(), &st) == 0 && !S_ISREG(st.st_mode)))
            return nullptr;
        return std::fopen(at.c_str(), mode);
    };
    external_ = openDisk(path);
    // A catalogued file out of reach: the volume's file-access callback may name another path
    // to try (the same one after the user inserted the disk) or give up on the file.
    while (!external_ && recordReady()) {
        std::optional<std::string> next
            = volume_->askFileAccess(*this, path, pathAccessStatus(path.c_str(), 0));
        if (!next || next->empty() || !recordReady())
            return false;
        path = std::move(*next);
        external_ = openDisk(path);
    }
    if (!external_)
        return false;
    prepareCipher();
    const int state = hiddenStateOfPath(std::string_view(path));
    if (isEnciphered(state) || (record_ && cipher_)) {
        dataStart_ = 8;
        seekData(0);
    }
    return true;
}

bool FileItem::closeData()
{
    bool ok = true;
    if (external_) {
        ok = std::fclose(external_) == 0;
        external_ = nullptr;
    }
    if (cursor_.isOpen()) {
        if (volume_) {
            RecursiveLockGuard guard(volume_->lock());
            cursor_.Reset();
        } else {
            cursor_.Reset();
        }
        if (cursorChanged_) {
            cursorChanged_ = 0;
            touch();
        }
    }
    cipher_.reset();
    dataStart_ = 0;
    return ok;
}

int64_t FileItem::readData(void* buffer, int64_t count)
{
    if (!buffer || count <= 0)
        return 0;
    if (external_) {
        if (!cipher_)
            return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), external_));
        const off_t at = ftello(external_);
        if (at < 0)
            return 0;
        const size_t n = std::fread(buffer, 1, static_cast<size_t>(count), external_);
        const uint32_t position = static_cast<uint32_t>(at - dataStart_);
        cryptStreamAt(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer), static_cast<int64_t>(n),
            cipher_.get(), position);
        return static_cast<int64_t>(n);
    }
    if (cursor_.isOpen()) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, 0x7FFFFFFF));
        return cursor_.read(buffer, n);
    }
    return 0;
}

int64_t FileItem::writeData(void* buffer, int64_t count)
{
    if (!buffer || count <= 0)
        return 0;
    if (external_) {
        if (cipher_) {
            const off_t at = ftello(external_);
            if (at < 0)
                return 0;
            cryptStreamAt(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer), count, cipher_.get(),
                static_cast<uint32_t>(at - dataStart_));
        }
        return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), external_));
    }
    if (cursor_.isOpen()) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, 0x7FFFFFFF));
        RecursiveLockGuard guard(volume_->lock());
        const uint32_t written = cursor_.write(buffer, n);
        if (written > 0)
            touch();
        return written;
    }
    return 0;
}

int64_t FileItem::seekData(int64_t position)
{
    if (position < 0)
        return -1;
    if (external_) {
        if (fseeko(external_, static_cast<off_t>(position + dataStart_), SEEK_SET) != 0)
            return -1;
        return position;
    }
    if (cursor_.isOpen())
        return cursor_.seek(static_cast<uint32_t>(std::min<int64_t>(position, 0xFFFFFFFF)));
    return -1;
}

int64_t FileItem::tellData()
{
    if (external_) {
        const off_t at = ftello(external_);
        return at < 0 ? -1 : static_cast<int64_t>(at) - dataStart_;
    }
    if (cursor_.isOpen())
        return cursor_.tell();
    return 0;
}

int64_t FileItem::dataSize()
{
    if (cursor_.isOpen())
        return cursor_.size();
    if (external_) {
        struct stat st { };
        std::fflush(external_);
        if (fstat(fileno(external_), &st) != 0)
            return 0;
        return std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - dataStart_);
    }
    if (recordReady()) {
        RecursiveLockGuard guard(volume_->lock());
        int dataIndex = -1;
        if (std::optional<DataRecord> r = record_->dataRecord(*volume_, dataIndex))
            return r->size;
    }
    struct stat st { };
    const std::string path = recordText();
    if (!statRegular(path, st))
        return 0;
    const int64_t start = isEnciphered(hiddenStateOfPath(std::string_view(path))) ? 8 : 0;
    return std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - start);
}

int FileItem::truncateData()
{
    if (external_) {
        if (std::fflush(external_) != 0)
            return -1;
        const off_t at = ftello(external_);
        if (at < 0 || ftruncate(fileno(external_), at) != 0)
            return -1;
        return 0;
    }
    if (cursor_.isOpen()) {
        RecursiveLockGuard guard(volume_->lock());
        cursor_.truncate();
        touch();
        return 0;
    }
    return -1;
}

int FileItem::exchangeDataStart(int start)
{
    const int old = dataStart_;
    dataStart_ = static_cast<uint16_t>(std::clamp(start, 0, 0xFFFF));
    return old;
}

void FileItem::lockVolume()
{
    if (volume_)
        volume_->enterFileLock();
}

void FileItem::unlockVolume()
{
    if (volume_)
        volume_->leaveFileLock();
}

} // namespace quarn
