// The journal of the changes a volume makes to files outside it: securing and unsecuring linked
// and outside files (a password set, changed or removed, the securing commands, the security
// tool's batch, a file linked with security on). Each change of one file is a step: its contents
// written anew under the file's new name beside the old file, its record in the volume given the
// new name (and key) in one save, then the old file overwritten and removed, then its
// attributes. The step is recorded in the journal, and the record synced, before anything of it
// is done; so whatever instant the program dies at, the next open finds the step and settles it
// whole (RecoverSecuringJournal):
//   - its record (for an outside file: the new name itself) already names the new file: the step
//     is finished: the old file (when still there, and still the same file) is overwritten as
//     the step's wipe settings say and removed, the attributes set;
//   - otherwise it is undone: the new file (a copy made from the old one, which was never
//     touched) is removed, overwritten first when it holds plain bytes; a rename alone is taken
//     back.
// So a record never names a file that is gone, nor a file whose bytes it does not expect, and no
// file is ever left with its plain name and enciphered bytes. Settling writes nothing to the
// volume: only files are touched, each operation is one that may be repeated, and each step
// settled is recorded as such, so a kill during the settling too is settled by the next open.
//
// The journal holds no pass phrase and no key: a key made for a file reaches the volume in the
// same save that gives its record the new name, and a step whose save never happened is undone
// (its copy removed), which needs no key. It does hold the paths of the files (plain names
// too), for the time of a pass and, after one cut short, until the next open has told the user;
// it is readable by its owner only.
//
// The journal also keeps what the user was doing (a pass and its phases, with how many files
// each had and how many were done), so the next open can tell what is true of the files: how
// many were done, which one was finished or undone, which were not reached. A pass that ends
// (or that the user cancelled, being told so at once) removes the file; a pass stopped because
// the program was asked to end keeps it, so the next start tells.
//
// Layout: a file "<volume>.securing" of entries, each a 64-byte head followed by up to two paths
// (bytes as they are, no terminator). The head, little-endian:
//   0  u32 magic "QSJ1"             4  u8 entry type (EntryType)
//   5  u8 a: Begin purpose / Step contents / ItemDone result / End how / Settled outcome
//   6  u8 b: Step: 1 when a record of the volume names the file (0: the name is its record)
//   7  u8 Step hidden action      8  u8 Step read-only action (0 leave, 1 clear, 2 set)
//   9  u8 Step wipe level         10 u8 Step fill pattern        11 u8 zero
//   12 u32 Begin: file count; Step, StepDone, Settled: the step's serial number
//   16 u64 Step: the old file's device   24 u64 its inode   32 u64 its size
//   40 u32 bytes of the first path (Step: the file's path before; Begin: the volume's path;
//          ItemBegun: the file's path)
//   44 u32 bytes of the second path (Step: its path after)
//   48 12 zero bytes                     60 u32 CRC-32 of the 60 bytes before it and the paths
// Entries are appended and synced one by one; an entry that does not check out ends the journal
// (it was being written when the program died, so what it announces was never begun).
//
// Ownership and threads: a SecuringJournal belongs to one open volume (the volume owns it) and
// refers to the volume's security view, which must outlive it. Every member may be called from
// any thread; the journal serialises them. Passes may nest (a password's change around the
// securing pass that follows it): the outermost one decides whether the file stays.
#pragma once

#include "core/threads/thread_annotations.h"
#include "security/secured_contents.h"
#include "security/security_options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

class SecuredVolume;

class SecuringJournal {
public:
    static constexpr uint32_t kMagic = 0x314A5351u; // "QSJ1"
    static constexpr size_t kHeadBytes = 64;
    static constexpr uint32_t kLongestPath = 4096;

    enum class EntryType : uint8_t {
        Begin = 1,
        Step = 2,
        StepDone = 3,
        ItemDone = 4,
        End = 5,
        Settled = 6,
        ItemBegun = 7,
    };
    // What the user was doing.
    enum class Purpose : uint8_t {
        None = 0, // steps outside any pass (a file linked with security on)
        SecureFiles = 1,
        UnsecureFiles = 2,
        ToolBatch = 3,
        SetPassword = 4,
        ChangePassword = 5,
        RemovePassword = 6,
    };
    enum class PassEnd : uint8_t {
        Finished = 1,
        Cancelled = 2, // by the user, who is told at once
        ProgramEnding = 3, // the program was asked to end (SIGTERM, SIGHUP): told at the next start
    };
    enum class Contents : uint8_t {
        Keep = 0, // a rename alone
        Encipher = 1,
        Decipher = 2,
    };
    enum class ItemResult : uint8_t {
        Changed = 1,
        Unchanged = 2, // nothing was to be done
        Failed = 3, // left as it was (or its contents changed but a later part failed)
    };
    enum class Outcome : uint8_t {
        Finished = 1,
        Undone = 2,
        Kept = 3, // the volume names neither path: both kept as they are
    };

    // One change of one file.
    struct Step {
        std::string from;
        std::string to;
        Contents contents = Contents::Keep;
        bool catalogued = false; // a record of the volume names the file (else its name alone tells)
        int hidden = -1; // afterwards: 1 set, 0 clear, -1 leave
        int readOnly = -1;
        WipeSettings wipe; // how the old contents are overwritten
        FileIdentity old;
    };

    explicit SecuringJournal(SecuredVolume& volume);
    // Closes the file; a journal still open (a pass cut short) stays for the next open.
    ~SecuringJournal();
    SecuringJournal(const SecuringJournal&) = delete;
    SecuringJournal& operator=(const SecuringJournal&) = delete;

    // The journal's path for a volume's path.
    static std::string pathFor(const std::string& volumePath) { return volumePath + ".securing"; }

    // A pass (or a phase of one) begins with `files` files. A journal left by a program that
    // ended without settling it is settled first (its words kept for takeEarlierReport). False
    // when the journal could not be written: no step may then be taken.
    [[nodiscard]] bool begin(Purpose purpose, int files);
    // The pass ends. The outermost end removes the journal, unless a pass in it was stopped for
    // the program's end (or this one is): the journal then stays for the next start to tell.
    void end(PassEnd how);
    // Records the step before it is taken: 0 (errno in *error) when it could not be recorded,
    // else the step's serial number for stepDone.
    [[nodiscard]] uint32_t stepBegun(const Step& step, int* error = nullptr);
    // The step is over: done whole, or given up with nothing of it left.
    void stepDone(uint32_t serial);
    // One file of the pass is begun (its path, for the words should the pass stop there); not
    // synced by itself: the next entry's sync takes it along.
    void itemBegun(const std::string& path);
    // One file of the pass is through.
    void itemDone(ItemResult result);

    // The words of a journal found (and settled) when a pass began; empty when none. Taken.
    std::string takeEarlierReport();

    // The program was asked to end (SIGTERM, SIGHUP): from now on every pass that ends, however
    // it ends, is recorded as stopped for the program's end, and its journal stays for the next
    // start to tell (a password's change stopped between its passes is told, not only one
    // stopped inside a pass). Process-wide; any thread.
    static void NoteProgramEnding();

private:
    bool openLocked(int* error) REQUIRES(mutex_);
    bool appendLocked(const std::vector<uint8_t>& entry, int* error) REQUIRES(mutex_);
    void closeLocked(bool remove) REQUIRES(mutex_);
    // A journal a program left that nobody settled: settled now, its words kept. Taken without
    // the lock, as settling asks the volume about its records (whose lock a pass may hold while
    // it records a step).
    void settleLeftover() EXCLUDES(mutex_);

    SecuredVolume& volume_;
    Mutex mutex_;
    int fd_ GUARDED_BY(mutex_) = -1;
    std::string path_ GUARDED_BY(mutex_);
    int depth_ GUARDED_BY(mutex_) = 0;
    int stepsOpen_ GUARDED_BY(mutex_) = 0;
    uint32_t nextSerial_ GUARDED_BY(mutex_) = 1;
    bool stoppedForEnd_ GUARDED_BY(mutex_) = false;
    std::string earlierReport_ GUARDED_BY(mutex_);
};

// What settling a journal did.
struct JournalRecovery {
    bool found = false; // a journal was there
    bool settled = true; // every step was settled (false: the journal could not be read whole)
    int finished = 0;
    int undone = 0;
    int kept = 0;
    std::string text; // for the user; empty when there is nothing to tell
};

// Settles every step the journal beside the volume left open, as said above, and says in words
// what is true of the files. Runs before the volume is used (and needs its records loaded: it
// asks the volume which path its records name). Leaves the journal in place: the caller removes
// it with RetireSecuringJournal once the user has been told (a kill before that tells again).
// Any thread; the volume must not be used by anyone else meanwhile.
JournalRecovery RecoverSecuringJournal(SecuredVolume& volume);
// Removes the journal beside the volume (after its words were told).
void RetireSecuringJournal(const std::string& volumePath);

// The encoding of one entry (exposed for the tests that tear and damage journals).
std::vector<uint8_t> EncodeJournalEntry(SecuringJournal::EntryType type, uint8_t a, uint32_t number,
    const SecuringJournal::Step* step, const std::string& firstPath = {});

} // namespace quarn
