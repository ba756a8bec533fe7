// FileAttributeTable: the cache of every file's annotation: two texts (a title and a
// description) that live in the file's type-5 data as first text, the byte 1, second text.
// Entries are kept in blocks of 200 (file id n: entry n % 200 of block n / 200), made on first
// use, loaded from the volume on first use, and stay loaded.
//
// Ownership and threads: the table owns its entries and texts and refers to the store, which
// must outlive it. Every operation takes the table's lock (not re-entrant: the operations use
// one another's steps through the ...Locked helpers); the caller holds the store's volume lock
// too (asserted at each entry). Pointers to entries stay valid until the table is destroyed.
#pragma once

#include "core/threads/thread_annotations.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class FileRecord;
class VolumeStore;

struct FileAttribute {
    uint32_t loaded = 0; // 1 once loaded
    std::optional<std::string> first;
    std::optional<std::string> second;
};

class FileAttributeTable {
public:
    static constexpr int kBlockEntries = 200;
    static constexpr const char* kAnnotationLabel = "Text Annotation";
    // Annotations longer than this are not loaded whole (a damaged size cannot make the cache
    // take the whole memory).
    static constexpr uint32_t kMaxAnnotationBytes = 1u << 20;

    explicit FileAttributeTable(VolumeStore& volume);

    // The entry of a file id (made on the way, not loaded); none for an id below 0 or beyond
    // the file table.
    FileAttribute* entryAt(int id) EXCLUDES(lock_);
    // The loaded entry of a file id.
    const FileAttribute* annotation(int id) EXCLUDES(lock_);
    // -1 without an entry; 0 when both texts are absent; else len(first) + len(second) + 2.
    int annotationLength(int id);
    // Copies at most `capacity` bytes of: first text, the byte 1 when anything follows within
    // the capacity, second text; adds a NUL when room is left; `length` receives the bytes
    // copied. False when the entry is not loaded.
    bool getAnnotation(int id, char* buffer, int capacity, int* length);
    // Replaces both texts (each non-empty text is cut at its first byte 1) and writes them to
    // the file's type-5 data (made when missing). False when the file has no record or the
    // data could not be written.
    bool setAnnotation(int id, const char* first, const char* second);
    // Forgets the cached texts of a file (they are loaded again on next use).
    void clearAnnotation(int id);
    // An empty or absent text matches. Flag bit 0: the record's title, bit 1: the first
    // annotation text, bit 2: the second; true when one of them contains the text, compared
    // case-blind. False without a record.
    bool matchText(FileRecord* record, const char* text, int flags);

private:
    using Block = std::array<FileAttribute, kBlockEntries>;
    // The rule of every entry: the caller holds the store's volume lock (a caller without it
    // stops the program, builds with assertions on).
    void holdsVolumeLock() const;
    FileAttribute* entryLocked(int id) REQUIRES(lock_);
    const FileAttribute* annotationLocked(int id) REQUIRES(lock_);
    void load(int id, FileAttribute& entry) REQUIRES(lock_);

    mutable Mutex lock_;
    VolumeStore& volume_;
    std::vector<std::unique_ptr<Block>> blocks_ GUARDED_BY(lock_);
};

} // namespace quarn
