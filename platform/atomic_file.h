// The one way the program replaces a whole file it keeps or writes for the user (the settings
// files, the news configuration and lists, exports, copies of stored files): whole or not at
// all, and still whole after a power cut.
//
// The bytes go to a new temporary file beside the target (same folder, so the same file system;
// a hidden name of its own, created exclusively: ".<name>.tmp-<pid>-XXXXXX", the pid being the
// writing process's). commit() flushes it, syncs it to the disk,
// renames it over the target and syncs the folder, so the new name is on the disk too. Until
// the rename the target is untouched; a write that fails, or a file let go without commit(),
// removes the temporary file. A reader therefore finds the previous file or the new one, never
// a piece of one. A link in the target's place is replaced, never followed.
//
// A writer killed before its commit leaves its temporary file behind. The first open() into a
// folder in a process's run removes those of the folder whose writer is gone
// (RemoveStaleTemporaries), and the program clears its settings folder of them at start; a
// temporary file of a process still running (this one, or a second copy of the program at work
// in the same folder) is never touched.
//
// Ownership: one AtomicFile is one write of one file: no lock of its own, used by one thread at a
// time. The stream belongs to the AtomicFile; it lives until commit() or discard().
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace quarn {

class AtomicFile {
public:
    // Who may read the new file.
    enum class Access {
        OwnerOnly, // 0600: settings, passwords, the program's own lists
        Shared, // 0666 less the process's umask, as any file a user makes: exports, copies
    };
    struct Options {
        Access access = Access::OwnerOnly;
        // Makes the target's missing folders (owner-only) before the temporary file.
        bool createFolders = false;
        // The temporary file starts with the target's present bytes (writing appends to them).
        bool keepOld = false;
    };

    AtomicFile() = default;
    // Discards what was not committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file for target (a file left open before is discarded). False, with
    // error() set, when it cannot be made.
    [[nodiscard]] bool open(const std::filesystem::path& target, Options options);
    [[nodiscard]] bool open(const std::filesystem::path& target) { return open(target, Options {}); }
    // The stream to write to (fprintf and the like); null unless open. Its errors are found by
    // commit().
    std::FILE* stream() const { return stream_; }
    // Appends the bytes; false (and every later write and the commit fail) when they could not
    // be written.
    [[nodiscard]] bool write(std::string_view bytes);
    // Flushes and syncs the temporary file, renames it over the target and syncs the folder.
    // False when any step failed: before the rename the target is as it was and the temporary
    // file gone; a folder that could not be synced after it leaves the new file in place, not
    // yet sure to survive a power cut.
    [[nodiscard]] bool commit();
    // Closes and removes the temporary file; the target stays as it was.
    void discard();

    const std::filesystem::path& target() const { return target_; }
    // Why the last open, write or commit failed, in words ("No space left on device"); empty
    // when nothing failed. errorNumber() is the errno behind it.
    const std::string& error() const { return error_; }
    int errorNumber() const { return errorNumber_; }

private:
    bool fail(int number);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE* stream_ = nullptr;
    bool failed_ = false;
    std::string error_;
    int errorNumber_ = 0;
};

// Writes the bytes as the whole file at target through an AtomicFile. False when anything
// failed; *error (when given) then says why, in words.
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
    AtomicFile::Options options, std::string* error = nullptr);

// Removes the temporary files of the atomic writer left in folder by writers that are gone: a
// regular file named exactly ".<name>.tmp-<pid>-XXXXXX" whose process no longer exists, or one
// in the form written before the pid was part of the name, ".<name>.tmp-XXXXXX", not changed for
// an hour. With a target name, only that target's temporary files are looked at (and, for a name
// too long to be part of them, the ".quarn" ones); without, every one in the folder. A pid that
// another process has taken since keeps the file until that process ends: a file in doubt is
// kept. A file that cannot be removed is left. Returns how many were removed.
int RemoveStaleTemporaries(const std::filesystem::path& folder, const std::string& targetName = {});

// A fresh name of the atomic writer's form for a temporary file beside target, for a writer that
// makes the file itself and renames or links it into place (a copy of a file): it must create
// the file exclusively, the name being only likely to be free, and remove it when done. The
// folder's leftovers are removed first, as by open().
std::filesystem::path TemporaryPathBeside(const std::filesystem::path& target);

// Syncs a folder, so that names just made, renamed or removed in it are on the disk. True when
// done, and where the file system cannot sync a folder (EINVAL) or the folder cannot be opened
// for it (nothing more can be done then).
bool SyncFolder(const std::filesystem::path& folder);

} // namespace quarn
