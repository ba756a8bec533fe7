// Enciphering and deciphering the contents of a file on disk.
//
// An enciphered file is the 8-byte check record (CryptHeader, over the first plain bytes, at
// most 1024) followed directly by the cipher text, each byte enciphered by cryptStreamAt at its
// plain position; so it is exactly 8 bytes longer than the plain file.
//
// The file is never changed in place: the new form is written to a new file in the same folder,
// synced, given the old file's mode, owner and extended attributes, and renamed over the old
// one; only then are the old contents overwritten as the wipe settings say (through the old
// file, which no name reaches any more). A crash leaves either the old file or the new one,
// and perhaps the unfinished new file under a temp name (kSecuringTempPrefix and six letters or
// digits, readable by its owner only): RemoveSecuringLeftovers clears those away.
// A file with other hard links is refused, because replacing it would leave its other names
// with the old contents.
//
// Positions are 32-bit: a file above 4 GiB reuses keystream positions. Any thread may call;
// the cipher is only read.
#pragma once

#include "security/security_options.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class Blowfish;

enum class ContentsResult {
    Done,
    WrongKey, // the deciphered start does not match the check record; nothing was written
    NotEnciphered, // too short to hold a check record; nothing was written
    Refused, // not a regular file, or a file with other hard links; nothing was written
    Failed, // a read, write, sync or rename failed; the file is as it was
};

struct ContentsOutcome {
    ContentsResult result = ContentsResult::Failed;
    int error = 0; // errno of a failed system call
    // False when the new contents are in place but overwriting the old ones failed.
    bool oldContentsWiped = true;
};

ContentsOutcome TransformFileContents(
    const std::string& path, bool encrypt, const Blowfish& cipher, const WipeSettings& wipe);

// Which file a path led to (a step removes an old file only while its name still leads to it).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
};

// The contents change of a securing step, in the order a journal can finish or undo
// (securing_journal.h): place() writes the new form of the file complete and synced beside it and
// gives it its new name, never replacing a file there, and leaves the old file as it is; then the
// caller saves the record that names the new file, and retire() overwrites (as the wipe settings
// say) and removes the old file; or, when the record could not be saved, withdraw() removes the
// new file. Until retire() the old file is whole under its name. One step per object; the thread
// that takes the step.
class ContentsCopy {
public:
    ContentsCopy();
    ~ContentsCopy();
    ContentsCopy(const ContentsCopy&) = delete;
    ContentsCopy& operator=(const ContentsCopy&) = delete;

    // `from` must still be the file `expected` names. Done when `to` holds the whole new form
    // (with the old file's mode, owner, extended attributes and times); otherwise nothing new is
    // left (a file already at `to` fails with EEXIST).
    ContentsOutcome place(const std::string& from, const std::string& to, bool encrypt,
        const Blowfish& cipher, const FileIdentity& expected);
    // Removes the placed new file (overwritten first, at least once, when it holds plain bytes).
    void withdraw(bool plainBytes, const WipeSettings& wipe);
    // Overwrites the old contents as `wipe` says (*wiped false when that failed) and removes the
    // old name while it still leads to the old file. False when the old file is still there.
    bool retire(const WipeSettings& wipe, bool* wiped);

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

// The start of the name of the new file while it is being written, beside the old one.
inline constexpr std::string_view kSecuringTempPrefix = ".quarn-secure-";
// Whether a file name (no folder) is exactly one of those temp names.
bool IsSecuringTempName(std::string_view name);

struct LeftoverSweep {
    std::vector<std::string> removed; // full paths
    std::vector<std::string> kept; // full paths left in place (see keepAll), or that could not go
};

// Clears the temp files that a transformation cut short (a crash, a kill, a full disk) left in
// `folder`: only regular files of this user whose name is exactly a temp name, never through
// a link. Their contents are overwritten as `wipe` says, at least once (they may hold a file's
// plain bytes), before they go. The old file always keeps its own name until its new form is complete, so a
// leftover is never the only whole copy of a file that is still there; with `keepAll` (some file
// the caller expected in the folder is gone) every leftover is kept and listed instead. Adds to
// `sweep`. Any thread; reads nothing but the folder.
// A copy that a running transformation (of this or another process) is still writing is
// locked from before its name exists until it is renamed or removed, and is left alone: clearing
// a folder never races a pass over it, and neither waits for the other beyond a few calls.
void RemoveSecuringLeftovers(
    const std::string& folder, const WipeSettings& wipe, bool keepAll, LeftoverSweep& sweep);

// The one clearing of leftovers that the securing pass (before its first file) and the opening
// of a volume (over the folders of its linked files) share: every folder of `filePaths` is
// cleared as above, keeping all its copies when one of the files expected there is missing.
// `stop` (may be null) is asked between folders and while the files are looked at. Any thread.
LeftoverSweep ClearSecuringLeftovers(const std::vector<std::string>& filePaths, const WipeSettings& wipe,
    const std::atomic<bool>* stop = nullptr);

// What the user is told of the copies kept (they may hold the only copy of a missing file);
// empty when none was kept.
inline constexpr const char* kLeftoversKept
    = "These unfinished copies left by an earlier securing that was cut short were kept: a file "
      "of their folder is missing or they could not be removed, and one of them may hold the "
      "only copy of it:\n";
std::string LeftoversKeptText(const std::vector<std::string>& kept);

} // namespace quarn
