// FileItem: the value handle through which the program refers to one catalogued file of the
// open volume, or to a plain file on disk that is not catalogued yet. It is copied freely and
// passed by value between the browser, the players, the exports and the category code.
//
// A handle bound to a record reads and writes the file's values in the volume's record tables:
// its record fields, its typed properties (annotation, attachments, source and page addresses,
// host, group, author, key record), its category list, its stored thumbnail and its data. A
// handle without a record answers from the disk file its path names (or from the values it
// caches) and changes nothing in the volume.
//
// Data: one byte-stream view over both places a file's bytes can live: the chain of data blocks
// inside the volume (read through the handle's record cursor, deciphered with the file's key)
// or the disk file a linked or external file names (deciphered on the fly when it is a secured
// ".se!" or ".sx!" file, whose first 8 bytes are its check record and are skipped).
//
// Ownership and lifetime: the handle owns its copy of the path text, its open disk file and its
// cipher context; it refers to the volume and to the record inside the volume's file table,
// which must outlive it (a record pointer stays valid until the file is removed from the volume
// or the volume is closed). A copy shares the volume and record but never the open data: it
// starts closed.
//
// The handle is built of parts, each in its own files: its identity in the record
// (file_item_record.cpp), its properties and collection members (FileItemProperties,
// file_item_properties.h, handed out by properties()), its times, picture values, marks and
// stored thumbnail (FileItemValues, file_item_values.h, handed out by values(); the thumbnail's
// storing is StoredThumbnail, file_item_thumbnail.h), its open data (FileItemData,
// file_item_data.h), its keys and ciphers (FileItemSecurity, file_item_security.h) and the title
// texts below (file_item_titles.cpp); file_item.cpp keeps its life, its categories, its edits of
// the volume and the filling of its record.
//
// Threads: a handle is a plain value with no lock of its own (used by one thread at a time; a
// copy may go to another thread). Operations on the record take the volume lock themselves (it is
// recursive). Readers of stored data on other threads (players,
// thumbnail makers) bracket their reads with lockVolume/unlockVolume, which take the volume
// store's file lock.
#pragma once

#include "catalogue/add_problem.h"
#include "catalogue/file_item_data.h"
#include "catalogue/file_item_properties.h"
#include "catalogue/file_item_values.h"
#include "core/crypto/blowfish.h"
#include "core/store/file_record.h"
#include "core/store/record_cursor.h"
#include "core/store/short_list.h"
#include "core/store/volume_records.h"
#include "core/threads/thread_annotations.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class PatternSet;
class RecordPage;
class SecurityKey;
class Volume;

class FileItem {
public:
    // Property kinds (the type of a record's link entries).
    enum PropertyKind : int {
        kStoredData = 1,
        kCollection = 2,
        kAnnotation = 5,
        kLinkedPath = 6,
        kAttachment = 7,
        kLinkedAttachment = 8,
        kDiskLabel = 10,
        kHost = 12,
        kGroup = 13,
        kAuthor = 14,
        kAdjustment = 17,
        kKeyRecord = 18,
        kSourceAddress = 19,
        kPageAddress = 20,
    };
    // Source kinds of loadEntry: the prefix of the host property.
    enum SourceKind : int { kSourceFile = 0, kSourceHttp = 1, kSourceNews = 2, kSourceFtp = 3 };
    // Import modes of loadEntry: bit 0 copies the file's bytes into the volume.
    static constexpr int kImportLink = 0;
    static constexpr int kImportStore = 1;

    static constexpr const char* kAnnotationLabel = "Text Annotation";
    static constexpr int kAnnotationFileBytes = 2000;
    static constexpr int kAttachmentPiece = 2040;
    static constexpr int kMaxHostBytes = 256;
    static constexpr int kMaxAuthorBytes = 256;
    static constexpr uint8_t kAnnotationSeparator = 0x01;
    static constexpr int kBookmarkType = 106;
    // Type byte of a link-only bookmark entry before it is given the bookmark type.
    static constexpr int kLinkOnlyType = 2;

    // An empty handle: no volume, no record, no path.
    FileItem();
    // Bound to a record of the volume; the record's page is looked up when not given.
    FileItem(Volume* volume, FileRecord* record, RecordPage* entryBlock = nullptr);
    // A handle by path, no record yet (resolve() looks it up).
    FileItem(Volume* volume, const char* path);
    // Copies everything but the open data and the cipher (the copy starts closed).
    FileItem(const FileItem& other);
    FileItem& operator=(const FileItem& other);
    // Closes the data.
    ~FileItem();

    // Becomes an empty handle (data closed).
    void clear();
    // Sets the volume only when none is set.
    void setVolume(Volume* volume);
    Volume* volume() const { return volume_; }
    // Re-targets the handle to a path: drops record and entry, and with an open mode opens the
    // data (true when it opened; without a mode, true when the path is not empty).
    bool reset(Volume* volume, const char* path, const char* openMode);
    // Drops the old path text, takes the new one and looks the record up by it. True when the
    // text is not empty. (The handle always keeps its own copy: copy is accepted for callers
    // that pass it.)
    bool setPathText(const char* text, bool copy = true);
    // Uses a text of the volume's path table instead of a path text.
    void setPathId(int32_t pathId);
    // Finds the record by the path when there is none yet; 1 when the file is catalogued.
    int resolve();

    // ---- identity and record values ----
    // Whether the handle is bound to a catalogued file's record (the file is in the volume).
    bool hasRecord() const { return record_ != nullptr; }
    // The record itself, for the engines that work on the volume's tables under its lock.
    FileRecord* record() const { return record_; }
    RecordPage* entryBlock() const { return entryBlock_; }
    // Record id, -1 without a record.
    int fileId() const;
    // The record's title, else the last part of the path.
    std::string name() const;
    // The full path: the record's stored path, else the handle's path id text, else its path.
    std::string recordText() const;
    // The last part of recordText().
    std::string pathFileName() const;
    // The file's name as the user knows it, for whatever shows a file by its name: the last part
    // of recordText(), but for a secured file the name it had, never the name it bears on disk
    // (a packed name decoded with the volume's name key, else the record's name; an enciphered
    // one without its ".se!" mark).
    std::string shownFileName() const;
    // The label of the disk the file was catalogued from (kept with the record), else the
    // label of the disk its path lies on now; empty when neither is known.
    std::string diskLabel() const;
    // The record's type; without a record the type detected from the path's name and first
    // bytes; 0 when there is nothing to go by.
    int fileType() const;
    // The type the path's extension gives.
    int typeByExtension() const;
    // The record's size, else the open data's size, else the disk file's size (0 when none).
    uint32_t fileSize() const;
    // Its times, picture values, marks and stored thumbnail.
    FileItemValues& values() { return values_; }
    const FileItemValues& values() const { return values_; }
    // Catalogued: the file has a key (its stored data or linked contents are enciphered);
    // otherwise: its path bears ".se!" or ".sx!".
    bool isEncrypted() const;
    // A linked file whose name is packed (".sx!", ".sm!").
    bool isSecuredLink() const;
    // The bytes live outside the volume: a disk file is open, there is no record, or the
    // record has no stored data.
    bool isLinked() const;

    // ---- properties ----
    // Its annotation, attachments, address and author texts, key record and collection members.
    FileItemProperties& properties() { return properties_; }
    const FileItemProperties& properties() const { return properties_; }

    // ---- categories ----
    // Copies the file's categories into list; the count (0 without a record).
    int categories(ShortList& list) const;
    // Gives the file a new category list (without the "Not Categorised" category); the
    // category counts follow.
    int setCategories(const ShortList& list);
    // As setCategories; a file that thereby leaves the download categories has its disk file
    // moved out of the download folder.
    int recategorize(const ShortList& list);
    // Adds ids to the file's list (those already there and those past 20 are skipped).
    int addCategories(const ShortList& list);
    // Any of the file's categories lies under the download category.
    bool isInCategorySubtree() const;

    // ---- volume edits ----
    // Gives the file a new name: a linked file is renamed on disk in its folder (never over
    // another file) and its new path stored; the record's title follows. False on failure.
    bool rename(const char* newName);
    // Stores a new path for the file in the volume (the record is looked up again).
    bool setPath(const char* path);
    // Moves a linked file on disk to a new path (never over another file) and stores it.
    bool relocate(const char* newPath);
    // Deletes the file's record from the volume (the handle becomes empty). The windows that
    // show the file hear of it first (catalogue/file_removal.h).
    bool removeFromVolume();

    // Fills a new record from the disk file at path (see Volume for the road of adding).
    // Returns 1 on success, 0 when the file was not catalogued.
    int loadEntry(const char* path, int importMode, const char* hostText, const char* groupText,
        const char* annotationText, const char* authorText, int sourceKind, bool index);
    // Points a catalogued file at the disk file at path and fills it anew from it: 1 when done;
    // 0 when path names no readable file (nothing changed) or the file could not be read; 2 when
    // the record follows the new file but a linked file could not be secured as the volume's
    // linked-file options ask (Volume::lastAddError() says why; the file is whole and the record
    // names it as it is). A thumbnail made from another disk file is dropped, to be made again.
    int loadFromFile(const char* path);

    // ---- data access ----
    // Opens the data for an fopen mode ("rb", "r+b", "wb" ...): stored data through the
    // cursor, else the disk file. True when data is open.
    bool openData(const char* mode = "rb");
    // Closes the disk file or the cursor; harmless when nothing is open.
    bool closeData();
    bool dataOpen() const { return data_.isOpen(); }
    int64_t readData(void* buffer, int64_t count);
    // Writing through a cipher enciphers the caller's buffer in place.
    int64_t writeData(void* buffer, int64_t count);
    // Moves to data start + position; answers the new position from data start, -1 on failure.
    int64_t seekData(int64_t position);
    int64_t tellData();
    // The data's size from data start (0 when nothing is known).
    int64_t dataSize();
    // Cuts the data at the current position; 0 on success, -1 otherwise.
    int truncateData();
    // Sets the data start and answers the old one.
    int exchangeDataStart(int start);
    int dataStart() const { return data_.start(); }
    // Enter and leave the volume store's file lock (nothing without a volume). A reader takes it
    // in one call and lets it go in another; the store's FileReadScope is the checked form for a
    // read within one scope.
    void lockVolume() NO_THREAD_SAFETY_ANALYSIS; // the checker cannot pair it with unlockVolume
    void unlockVolume() NO_THREAD_SAFETY_ANALYSIS; // the checker cannot pair it with lockVolume

private:
    friend class FileItemProperties;
    friend class FileItemValues;

    void copyFrom(const FileItem& other);
    // A linked file just pointed at path: a key that was not made for it goes, and it is
    // secured as the volume's linked-file options ask. False (lastAddError set) when it could
    // not be. The caller holds the volume lock (asserted).
    bool secureNewLinkedFile(const char* path);
    void bindRecord(FileRecord* record, RecordPage* page);
    // Runs fn under the volume lock when the handle has a volume and a record.
    bool recordReady() const { return volume_ != nullptr && record_ != nullptr; }
    void touch() const;
    std::string tableText(int table, int index) const;

    Volume* volume_ = nullptr;
    mutable RecordPage* entryBlock_ = nullptr;
    mutable FileRecord* record_ = nullptr;
    std::string pathText_;
    int32_t pathId_ = -1;
    int32_t pathKind_ = 0;
    uint16_t pixelWidth_ = 0;
    uint16_t pixelHeight_ = 0;
    uint8_t bitsPerPixel_ = 0;
    // The open bytes: stored data through the record cursor, or a disk file.
    FileItemData data_;
    FileItemProperties properties_ { this };
    FileItemValues values_ { this };
};

// Adds to list every category whose alias patterns match the text; the number added.
int matchCategoryAliases(PatternSet* patterns, const char* text, ShortList& list);

// Title texts (file_item_titles.cpp); pure text functions, any thread may call.
// The series name cut out of a title (empty when none).
std::string seriesTitleOf(const std::string& title);
// Author normalisation: "Name (address)", the name or the address alone; at most
// maxBytes - 1 bytes; empty when nothing is left.
std::string normaliseAuthor(const char* text, size_t maxBytes = FileItem::kMaxAuthorBytes);

} // namespace quarn
