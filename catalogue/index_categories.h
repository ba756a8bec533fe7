// The automatic index categories of a volume: every catalogued file is grouped by its first
// letter, type and type group, its place in the import order (file-count bins), the number in
// its name, its pixel width, height, area and depth, its size, its creation, import and
// modification dates (year, month, week, day), its author, device, disk, host and news group,
// its bookmark domain, whether it is a screen dump, and the series its name or title belongs
// to. Each index category lies under the root of its kind ("Index" / "First Letter" / "'A'
// files"); its membership is not stored per file: the manager keeps the category's kind and a
// key computed from its name, and a count of the files that fall into it. A category whose
// count falls to 0 is deleted.
//
// The bins of the file-count index follow the order in which files are first indexed, counted
// from 0, the same base as a query's walk over the file table: after a full rescan bin n holds
// the files at walk positions n × binCount to (n + 1) × binCount − 1. A file re-indexed keeps
// its place.
//
// IndexCategories is part of the category manager (CATMAN), which owns it; it has the
// manager's thread rules: its caller holds the volume lock and then the manager's lock (every
// public call asserts both; its tables are GUARDED_BY the manager's lock and its steps REQUIRE
// it, which clang proves); where it writes the manager's counts and kind map it takes the
// manager's lock again (re-entrant).
#pragma once

#include "core/threads/recursive_lock.h"
#include "core/threads/thread_annotations.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn {

class CATMAN;
class FileRecord;
class VolumeStore;

// Everything the index builders read of one file.
struct IndexedFile {
    int id = -1;
    std::string name; // the record's name (its title, else the last part of its path)
    int type = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    uint32_t size = 0;
    uint32_t created = 0;
    uint32_t imported = 0;
    uint32_t modified = 0;
    bool bookmark = false;
    bool screenDump = false;
    // Text indexes of the source properties (author in the name table, the others, the disk
    // label included, in the folder table), -1 when absent.
    int32_t author = -1;
    int32_t device = -1;
    int32_t host = -1;
    int32_t group = -1;
    int32_t disk = -1;
    std::string authorText;
    std::string deviceText;
    std::string hostText;
    std::string groupText;
    std::string diskText;
    std::string bookmarkWord; // upper-cased last part of the source address's host
    std::string nameStem; // series stems (empty: none)
    std::string titleStem;
};

// The value word and text of a record's first property of a type (the text from the table that
// type keeps its texts in); -1 and an empty text without one.
int32_t recordProperty(VolumeStore& volume, FileRecord& record, int type, std::string* text);
// The host of an address such as "http://user@www.example.com:8080/a": "www.example.com".
std::string hostOfAddress(const std::string& address);

// The key of an index category, computed from its name when the manager rebuilds its kind map.
struct IndexKey {
    // Kind 7: the letter in the quotes; 8: the type named; 9: the type class named (-1
    // "Screen...", -2 "Bookmark...", else 7); 10, 11, 13, 14, 15, 17: the bin number of the
    // range "low - high"; 16: the first number; dates: DateCategoryKey::parse; 33: the letters
    // packed 5 bits each ("all": -1); 36: the name's index in the author text table, 37 to 40
    // in the source text table (-1 when absent); 48, 49: the parent id; others 0.
    static int64_t fromName(int kind, const char* name, VolumeStore* volume, int parent);
    // The first Unicode code point of a UTF-8 text (a stray byte stands for itself), with
    // ASCII letters upper-cased; 0 for an empty text. Letter categories are keyed by it.
    static int32_t letterOf(const char* text);
    // The bookmark word packed 5 bits a letter, first letter lowest, at most 6 letters.
    static int64_t packWord(const char* word);
};

class IndexCategories {
public:
    static constexpr int kAdd = 0;
    static constexpr int kRemove = 1;

    explicit IndexCategories(CATMAN& manager);

    // indexFile, then (with a path) the path and sequence categories.
    void addFile(FileRecord& record, const char* path);
    // Runs every builder in add mode: letter, type, type group, file count, sequence number,
    // pixel width, height, area, depth, file size, author, device, disk, host, group, bookmark
    // index, screen-dump index, name series, title series, then the creation, import and
    // modification dates by year, month, week and day. A file whose name holds a control
    // character among its first 20 characters is not indexed.
    void indexFile(FileRecord& record);
    // The same builders in remove mode.
    void removeFile(FileRecord& record);
    // Both for values already read.
    void run(const IndexedFile& file, int mode);

    // The values of a record the builders read.
    IndexedFile describe(FileRecord& record);
    // Membership: the builder of the kind computes the file's value and compares it with the
    // key (see CATMAN::fileInIndexCategory).
    bool fileIn(int categoryId, int kind, int64_t key, FileRecord& record, int position);
    // Whether fileIn for a category of the kind (and key) reads the tables the manager's scan
    // of the files fills (the texts of authors, devices, disks, hosts, groups and bookmark
    // domains, the series and their tallies); the other kinds compare a file's own values with
    // the key alone, so a query of them need not wait for the scan.
    static bool membershipReadsScan(int kind, int64_t key);

    // Empties every table and restarts the file counter at 0; ids below idLimit are expected.
    void clear(int idLimit = 0);
    // Drops every table entry that names one of the ids (categories deleted).
    void forget(const std::unordered_set<int>& ids);
    // Places in the import order handed out since the last clear.
    int64_t fileCounter() const
    {
        assertHeld();
        return counter_;
    }
    // Gives the file its place in the import order now (the file-count bins follow it), as
    // indexing it first does; a file that has one keeps it.
    void number(int fileId)
    {
        assertHeld();
        ordinalOf(fileId);
    }

private:
    static constexpr int kKinds = 50;
    static constexpr int kKindRoot = -2; // "under the root of the bin's kind"

    // The category of an integer key (made with the name under parent when missing) counted
    // one file more, or in remove mode one file less (deleted at 0). The id, -1 when none.
    // The name is made (nameOf called) only when the category must be made: a file that joins
    // an existing category costs a lookup and a count.
    template <typename NameOf>
    int bin(int kind, int64_t key, const NameOf& nameOf, int mode, int parent = kKindRoot) REQUIRES(lock_);
    template <typename NameOf>
    int textBin(int kind, const std::string& key, const NameOf& nameOf, int mode, int parent = kKindRoot)
        REQUIRES(lock_);
    template <typename Map, typename Key, typename NameOf>
    int binIn(Map& map, int kind, const Key& key, const NameOf& nameOf, int mode, int parent) REQUIRES(lock_);
    int finish(int id, int mode) REQUIRES(lock_);
    // The file's place in the import order, taken from the counter at its first indexing.
    int64_t ordinalOf(int fileId) REQUIRES(lock_);
    void letter(const IndexedFile& f, int mode) REQUIRES(lock_);
    void fileCount(const IndexedFile& f, int mode) REQUIRES(lock_);
    void sequence(const IndexedFile& f, int mode) REQUIRES(lock_);
    void sizeBin(char selector, const IndexedFile& f, int mode) REQUIRES(lock_);
    void author(const IndexedFile& f, int mode) REQUIRES(lock_);
    void source(int kind, int32_t index, const std::string& text, int mode) REQUIRES(lock_);
    void bookmark(const IndexedFile& f, int mode) REQUIRES(lock_);
    void screenDump(const IndexedFile& f, int mode) REQUIRES(lock_);
    void series(int kind, const std::string& stem, int mode) REQUIRES(lock_);
    void dates(int firstKind, uint32_t time, int mode) REQUIRES(lock_);
    int parentOf(int kind) REQUIRES(lock_);
    bool seriesMember(int kind, int categoryId, const std::string& stem) REQUIRES(lock_);
    // The local calendar date of a time (one conversion per distinct time: files imported
    // together share it); false when it cannot be converted.
    struct LocalDate {
        std::time_t time = 0;
        int32_t year = 0;
        int32_t month = 0;
        int32_t yearDay = 0;
        int32_t monthDay = 0;
        bool valid = false;
    };
    const LocalDate& localDate(std::time_t time) REQUIRES(lock_);

    // States that the caller holds the volume lock and then the manager's.
    void assertHeld() const ASSERT_CAPABILITY(lock_);

    CATMAN& manager_;
    // The manager's store's volume lock and the manager's own lock (CATMAN::lock_), which guards
    // every table below.
    RecursiveLock& volumeLock_;
    RecursiveLock& lock_;
    std::unordered_map<int64_t, int> bins_[kKinds] GUARDED_BY(lock_);
    // The bin each kind gave last: files in a row mostly share theirs (a day, a type, a size
    // range), so most files take theirs without a lookup. Dropped whenever a bin may have gone.
    struct LastBin {
        int64_t key = 0;
        int id = -1;
    };
    LastBin lastBin_[kKinds] GUARDED_BY(lock_);
    void dropLastBins() REQUIRES(lock_);
    std::unordered_map<std::string, int> texts_[kKinds] GUARDED_BY(lock_);
    std::unordered_map<std::string, int> tallies_[2] GUARDED_BY(lock_); // name and title series
    // File id -> its place in the import order (-1: none yet); kept when the file is
    // re-indexed, so that it stays in its file-count bin.
    std::vector<int64_t> ordinals_ GUARDED_BY(lock_);
    int64_t counter_ GUARDED_BY(lock_) = 0;
    static constexpr size_t kDateCacheSize = 256;
    std::array<LocalDate, kDateCacheSize> dates_ GUARDED_BY(lock_) {};
};

} // namespace quarn
