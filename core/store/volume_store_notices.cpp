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

namespace {

// The originals of files moved into a volume, each on a line of its own; past `shown` of them, the
// count of the others.
std::string namesOf(const std::vector<std::string>& originals, size_t shown = 10)
{
    std::string text;
    for (size_t i = 0; i < originals.size() && i < shown; ++i)
        text += "\n" + originals[i];
    if (originals.size() > shown)
        text += "\n... and " + std::to_string(originals.size() - shown) + " more.";
    return text;
}

std::string filesWord(size_t n)
{
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

} // namespace

std::string VolumeStoreSentences::replacedText() const
{
    const std::string name = "\"" + state_.path() + "\"";
    const std::vector<std::string> moved = store_.movedIn();
    if (state_.file.overwritten()) {
        std::string text = "The volume " + name
            + " was written over by another program since it was opened (its file no longer holds what "
              "this program saved there). Nothing more was written to it, so what is there now is left as "
              "it is.\nThe files stored in the volume as it was can no longer be read from it, so the "
              "changes made since its last save cannot be kept either.";
        if (!moved.empty())
            text += "\n" + filesWord(moved.size()) + (moved.size() == 1 ? " was" : " were")
                + " moved into the volume since it was opened and had no other copy (the move deleted "
                  "the originals); they were in the file that was written over:"
                + namesOf(moved);
        return text + "\nClose the volume: the file now at its name is opened in its place.";
    }
    const std::string what = state_.file.pathTakenByAnother()
        ? "was replaced by another file since it was opened (another program put a file of its own at its "
          "name)"
        : "was replaced by another file, or moved away or removed, since it was opened (its name no longer "
          "leads to it)";
    std::string text = "The volume " + name + " " + what
        + ". Nothing was written there, so what is there now is left as it is.\nThe changes made since the "
          "volume's last save are kept in memory: save them to a new volume, or close the volume without "
          "them.";
    if (!moved.empty())
        text += "\n" + filesWord(moved.size()) + " moved into the volume since it was opened "
            + (moved.size() == 1 ? "exists" : "exist")
            + " only in memory now (the move deleted the originals once they were saved in the file that "
              "was replaced); saving to a new volume keeps "
            + (moved.size() == 1 ? "it" : "them") + ":" + namesOf(moved);
    return text;
}

std::string VolumeStoreSentences::replacedNothingUnsavedText() const
{
    std::string text = "The volume \"" + state_.path()
        + "\" was replaced by another file since it was opened ("
        + (state_.file.pathTakenByAnother() ? "another program put a file of its own at its name"
                                            : "its name no longer leads to it")
        + "). Nothing was written there, so what is there now is left as it is.\nNothing waits to be "
          "saved: every change made since the volume was opened had been saved in its file.";
    if (state_.file.unlinked())
        return text
            + "\nThat file is no longer on the disk: the volume as it was last saved, with the changes of "
              "this session, is only in this program now. Save to New Volume ... keeps a copy of it.";
    return text + "\nThat file is still on the disk under another name, so nothing of this session is lost.";
}

std::string VolumeStoreSentences::closingLosesText() const
{
    const std::vector<std::string> moved = store_.movedIn();
    if (moved.empty() || state_.file.overwritten())
        return {};
    return "If the volume \"" + state_.path() + "\" is closed without saving it to a new volume, "
        + (moved.size() == 1 ? "this file is" : "these " + filesWord(moved.size()) + " are")
        + " lost: the move deleted the originals, and no other copy exists." + namesOf(moved, moved.size())
        + "\nClose the volume without " + (moved.size() == 1 ? "it" : "them") + "?";
}

void VolumeStoreSentences::onWriteFailed(int error)
{
    if (error == VolumeFile::kFileReplaced) {
        if (!state_.notices.markReplacedTold())
            state_.notices.tell({ VolumeNotice::Kind::Replaced, error, replacedText() });
        return;
    }
    if (error == VolumeFile::kWritePastEnd) {
        state_.reportDamage("a write past the end of the file was refused");
        return;
    }
    state_.notices.tellSaveFailed(error);
}

void VolumeStoreSentences::onWriteRefused()
{
    // A change reached a volume that cannot keep it: the user hears why, once. Damage told
    // already says that nothing more is written.
    if (!state_.loadedNow() || state_.loadingTablesNow() || state_.file.replaced()
        || state_.notices.damageTold() || state_.notices.markRefusalTold())
        return;
    state_.notices.tell(
        { VolumeNotice::Kind::ChangeRefused, 0, writeRefusal() + "\nThe change is not kept." });
}

void VolumeStoreSentences::onDamage(void* context, const std::string& what)
{
    auto* state = static_cast<VolumeState*>(context);
    // Damage found while the volume is open (a thumbnail or a stream cut short ...): nothing
    // more is written until the user has it repaired. What the open finds is asked about by
    // whoever opens the volume.
    if (!state->damageToTell())
        return;
    // Bytes another program wrote over the volume's file are not damage of the volume: that is
    // told as the file's replacement (once), and the volume is not held for a repair.
    if (!state->file.confirmOwnFile())
        return;
    state->file.holdWrites(true);
    if (state->notices.markDamageTold())
        return;
    state->notices.tell({ VolumeNotice::Kind::Damaged, 0,
        "The volume \"" + state->path() + "\" is damaged (" + what
            + "): nothing more is written to it, so that nothing of it is lost. Repair Volume ... in the "
              "Volume menu mends it." });
}

} // namespace quarn
