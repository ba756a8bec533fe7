// FileOps: the four operations through which the panes that show folders and files (the folder
// page, the file view) copy, move, delete and rename files on disk. A file catalogued in the open
// volume is moved and renamed through the volume, so that its record follows it; every other file
// is handled here, by the program itself:
// - copy and move: a file or a whole folder; a move across file systems copies first and removes
//   the source only once the copy is complete; a failed copy (a full disk, say) removes what it
//   wrote of the target and leaves the source as it was;
// - delete: to the desktop's trash (QFile::moveToTrash), for good only when asked;
// - rename: inside the file's folder, never over another file.
// Nothing is ever replaced: a target that exists is refused (or, when a batch copies into the
// folder its files lie in, the copy gets a free name "name (2).ext"). Paths are never shortened:
// a path or a name the file system refuses is reported as refused.
//
// Every operation answers what happened to each file (FileOutcome); a batch goes on with the next
// file after a failure and answers the outcome of every file.
//
// Ownership: the volume function is called at each operation; the volume it returns must stay
// open for the call. Threads: a FileOps is the user-interface thread's only (checked: UiThreadOnly;
// each operation and the batch assert on entry), one batch at a time; the static helpers are for any
// thread.
#pragma once

#include "platform/qt/ui_thread.h"

#include <functional>
#include <string>
#include <vector>

namespace quarn {

class Volume;

// What happened to one file: ok, or the reason in words that name the file.
struct FileOutcome {
    std::string path;
    bool ok = false;
    std::string message; // empty when ok
    std::string newPath; // where the file is now (copy, move and rename), when ok
};

// The outcomes of an operation on several files.
struct FileReport {
    std::vector<FileOutcome> outcomes;
    int failures() const;
    bool allOk() const { return failures() == 0; }
    // The failures' messages, one a line.
    std::string failureText() const;
};

class FileOps {
    UiThreadOnly uiThread_;

public:
    explicit FileOps(std::function<Volume*()> volume = {});

    // Moves (or copies) one file or folder to a full target path. A catalogued file is moved
    // through the volume.
    [[nodiscard]] FileOutcome MoveFile(const std::string& source, const std::string& target, bool copy);
    // To the trash, or for good with permanent.
    [[nodiscard]] FileOutcome DeleteFile(const std::string& path, bool permanent);
    // A new name in the same folder; a catalogued file through the volume.
    [[nodiscard]] FileOutcome RenameFile(const std::string& path, const std::string& newName);

    // The batch: AddToBatch collects sources for a target folder (a move of a catalogued file
    // happens at once, its outcome kept for the flush); FlushBatch copies or moves the rest into
    // the folder and answers the outcome of every file of the batch, then closes it.
    void AddToBatch(const std::string& source, const std::string& targetFolder, bool copy);
    [[nodiscard]] FileReport FlushBatch(bool copy);
    bool batchOpen() const { return batchOpen_; }

    // Both paths name the same folder: the folder part of a file's path (the path itself for a
    // folder), one trailing "/" dropped, compared case-sensitively.
    static bool SameFolder(const std::string& a, const std::string& b, bool aIsFolder, bool bIsFolder);
    // The first free name "stem (n)ext" (n from 2) in folder for name.
    static std::string FreeName(const std::string& folder, const std::string& name);
    // Why the file system would refuse a name in a folder; empty when it is acceptable.
    static std::string RefusedName(const std::string& folder, const std::string& name);
    // The number of files below a folder (itself not counted), folders not counted; -1 when it
    // cannot be read.
    static long CountFiles(const std::string& folder);

private:
    Volume* volume() const;
    bool catalogued(const std::string& path) const;
    FileOutcome copyOrMove(const std::string& source, const std::string& target, bool copy);

    std::function<Volume*()> volume_;
    bool batchOpen_ = false;
    std::string batchTarget_;
    std::vector<std::string> batchSources_;
    std::vector<FileOutcome> batchDone_;
};

} // namespace quarn
