// VolumeMender: the deep pass of a repair over a damaged volume. Where the open only holds what
// it reads anyway against what the header and the chains promise, the mender reads everything:
// every file record's path, links and what each link names, every stored file's and thumbnail's
// whole chain of blocks (each block inside the file, linking back to the one before, never
// shared with another chain), the pages of every table and the free lists. What does not check
// out is dropped, never guessed at:
//   - a file whose record names a path that cannot be read, or whose stored data does not read
//     whole, is lost (its name is kept for the report);
//   - a link that does not check out is cut from its file's list (what it named is forgotten);
//   - a thumbnail whose chain is broken is dropped;
//   - entries and data records that no kept file holds are freed (their blocks are forgotten,
//     never freed: they may belong to other data);
//   - a free list is cut before the first block that lies outside the file or that a kept chain
//     or table uses, so no later add is ever written over what was kept;
//   - categories a file names that are not there are taken off its list.
// Before that, the header is mended: a first-block slot whose block does not check out is set to
// where every new volume has that block, when the block found there does; a password field that
// protects nothing, a key slot that names no key and a free list that starts outside the file are
// cleared.
//
// Ownership and threads: a mender refers to the store it mends (which must outlive it) and is
// used once, by the repair, with the store's volume lock and file lock held and writes allowed.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn {

class FileRecord;
class VolumeStore;

// What a repair did, for the user: the files kept and the files lost, by name.
struct VolumeRepairReport {
    bool repaired = false;
    std::vector<std::string> kept; // every file of the repaired volume
    std::vector<std::string> lost; // files whose records were read but could not be kept whole
    // Some file records could not be read at all (a chain of them was cut): their files are lost
    // without a name.
    bool recordsUnread = false;
    int thumbnailsDropped = 0;
};

// The name a file goes by in a repair's report: the last part of its stored path, else its
// name, else "file <id>".
std::string reportedName(VolumeStore& store, FileRecord& record);

class VolumeMender {
public:
    explicit VolumeMender(VolumeStore& store);
    VolumeMender(const VolumeMender&) = delete;
    VolumeMender& operator=(const VolumeMender&) = delete;

    // The header: first-block slots, the password field, key slots, free-list heads. True when
    // a first-block slot changed (the tables must then be read again before mendContents).
    bool mendHeader();
    // Everything else, adding to the report what was lost. False when a write failed.
    bool mendContents(VolumeRepairReport& report);

private:
    struct Range {
        uint32_t from;
        uint32_t to;
    };

    bool rescueSlot(uint32_t slot, uint32_t pageSlot);
    bool mendRecord(FileRecord& record, VolumeRepairReport& report);
    // The record's links: those that check out are kept, the rest cut. False when the record had
    // stored data that could not be kept.
    bool mendLinks(FileRecord& record);
    bool entryTargetWhole(const FileRecord& record, int type, uint32_t value);
    bool dataWhole(const FileRecord& record, int index);
    // Walks a chain of data blocks of a class from `first`, `count` blocks long, each linking
    // back to the one before and never claimed before; the last one ends the chain (and is
    // `last` unless that is 0). Claims its blocks when whole.
    bool chainWhole(uint32_t first, uint32_t last, uint32_t count, int sizeClass);
    bool thumbnailWhole(const FileRecord& record);
    void freeOrphans();
    void claimStructures();
    void claim(uint32_t from, uint32_t bytes) { claimed_.push_back({ from, from + bytes }); }
    bool overlapsClaimed(uint32_t from, uint32_t to) const;
    bool mendFreeLists();

    VolumeStore& store_;
    std::vector<Range> claimed_; // sorted, with runningEnd_, before the free lists are walked
    std::vector<uint32_t> runningEnd_;
    std::unordered_set<uint32_t> chainBlocks_; // blocks of the data and thumbnail chains kept
    std::unordered_set<int> entries_; // entries kept
    std::unordered_map<int, bool> data_; // data records looked at: whole or not
};

} // namespace quarn
