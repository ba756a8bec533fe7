// FileItemProperties: the typed properties a catalogued file keeps as links of its record: its
// annotation, its attachments, its source and page addresses, host, group and author texts, its
// key record and its picture-collection members. Reached through the file's handle
// (`item.properties().host()`); a handle without a record has none of them and changes nothing.
//
// Ownership and lifetime: each FileItem owns its properties part and hands it out by reference;
// the part refers back to its own handle and lives exactly as long as it (a copied handle gets a
// part of its own). A reference to it must not outlive the handle.
//
// Threads: as its FileItem, a plain part with no lock of its own. Every operation on the record takes the
// volume lock itself (it is recursive).
#pragma once

#include "core/store/file_record.h"
#include "core/store/volume_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class FileItem;

class FileItemProperties {
public:
    explicit FileItemProperties(FileItem* item)
        : item_(item)
    { }
    FileItemProperties(const FileItemProperties&) = delete;
    FileItemProperties& operator=(const FileItemProperties&) = delete;

    // The n-th (from 0) property of a kind; entryIndex (optional) receives its entry index.
    std::optional<FileEntry> property(int kind, int n, int* entryIndex = nullptr) const;
    // Adds a property and returns its entry index (-1 when none was added). Kinds 1, 5, 7: a
    // negative value makes a new data record (flags bits 0-3 its block size class, 0 for the
    // default), else the data record is used as given. Kinds 6, 8: value is a path-table text,
    // which is copied. Kind 18: a negative value makes a new random key record. label
    // (optional) names the entry.
    int addProperty(int kind, int64_t value, uint32_t flags = 0, const char* label = nullptr);
    // Writes a changed entry back (the record is marked changed).
    bool markChanged(int entryIndex, const FileEntry& entry);
    // Removes the n-th property of a kind with what it refers to.
    bool removeProperty(int kind, int n);
    // The label text of a property entry.
    std::string propertyLabel(const FileEntry& entry) const;
    // The text (in a text table of the volume) the first property of a kind names; empty when
    // absent.
    std::string propertyText(int kind, int table) const;
    // Gives the file one text of a kind (added to a text table of the volume) in place of the
    // ones it had; null or empty only removes them.
    bool setTextProperty(int kind, int table, const char* text);

    // Annotation: title, the byte 0x01, description.
    int annotationLength() const;
    // Up to count bytes of the stored annotation from offset; the number read.
    int readAnnotation(char* buffer, int count, int offset) const;
    // The title (cut at 0x01) into a buffer of n bytes, always terminated; its length.
    int annotationText(char* buffer, int n) const;
    std::string annotationTitle() const;
    std::string annotationDescription() const;
    // Replaces the annotation (null or empty: both texts removed). False without a record or
    // when it could not be stored.
    bool setAnnotation(const char* text);
    // Takes at most 2000 bytes of a text file as the annotation.
    bool setAnnotationFromFile(const char* path);
    // The series name cut out of the annotation title (empty when none).
    std::string seriesTitle() const;

    // Attaches a file: linked (kind 8) or embedded (kind 7, its bytes copied in). 1 on
    // success, 0 otherwise.
    int addAttachment(const char* path, bool embed);
    // The paths of the files attached to this one: the embedded ones (kind 7, named by the
    // path they were taken from) first, then the linked ones (kind 8), each in the order of the
    // file's links (the latest first).
    std::vector<std::string> attachmentPaths() const;

    // Texts of kinds 19, 20, 12, 13, 14; empty when absent.
    std::string sourceUrl() const;
    std::string pageUrl() const;
    std::string host() const;
    std::string group() const;
    std::string author() const;
    // A non-empty text replaces (or adds) the property; null or empty removes it. The source
    // address also keeps the volume's address index.
    bool setSourceUrl(const char* text);
    bool setPageUrl(const char* text);
    bool setHost(const char* text);
    bool setGroup(const char* text);
    bool setAuthor(const char* text);

    // The n-th (from 0) picture-collection member among the file's kind-2 links whose file id
    // is `key`; index (optional) receives its collection-table index.
    std::optional<PictureCollection> collectionEntry(int key, int n, int* index = nullptr) const;
    // Stores a member at an index of the collection table; 0 for a negative index.
    int putCollectionEntry(int index, const PictureCollection& record);
    // The file ids of the collection's members, in the order of the file's kind-2 links, which
    // is the order they were listed in (members whose collection record is gone are left out).
    std::vector<int> collectionMembers() const;

private:
    friend class FileItem;

    std::string annotationBytes() const;
    // Stores the annotation and nothing more. An entry being filled (FileItem::loadEntry) is
    // in no index category yet: taking it out of them first would lower the counts of other
    // files' categories, and putting it back would file it a second time when the entry is
    // indexed at the end of its filling.
    bool storeAnnotation(const char* text);

    FileItem* item_;
};

} // namespace quarn
