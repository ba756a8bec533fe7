// FileRecord: the 132-byte record of one catalogued file: its type, picture size, times, size,
// title, categories, path and the head of its chain of FileEntry links to everything else kept
// for it (stored data, annotation, key, attachments, texts ...).
//
// Stored layout (little-endian, 132 bytes):
//     0 id           i32   the record's own index in the file table; -1 until stored
//     4 typeWord     u32   bits 0-7 media type, 8-23 folder text index (0xFFFF none),
//                          bit 24 bookmark entry, bit 25 screen-dump entry, 28-31 thumbnail bits
//                          (the picture state: why the picture behind the thumbnail could not
//                          be read whole, 0 when it could; cleared with the thumbnail)
//     8 width, height u16
//    12 depth        u32   bits per pixel in the low byte; the other three bytes are kept
//    16 created, modified, imported  u32 seconds since 1970
//    28 size         u32
//    32 categories   ShortList (42 bytes)
//    74 rect1, rect2 Rect16 (4 x i16 each)
//    90 title        20 characters and a NUL (byte 111 is kept)
//   112 pathIndex    i32   index of the path in the path text table, -1 none
//   116 links        i32   first FileEntry of the link chain, -1 none
//   120 thumbInfo    2 x u32 (the second holds the thumbnail's byte size in bits 8-31)
//   128 thumbBlock   u32   first block of the stored thumbnail, 0 none
//
// Link entry types and what an entry's value refers to (what freeing the entry releases):
//   1, 5, 7   a DataRecord (one reference)       6, 8      a path text (the text)
//   3         a chain of 1024-byte blocks         10 - 13   a folder-table text
//   4         a block released to the header list 14        a text of the fourth table
//   17        a colour-adjustment record          19, 20    a text of the fifth table
//   18        a key record                        2, 9, 15, 16  a plain value
//
// Two parts work on a record's own fields: FileRecordThumbnail (file_record_thumbnail.h: the
// stored thumbnail) and FileRecordLinks (file_record_links.h: the link chain and the stored data).
//
// A FileRecord of the file table lives in a RecordPage (core/store/file_table.h); every setter marks
// that page changed, so the record reaches the file at the store's next flush. Operations that
// take a VolumeStore use its tables and file: the caller holds the volume lock (asserted at each
// entry), and they take the store's file lock themselves around direct file access. A record
// made outside the table (no page) is a plain value.
#pragma once

#include "core/rect16.h"
#include "core/store/short_list.h"
#include "core/store/volume_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

class RecordPage;
class VolumeStore;

// Link entry types.
enum FileEntryType : int {
    kEntryStoredData = 1,
    kEntryCollection = 2,
    kEntryBlockChain = 3,
    kEntryReleasedBlock = 4,
    kEntryAnnotation = 5,
    kEntryLinkedPath = 6,
    kEntryAttachment = 7,
    kEntryLinkedAttachment = 8,
    kEntryFolderText = 10,
    kEntryHost = 12,
    kEntryGroup = 13,
    kEntryAuthor = 14,
    kEntryAdjustment = 17,
    kEntryKey = 18,
    kEntrySourceAddress = 19,
    kEntryPageAddress = 20,
};

class FileRecord {
public:
    static constexpr uint32_t kSize = 132;
    static constexpr int kTitleChars = 20;
    static constexpr int kBookmarkType = 106;
    static constexpr uint32_t kNoFolder = 0xFFFF;
    static constexpr uint32_t kFlagBit24 = 1u << 24;
    static constexpr uint32_t kFlagBit25 = 1u << 25;
    static constexpr uint32_t kThumbnailBits = 0xF0000000u;
    // Data bytes per block of a stored thumbnail (blocks of 1024 bytes).
    static constexpr uint32_t kThumbBlockData = 1016;
    // Longest folder text kept for a record.
    static constexpr size_t kMaxFolderChars = 199;
    // Copy pieces of an import.
    static constexpr uint32_t kImportPiece = 16376;

    // A reset record of the type.
    explicit FileRecord(int type = 0);
    FileRecord(const FileRecord& other);
    // Copies the stored fields; the page this record lives in is kept (and marked changed).
    FileRecord& operator=(const FileRecord& other);

    // Stored image.
    void encode(uint8_t* out) const;
    void decode(const uint8_t* in);

    // id -1, the type byte, folder bits 0xFFFF, flags clear, sizes, times, size and depth 0,
    // no categories, zero rectangles, empty title, no path, no links, no thumbnail.
    void reset(int type);
    // Reset with type 106, bit 24 set, imported = created = modified = now, title from the path.
    void initForPath(std::string_view path);
    // The last path component, cut at its last '.', at most 20 characters.
    void setTitleFromPath(std::string_view path);
    // At most 20 characters; an empty or absent text clears the title.
    void setTitle(const char* text);

    // Fields.
    int32_t id() const { return id_; }
    uint32_t typeWord() const { return typeWord_; }
    int type() const { return static_cast<int>(typeWord_ & 0xFF); }
    // The folder text index, -1 for none.
    int folderIndex() const;
    bool flagBit24() const { return (typeWord_ & kFlagBit24) != 0; }
    bool flagBit25() const { return (typeWord_ & kFlagBit25) != 0; }
    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }
    int depth() const { return static_cast<int>(depthWord_ & 0xFF); }
    uint32_t created() const { return created_; }
    uint32_t modified() const { return modified_; }
    uint32_t imported() const { return imported_; }
    uint32_t size() const { return size_; }
    const ShortList& categories() const { return categories_; }
    const Rect16& rect1() const { return rect1_; }
    const Rect16& rect2() const { return rect2_; }
    const char* title() const { return title_; }
    int32_t pathIndex() const { return pathIndex_; }
    int32_t links() const { return links_; }
    uint32_t thumbInfo(int i) const { return thumbInfo_[i & 1]; }
    uint32_t thumbSize() const { return thumbInfo_[1] >> 8; }
    uint32_t thumbBlock() const { return thumbBlock_; }
    // The picture state kept in the thumbnail bits: 0 (the picture was read whole, or has not
    // been tried), else a code of the catalogue's for why it could not be (0..15).
    int pictureState() const { return static_cast<int>(typeWord_ >> 28); }

    // Setters (each marks the record's page changed).
    void setId(int32_t id);
    void setTypeByte(int type);
    void setImageInfo(int width, int height, int depth);
    // Returns the number of ids copied.
    int setCategoryList(const ShortList& list);
    void setRect1(const Rect16& r);
    void setRect2(const Rect16& r);
    void setCreated(uint32_t t);
    void setModified(uint32_t t);
    void setImported(uint32_t t);
    void setSize(uint32_t size);
    void setFlagBit24(bool on);
    void setFlagBit25(bool on);
    void setPathIndex(int32_t index);
    void setFolderIndex(int index);
    // Codes outside 0..15 are cut to their low four bits.
    void setPictureState(int code);
    // Marks the page that holds the record changed.
    void touch();

    RecordPage* page() const { return page_; }
    void attachPage(RecordPage* page) { page_ = page; }

    // ---- operations on the volume ----

    // The stored path (from the path text table); empty when none.
    std::string storedPath(VolumeStore& volume) const;
    // The file's name: its title, else the last component of its stored path.
    std::string name(VolumeStore& volume) const;
    // Stores the path (and its folder part, at most 199 characters) in the text tables,
    // replacing the old texts; the file table's indexes follow. False when a text could not
    // be stored.
    bool setPath(VolumeStore& volume, std::string_view path);

    // Size of the stored data (type-1 data record), else the disk file's size (cached in the
    // record), else 0.
    uint32_t fileSize(VolumeStore& volume);
    uint32_t sizeOnDisk(VolumeStore& volume) { return fileSize(volume); }

    // Imports a disk file into the record (type, times, size, title, path; with `store` a copy
    // of its bytes in a new type-1 data record; with `index` the volume's index categories take
    // it; with `fullReset` every other field is reset first). Returns the file's size, or -1
    // when the file cannot be read or its bytes could not all be stored (nothing is then kept
    // of a partial copy).
    int64_t updateFromFile(
        VolumeStore& volume, const std::string& path, bool store, bool index, bool fullReset);

    // With removeData the disk file at the stored path is wiped and deleted; then the path
    // text, the thumbnail and the first type-1 and type-10 entries are freed and the record's
    // values cleared (type, size, picture, path, rectangles, thumbnail; modified = now).
    void clear(VolumeStore& volume, bool removeData);

    // Categories: hands the old and new lists to the volume's category hook and copies the new
    // list in. Returns the new count.
    int setCategories(VolumeStore& volume, const ShortList& list);
    // The categories whose alias patterns match the name; 0 when nothing matched.
    int autoCategorise(VolumeStore& volume, const char* name);
    // As setCategories, telling the hook that the list was replaced by a re-categorising.
    int recategorise(VolumeStore& volume, const ShortList& list);

private:
    // The parts over the record's stored thumbnail and link chain change those fields.
    friend class FileRecordLinks;
    friend class FileRecordThumbnail;

    // Keeps the file table's path and name indexes in step across a change of title or path.
    class IndexGuard;

    int32_t id_ = -1;
    uint32_t typeWord_ = 0;
    uint16_t width_ = 0;
    uint16_t height_ = 0;
    uint32_t depthWord_ = 0;
    uint32_t created_ = 0;
    uint32_t modified_ = 0;
    uint32_t imported_ = 0;
    uint32_t size_ = 0;
    ShortList categories_;
    Rect16 rect1_;
    Rect16 rect2_;
    char title_[kTitleChars + 1] = {};
    uint8_t reserved111_ = 0;
    int32_t pathIndex_ = -1;
    int32_t links_ = -1;
    uint32_t thumbInfo_[2] = { 0, 0 };
    uint32_t thumbBlock_ = 0;

    RecordPage* page_ = nullptr; // not stored
};

// Frees one entry of a chain (FileEntryTable::removeEntry): releases what its type refers to,
// unlinks it from the chain (the previous entry, or the head, takes its next), frees the entry
// and its label text. False (nothing changed) when the entry is not part of the chain.
bool removeFileEntry(VolumeStore& volume, int32_t& head, int index);

// For an entry of type 6 or 8 whose stored path lies under the folder, frees it as
// removeFileEntry does; true when it did.
bool removeEntryIfUnder(VolumeStore& volume, int32_t& head, int index, std::string_view folder);

// True when a path lies inside the folder (case-blind, '/' and '\' equal, on a component
// boundary).
bool pathIsUnder(std::string_view path, std::string_view folder);

// A label of an entry: one text of the label table. assignLabel replaces the label's text
// (an empty text removes it).
bool assignLabel(VolumeStore& volume, int32_t& label, std::string_view text);
std::string labelText(VolumeStore& volume, int32_t label);

// A new data record owned by the record (count 1, the class for `expectedSize` bytes), keyed
// when the volume has a password. Its index, or -1 when none could be had.
int newDataRecord(VolumeStore& volume, const FileRecord& owner, int64_t expectedSize);
// Drops one reference of a data record; at 0 its blocks, its key and the record are freed.
void releaseDataRecord(VolumeStore& volume, int index);

} // namespace quarn
