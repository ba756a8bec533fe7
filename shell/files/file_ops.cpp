/*
 * Copies, moves, deletes and renames files and folders, and gives each one's result as a
 * FileOutcome with a message for the user. A move or rename of a path the volume's catalogue knows
 * goes through FileItem; other moves, and copies, go through copyOrMove, which tries a plain
 * rename first and falls back on copyTree. A batch is gathered by AddToBatch calls and carried out
 * by one FlushBatch, which also hands over the results of moves made early. The operations that
 * change the disk assert the user-interface thread.
 */
#include "shell/files/file_ops.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "platform/atomic_file.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Names tried for a copy's hidden file before the copy is given up (each is random, so one is
// taken only by a rare chance).
constexpr int kPartNameAttempts = 8;

std::string named(const std::string& path)
{
    return "'" + path + "'";
}

// Builds a failed outcome, with no new path, and logs it. The log passes the message as an
// argument because a file name in it may hold a percent sign.
FileOutcome failed(const std::string& path, const std::string& message)
{
    DebugPrintf("file operation failed: %s\n", message.c_str());
    return FileOutcome { path, false, message, {} };
}

// newPath is where the file now lies; it is empty after a permanent deletion.
FileOutcome done(const std::string& path, const std::string& newPath)
{
    return FileOutcome { path, true, {}, newPath };
}

std::string errorText(const std::error_code& error)
{
    return error.message();
}

// Copies a file or a folder with everything below it. On failure what was made of the target is
// removed again, so a failed copy leaves the disk as it found it.
bool copyTree(const fs::path& source, const fs::path& target, std::string& why)
{
    // The status is taken without following links, so a link to a folder is copied as a link
    // further down and never descended into.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(source, error);
    if (error) {
        why = named(source.string()) + ": " + errorText(error);
        return false;
    }
    if (fs::is_directory(status)) {
        // create_directory returns false without an error when the folder is already there. That
        // counts as a failure too, so an existing folder is never merged into, nor removed by the
        // clean-up below, which then only touches a folder made here.
        if (!fs::create_directory(target, error)) {
            why = named(target.string()) + ": " + (error ? errorText(error) : std::string("already exists"));
            return false;
        }
        fs::directory_iterator it(source, error);
        if (error) {
            // The message is built before the clean-up, because remove_all overwrites the error.
            why = named(source.string()) + ": " + errorText(error);
            fs::remove_all(target, error);
            return false;
        }
        for (const fs::directory_entry& entry : it) {
            // Each level that fails removes its own target folder, so the outermost call ends up
            // clearing the whole partial copy while why keeps the message of the first failure.
            if (!copyTree(entry.path(), target / entry.path().filename(), why)) {
                std::error_code ignored;
                fs::remove_all(target, ignored);
                return false;
            }
        }
        return true;
    }
    if (fs::is_symlink(status)) {
        fs::copy_symlink(source, target, error);
        if (error) {
            why = named(source.string()) + ": " + errorText(error);
            return false;
        }
        return true;
    }
    // A file is copied under a hidden name beside the target and takes the target's name only
    // when it is whole: a copy cut short (a full disk, the program killed) never leaves a part
    // of the file under its name. The name is taken without replacing a file that has it.
    if (fs::exists(fs::symlink_status(target, error))) {
        why = named(source.string()) + ": " + std::make_error_code(std::errc::file_exists).message();
        return false;
    }
    // The hidden name carries this process's id, so that a second copy of the program copying
    // to the same name at the same time never takes this one's file for a leftover; what a
    // copy killed before its end left goes when the name is next copied to.
    std::error_code ignored;
    fs::remove(target.parent_path() / ("." + target.filename().string() + ".quarn-part"),
        ignored); // the form such a leftover had before
    fs::path part;
    for (int attempt = 0; attempt < kPartNameAttempts; ++attempt) {
        part = TemporaryPathBeside(target);
        error.clear();
        // With no copy options an existing file is an error rather than overwritten, so
        // file_exists here means the random name is taken and another is tried. Any other result,
        // good or bad, ends the loop.
        fs::copy_file(source, part, fs::copy_options::none, error);
        if (error != std::errc::file_exists)
            break;
    }
    if (error == std::errc::file_exists) // the name taken every time: not this copy's file
        part.clear();
    // link gives the finished file its second name and fails if the target exists, so a file that
    // appeared during the copy is not replaced. Removing the hidden name below then leaves just
    // the target's.
    if (!error && ::link(part.c_str(), target.c_str()) != 0) {
        // A disk without hard links (a FAT stick) takes a rename, after one more look.
        const int why = errno;
        // errno was saved first because the file system calls here may change it. The look is
        // needed since rename, unlike link, would replace an existing file.
        if (why == EEXIST || fs::exists(fs::symlink_status(target, ignored)))
            error = std::make_error_code(std::errc::file_exists);
        else
            fs::rename(part, target, error);
    }
    // Reached after success and failure alike: it drops the hidden name after a link, the partial
    // file after a failed copy, and finds nothing to do after a rename.
    if (!part.empty())
        fs::remove(part, ignored);
    if (error) {
        why = named(source.string()) + ": " + errorText(error);
        return false;
    }
    return true;
}

} // namespace

int FileReport::failures() const
{
    int n = 0;
    for (const FileOutcome& outcome : outcomes)
        n += outcome.ok ? 0 : 1;
    return n;
}

// One message per line for the failures alone, without a newline at the end; empty when everything
// succeeded.
std::string FileReport::failureText() const
{
    std::string text;
    for (const FileOutcome& outcome : outcomes) {
        if (outcome.ok)
            continue;
        if (!text.empty())
            text += "\n";
        text += outcome.message;
    }
    return text;
}

FileOps::FileOps(std::function<Volume*()> volume)
    : volume_(std::move(volume))
{ }

// The function is asked anew at each call, so the volume may change between operations. Null means
// that no volume is at hand.
Volume* FileOps::volume() const
{
    return volume_ ? volume_() : nullptr;
}

// Without a volume the answer is false, which sends moves and renames straight to the file system.
bool FileOps::catalogued(const std::string& path) const
{
    Volume* v = volume();
    if (v == nullptr)
        return false;
    FileItem item(v, path.c_str());
    return item.resolve() == 1;
}

// Returns the reason a name cannot be used in the folder, or an empty string when it can.
std::string FileOps::RefusedName(const std::string& folder, const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return "The name " + named(name) + " is not a file name";
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return "The name " + named(name) + " holds a character the file system refuses";
    // pathconf gives -1 when it has no limit to tell or the folder cannot be asked; NAME_MAX then
    // stands in. The limit is in bytes, as is name.size(): 200 letters of two bytes each count as
    // 400.
    const long most = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const size_t limit = most > 0 ? static_cast<size_t>(most) : static_cast<size_t>(NAME_MAX);
    if (name.size() > limit)
        return "The name " + named(name) + " is longer than the file system allows";
    return {};
}

// The number goes before the last extension: "photo.jpg" becomes "photo (2).jpg", then "photo
// (3).jpg", and "a.tar.gz" becomes "a.tar (2).gz". Nothing is created, so the name is free only at
// the moment of asking. If every number up to 99999 is taken the result is empty, which
// RefusedName then turns down.
std::string FileOps::FreeName(const std::string& folder, const std::string& name)
{
    const fs::path original(name);
    const std::string stem = original.stem().string();
    const std::string ext = original.extension().string();
    for (int n = 2; n < 100000; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        std::error_code error;
        if (!fs::exists(fs::symlink_status(fs::path(folder) / candidate, error)))
            return candidate;
    }
    return {};
}

// Counts what is not a folder, at any depth. A link to a folder is neither counted nor entered,
// and folders that may not be read are passed over. A folder that does not exist gives -1.
long FileOps::CountFiles(const std::string& folder)
{
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return -1;
    long count = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            return -1;
        std::error_code statError;
        if (!it->is_directory(statError))
            ++count;
    }
    return count;
}

FileOutcome FileOps::copyOrMove(const std::string& source, const std::string& target, bool copy)
{
    std::error_code error;
    // Looking at the link itself lets a link whose target is gone still be copied or moved.
    if (!fs::exists(fs::symlink_status(source, error)))
        return failed(source, "Cannot find " + named(source) + ": it is no longer there");
    const fs::path to(target);
    const std::string folder = to.parent_path().string();
    if (std::string why = RefusedName(folder, to.filename().string()); !why.empty())
        return failed(source, why);
    // This must come before the rename below, which would silently replace an existing file.
    if (fs::exists(fs::symlink_status(to, error)))
        return failed(source,
            "Cannot " + std::string(copy ? "copy " : "move ") + named(source) + ": " + named(target)
                + " already exists");
    if (!copy) {
        // The same file system: one rename, nothing copied.
        if (::rename(source.c_str(), target.c_str()) == 0)
            return done(source, target);
        // EXDEV means that source and target lie on different file systems; only then does a move
        // go on to copy and remove.
        if (errno != EXDEV)
            return failed(source,
                "Cannot move " + named(source) + " to " + named(target) + ": " + std::strerror(errno));
    }
    std::string why;
    if (!copyTree(source, to, why))
        return failed(source,
            "Cannot " + std::string(copy ? "copy " : "move ") + named(source) + " to " + named(target) + ": "
                + why);
    if (!copy) {
        // The original goes only once the copy is whole. If the removal fails, the outcome is a
        // failure although the copy stays at the target.
        fs::remove_all(source, error);
        if (error)
            return failed(source,
                "Copied " + named(source) + " to " + named(target)
                    + " but cannot remove the original: " + errorText(error));
    }
    return done(source, target);
}

// target is the full new path, not a folder. Copies take the plain way even for a catalogued file,
// since the original stays where its record says.
FileOutcome FileOps::MoveFile(const std::string& source, const std::string& target, bool copy)
{
    uiThread_.AssertOn();
    DebugPrintf("MOVE FILESYSTEM FILE\n");
    if (!copy && catalogued(source)) {
        FileItem item(volume(), source.c_str());
        if (item.resolve() == 1 && item.relocate(target.c_str()))
            return done(source, target);
        // No plain rename is tried after a failed relocate, as it would move the file without its
        // record.
        return failed(source, "Cannot move " + named(source) + " to " + named(target));
    }
    return copyOrMove(source, target, copy);
}

FileOutcome FileOps::DeleteFile(const std::string& path, bool permanent)
{
    uiThread_.AssertOn();
    DebugPrintf("DELETE FILESYSTEM FILE\n");
    std::error_code error;
    // remove_all reports no error for a missing path, so without this look a permanent deletion of
    // nothing would count as done.
    if (!fs::exists(fs::symlink_status(path, error)))
        return failed(path, "Cannot delete " + named(path) + ": it is no longer there");
    if (permanent) {
        fs::remove_all(path, error);
        if (error)
            return failed(path, "Cannot delete " + named(path) + ": " + errorText(error));
        return done(path, {});
    }
    QString inTrash;
    if (!QFile::moveToTrash(QString::fromStdString(path), &inTrash))
        return failed(path, "Cannot move " + named(path) + " to the trash");
    // The new path is the place in the trash, as far as Qt reports it.
    return done(path, inTrash.toStdString());
}

FileOutcome FileOps::RenameFile(const std::string& path, const std::string& newName)
{
    uiThread_.AssertOn();
    DebugPrintf("RENAME FILESYSTEM FILE\n");
    const fs::path from(path);
    const std::string folder = from.parent_path().string();
    if (std::string why = RefusedName(folder, newName); !why.empty())
        return failed(path, "Cannot rename " + named(path) + ": " + why);
    const std::string target = (from.parent_path() / newName).string();
    // An unchanged name must be caught before the look for an existing target, which would find
    // the file itself.
    if (target == path)
        return done(path, target);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error)))
        return failed(path, "Cannot rename " + named(path) + ": it is no longer there");
    // The plain rename below would replace a file that has the new name.
    if (fs::exists(fs::symlink_status(target, error)))
        return failed(path, "Cannot rename " + named(path) + ": " + named(target) + " already exists");
    if (catalogued(path)) {
        FileItem item(volume(), path.c_str());
        if (item.resolve() == 1 && item.rename(newName.c_str()))
            return done(path, target);
        return failed(path, "Cannot rename " + named(path) + " to " + named(newName));
    }
    if (::rename(path.c_str(), target.c_str()) != 0)
        return failed(
            path, "Cannot rename " + named(path) + " to " + named(newName) + ": " + std::strerror(errno));
    return done(path, target);
}

void FileOps::AddToBatch(const std::string& source, const std::string& targetFolder, bool copy)
{
    uiThread_.AssertOn();
    // The first call after a flush starts a new batch.
    if (!batchOpen_) {
        batchOpen_ = true;
        batchTarget_.clear();
        batchSources_.clear();
        batchDone_.clear();
    }
    // A batch has one target folder: the last one given holds for all sources still waiting, and
    // an empty one leaves it as it was.
    if (!targetFolder.empty())
        batchTarget_ = targetFolder;
    // A catalogued file moves through the volume at once, so its record follows it.
    if (!copy && !batchTarget_.empty() && catalogued(source)) {
        const std::string target = (fs::path(batchTarget_) / fs::path(source).filename()).string();
        batchDone_.push_back(MoveFile(source, target, false));
        return;
    }
    // Nothing is checked yet; a source that has vanished by the time of the flush becomes a failed
    // outcome there.
    batchSources_.push_back(source);
}

// Outcomes of moves already made by AddToBatch come first, then the waiting sources in the order
// they were added. The copy flag given here applies to all of those.
FileReport FileOps::FlushBatch(bool copy)
{
    uiThread_.AssertOn();
    FileReport report;
    report.outcomes = std::move(batchDone_);
    if (batchOpen_ && !batchTarget_.empty()) {
        std::error_code error;
        if (!fs::is_directory(batchTarget_, error)) {
            for (const std::string& source : batchSources_)
                report.outcomes.push_back(failed(source,
                    "Cannot put " + named(source) + " into " + named(batchTarget_)
                        + ": the folder is no longer there"));
        } else {
            // Copying into the folder the files already lie in gives each copy a free name.
            const bool renameOnCollision
                = !batchSources_.empty() && SameFolder(batchSources_.front(), batchTarget_, false, true);
            for (const std::string& source : batchSources_) {
                std::string name = fs::path(source).filename().string();
                // Copying /p/a.txt into /p gives "a (2).txt", and doing it again "a (3).txt". When
                // the first source lies elsewhere, a taken name is left as it is and copyOrMove
                // reports it as a failure.
                if (renameOnCollision && fs::exists(fs::symlink_status(fs::path(batchTarget_) / name, error)))
                    name = FreeName(batchTarget_, name);
                // A failure is recorded and the loop goes on, so one bad file does not hold up the
                // rest.
                report.outcomes.push_back(copyOrMove(source, (fs::path(batchTarget_) / name).string(), copy));
            }
        }
    }
    // The batch is closed whatever the outcomes, so no source is carried into the next one.
    batchOpen_ = false;
    batchTarget_.clear();
    batchSources_.clear();
    batchDone_.clear();
    return report;
}

// Compares the paths as text: links and ".." are not resolved. A path that is not a folder stands
// for its parent, so the file "/p/a.jpg" and the folder "/p/" both come to "/p" and match.
bool FileOps::SameFolder(const std::string& a, const std::string& b, bool aIsFolder, bool bIsFolder)
{
    auto folderOf = [](const std::string& path, bool isFolder) {
        std::string folder = isFolder ? path : fs::path(path).parent_path().string();
        // One trailing separator is dropped, but the root "/" is kept, as it would otherwise
        // become empty.
        if (!folder.empty() && folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
        return folder;
    };
    return folderOf(a, aIsFolder) == folderOf(b, bIsFolder);
}

} // namespace quarn
