// VolumeStoreSentences: what an open volume's store says in words: why the volume is not open or
// cannot be written, what the user should hear once it is open, that its file was replaced; and
// how what the volume file and its header report (failed and refused writes, damage) becomes the
// notices of VolumeStoreNotices (volume_store_open.cpp, volume_store_notices.cpp).
//
// Ownership: a part of VolumeStore, owned by it and handed out by VolumeStore::sentences(); it
// lives as long as its store and keeps nothing of its own. It is handed the whole VolumeState and
// uses only what is read without the volume lock: the file, the notices, the path, the verdict,
// the published header values and damage report, and the load state's mirrors.
// Threads: any thread that may read the store; the reactions run where the file or the header
// reports (with the volume lock or the file lock held) and must not block.
#pragma once

#include "core/store/volume_store.h"

#include <string>
#include <vector>

namespace quarn {

class VolumeStoreSentences {
public:
    VolumeStoreSentences(VolumeStore& store, VolumeState& state, const VolumeStoreOpening& opening)
        : store_(store)
        , state_(state)
        , opening_(opening)
    { }
    VolumeStoreSentences(const VolumeStoreSentences&) = delete;
    VolumeStoreSentences& operator=(const VolumeStoreSentences&) = delete;

    // Why the volume is not open, as a sentence naming it; empty when it is open.
    std::string openProblem() const;
    // Why changes cannot be saved, as a sentence naming the volume; empty when they can.
    std::string writeRefusal() const;
    // What the user should hear once the volume is open: a save cut short and undone, why the
    // volume can only be read. Sentences naming the volume; empty when there is nothing to say.
    std::vector<std::string> openNotices() const;
    // The first of them: a save cut short and undone at the open; empty when there was none.
    // When that save had changed the volume's password it says so, and which password the
    // volume has now (the one from before the change, or none).
    std::string cutShortNotice() const;
    // Whether the save that the open undid had changed the volume's password (its header's
    // password field): the password asked for is then the one from before that change.
    bool passwordChangeUndone() const;
    // The volume's file was replaced (VolumeStore::replaced()): what the user is told of it: the
    // volume's name, what happened, and that the changes kept in memory may be saved to a new
    // volume or dropped with it.
    // It says which files moved into the volume exist nowhere else now (VolumeStore::movedIn):
    // saving to a new volume keeps them. A file written over in place says instead that the
    // volume as it was cannot be kept, and which moved files went with it.
    std::string replacedText() const;
    // The same for a volume of which nothing waits to be saved (VolumeStore::nothingUnsaved) and
    // no file was moved in: it says so, and whether the file it was saved in is still on the disk
    // (nothing of the session is lost) or gone (the volume as last saved may be kept in a new one).
    std::string replacedNothingUnsavedText() const;
    // Closing a replaced volume without saving it elsewhere: the question that names the files
    // lost with it (moved in, with no other copy left); empty when nothing of the kind is lost.
    std::string closingLosesText() const;

    // What the volume file and its header report, turned into notices.
    void onWriteFailed(int error);
    void onWriteRefused();
    // Its context is the store's VolumeState.
    static void onDamage(void* state, const std::string& what);

private:
    VolumeStore& store_;
    VolumeState& state_;
    const VolumeStoreOpening& opening_;
};

} // namespace quarn
