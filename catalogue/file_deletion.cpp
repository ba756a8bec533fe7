/*
 * Deletes catalogued files and words the question asked beforehand. The wording and the deletion
 * both go by DeletesDiskFile, so they agree as long as the volume's option and the item's link
 * state do not change in between. DeleteCataloguedFile wipes the disk file first and goes on to
 * the record only when that reported no failure.
 */
#include "catalogue/file_deletion.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "security/secure_file.h"

#include <cerrno>

namespace quarn {

bool DeletesDiskFile(const FileItem& file)
{
    Volume* volume = file.volume();
    // isLinked() also holds for an item without a record, so the id test keeps a plain path that
    // is not catalogued from counting.
    return volume != nullptr && file.fileId() >= 0 && file.isLinked()
        && volume->options().deletionOption() != 0;
}

std::string WipeDiskFileOf(FileItem& file)
{
    Volume* volume = file.volume();
    if (volume == nullptr)
        return "it is not in the volume";
    const std::string path = file.recordText();
    // The file's own handle lets go of the disk file before it is overwritten.
    // Closing a read handle has nothing to tell.
    (void)file.closeData();
    SecureFile disk(path, &volume->securedVolume());
    if (disk.wipe())
        return {};
    // A disk file that is already gone leaves nothing to wipe.
    if (disk.wipeFailure() == SecureFile::WipeFailure::NotDeleted && disk.lastError() == ENOENT)
        return {};
    return path + ": " + disk.failureText();
}

std::string DeletionOnDisk(const std::vector<FileItem>& files)
{
    if (files.size() == 1) {
        const FileItem& file = files.front();
        if (!file.isLinked())
            return "The copy kept inside the volume goes with it; no file on disk is touched.";
        if (DeletesDiskFile(file))
            return "The file on disk is deleted too:\n" + file.recordText();
        return "Only its entry leaves the volume; the file on disk stays:\n" + file.recordText();
    }
    size_t copies = 0, kept = 0, deleted = 0;
    for (const FileItem& file : files) {
        if (!file.isLinked())
            ++copies;
        else if (DeletesDiskFile(file))
            ++deleted;
        else
            ++kept;
    }
    std::string text;
    // The newline goes before every line but the first, and a zero count adds nothing. Two stored
    // files and one linked file that stays give "2 of them are kept inside..." and "1 of them
    // links to...".
    auto line = [&](size_t n, const char* one, const char* many) {
        if (n > 0)
            text += (text.empty() ? "" : "\n") + std::to_string(n) + " of them " + (n == 1 ? one : many);
    };
    line(copies, "is kept inside the volume: its copy goes too.",
        "are kept inside the volume: their copies go too.");
    line(kept, "links to a file on disk, which stays.", "link to files on disk, which stay.");
    line(deleted, "links to a file on disk, which is deleted too.",
        "link to files on disk, which are deleted too.");
    return text;
}

FileDeletion DeleteCataloguedFile(FileItem& file)
{
    FileDeletion outcome;
    Volume* volume = file.volume();
    if (volume == nullptr || file.fileId() < 0) {
        outcome.failure = "it is not in the volume";
        return outcome;
    }
    if (DeletesDiskFile(file)) {
        outcome.failure = WipeDiskFileOf(file);
        if (!outcome.failure.empty())
            return outcome;
        outcome.diskFileDeleted = true;
    }
    // On success this empties the handle except for its volume, so the id and path must be read
    // earlier. If it fails after a wipe, diskFileDeleted stays true beside the failure text.
    outcome.removed = file.removeFromVolume();
    if (!outcome.removed)
        outcome.failure = "its record could not be removed";
    return outcome;
}

} // namespace quarn
