// What the user is told about an open volume: failed saves, damage found after the open and
// changes refused, each told once per cause.
#include "core/store/volume_store_notices.h"

#include "core/debug_printf.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_sentences.h"

#include <cerrno>
#include <cstring>

namespace quarn {

std::string VolumeStoreNotices::saveFailureReason(int error)
{
    switch (error) {
    case ENOSPC:
        return "the disk is full";
    case EDQUOT:
        return "the disk quota is used up";
    case EFBIG:
        return "the file may not grow any larger";
    case EACCES:
    case EPERM:
        return "its folder or its file may not be written";
    case EROFS:
        return "its disk is read-only";
    case EIO:
        return "the disk reported an error";
    case ESTALE:
        return "the volume was replaced by another file";
    default:
        return error != 0 ? std::strerror(error) : "a write failed";
    }
}

std::string VolumeStoreNotices::saveFailureText(int error)
{
    return "The volume could not be saved: " + saveFailureReason(error)
        + ".\nThe changes are kept while the program runs and are saved as soon as a save succeeds.";
}

VolumeStoreNotices::VolumeStoreNotices(std::string path)
    : path_(std::move(path))
{ }

int VolumeStoreNotices::saveFailureCause()
{
    const MutexLock guard(lock_);
    return toldSaveError_;
}

void VolumeStoreNotices::setListener(std::function<void(const VolumeNotice&)> listener)
{
    const MutexLock guard(lock_);
    listener_ = std::move(listener);
}

void VolumeStoreNotices::tell(const VolumeNotice& notice)
{
    std::function<void(const VolumeNotice&)> listener;
    {
        const MutexLock guard(lock_);
        listener = listener_;
    }
    DebugPrintf("Volume %s: %s\n", path_.c_str(), notice.text.c_str());
    if (listener)
        listener(notice);
}

void VolumeStoreNotices::tellSaveFailed(int error)
{
    {
        const MutexLock guard(lock_);
        if (error == toldSaveError_)
            return;
        toldSaveError_ = error;
    }
    tell({ VolumeNotice::Kind::SaveFailed, error, saveFailureText(error) });
}

void VolumeStoreNotices::saveSucceeded()
{
    const MutexLock guard(lock_);
    toldSaveError_ = 0;
}

// ---------------------------------------------------------------------------------------------
// The store's side: what its file and header report, turned into notices.

std::string VolumeStoreSentences::replacedText() const
{
    const std::string name = "\"" + store_.path_ + "\"";
    const std::string what = store_.file_.pathTakenByAnother()
        ? "was replaced by another file since it was opened (another program put a file of its own at its "
          "name)"
        : "was replaced by another file, or moved away or removed, since it was opened (its name no longer "
          "leads to it)";
    return "The volume " + name + " " + what
        + ". Nothing was written there, so what is there now is left as it is.\nThe changes made since the "
          "volume's last save are kept in memory: save them to a new volume, or close the volume without "
          "them.";
}

void VolumeStoreSentences::onWriteFailed(int error)
{
    if (error == VolumeFile::kFileReplaced) {
        if (!store_.notices_.markReplacedTold())
            store_.notices_.tell({ VolumeNotice::Kind::Replaced, error, replacedText() });
        return;
    }
    if (error == VolumeFile::kWritePastEnd) {
        store_.header_.reportDamage("a write past the end of the file was refused");
        return;
    }
    store_.notices_.tellSaveFailed(error);
}

void VolumeStoreSentences::onWriteRefused()
{
    // A change reached a volume that cannot keep it: the user hears why, once. Damage told
    // already says that nothing more is written.
    if (!store_.loaded_ || store_.loadingTables_ || store_.file_.replaced() || store_.notices_.damageTold()
        || store_.notices_.markRefusalTold())
        return;
    store_.notices_.tell(
        { VolumeNotice::Kind::ChangeRefused, 0, writeRefusal() + "\nThe change is not kept." });
}

void VolumeStoreSentences::onDamage(void* context, const std::string& what)
{
    auto* store = static_cast<VolumeStore*>(context);
    // Damage found while the volume is open (a thumbnail or a stream cut short ...): nothing
    // more is written until the user has it repaired. What the open finds is asked about by
    // whoever opens the volume.
    if (!store->loaded_ || store->loadingTables_ || store->mending_)
        return;
    store->file_.holdWrites(true);
    if (store->notices_.markDamageTold())
        return;
    store->notices_.tell({ VolumeNotice::Kind::Damaged, 0,
        "The volume \"" + store->path_ + "\" is damaged (" + what
            + "): nothing more is written to it, so that nothing of it is lost." });
}

} // namespace quarn
