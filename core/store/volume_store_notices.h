// VolumeStoreNotices: whoever shows a volume hears from its store, in words, of every failed
// save (once per cause until a save succeeds again), of damage found after the open (once) and
// of a change that reached a volume that cannot keep it (once per open). The store turns what its
// file and header report into these notices (volume_store_notices.cpp).
//
// Ownership: a part of VolumeStore, owned by it; it owns the listener it is given.
// Threads: any thread may call. The listener and the cause told last are kept under the part's
// own lock, which is never held while the listener is called; the two once-only marks are
// atomic. The listener is called on the thread where the cause happened (with the store's volume
// lock or file lock held): it must not block or call back into the store.
#pragma once

#include "core/threads/thread_annotations.h"

#include <atomic>
#include <functional>
#include <string>

namespace quarn {

// Something the user must be told about an open volume, in words.
struct VolumeNotice {
    enum class Kind {
        SaveFailed, // a write of the volume or its journal failed (error says why)
        Damaged, // damage found after the open: nothing more is written to the volume
        ChangeRefused, // a change reached a volume that cannot be written (once per open)
        // The volume's file was replaced by another (or moved away): nothing more is written to
        // it; the changes stay in memory, to be saved to a new volume (VolumeStore::saveAs) or
        // dropped with the volume.
        Replaced,
    };
    Kind kind = Kind::SaveFailed;
    int error = 0; // the errno of a failed save
    std::string text; // the sentence for the user
};

class VolumeStoreNotices {
public:
    // path names the volume on the trace.
    explicit VolumeStoreNotices(std::string path);
    VolumeStoreNotices(const VolumeStoreNotices&) = delete;
    VolumeStoreNotices& operator=(const VolumeStoreNotices&) = delete;

    // The sentence for a failed save with this errno, and its reason alone.
    static std::string saveFailureText(int error);
    static std::string saveFailureReason(int error);

    // Empty: nobody is told.
    void setListener(std::function<void(const VolumeNotice&)> listener) EXCLUDES(lock_);
    // The errno of the failed save told last; 0 after a good save.
    int saveFailureCause() EXCLUDES(lock_);
    // Tells the notice (and writes it on the trace).
    void tell(const VolumeNotice& notice) EXCLUDES(lock_);
    // A save failed with this errno: told unless this cause was told last.
    void tellSaveFailed(int error) EXCLUDES(lock_);
    // A save succeeded: a later failure is told again, whatever its cause.
    void saveSucceeded() EXCLUDES(lock_);

    // Damage after the open is told once; the open's own damage counts as told (it is asked
    // about by whoever opens the volume) until a repair.
    bool damageTold() const { return toldDamage_; }
    // Marks the damage told; whether it was told already.
    bool markDamageTold() { return toldDamage_.exchange(true); }
    void setDamageTold(bool told) { toldDamage_ = told; }
    // Marks the refusal of a change told; whether it was told already.
    bool markRefusalTold() { return toldRefusal_.exchange(true); }
    // Marks the replacement of the volume's file told; whether it was told already.
    bool markReplacedTold() { return toldReplaced_.exchange(true); }
    void setReplacedTold(bool told) { toldReplaced_ = told; }

private:
    const std::string path_;
    Mutex lock_;
    std::function<void(const VolumeNotice&)> listener_ GUARDED_BY(lock_);
    // The cause of the last failed save told, 0 after a good save.
    int toldSaveError_ GUARDED_BY(lock_) = 0;
    std::atomic<bool> toldDamage_ { false };
    std::atomic<bool> toldRefusal_ { false };
    std::atomic<bool> toldReplaced_ { false };
};

} // namespace quarn
