// VolumeStoreKeys: the sixteen key slots of an open volume (the ciphers made from the key records
// the header names), how they are filled from a pass phrase, copied and cleared, and the table
// and master keys built on them (volume_store_keys.cpp).
//
// Ownership: a part of VolumeStore, owned by it and handed out by VolumeStore::keys(); it lives as
// long as its store. It owns the slot ciphers and the volume cipher; a cipher it hands out stays valid until
// its slot is changed or the store unloads. Of the store's state it is handed only the volume
// lock with the header and the tables it guards, and the file with the file lock (which the
// rewrite of the 50-entry blocks at a change of the master key takes).
// Threads: whoever holds the store's volume lock.
#pragma once

#include "core/store/volume_store.h"

#include <memory>
#include <vector>

namespace quarn {

class VolumeStoreKeys {
public:
    VolumeStoreKeys(RecursiveLock& volumeLock, RecursiveLock& fileLock, VolumeFile& file,
        VolumeHeader& header, VolumeTables& tables);
    VolumeStoreKeys(const VolumeStoreKeys&) = delete;
    VolumeStoreKeys& operator=(const VolumeStoreKeys&) = delete;

    // The cipher in slot i; an index past the slots grows them (empty), a negative index
    // throws ArrayIndexError.
    const Blowfish* keySlot(int i);
    // The cipher of slot 12, 2, 3 or 4 for selector 0 to 3; null otherwise or when empty.
    const Blowfish* keyBySelector(int selector) const;
    // The cipher in slot k; null for an empty slot or one past the slots.
    const Blowfish* slotCipher(int k) const;
    // The cipher of the volume's own tables (the key table's), made from the pass phrase; null
    // for a volume without a password.
    const Blowfish* volumeCipher() const { return volumeCipher_.get(); }

private:
    // The steps that change the keys belong to the store's own jobs: the load and unload
    // (VolumeStoreSaving) and the password's change (VolumeStorePassword), each under the
    // volume lock; nothing outside the store reaches them.
    friend class VolumeStoreSaving;
    friend class VolumeStorePassword;

    // Frees every slot and refills slots 2 to 15 from the key records the header names.
    void loadKeySlots();
    void clearKeySlot(int k);
    const Blowfish* setKeySlot(int k, const char* passPhrase);
    void copyKeySlot(int k, int from);
    void setTableKeys(const char* passPhrase);
    void clearTableKeys();
    void changeMasterKey(const char* passPhrase);
    // Keeps the cipher of the volume's own tables (a load), or drops it (null: the store unloads).
    void setVolumeCipher(std::unique_ptr<Blowfish> cipher) { volumeCipher_ = std::move(cipher); }
    // Frees every slot (the store unloads).
    void dropKeySlots();

    RecursiveLock& volumeLock_;
    RecursiveLock& fileLock_;
    VolumeFile& file_;
    VolumeHeader& header_ GUARDED_BY(volumeLock_);
    VolumeTables& tables_ GUARDED_BY(volumeLock_);
    std::vector<std::unique_ptr<Blowfish>> slots_;
    std::unique_ptr<Blowfish> volumeCipher_;
};

} // namespace quarn
