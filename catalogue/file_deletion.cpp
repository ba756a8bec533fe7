#include "catalogue/file_deletion.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "security/secure_file.h"

#include <cerrno>

namespace quarn {

bool DeletesDiskFile(const FileItem& file)
{
    Volume* volume = file.volume();
    return volume != nullptr && file.fileId() >= 0 && file.isLinked() && volume->deletionOption() != 0;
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
    outcome.removed = file.removeFromVolume();
    if (!outcome.removed)
        outcome.failure = "its record could not be removed";
    return outcome;
}

} // namespace quarn
