/*
 * Implements the catalogue record of one file: its packed fields, its fixed byte image and the
 * operations that tie it to the volume's tables. Setters change fields and call touch, which marks
 * the owning page as changed; changes to title or path run inside an IndexGuard, which takes the
 * record out of the index and puts it back afterwards. updateFromFile fills a record from a disk
 * file and can copy the contents into the volume, and clear undoes much of that. The free
 * functions manage link entries, labels and reference-counted data records. Operations on a volume
 * need its lock held.
 */
#include "core/store/file_record.h"

#include "core/store/data_blocks.h"
#include "core/store/file_attribute_table.h"
#include "core/store/file_entry_links.h"
#include "core/store/file_key.h"
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/graph_media_type.h"
#include "core/store/record_cursor.h"
#include "core/store/record_tables.h"
#include "core/store/store_security.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_password.h"
#include "core/text/pattern_set.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {

namespace {

// The record's operations on a volume read and change its tables (and the record itself, which
// lives in a page of the file table): the caller holds the volume lock, and one without it
// stops the program here (builds with assertions on).
void holdsVolumeLock(VolumeStore& volume)
{
    volume.lock().AssertHeld();
}

// Four signed 16-bit values in the order left, top, right, bottom, the same order in which encode
// writes them.
void readRect(const uint8_t* p, Rect16& r)
{
    r.left = getI16(p);
    r.top = getI16(p + 2);
    r.right = getI16(p + 4);
    r.bottom = getI16(p + 6);
}

uint32_t nowSeconds()
{
    return static_cast<uint32_t>(std::time(nullptr));
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Accepts both kinds of slash: "/a/b.txt" gives "b.txt". A path that ends in a separator gives an
// empty name.
std::string_view lastComponent(std::string_view path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The folder part of a path (without its last separator), empty when there is none.
std::string_view folderPart(std::string_view path)
{
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos)
        return {};
    // "/pics/a.jpg" gives "/pics". For "/a.jpg" the cut is at 0, and the one separator is kept so
    // that the root does not look like a missing folder.
    return path.substr(0, cut == 0 ? 1 : cut);
}

// Folds only A to Z and the slash for comparing paths; bytes of non-ASCII characters are compared
// as they are.
char foldChar(char c)
{
    if (c == '/')
        return '\\';
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

// Releases what an entry's value refers to.
void releaseEntryTarget(VolumeStore& volume, const FileEntry& e)
{
    // Callers hold this lock already; it is taken again here, which works because it is recursive.
    RecursiveLockGuard hold(volume.lock());
    // The link type decides which table the value is an index into, or whether it is a block
    // number. A new link type that owns something needs a case here, or its target stays behind
    // when the entry is removed.
    switch (e.type()) {
    case kEntryStoredData:
    case kEntryAnnotation:
    case kEntryAttachment:
        releaseDataRecord(volume, static_cast<int>(e.value));
        break;
    case kEntryBlockChain: {
        FileLockScope scope(volume, nullptr);
        // The free functions get a local variable, because the entry is const here. A value of 0
        // means there is no block to free.
        uint32_t first = e.value;
        if (first != 0)
            freeDataChain(volume.header(), 1, volume.file(), first);
        break;
    }
    case kEntryReleasedBlock: {
        FileLockScope scope(volume, nullptr);
        uint32_t block = e.value;
        if (block != 0)
            releaseBlock(volume.header(), volume.file(), block);
        break;
    }
    case kEntryLinkedPath:
    case kEntryLinkedAttachment:
        if (TextTable* t = volume.textTable(VolumeStore::kPathTexts))
            t->remove(static_cast<int>(e.value));
        break;
    case 10:
    case 11:
    case kEntryHost:
    case kEntryGroup:
        if (TextTable* t = volume.textTable(VolumeStore::kFolderTexts))
            t->remove(static_cast<int>(e.value));
        break;
    case kEntryAuthor:
        if (TextTable* t = volume.textTable(VolumeStore::kNameTexts))
            t->remove(static_cast<int>(e.value));
        break;
    case kEntrySourceAddress:
    case kEntryPageAddress:
        if (TextTable* t = volume.textTable(VolumeStore::kAddressTexts))
            t->remove(static_cast<int>(e.value));
        break;
    case kEntryAdjustment:
        if (AdjustmentTable* t = volume.adjustmentTable())
            t->removeRecord(static_cast<int>(e.value));
        break;
    case kEntryKey:
        if (KeyTable* t = volume.keyTable())
            t->removeRecord(static_cast<int>(e.value));
        break;
    default:
        break; // a plain value
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Index upkeep

class FileRecord::IndexGuard {
public:
    // Unindexes while the record still holds its old values, and the destructor indexes it again
    // with the new ones. Changing the values first would leave the index to look for an entry
    // under values it was not made with.
    explicit IndexGuard(FileRecord& record)
        : record_(record)
        , table_(record.page_ ? record.page_->table() : nullptr)
    {
        if (active())
            table_->unindexRecord(record_);
    }
    ~IndexGuard()
    {
        if (active())
            table_->indexRecord(record_);
    }
    IndexGuard(const IndexGuard&) = delete;
    IndexGuard& operator=(const IndexGuard&) = delete;

private:
    // Evaluated once on entry and once on exit, so id_ must be the same at both times for the two
    // calls to pair up.
    bool active() const
    {
        if (!table_ || record_.id_ < 0)
            return false;
        // The slot follows from the id. A record whose id does not lead back to its own address is
        // left out of the index.
        const int slot = record_.id_ % RecordPage::kRecords;
        // Only a used record in its own slot is indexed (a free slot may hold any id).
        return &record_.page_->record(slot) == &record_ && record_.page_->inUse(slot);
    }
    FileRecord& record_;
    FileTable* table_;
};

// ---------------------------------------------------------------------------------------------
// Values

FileRecord::FileRecord(int type)
    : typeWord_((static_cast<uint32_t>(type) & 0xFF) | (kNoFolder << 8))
{
    // Every other field starts as reset() leaves it (the record has no page yet).
}

// Copies through the byte image, so only stored fields pass over. The page is not part of the
// image, and the copy does not belong to the table.
FileRecord::FileRecord(const FileRecord& other)
{
    uint8_t image[kSize];
    other.encode(image);
    decode(image);
}

FileRecord& FileRecord::operator=(const FileRecord& other)
{
    if (this == &other)
        return *this;
    // Declared before decode, so its destructor runs after id_ has been put back. decode
    // overwrites id_ with the other record's id, and indexing under that one would name the wrong
    // slot.
    IndexGuard guard(*this);
    const int32_t keep = id_;
    uint8_t image[kSize];
    other.encode(image);
    decode(image);
    if (page_)
        id_ = keep; // a record of the table keeps its identity
    touch();
    return *this;
}

// Writes the fixed layout that decode reads, 132 bytes in all. The offsets in both methods must
// change together, and any change alters the meaning of records already stored. The category list
// has the 42 bytes from 32 to 73.
void FileRecord::encode(uint8_t* p) const
{
    putI32(p + 0, id_);
    putU32(p + 4, typeWord_);
    putU16(p + 8, width_);
    putU16(p + 10, height_);
    putU32(p + 12, depthWord_);
    putU32(p + 16, created_);
    putU32(p + 20, modified_);
    putU32(p + 24, imported_);
    putU32(p + 28, size_);
    categories_.encode(p + 32);
    putI16(p + 74, rect1_.left);
    putI16(p + 76, rect1_.top);
    putI16(p + 78, rect1_.right);
    putI16(p + 80, rect1_.bottom);
    putI16(p + 82, rect2_.left);
    putI16(p + 84, rect2_.top);
    putI16(p + 86, rect2_.right);
    putI16(p + 88, rect2_.bottom);
    std::memcpy(p + 90, title_, kTitleChars + 1);
    p[111] = reserved111_;
    putI32(p + 112, pathIndex_);
    putI32(p + 116, links_);
    putU32(p + 120, thumbInfo_[0]);
    putU32(p + 124, thumbInfo_[1]);
    putU32(p + 128, thumbBlock_);
}

// Fills the fields only: it neither marks the page nor updates the index, so a caller that decodes
// into a record of the table has to do both, as the assignment operator does.
void FileRecord::decode(const uint8_t* p)
{
    id_ = getI32(p + 0);
    typeWord_ = getU32(p + 4);
    width_ = getU16(p + 8);
    height_ = getU16(p + 10);
    depthWord_ = getU32(p + 12);
    created_ = getU32(p + 16);
    modified_ = getU32(p + 20);
    imported_ = getU32(p + 24);
    size_ = getU32(p + 28);
    categories_ = ShortList::decode(p + 32);
    // As stored, without the setters' normalising.
    readRect(p + 74, rect1_);
    readRect(p + 82, rect2_);
    std::memcpy(title_, p + 90, kTitleChars);
    title_[kTitleChars] = 0; // a stored title is always terminated
    reserved111_ = p[111];
    pathIndex_ = getI32(p + 112);
    links_ = getI32(p + 116);
    thumbInfo_[0] = getU32(p + 120);
    thumbInfo_[1] = getU32(p + 124);
    thumbBlock_ = getU32(p + 128);
}

// A record without a page has nothing to write back, so the call does nothing for it.
void FileRecord::touch()
{
    if (page_)
        page_->changed = true;
}

// Sets the fields back without freeing anything in the volume. The links, path text and thumbnail
// block that the record named must be saved by the caller, as updateFromFile does, or released
// beforehand.
void FileRecord::reset(int type)
{
    IndexGuard guard(*this);
    if (!page_)
        id_ = -1; // a record of the table keeps its id: it is its slot
    // Packs the type into bits 0 to 7 and the folder index into bits 8 to 23. Bits 24 to 31, which
    // hold the flags and the picture state, become 0.
    typeWord_ = (static_cast<uint32_t>(type) & 0xFF) | (kNoFolder << 8);
    width_ = height_ = 0;
    // Only the low byte is the depth; the upper 24 bits of the word survive a reset.
    depthWord_ &= ~0xFFu;
    created_ = modified_ = imported_ = 0;
    size_ = 0;
    categories_.clear();
    rect1_ = rect2_ = Rect16();
    std::memset(title_, 0, sizeof title_);
    pathIndex_ = -1;
    links_ = -1;
    thumbInfo_[0] = thumbInfo_[1] = 0;
    thumbBlock_ = 0;
    touch();
}

// Takes only the title from the path. The path index stays -1 as reset left it, until setPath
// stores the text in a volume.
void FileRecord::initForPath(std::string_view path)
{
    reset(kBookmarkType);
    typeWord_ |= kFlagBit24;
    imported_ = created_ = modified_ = nowSeconds();
    setTitleFromPath(path);
    touch();
}

void FileRecord::setTitleFromPath(std::string_view path)
{
    std::string_view name = lastComponent(path);
    // Cuts at the last dot: "b.tar.gz" gives "b.tar". A name such as ".profile" gives an empty
    // title, and name() then falls back to the stored path.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    // setTitle cuts it to the stored width, whole characters only.
    const std::string text(name);
    setTitle(text.c_str());
}

void FileRecord::setTitle(const char* text)
{
    IndexGuard guard(*this);
    // Zeroing the whole field supplies the terminator for the copy below. It also means that text
    // must not point into this record's own title.
    std::memset(title_, 0, sizeof title_);
    if (text) {
        // When n equals kTitleChars no NUL has been met so far, so text[n] can still be read; it
        // is either the terminator or the first byte that does not fit.
        size_t n = strnlen(text, kTitleChars);
        // A title cut short ends before a character that would not fit whole: never half of an
        // accented letter, a CJK sign or an emoji.
        if (n == kTitleChars && text[n] != 0)
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
        std::memcpy(title_, text, n);
    }
    touch();
}

// Unpacks bits 8 to 23 and turns the marker kNoFolder into -1, the form that setFolderIndex
// accepts for no folder.
int FileRecord::folderIndex() const
{
    const uint32_t f = (typeWord_ >> 8) & 0xFFFF;
    return f == kNoFolder ? -1 : static_cast<int>(f);
}

// For a record in a page the id must lead to its own slot, id % RecordPage::kRecords, as
// IndexGuard relies on that to recognise it.
void FileRecord::setId(int32_t id)
{
    id_ = id;
    touch();
}

void FileRecord::setTypeByte(int type)
{
    // Replaces bits 0 to 7 and leaves the folder, flags and picture state alone: word 0x03000512
    // with type 0x40 becomes 0x03000540.
    typeWord_ = (typeWord_ & ~0xFFu) | (static_cast<uint32_t>(type) & 0xFF);
    touch();
}

void FileRecord::setImageInfo(int width, int height, int depth)
{
    // Clamped to what 16 bits hold: -5 becomes 0 and 70000 becomes 65535, where a plain cast would
    // wrap round to 4464.
    width_ = static_cast<uint16_t>(std::clamp(width, 0, 0xFFFF));
    height_ = static_cast<uint16_t>(std::clamp(height, 0, 0xFFFF));
    depthWord_ = (depthWord_ & ~0xFFu) | (static_cast<uint32_t>(depth) & 0xFF);
    touch();
}

void FileRecord::setPictureState(int code)
{
    // Only the low 4 bits of the code are kept, in bits 28 to 31, so code 18 is stored as 2.
    typeWord_ = (typeWord_ & ~kThumbnailBits) | ((static_cast<uint32_t>(code) & 0xF) << 28);
    touch();
}

// Changes the record alone. setCategories and recategorise also tell the volume about the old and
// the new list.
int FileRecord::setCategoryList(const ShortList& list)
{
    categories_ = list;
    touch();
    return categories_.count();
}

void FileRecord::setRect1(const Rect16& r)
{
    // An unchanged rectangle returns early, so the page is not marked for writing without need.
    if (r == rect1_)
        return;
    rect1_ = r;
    touch();
}

void FileRecord::setRect2(const Rect16& r)
{
    if (r == rect2_)
        return;
    rect2_ = r;
    touch();
}

void FileRecord::setCreated(uint32_t t)
{
    created_ = t;
    touch();
}

void FileRecord::setModified(uint32_t t)
{
    modified_ = t;
    touch();
}

void FileRecord::setImported(uint32_t t)
{
    imported_ = t;
    touch();
}

void FileRecord::setSize(uint32_t size)
{
    size_ = size;
    touch();
}

void FileRecord::setFlagBit24(bool on)
{
    typeWord_ = on ? (typeWord_ | kFlagBit24) : (typeWord_ & ~kFlagBit24);
    touch();
}

void FileRecord::setFlagBit25(bool on)
{
    typeWord_ = on ? (typeWord_ | kFlagBit25) : (typeWord_ & ~kFlagBit25);
    touch();
}

// Stores the index only. The text of the former path stays in the path table, and removing it is
// up to the caller.
void FileRecord::setPathIndex(int32_t index)
{
    IndexGuard guard(*this);
    pathIndex_ = index;
    touch();
}

void FileRecord::setFolderIndex(int index)
{
    // The field has 16 bits and kNoFolder is reserved, so a negative or too large index is stored
    // as no folder. Index 5 in word 0x01FFFF12 gives 0x01000512.
    const uint32_t f
        = index < 0 || index >= static_cast<int>(kNoFolder) ? kNoFolder : static_cast<uint32_t>(index);
    typeWord_ = (typeWord_ & ~(0xFFFFu << 8)) | (f << 8);
    touch();
}

// ---------------------------------------------------------------------------------------------
// Path and name

std::string FileRecord::storedPath(VolumeStore& volume) const
{
    holdsVolumeLock(volume);
    TextTable* paths = volume.textTable(VolumeStore::kPathTexts);
    if (!paths || pathIndex_ < 0)
        return {};
    std::optional<std::string> text = paths->recordAt(pathIndex_);
    // A page that is there without the text: the record's index was bent (a missing page is
    // found by the open, a damaged one by the table).
    if (!text && paths->pageExists(pathIndex_ / TextPage::kTexts))
        volume.reportDamage("file record " + std::to_string(id_) + " names a path text that is not there");
    return text ? *text : std::string();
}

std::string FileRecord::name(VolumeStore& volume) const
{
    holdsVolumeLock(volume);
    // The title wins over the path. Without a title the last path component is used with its
    // extension, and the result is empty when there is no path either.
    if (title_[0] != 0)
        return title_;
    return std::string(lastComponent(storedPath(volume)));
}

bool FileRecord::setPath(VolumeStore& volume, std::string_view path)
{
    holdsVolumeLock(volume);
    TextTable* paths = volume.textTable(VolumeStore::kPathTexts);
    TextTable* folders = volume.textTable(VolumeStore::kFolderTexts);
    if (!paths || path.empty())
        return false;
    // The same path again is a success without any change, which saves adding and removing a text
    // and indexing the record anew.
    if (pathIndex_ >= 0) {
        std::optional<std::string> current = paths->recordAt(pathIndex_);
        if (current && *current == path)
            return true;
    }
    IndexGuard guard(*this);
    // The new text is added before the old one is removed, so a failure leaves the record with its
    // former path.
    const int index = paths->add(path);
    if (index < 0)
        return false;
    if (pathIndex_ >= 0)
        paths->remove(pathIndex_);
    pathIndex_ = index;
    std::string_view folder = folderPart(path);
    // The folder text is limited to kMaxFolderChars; the path text itself is added in full.
    folder = folder.substr(0, std::min(folder.size(), kMaxFolderChars));
    int folderIndex = -1;
    // A bare file name has no folder part, and a missing folder table is accepted. In both cases
    // the path is still set and the folder index becomes -1.
    if (folders && !folder.empty())
        folderIndex = folders->add(folder);
    setFolderIndex(folderIndex);
    touch();
    return true;
}

uint32_t FileRecord::fileSize(VolumeStore& volume)
{
    holdsVolumeLock(volume);
    // Contents stored in the volume decide the size, and the disk is asked only when there is no
    // data record.
    int dataIndex = -1;
    if (std::optional<DataRecord> data = FileRecordLinks(*this).dataRecord(volume, dataIndex))
        return data->size;
    const std::string path = storedPath(volume);
    struct stat st { };
    // A missing or non-regular file gives 0, while size_ keeps the last size seen.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // Sizes are kept in 32 bits, so a file of 5 GiB is reported as 0xFFFFFFFF instead of wrapping
    // to 1 GiB.
    const uint32_t size
        = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), 0xFFFFFFFFu));
    if (size != size_) {
        size_ = size;
        touch();
    }
    return size;
}

// ---------------------------------------------------------------------------------------------
// Import

int64_t FileRecord::updateFromFile(
    VolumeStore& volume, const std::string& path, bool store, bool index, bool fullReset)
{
    holdsVolumeLock(volume);
    if (!volume.loaded() || path.empty())
        return -1;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st { };
    // Asks the open descriptor and not the path, so the size and time belong to the same file that
    // is read below.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }

    const int type = volume.detectFileType(path) & 0xFF;
    if (fullReset) {
        // Everything but the record's identity and what it owns in the volume (links, path,
        // thumbnail) starts again.
        const int32_t links = links_;
        const int32_t pathIndex = pathIndex_;
        // Saves the folder index and the picture state from the type word. Flag bits 24 and 25 are
        // not saved, so a full reset clears them.
        const uint32_t keepBits = typeWord_ & ((0xFFFFu << 8) | kThumbnailBits);
        const uint32_t info[2] = { thumbInfo_[0], thumbInfo_[1] };
        const uint32_t thumb = thumbBlock_;
        const int32_t id = id_;
        reset(type);
        // Matters for a record without a page, whose id reset sets to -1.
        id_ = id;
        links_ = links;
        pathIndex_ = pathIndex;
        typeWord_ = (typeWord_ & 0xFF) | keepBits;
        thumbInfo_[0] = info[0];
        thumbInfo_[1] = info[1];
        thumbBlock_ = thumb;
    } else {
        setTypeByte(type);
    }
    const int typeClass = volume.fileTypeClass(type);
    // The media framework names sounds and movies more finely; a probe that does not know
    // the file (0) leaves the detected type.
    if (typeClass == 2 || typeClass == 3)
        if (const int probed = GraphMediaType::FromFormat(path.c_str(), 0) & 0xFF)
            setTypeByte(probed);
    // A movie is catalogued with its frame size, as a picture is with its own.
    if (int w = 0, h = 0; volume.fileTypeClass(this->type()) == 3)
        if (GraphMediaType::FrameSize(path.c_str(), &w, &h) && w > 0 && h > 0)
            setImageInfo(std::min(w, 0xFFFF), std::min(h, 0xFFFF), 0);

    imported_ = nowSeconds();
    // Both times come from the file's last modification; the time of cataloguing goes into
    // imported_.
    created_ = modified_ = static_cast<uint32_t>(st.st_mtime);
    // The full 64-bit size is kept next to the capped size_, because the copy below must count the
    // real number of bytes.
    const uint64_t bytes = static_cast<uint64_t>(st.st_size);
    size_ = static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
    setTitleFromPath(path);
    // Without a path the import counts as failed, though type, times and title have been set by
    // now.
    if (!setPath(volume, path)) {
        close(fd);
        return -1;
    }
    if (index)
        volume.indexFile(*this);

    if (store) {
        FileRecordLinks chain(*this);
        int old = -1;
        // The former contents are unlinked before the new ones are written, so a failure further
        // down leaves the record without stored data.
        if (chain.findLink(volume, kEntryStoredData, -1, old))
            chain.removeLink(volume, old);
        // A file above the volume's size limit gets no data record; dataIndex is then -1 and the
        // import fails below.
        bool ok = bytes <= VolumeFile::kSizeLimit;
        const int dataIndex = ok ? newDataRecord(volume, *this, static_cast<int64_t>(bytes)) : -1;
        int entryIndex = -1;
        ok = dataIndex >= 0;
        if (ok
            && !chain.addLink(
                volume, FileEntry(static_cast<uint32_t>(dataIndex), kEntryStoredData), &entryIndex)) {
            // The data record has no link yet, so it must be released here directly; nothing else
            // could find it again.
            releaseDataRecord(volume, dataIndex);
            ok = false;
        }
        if (ok) {
            RecordCursor cursor;
            cursor.Init(&volume, this);
            ok = cursor.SetIndex(dataIndex);
            // Needed before the first write: on a volume with a password, newDataRecord asks for a
            // key for the new record, and the contents must go through it.
            cursor.useRecordKey();
            std::vector<uint8_t> piece(kImportPiece);
            uint64_t copied = 0;
            while (ok && copied < bytes) {
                const ssize_t got = ::read(fd, piece.data(), piece.size());
                // A read interrupted by a signal is tried again and not taken for an error or the
                // end of the file.
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                const uint32_t n = static_cast<uint32_t>(got);
                ok = cursor.write(piece.data(), n) == n;
                copied += n;
            }
            // A file that became shorter during the copy ends the loop early, and the counts
            // differ here; the partial contents are then unlinked.
            ok = ok && copied == bytes;
            // The cursor is reset before removeLink may remove the data it was working on.
            cursor.Reset();
            if (!ok)
                chain.removeLink(volume, entryIndex);
        }
        if (!ok) {
            close(fd);
            touch();
            return -1;
        }
    }
    close(fd);
    touch();
    // The return value is the capped size, so 0 is a valid result for an empty file and only -1
    // means failure.
    return static_cast<int64_t>(size_);
}

// ---------------------------------------------------------------------------------------------
// Clearing

void FileRecord::clear(VolumeStore& volume, bool removeData)
{
    holdsVolumeLock(volume);
    IndexGuard guard(*this);
    // Read first, because the path text is removed below and the wipe still needs it.
    const std::string path = storedPath(volume);
    if (removeData && !path.empty()) {
        RecursiveLockGuard hold(volume.lock());
        wipeDiskFile(path, volume.header());
    }
    // The text goes before the index is set to -1, since the index is the only way to find it.
    if (pathIndex_ >= 0)
        if (TextTable* paths = volume.textTable(VolumeStore::kPathTexts))
            paths->remove(pathIndex_);
    pathIndex_ = -1;
    FileRecordThumbnail(*this).dropThumbnail(volume);
    FileRecordLinks chain(*this);
    // Unlinks the first entry of each of these two types. Links of other types, such as the
    // annotation or the key, are not touched here.
    for (int type : { static_cast<int>(kEntryStoredData), static_cast<int>(kEntryFolderText) }) {
        int index = -1;
        if (chain.findLink(volume, type, -1, index))
            chain.removeLink(volume, index);
    }
    // Clears the type, folder index and picture state but keeps flag bits 24 and 25. The title,
    // categories and the created and imported times are left as well.
    typeWord_ = (typeWord_ & ~(0xFFu | (0xFFFFu << 8) | kThumbnailBits)) | (kNoFolder << 8);
    size_ = 0;
    width_ = height_ = 0;
    depthWord_ &= ~0xFFu;
    modified_ = nowSeconds();
    rect1_ = rect2_ = Rect16();
    thumbInfo_[0] = thumbInfo_[1] = 0;
    touch();
}

// ---------------------------------------------------------------------------------------------
// Categories

int FileRecord::setCategories(VolumeStore& volume, const ShortList& list)
{
    holdsVolumeLock(volume);
    const ShortList before = categories_;
    // The volume is told before the record changes and gets both lists, even when they are equal.
    // The record itself is marked only for a real difference.
    volume.categoriesChanged(*this, before, list, false);
    if (!(before == list)) {
        categories_ = list;
        touch();
    }
    return categories_.count();
}

int FileRecord::autoCategorise(VolumeStore& volume, const char* name)
{
    holdsVolumeLock(volume);
    PatternSet* patterns = volume.patternSet();
    if (!patterns || !name || !*name)
        return 0;
    // The search has to come first, as match then fills the array with what it found.
    if (patterns->search(name) <= 0)
        return 0;
    GrowArray<PatternMatch> matches;
    patterns->match(matches);
    ShortList list;
    for (int i = 0; i < matches.count(); ++i) {
        const int32_t id = matches.at(i).id;
        // A ShortList holds 16-bit ids; a larger one such as 65537 would be cut to 1 and name
        // another category, so it is left out.
        if (id >= 0 && id <= 0xFFFF)
            list.add(static_cast<uint16_t>(id));
    }
    // Without a usable match the present categories stay as they are; otherwise the matches
    // replace the list and are not added to it.
    if (list.count() == 0)
        return 0;
    return setCategories(volume, list);
}

// Works like setCategories but passes true as the last argument to the volume.
int FileRecord::recategorise(VolumeStore& volume, const ShortList& list)
{
    holdsVolumeLock(volume);
    const ShortList before = categories_;
    volume.categoriesChanged(*this, before, list, true);
    if (!(before == list)) {
        categories_ = list;
        touch();
    }
    return categories_.count();
}

// ---------------------------------------------------------------------------------------------
// Entries

bool removeFileEntry(VolumeStore& volume, int32_t& head, int index)
{
    holdsVolumeLock(volume);
    FileEntryTable* entries = volume.fileEntryTable();
    if (!entries || index < 0 || !entries->inUse(index))
        return false;
    std::optional<FileEntry> e = entries->entryAt(index);
    if (!e)
        return false;
    int previousIndex = -1;
    std::optional<FileEntry> previous;
    // Membership is checked before anything is freed, so an index from another chain changes
    // nothing. The head has no previous entry and is handled by itself.
    if (head != index) {
        previous = findPrevious(head, index, previousIndex, *entries);
        if (!previous)
            return false; // not part of this chain
    }
    releaseEntryTarget(volume, *e);
    if (previous) {
        // Links around the entry before its record is removed, so the chain does not point to a
        // free record: in 7, 4, 2 the removal of 4 makes 2 the next of 7.
        previous->next = e->next;
        entries->putEntry(previousIndex, *previous);
    } else {
        head = e->next;
    }
    entries->removeRecord(index);
    // The label is an index into its own text table and is freed here, because releaseEntryTarget
    // handles only the value. e is a copy and can be read after the record is gone.
    if (e->label >= 0)
        if (TextTable* labels = volume.textTable(VolumeStore::kLabelTexts))
            labels->remove(e->label);
    return true;
}

bool pathIsUnder(std::string_view path, std::string_view folder)
{
    // "c:/pics/" and "c:/pics" must behave alike. A folder made only of separators becomes empty
    // and matches nothing.
    while (!folder.empty() && isSeparator(folder.back()))
        folder.remove_suffix(1);
    if (folder.empty() || path.size() <= folder.size())
        return false;
    for (size_t i = 0; i < folder.size(); ++i)
        if (foldChar(path[i]) != foldChar(folder[i]))
            return false;
    // The prefix has to end at a separator: "C:\Pics\a.jpg" is under "c:/pics", but
    // "C:\Pics2\a.jpg" is not. The folder itself does not count as under it.
    return isSeparator(path[folder.size()]);
}

bool removeEntryIfUnder(VolumeStore& volume, int32_t& head, int index, std::string_view folder)
{
    holdsVolumeLock(volume);
    FileEntryTable* entries = volume.fileEntryTable();
    TextTable* paths = volume.textTable(VolumeStore::kPathTexts);
    if (!entries || !paths)
        return false;
    std::optional<FileEntry> e = entries->entryAt(index);
    // For these two types the value is an index into the path table; for other types it means
    // something else and must not be looked up there.
    if (!e || (e->type() != kEntryLinkedPath && e->type() != kEntryLinkedAttachment))
        return false;
    std::optional<std::string> path = paths->recordAt(static_cast<int>(e->value));
    if (!path || !pathIsUnder(*path, folder))
        return false;
    return removeFileEntry(volume, head, index);
}

bool assignLabel(VolumeStore& volume, int32_t& label, std::string_view text)
{
    holdsVolumeLock(volume);
    TextTable* labels = volume.textTable(VolumeStore::kLabelTexts);
    if (!labels)
        return false;
    // The old text is removed first, so after a failed add the label is -1 and the old text is
    // gone. An empty text is the way to clear a label and counts as success.
    if (label >= 0)
        labels->remove(label);
    label = -1;
    if (text.empty())
        return true;
    label = labels->add(text);
    return label >= 0;
}

std::string labelText(VolumeStore& volume, int32_t label)
{
    holdsVolumeLock(volume);
    TextTable* labels = volume.textTable(VolumeStore::kLabelTexts);
    if (!labels || label < 0)
        return {};
    std::optional<std::string> text = labels->recordAt(label);
    return text ? *text : std::string();
}

int newDataRecord(VolumeStore& volume, const FileRecord& owner, int64_t expectedSize)
{
    holdsVolumeLock(volume);
    DataTable* data = volume.dataTable();
    if (!data)
        return -1;
    const int index = data->addRecord();
    if (index < 0)
        return -1;
    DataRecord r;
    r.init();
    // The size class is chosen from the expected size; for 0 or less the record keeps the class
    // that init gave it.
    if (expectedSize >= 1)
        r.setSizeClass(chooseClass(expectedSize));
    r.setOwner(owner.id(), owner.type());
    // Counts the reference of the entry that the caller is about to link. If linking fails, the
    // caller gives it back with releaseDataRecord.
    r.addRef();
    data->putRecord(index, r);
    // A protected volume never keeps stored contents in plain.
    if (volume.password().HasPassword())
        addKey(volume, r, index);
    return index;
}

void releaseDataRecord(VolumeStore& volume, int index)
{
    holdsVolumeLock(volume);
    DataTable* data = volume.dataTable();
    if (!data || index < 0 || !data->inUse(index))
        return;
    std::optional<DataRecord> r = data->recordAt(index);
    if (!r)
        return;
    // Other entries may still use the record: then only the lowered count is stored, and the
    // blocks, key and record stay.
    if (r->release() > 0) {
        data->putRecord(index, *r);
        return;
    }
    // A record whose contents were never written has no first block, so there is no chain to free.
    // The size class tells freeDataChain how the chain was laid out.
    if (r->firstBlock != 0) {
        RecursiveLockGuard hold(volume.lock());
        FileLockScope scope(volume, nullptr);
        uint32_t first = r->firstBlock;
        freeDataChain(volume.header(), r->sizeClass(), volume.file(), first);
    }
    // Index -1 keeps removeKey from writing the record back, as its slot is freed on the next
    // line.
    removeKey(volume, *r, -1);
    data->removeRecord(index);
}

} // namespace quarn
