// The sixteen key slots of a volume: filled from the key records the header names, set from a
// pass phrase, copied and cleared; the table keys and the master key.
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_opening.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_rekey.h"
#include "core/store/volume_store_repair.h"
#include "core/store/volume_store_saving.h"
#include "core/store/volume_store_sentences.h"

#include "core/containers/ptr_array.h"
#include "core/crypto/random.h"
#include "core/crypto/security_key.h"
#include "core/debug_printf.h"
#include "core/little_endian.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/file_key.h"
#include "core/store/file_table.h"
#include "core/store/record_cursor.h"
#include "core/store/record_pages.h"
#include "core/store/record_tables.h"
#include "core/store/rekey_progress.h"
#include "core/store/store_security.h"
#include "core/store/volume_store_secrets.h"

#include <cstring>
#include <iterator>
#include <set>
#include <strings.h>
#include <vector>

namespace quarn {

using volume_secrets::copyOf;
using volume_secrets::wipe;

// ---------------------------------------------------------------------------------------------
// Key slots

VolumeStoreKeys::VolumeStoreKeys(RecursiveLock& volumeLock, RecursiveLock& fileLock, VolumeFile& file,
    VolumeHeader& header, VolumeTables& tables)
    : volumeLock_(volumeLock)
    , fileLock_(fileLock)
    , file_(file)
    , header_(header)
    , tables_(tables)
{
    slots_.resize(VolumeStore::kKeySlots);
}

void VolumeStoreKeys::dropKeySlots()
{
    for (auto& slot : slots_)
        slot.reset();
}

const Blowfish* VolumeStore::SelectorCiphers::keySlot(int selector) const
{
    // The slot ciphers change with the password and the rekey, which hold the volume lock: the
    // caller holds it too (a caller without it stops the program here, builds with assertions
    // on).
    store_.state_.volumeLock.AssertHeld();
    return store_.keys().keyBySelector(selector);
}

const Blowfish* VolumeStoreKeys::keySlot(int i)
{
    if (i < 0)
        throw ArrayIndexError();
    if (static_cast<size_t>(i) >= slots_.size())
        slots_.resize(static_cast<size_t>(i) + 1);
    return slots_[static_cast<size_t>(i)].get();
}

void VolumeStoreKeys::loadKeySlots()
{
    RecursiveLockGuard guard(volumeLock_);
    for (auto& slot : slots_)
        slot.reset();
    if (!tables_.keys)
        return;
    for (int k = 2; k < VolumeStore::kKeySlots; ++k) {
        const int index = header_.keyRecord[k];
        if (index < 0 || !tables_.keys->inUse(index))
            continue;
        std::optional<KeyRecord> stored = tables_.keys->recordAt(index);
        SecurityKey key;
        if (stored && key.readRecord(stored->bytes.data()))
            slots_[static_cast<size_t>(k)] = key.CreateCipher();
    }
}

const Blowfish* VolumeStoreKeys::keyBySelector(int selector) const
{
    static const int kSlots[4] = { VolumeStore::kMasterKeySlot, 2, 3, 4 };
    if (selector < 0 || selector > 3)
        return nullptr;
    return slotCipher(kSlots[selector]);
}

void VolumeStoreKeys::clearKeySlot(int k)
{
    if (k < 0 || k >= VolumeStore::kKeySlots)
        return;
    RecursiveLockGuard guard(volumeLock_);
    const int index = header_.keyRecord[k];
    if (index >= 0) {
        // A slot copied from another shares its key record: the record goes only with the
        // last slot that names it.
        bool shared = false;
        for (int j = 0; j < VolumeStore::kKeySlots; ++j)
            shared = shared || (j != k && header_.keyRecord[j] == index);
        if (!shared && tables_.keys)
            tables_.keys->removeRecord(index);
        header_.keyRecord[k] = -1;
        header_.markChanged();
    }
    slots_[static_cast<size_t>(k)].reset();
}

const Blowfish* VolumeStoreKeys::setKeySlot(int k, const char* passPhrase)
{
    if (k < 0 || k >= VolumeStore::kKeySlots)
        return nullptr;
    RecursiveLockGuard guard(volumeLock_);
    clearKeySlot(k);
    if (!tables_.keys)
        return nullptr;
    const int index = tables_.keys->addRecord();
    if (index < 0)
        return nullptr;
    SecurityKey key;
    std::unique_ptr<Blowfish> cipher = key.Derive(passPhrase ? passPhrase : "", k);
    KeyRecord stored;
    key.writeRecord(stored.bytes.data());
    tables_.keys->putRecord(index, stored);
    wipe(stored.bytes.data(), stored.bytes.size());
    header_.keyRecord[k] = index;
    header_.markChanged();
    slots_[static_cast<size_t>(k)] = std::move(cipher);
    return slots_[static_cast<size_t>(k)].get();
}

void VolumeStoreKeys::copyKeySlot(int k, int from)
{
    if (k < 0 || k >= VolumeStore::kKeySlots || from < 0 || from >= VolumeStore::kKeySlots || k == from)
        return;
    RecursiveLockGuard guard(volumeLock_);
    clearKeySlot(k);
    if (!slots_[static_cast<size_t>(from)])
        return;
    header_.keyRecord[k] = header_.keyRecord[from];
    header_.markChanged();
    slots_[static_cast<size_t>(k)] = copyOf(slots_[static_cast<size_t>(from)].get());
}

void VolumeStoreKeys::setTableKeys(const char* passPhrase)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!tables_.keys)
        return;
    for (int k = 5; k < VolumeStore::kKeySlots; ++k)
        setKeySlot(k, passPhrase);
    tables_.keys->flush();
    // The key table itself is enciphered with the master key, which the pass phrase gives
    // again at every load.
    const Blowfish* old = tables_.keys->cipher();
    auto master = copyOf(slotCipher(VolumeStore::kMasterKeySlot));
    tables_.keys->rekey(old, master.get());
    volumeCipher_ = std::move(master);
}

void VolumeStoreKeys::clearTableKeys()
{
    RecursiveLockGuard guard(volumeLock_);
    if (!tables_.keys)
        return;
    tables_.keys->rekey(tables_.keys->cipher(), nullptr);
    volumeCipher_.reset();
    for (int k = 5; k < VolumeStore::kKeySlots; ++k)
        clearKeySlot(k);
    for (int k = 4; k >= 2; --k)
        clearKeySlot(k);
    tables_.keys->flush();
}

void VolumeStoreKeys::changeMasterKey(const char* passPhrase)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!tables_.keys || !passPhrase || !*passPhrase)
        return;
    SecurityKey key;
    std::unique_ptr<Blowfish> fresh = key.Derive(passPhrase, VolumeStore::kMasterKeySlot);
    // The 50-entry blocks are written with slot 12's key: keep them readable across the
    // change by writing them now, holding the old key until they are rewritten with the new.
    auto old = copyOf(slotCipher(VolumeStore::kMasterKeySlot));
    if (tables_.fiftyChain) {
        tables_.fiftyChain->flush(file_);
        tables_.fiftyChain->setCipher(old.get());
        for (int i = 0; i < tables_.fiftyChain->count(); ++i)
            if (tables_.fiftyChain->at(i).offset != 0)
                tables_.fiftyChain->at(i).changed = false;
    }
    setKeySlot(VolumeStore::kMasterKeySlot, passPhrase);
    const Blowfish* before = tables_.keys->cipher();
    tables_.keys->rekey(before, fresh.get());
    volumeCipher_ = std::move(fresh);
    if (tables_.fiftyChain)
        VolumeStoreRekey::rekeyChain(
            fileLock_, file_, tables_.fiftyChain.get(), slotCipher(VolumeStore::kMasterKeySlot));
}

const Blowfish* VolumeStoreKeys::slotCipher(int k) const
{
    if (k < 0 || static_cast<size_t>(k) >= slots_.size())
        return nullptr;
    return slots_[static_cast<size_t>(k)].get();
}
} // namespace quarn
