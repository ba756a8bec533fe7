#include "catalogue/file_item.h"

#include "catalogue/file_item_parts.h"
#include "catalogue/file_item_security.h"
#include "catalogue/file_item_thumbnail.h"

#include "catalogue/file_removal.h"
#include "catalogue/media_type.h"
#include "catalogue/path_access.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "catalogue/volume_categories.h"
#include "catalogue/volume_security.h"
#include "core/containers/ptr_array.h"
#include "core/crypto/blowfish.h"
#include "core/crypto/secured_name.h"
#include "core/crypto/security_key.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "core/store/category_table.h"
#include "core/store/file_attribute_table.h"
#include "core/store/file_key.h"
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_password.h"
#include "core/text/pattern_set.h"
#include "security/file_security.h"
#include "security/security_options.h"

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

// The text cut to at most n bytes.
std::string cutTo(std::string s, size_t n)
{
    if (s.size() > n)
        s.resize(n);
    return s;
}

// A copy of the list with the volume's not-categorised category taken out. The caller holds
// the volume lock (asserted).
ShortList withoutNotCategorised(Volume& volume, const ShortList& list)
{
    storeOf(volume).lock().AssertHeld();
    ShortList wanted = list;
    const int notCategorised = volume.idArrayAt(VolumeCategories::kNotCategorisedKind);
    if (notCategorised >= 0)
        wanted.remove(static_cast<uint16_t>(notCategorised));
    return wanted;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and copying

FileItem::FileItem() = default;

FileItem::FileItem(Volume* volume, FileRecord* record, RecordPage* entryBlock)
    : volume_(volume)
{
    bindRecord(record, entryBlock);
}

FileItem::FileItem(Volume* volume, const char* path)
    : volume_(volume)
    , pathText_(path ? path : "")
{
    data_.bind(volume_, nullptr);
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
    // The copy's data is its own, and starts closed.
    data_.bind(volume_, record_);
}

void FileItem::bindRecord(FileRecord* record, RecordPage* page)
{
    record_ = record;
    entryBlock_ = page ? page : (record ? record->page() : nullptr);
    data_.bind(volume_, record_);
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
    data_.bind(nullptr, nullptr);
}

void FileItem::setVolume(Volume* volume)
{
    if (!volume_) {
        volume_ = volume;
        data_.bind(volume_, record_);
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
    data_.bind(volume_, nullptr);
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
    data_.bind(volume_, nullptr);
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
    if (!volume_ || !storeOf(volume_)->fileTable())
        return 0;
    RecursiveLockGuard guard(storeOf(volume_)->lock());
    const std::string path = recordText();
    if (path.empty())
        return 0;
    RecordPage* page = nullptr;
    if (FileRecord* found = storeOf(volume_)->fileTable()->findByPath(path, &page))
        bindRecord(found, page);
    return record_ ? 1 : 0;
}

void FileItem::touch() const
{
    if (record_)
        record_->touch();
}
// Categories

int FileItem::categories(ShortList& list) const
{
    if (!record_) {
        list.clear();
        return 0;
    }
    if (volume_) {
        RecursiveLockGuard guard(storeOf(volume_)->lock());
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
    RecursiveLockGuard guard(storeOf(volume_)->lock());
    const ShortList wanted = withoutNotCategorised(*volume_, list);
    const int n = record_->setCategories(storeOf(*volume_), wanted);
    touch();
    return n;
}

int FileItem::recategorize(const ShortList& list)
{
    if (!recordReady())
        return 0;
    RecursiveLockGuard guard(storeOf(volume_)->lock());
    const ShortList wanted = withoutNotCategorised(*volume_, list);
    const int n = record_->recategorise(storeOf(*volume_), wanted);
    touch();
    return n;
}

int FileItem::addCategories(const ShortList& list)
{
    if (!recordReady())
        return 0;
    RecursiveLockGuard guard(storeOf(volume_)->lock());
    ShortList merged = record_->categories();
    for (int i = 0; i < list.count(); ++i)
        merged.add(static_cast<uint16_t>(list.getAt(i)));
    return setCategories(merged);
}

bool FileItem::isInCategorySubtree() const
{
    if (!recordReady())
        return false;
    RecursiveLockGuard guard(storeOf(volume_)->lock());
    const int downloads = volume_->idArrayAt(VolumeCategories::kDownloadsKind);
    if (downloads < 0)
        return false;
    return record_->categories().containsUnder(downloads, categoryTableOf(*volume_));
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
// Volume edits

bool FileItem::setPath(const char* path)
{
    if (!path || !*path)
        return false;
    if (!recordReady())
        return setPathText(path);
    RecursiveLockGuard guard(storeOf(volume_)->lock());
    closeData();
    const bool ok = reindexAround(volume_, *this, [&] { return record_->setPath(storeOf(*volume_), path); });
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
    RecursiveLockGuard guard(storeOf(volume_)->lock());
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
    RecursiveLockGuard guard(storeOf(volume_)->lock());
    closeData();
    const std::string old = recordText();
    const std::string newPath = std::string(pathFolderPart(old)) + newName;
    if (isLinked() && FileUtil::exists(old.c_str()) && !RenameFile(old.c_str(), newPath.c_str()))
        return false;
    const bool ok = reindexAround(volume_, *this, [&] {
        if (!record_->setPath(storeOf(*volume_), newPath))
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
    RecursiveLockGuard guard(storeOf(volume_)->lock());
    closeData();
    const std::string address = properties().sourceUrl();
    if (!address.empty())
        volume_->links().addressIndexRemove(address, fileId());
    const int id = fileId();
    const bool ok = storeOf(volume_)->files().removeFile(id);
    if (ok) {
        volume_->selection().forgetFile(id, this);
        Volume* volume = volume_;
        clear();
        volume_ = volume;
        data_.bind(volume_, nullptr);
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
    RecursiveLockGuard guard(storeOf(volume_)->lock());
    Volume& v = *volume_;
    const bool bookmark = record_->flagBit24();
    const bool screenDump = record_->flagBit25();
    if (!bookmark && !screenDump) {
        FileRecord* other = storeOf(v).fileTable() ? storeOf(v).fileTable()->findByPath(path) : nullptr;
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
        if (record_->updateFromFile(storeOf(v), path, (importMode & kImportStore) != 0, false, false) < 0)
            return 0;
        record_->setFlagBit24(bookmark);
        record_->setFlagBit25(screenDump);
    } else {
        linkOnly = true;
        std::string title(lastPathComponent(path));
        const size_t dot = title.find('.');
        if (dot != std::string::npos)
            title.resize(dot);
        record_->setPath(storeOf(v), path);
        record_->setTitle(title.c_str());
        record_->setTypeByte(kLinkOnlyType);
    }
    // The disk the file was read from.
    const std::string label = v.diskLabelOf(path);
    if (!label.empty())
        properties().setTextProperty(kDiskLabel, VolumeStore::kFolderTexts, label.c_str());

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
    properties().setHost(cutTo(host, kMaxHostBytes - 1).c_str());
    if (groupText && *groupText)
        properties().setGroup(groupText);
    if (annotationText && *annotationText) {
        std::string text(annotationText);
        if (text.find(static_cast<char>(kAnnotationSeparator)) == std::string::npos)
            text += static_cast<char>(kAnnotationSeparator);
        properties().storeAnnotation(text.c_str());
    }
    std::string author = (!authorText || !*authorText) ? std::string("unknown") : normaliseAuthor(authorText);
    if (author.empty())
        author = "unknown";
    properties().setAuthor(author.c_str());
    if (index) {
        v.indexFile(*record_);
        v.flags().setTreeChanged(1);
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
    // A path that names no readable file changes nothing.
    struct stat st { };
    if (!statRegular(path, st) || access(path, R_OK) != 0)
        return 0;
    RecursiveLockGuard guard(storeOf(volume_)->lock());
    Volume& v = *volume_;
    closeData();
    const bool bookmark = record_->flagBit24();
    const bool screenDump = record_->flagBit25();
    // A linked file stays linked: only its values and path follow the disk file, and its key,
    // its name on disk and its bytes there stay as they are (an enciphered file's bytes are no
    // contents to copy in). A file with stored data, and a bookmark or screen dump given its
    // picture, has the file read in anew.
    const bool linked = !bookmark && !screenDump && isLinked();
    // The stored thumbnail was made from the disk file the record last read: another size or
    // time means another file (another picture), whose thumbnail is made again when it is next
    // shown. The same file moved keeps its own.
    // An enciphered disk file is its check record longer than the plain size the record may
    // have kept from before it was secured.
    const auto diskSize = static_cast<uint64_t>(st.st_size);
    const auto sizeIs = [&](uint64_t bytes) {
        return record_->size() == static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
    };
    const bool sameSize = sizeIs(diskSize)
        || (FileItemSecurity::pathEnciphered(path) && diskSize >= FileItemSecurity::kCheckRecordBytes
            && sizeIs(diskSize - FileItemSecurity::kCheckRecordBytes));
    // A bookmark or screen dump keeps the thumbnail it has: its caller (the capture store) stores
    // the new one as the bookmark settings ask.
    const bool sameFile
        = bookmark || screenDump || (sameSize && record_->modified() == static_cast<uint32_t>(st.st_mtime));
    // The stored thumbnail is enciphered with the file's key, and new stored data come with a
    // key of their own on a volume with a password: its bits are kept in the clear meanwhile
    // and stored again under the key the file has afterwards.
    std::vector<uint8_t> thumbnail;
    uint32_t thumbnailInfo[2] = { 0, 0 };
    if (!linked && sameFile && record_->thumbSize() > 0) {
        thumbnail.resize(record_->thumbSize());
        if (!StoredThumbnail::read(
                v, *record_, thumbnail.data(), static_cast<uint32_t>(thumbnail.size()), thumbnailInfo))
            thumbnail.clear();
    }
    if (!sameFile && record_->thumbSize() > 0)
        FileRecordThumbnail(*record_).dropThumbnail(storeOf(v));
    if (VolumeCategories* manager = v.categoryManager())
        manager->removeIndexCategories(*this);
    if (!linked)
        FileRecordLinks(*record_).dropStoredData(&storeOf(v));
    const bool read = record_->updateFromFile(storeOf(v), path, !linked, false, false) >= 0;
    record_->setFlagBit24(bookmark);
    record_->setFlagBit25(screenDump);
    if (!thumbnail.empty() && !StoredThumbnail::store(v, *record_, thumbnailInfo, thumbnail.data()))
        DebugPrintf("FileItem: the thumbnail of file %d could not be stored again\n", fileId());
    // The index categories follow the record as it now stands, whether or not it was read.
    v.indexFile(*record_);
    touch();
    if (!read)
        return 0;
    if (linked && !secureNewLinkedFile(path))
        return 2;
    return 1;
}

bool FileItem::secureNewLinkedFile(const char* path)
{
    Volume& v = *volume_;
    storeOf(v).lock().AssertHeld();
    // A key belongs to the enciphered disk file it was made for: a file whose name says it is
    // in the clear has none, or its plain bytes would be read through that key.
    if (!FileItemSecurity::pathEnciphered(path) && FileItemSecurity::keyOf(v, *record_))
        SecuredFileItem(*this).removeKeyRecord();
    // Linked files are secured only on a volume with a password that enables them.
    if ((v.options().accessMode() & kAccessLinked) == 0 || !v.password().HasPassword())
        return true;
    // Secured as the securing pass secures a linked file of the volume: the record naming the
    // disk file as it now is goes into a save first, so that the journal's steps start from a
    // record that names the file they change, whenever the program is stopped.
    if (!v.flush(0)) {
        v.lastAddError_ = std::string(path) + ": the volume could not be saved; the file was not secured";
        return false;
    }
    SecuredFileItem secured(*this);
    FileSecurity security(secured, &v.securedVolume());
    const std::string before = secured.path();
    const bool done = security.SecureLinkedFile(true, nullptr);
    *this = secured.item();
    if (!done) {
        std::string why = security.lastFailure();
        if (why.empty() && security.lastContents().error != 0)
            why = std::strerror(security.lastContents().error);
        v.lastAddError_ = before + ": the file could not be secured as the volume's options ask"
            + (why.empty() ? std::string() : " (" + why + ")");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Data access: the open bytes are the item's FileItemData.

bool FileItem::openData(const char* mode)
{
    closeData();
    if (!FileItemData::plainMode(mode))
        return false;
    if (recordReady()) {
        RecursiveLockGuard guard(storeOf(volume_)->lock());
        int dataIndex = -1;
        if (FileRecordLinks(*record_).dataRecord(storeOf(*volume_), dataIndex)) {
            data_.bind(volume_, record_);
            return data_.openStored(dataIndex, mode);
        }
    }
    std::string path;
    if (recordReady())
        path = recordText();
    else if (pathText_.empty() && pathId_ >= 0)
        path = tableText(VolumeStore::kPathTexts, pathId_);
    else
        path = pathText_;
    return data_.openDisk(*this, std::move(path), mode);
}

bool FileItem::closeData()
{
    return data_.close();
}

int64_t FileItem::readData(void* buffer, int64_t count)
{
    return data_.read(buffer, count);
}

int64_t FileItem::writeData(void* buffer, int64_t count)
{
    return data_.write(buffer, count);
}

int64_t FileItem::seekData(int64_t position)
{
    return data_.seek(position);
}

int64_t FileItem::tellData()
{
    return data_.tell();
}

int64_t FileItem::dataSize()
{
    if (const int64_t open = data_.openSize(); open >= 0)
        return open;
    if (recordReady()) {
        RecursiveLockGuard guard(storeOf(volume_)->lock());
        int dataIndex = -1;
        if (std::optional<DataRecord> r = FileRecordLinks(*record_).dataRecord(storeOf(*volume_), dataIndex))
            return r->size;
    }
    struct stat st { };
    const std::string path = recordText();
    if (!statRegular(path, st))
        return 0;
    const int64_t start = FileItemSecurity::pathEnciphered(path) ? FileItemSecurity::kCheckRecordBytes : 0;
    return std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - start);
}

int FileItem::truncateData()
{
    return data_.truncate();
}

int FileItem::exchangeDataStart(int start)
{
    return data_.exchangeStart(start);
}

void FileItem::lockVolume()
{
    if (volume_)
        storeOf(volume_)->enterFileLock();
}

void FileItem::unlockVolume()
{
    if (volume_)
        storeOf(volume_)->leaveFileLock();
}

} // namespace quarn
