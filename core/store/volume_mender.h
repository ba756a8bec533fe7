// VolumeMender: the deep pass of a repair over a damaged volume. Where the open only holds what
// it reads anyway against what the header and the chains promise, the mender reads everything:
// every file record's path, links and what each link names, every stored file's and thumbnail's
// whole chain of blocks (each block inside the file, linking back to the one before, never
// shared with another chain), the pages of every table and the free lists. A file is kept
// whenever its bytes can still be read whole; nothing is guessed at, and nothing the mender
// cannot prove its own is ever written over:
//   - stored data is a file's own when its record says the file owns it and its chain reads
//     whole; a file whose list of links was cut (its page lost) finds the data it owns again
//     through the data records' owners;
//   - a chain reads whole only inside the file as it was before the repair added pages to it
//     (a file cut short lost what lay past the cut, whatever the repair writes there later) and
//     apart from every page, directory and chain the tables keep;
//   - a file whose path text is lost (or named by another file too, which keeps it when the path
//     is the one its title was made from) keeps its data under a made-up name;
//   - a record whose slot the used map lost (it reads as free) is taken back when its own id, its
//     title, a path text no file in use names and links no file in use holds show a file that
//     was never removed (a removal frees its path and links);
//   - stored data that a stored-data link names, whose owner's record was lost (its page lost or
//     its slot no longer marked used) and whose chain reads whole, is a file again: a new record
//     of the owner's type and the data's size, in "Recovered", holds it, under the path of its
//     original on disk when that is still there with these bytes, else "Recovered 0001.jpg"
//     (the extension its bytes call for);
//   - stored data whose own record was lost too (its page or directory lost) is found as a chain
//     of blocks in the stretches of the file that nothing kept accounts for (see
//     volume_salvage.h): a file that named stored data none of which reads whole takes the
//     chain that fits its length and kind, the one its original on disk matches, or the one
//     that fits it alone; files alike (one length, one kind) take theirs in the order the data
//     was stored in where every other file shows that order, and otherwise are named as among
//     the files found again; a chain no file takes that holds a picture or a sound is a file of
//     its own, as above;
//   - a file whose copy in the volume cannot be read, whose original is still on disk at its
//     path with the size it was imported with, is kept as a file kept outside the volume (what
//     a read-only open reads for it anyway);
//   - a file none of whose bytes can be read is lost (its name is kept for the report);
//   - a link that does not check out is cut from its file's list (what it named is forgotten);
//   - a thumbnail whose chain is broken is dropped;
//   - a page that is not whole is mended (what checks out of it is kept) and written to a new
//     block at the end of the file, never where its directory named it: that place may hold
//     another table's page or a file's data;
//   - entries and data records that no kept file holds are freed (their blocks are forgotten,
//     never freed: they may belong to other data);
//   - blocks the repair needs (new pages) are taken at the end of the file, never from a free
//     list it has not checked; a free list is cut before the first block that lies outside the
//     file or that a kept chain or table uses, so no later add is ever written over what was kept;
//   - categories a file names that are not there are taken off its list.
// Before that, the header is mended: a first-block slot whose block does not check out is set to
// where every new volume has that block, when the block found there does; a password field that
// protects nothing, a key slot that names no key and a free list that starts outside the file are
// cleared.
//
// Ownership and threads: a mender refers to the store it mends (which must outlive it) and is
// used once, by the repair, with the store's volume lock and file lock held and writes allowed.
// It is handed the store's whole VolumeState and uses the file, the header, the tables and the
// password group (the salvage reads hasPassword; the mend clears fieldBroken).
#pragma once

#include "core/store/repair_progress.h"
#include "core/store/volume_salvage.h"
#include "core/store/volume_state.h"
#include "core/threads/thread_annotations.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn {

class FileRecord;
struct DataRecord;
class VolumeHooks;
class VolumeStore;
struct VolumeState;

// What a repair did, for the user: the files kept and the files lost, by name.
struct VolumeRepairReport {
    bool repaired = false;
    std::vector<std::string> kept; // every file of the repaired volume
    std::vector<std::string> lost; // files whose records were read but none of whose bytes could be
                                   // read
    // Kept files whose names could not be read: the made-up names they go by now.
    std::vector<std::string> renamed;
    // Kept files whose copies in the volume could not be read: they now refer to their originals
    // on disk, which are still where they were imported from (by name).
    std::vector<std::string> toOriginals;
    // Some file records could not be read at all (a chain of them was cut): their files are lost
    // without a name.
    bool recordsUnread = false;
    // Files whose records were lost and whose stored data could not be read whole either: lost
    // without a name.
    int lostUnnamed = 0;
    int thumbnailsDropped = 0;
    // Files whose records were lost, found again from their stored bytes alone: the new names
    // they go by ("Recovered 0001.jpg"), in the category named recoveredCategory.
    std::vector<std::string> recovered;
    std::string recoveredCategory;
    // Files whose records were read and whose bytes are whole, but among others of one length
    // and kind that could not be told apart: their bytes are among the recovered files.
    std::vector<std::string> undecided;
    // Files given their bytes back among others of one length and kind by the order the volume
    // stored its data in (nothing in their bytes told them apart).
    std::vector<std::string> matchedByOrder;
    // Records the volume's list of files had lost (their slots read as free) that were found
    // whole and taken back.
    int recordsFoundAgain = 0;
    // How many files the volume held before the repair, as its table of paths tells; -1 when
    // that table could not be read whole either.
    int filesHeld = -1;
    // Every file the volume held was kept (under its own name or a new one).
    bool nothingLost() const;
};

// The name a file goes by in a repair's report: the last part of its stored path, else its
// name, else "file <id>".
std::string reportedName(VolumeStore& store, FileRecord& record);

class VolumeMender {
public:
    VolumeMender(VolumeStore& store, VolumeState& state);
    VolumeMender(const VolumeMender&) = delete;
    VolumeMender& operator=(const VolumeMender&) = delete;

    // The header: first-block slots, the password field, key slots, free-list heads. True when
    // a first-block slot changed (the tables must then be read again before mendContents).
    bool mendHeader();
    // Everything else, adding to the report what was lost. False when a write failed, or when
    // `progress` (see setProgress) asked to stop.
    bool mendContents(VolumeRepairReport& report);
    // Told of the mending and of the search for lost stored data; answering false stops it.
    void setProgress(const RepairProgress* progress) { progress_ = progress; }
    // The catalogue's hooks: the type a recovered file's name gives it, the root of the user's
    // categories (where "Recovered" is made). Without them the type comes from nothing and
    // "Recovered" is made at the top.
    void setHooks(VolumeHooks* hooks) { hooks_ = hooks; }
    bool stopped() const { return stopped_; }

private:
    struct Range {
        uint32_t from;
        uint32_t to;
    };
    // Stretches of the file, added in any order, then sorted once to be asked about.
    class Places {
    public:
        void add(uint32_t from, uint32_t bytes) { ranges_.push_back({ from, from + bytes }); }
        void sort();
        // Whether [from, to) meets a stretch added before the last sort.
        bool overlaps(uint32_t from, uint32_t to) const;
        // Every stretch added, sorted or not.
        const std::vector<Range>& ranges() const { return ranges_; }

    private:
        std::vector<Range> ranges_;
        std::vector<uint32_t> runningEnd_; // the furthest end of the ranges up to each one
    };

    // What became of a file record.
    enum class Verdict {
        Kept,
        Renamed, // kept, under a made-up name
        ToOriginal, // kept, referring to its original on disk
        Lost,
    };
    // What mendLinks found in a record's list of links.
    struct Links {
        bool hadData = false; // it named stored data
        bool keptData = false; // stored data that reads whole is kept
        bool cut = false; // the list could not be read to its end
    };

    bool rescueSlot(uint32_t slot, uint32_t pageSlot) REQUIRES(state_.volumeLock);
    Verdict mendRecord(FileRecord& record, VolumeRepairReport& report) REQUIRES(state_.volumeLock);
    // The record's links: those that check out are kept, the rest cut.
    Links mendLinks(FileRecord& record) REQUIRES(state_.volumeLock);
    bool entryTargetWhole(const FileRecord& record, int type, uint32_t value) REQUIRES(state_.volumeLock);
    // Whether the data record at the index is the file's own (it names the file as its owner, or
    // is shared and names a file that is there) and reads whole.
    bool dataWhole(const FileRecord& record, int index) REQUIRES(state_.volumeLock);
    // The data records that name their owner, by owner, and which file keeps each path text
    // that more than one file names; read before the records are mended.
    void collectOwners() REQUIRES(state_.volumeLock);
    void choosePathHolders() REQUIRES(state_.volumeLock);
    // A file without stored data that reads whole: the data record that names it as its owner
    // and reads whole, linked to it again. False when there is none.
    bool relinkOwnedData(FileRecord& record) REQUIRES(state_.volumeLock);
    // A made-up path for a file whose own was lost (its title, when it has one, kept in it).
    std::string madeUpPath(int id, std::string title) const;
    // Files again from the stored data whose owners' records were lost (see above); their
    // made-up names go to the report.
    void rebuildFromData(VolumeRepairReport& report) REQUIRES(state_.volumeLock);
    // Whether the data record's chain of blocks reads whole (and its key is there), looked at
    // once.
    bool dataChainWhole(int index, const DataRecord& data) REQUIRES(state_.volumeLock);
    // Walks a chain of data blocks of a class from `first`, `count` blocks long, each linking
    // back to the one before and never claimed before; the last one ends the chain (and is
    // `last` unless that is 0). Claims its blocks when whole and `claimIt`.
    bool chainWhole(uint32_t first, uint32_t last, uint32_t count, int sizeClass, bool claimIt = true);
    bool thumbnailWhole(const FileRecord& record);
    // A file whose size is not the length of its own stored data (which reads whole): both are
    // given the length the evidence names. `original`: the path of its original on disk, empty
    // when that path was lost.
    void mendStoredLength(FileRecord& record, const std::string& original) REQUIRES(state_.volumeLock);
    void freeOrphans() REQUIRES(state_.volumeLock);
    // Whether a block of `bytes` at `at` may hold a chain kept from before the repair: inside the
    // file as it was before this round of mending appended pages to it (those pages are nobody's
    // old data) and apart from every page, directory and chain of the tables.
    bool blockWasThere(uint32_t at, uint32_t bytes) const;
    // Calls `place(from, bytes)` for the header and every block the tables keep.
    template <typename Place> void forEachTablePlace(Place&& place) REQUIRES(state_.volumeLock);
    void claimStructures() REQUIRES(state_.volumeLock);
    void claim(uint32_t from, uint32_t bytes) { claimed_.add(from, bytes); }
    bool mendFreeLists();

    // Finding files again from their stored bytes (volume_mender_salvage.cpp).
    // Records in slots the used map calls free that hold a file never removed: their own id, a
    // title, a path text no file in use names and links no file in use holds.
    void reclaimRecords(VolumeRepairReport& report) REQUIRES(state_.volumeLock);
    // The stored data the first data link of each record named, read before links are cut.
    void noteNamedData() REQUIRES(state_.volumeLock);
    // The chains of data blocks in the stretches that nothing kept accounts for.
    bool findLostChains();
    // Records that named stored data none of which reads whole get a found chain of their
    // length back (the original on disk, when there, tells which; else a chain that fits one file
    // alone, or the order the data was stored in). Those given their data back leave `wanting`;
    // files alike whose chains cannot be told apart leave it for `alike` (their chains become
    // files under made-up names, and the report names them as undecided).
    bool giveBackData(std::vector<FileRecord*>& wanting, std::vector<FileRecord*>& alike,
        VolumeRepairReport& report) REQUIRES(state_.volumeLock);
    // Found chains that no record took and that hold a picture or a sound: new files of their
    // own, "Recovered 0001.jpg", in "Recovered".
    void recoverFoundChains(VolumeRepairReport& report) REQUIRES(state_.volumeLock);
    // A new record for stored data whose record was lost, in "Recovered": under the path of the
    // original on disk whose bytes are these (a path text no kept file names), else named
    // "Recovered <n>" with the extension (none when empty); none when no record can be had.
    FileRecord* newRecoveredRecord(const std::string& extension, const std::vector<uint8_t>& bytes,
        VolumeRepairReport& report) REQUIRES(state_.volumeLock);
    // The path of an original on disk that a path text no kept file names leads to and whose
    // bytes are these; empty when there is none. A path is given once.
    std::string originalPathOf(const std::vector<uint8_t>& bytes) REQUIRES(state_.volumeLock);
    // A new stored-data record over a found chain, linked to the record as its own data.
    bool linkChain(FileRecord& record, const FoundChain& chain, uint32_t length) REQUIRES(state_.volumeLock);
    bool reportProgress(RepairStage stage, uint64_t done, uint64_t total);
    // Path texts that no kept file names (the paths of files lost, or found again only from
    // their bytes) are removed: every path text left is one file's.
    void freeUnheldPaths() REQUIRES(state_.volumeLock);

    VolumeStore& store_;
    VolumeState& state_;
    uint32_t endBefore_ = 0; // the file's size when this round of mending began
    Places tablePlaces_; // the tables' blocks once they were mended, before any chain is walked
    Places claimed_; // sorted before the free lists are walked
    std::unordered_set<uint32_t> chainBlocks_; // blocks of the data and thumbnail chains kept
    std::unordered_set<int> entries_; // entries kept
    std::unordered_map<int, bool> data_; // data records looked at: whole or not
    std::unordered_set<int> contested_; // data records that name a first block another names too
    std::unordered_map<int, std::vector<int>> owned_; // file id -> data records naming it owner
    std::unordered_map<int32_t, int> pathHolders_; // a path text several files name -> its file
    const RepairProgress* progress_ = nullptr;
    VolumeHooks* hooks_ = nullptr;
    bool stopped_ = false;
    std::unordered_map<int, int> namedData_; // file id -> the data its first data link named
    std::vector<FoundChain> found_; // chains found whole that nothing kept names
    std::vector<uint8_t> foundTaken_; // 1 for each of found_ given to a file
    int recoveredCategory_ = -2; // -2 not looked for yet, -1 none
    bool originalsListed_ = false;
    std::multimap<uint64_t, std::string> originals_; // size on disk -> path, of unheld path texts
    int nextRecovered_ = 1;
    // Stored data whose owner's record was lost and whose chain does not read whole (rebuildFromData).
    int unreadOwnerless_ = 0;
};

} // namespace quarn
