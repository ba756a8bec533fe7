// The sixteen key slots of a volume: filled from the key records the header names, set from a
// pass phrase, copied and cleared; the table keys and the master key.
#include "core/store/volume_store.h"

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

const Blowfish* VolumeStore::keySlot(int i)
{
    if (i < 0)
        throw ArrayIndexError();
    if (static_cast<size_t>(i) >= keySlots_.size())
        keySlots_.resize(static_cast<size_t>(i) + 1);
    return keySlots_[static_cast<size_t>(i)].get();
}

void VolumeStore::loadKeySlots()
{
    for (auto& slot : keySlots_)
        slot.reset();
    if (!keys_)
        return;
    for (int k = 2; k < kKeySlots; ++k) {
        const int index = header_.keyRecord[k];
        if (index < 0 || !keys_->inUse(index))
            continue;
        std::optional<KeyRecord> stored = keys_->recordAt(index);
        SecurityKey key;
        if (stored && key.readRecord(stored->bytes.data()))
            keySlots_[static_cast<size_t>(k)] = key.CreateCipher();
    }
}

const Blowfish* VolumeStore::keyBySelector(int selector) const
{
    static const int kSlots[4] = { kMasterKeySlot, 2, 3, 4 };
    if (selector < 0 || selector > 3)
        return nullptr;
    return slotCipher(kSlots[selector]);
}

void VolumeStore::clearKeySlot(int k)
{
    if (k < 0 || k >= kKeySlots)
        return;
    const int index = header_.keyRecord[k];
    if (index >= 0) {
        // A slot copied from another shares its key record: the record goes only with the
        // last slot that names it.
        bool shared = false;
        for (int j = 0; j < kKeySlots; ++j)
            shared = shared || (j != k && header_.keyRecord[j] == index);
        if (!shared && keys_)
            keys_->removeRecord(index);
        header_.keyRecord[k] = -1;
        markHeader();
    }
    keySlots_[static_cast<size_t>(k)].reset();
}

const Blowfish* VolumeStore::setKeySlot(int k, const char* passPhrase)
{
    if (k < 0 || k >= kKeySlots)
        return nullptr;
    clearKeySlot(k);
    if (!keys_)
        return nullptr;
    const int index = keys_->addRecord();
    if (index < 0)
        return nullptr;
    SecurityKey key;
    std::unique_ptr<Blowfish> cipher = key.Derive(passPhrase ? passPhrase : "", k);
    KeyRecord stored;
    key.writeRecord(stored.bytes.data());
    keys_->putRecord(index, stored);
    wipe(stored.bytes.data(), stored.bytes.size());
    header_.keyRecord[k] = index;
    markHeader();
    keySlots_[static_cast<size_t>(k)] = std::move(cipher);
    return keySlots_[static_cast<size_t>(k)].get();
}

void VolumeStore::copyKeySlot(int k, int from)
{
    if (k < 0 || k >= kKeySlots || from < 0 || from >= kKeySlots || k == from)
        return;
    clearKeySlot(k);
    if (!keySlots_[static_cast<size_t>(from)])
        return;
    header_.keyRecord[k] = header_.keyRecord[from];
    markHeader();
    keySlots_[static_cast<size_t>(k)] = copyOf(keySlots_[static_cast<size_t>(from)].get());
}

void VolumeStore::setTableKeys(const char* passPhrase)
{
    if (!keys_)
        return;
    for (int k = 5; k < kKeySlots; ++k)
        setKeySlot(k, passPhrase);
    keys_->flush();
    // The key table itself is enciphered with the master key, which the pass phrase gives
    // again at every load.
    const Blowfish* old = keys_->cipher();
    auto master = copyOf(slotCipher(kMasterKeySlot));
    keys_->rekey(old, master.get());
    volumeCipher_ = std::move(master);
}

void VolumeStore::clearTableKeys()
{
    if (!keys_)
        return;
    keys_->rekey(keys_->cipher(), nullptr);
    volumeCipher_.reset();
    for (int k = 5; k < kKeySlots; ++k)
        clearKeySlot(k);
    for (int k = 4; k >= 2; --k)
        clearKeySlot(k);
    keys_->flush();
}

void VolumeStore::changeMasterKey(const char* passPhrase)
{
    if (!keys_ || !passPhrase || !*passPhrase)
        return;
    SecurityKey key;
    std::unique_ptr<Blowfish> fresh = key.Derive(passPhrase, kMasterKeySlot);
    // The 50-entry blocks are written with slot 12's key: keep them readable across the
    // change by writing them now, holding the old key until they are rewritten with the new.
    auto old = copyOf(slotCipher(kMasterKeySlot));
    if (fiftyChain_) {
        fiftyChain_->flush(file_);
        fiftyChain_->setCipher(old.get());
        for (int i = 0; i < fiftyChain_->count(); ++i)
            if (fiftyChain_->at(i).offset != 0)
                fiftyChain_->at(i).changed = false;
    }
    setKeySlot(kMasterKeySlot, passPhrase);
    const Blowfish* before = keys_->cipher();
    keys_->rekey(before, fresh.get());
    volumeCipher_ = std::move(fresh);
    if (fiftyChain_)
        rekeyChain(fiftyChain_.get(), slotCipher(kMasterKeySlot));
}

const Blowfish* VolumeStore::slotCipher(int k) const
{
    if (k < 0 || static_cast<size_t>(k) >= keySlots_.size())
        return nullptr;
    return keySlots_[static_cast<size_t>(k)].get();
}
} // namespace quarn
