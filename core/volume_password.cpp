// The volume password and the key slots of VolumeStore: scrambling the password into the
// header's 81-byte field, checking it, the sixteen key slots and re-enciphering a volume when
// its password is set, changed or removed.
#include "core/volume_store.h"

#include "core/category_alias_table.h"
#include "core/category_table.h"
#include "core/debug_printf.h"
#include "core/file_key.h"
#include "core/file_table.h"
#include "core/little_endian.h"
#include "core/ptr_array.h"
#include "core/random.h"
#include "core/record_cursor.h"
#include "core/record_pages.h"
#include "core/record_tables.h"
#include "core/rekey_progress.h"
#include "core/security_key.h"
#include "core/store_security.h"

#include <cstring>
#include <iterator>
#include <set>
#include <strings.h>
#include <vector>

namespace quarn {

namespace {

// Clears memory that held secrets in a way the compiler keeps.
void wipe(void* p, size_t n)
{
    explicit_bzero(p, n);
}

std::unique_ptr<Blowfish> copyOf(const Blowfish* cipher)
{
    return cipher ? std::make_unique<Blowfish>(*cipher) : nullptr;
}

// The paged tables and the key slot of their cipher.
struct TableKey {
    PagedTable* table;
    int slot;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Password field

void VolumeStore::scramblePassword(uint8_t* field, const char* passPhrase, int n)
{
    if (!field || n < 1)
        return;
    Random random;
    random.Seed(kPasswordSeed);
    if (!passPhrase || !*passPhrase) {
        std::memset(field, 0, static_cast<size_t>(n));
        return;
    }
    random.SetRange(0, 255);
    for (int i = 0; i < n; ++i)
        field[i] = static_cast<uint8_t>(random.Next());
    random.SetRange(0, n - 1);
    for (const char* c = passPhrase; *c; ++c)
        field[random.Next()] = static_cast<uint8_t>(*c);
    Blowfish cipher;
    cipher.SetKey(n, field);
    cryptStreamAt(field, field, n, &cipher, kPasswordPosition);
    wipe(&cipher, sizeof cipher);
}

bool VolumeStore::HasPassword() const
{
    for (uint8_t b : header_.password)
        if (b != 0)
            return true;
    return false;
}

bool VolumeStore::CheckPassword(const char* passPhrase)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!VerifyPassword(passPhrase))
        return false;
    return load(passPhrase);
}

bool VolumeStore::VerifyPassword(const char* passPhrase)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!isOpen())
        return false;
    uint8_t field[kPasswordBytes];
    scramblePassword(field, passPhrase, kPasswordBytes);
    // Every byte is compared, whatever the first difference, so the time taken tells nothing.
    volatile uint8_t difference = 0;
    for (int i = 0; i < kPasswordBytes; ++i)
        difference = static_cast<uint8_t>(difference | (field[i] ^ header_.password[i]));
    wipe(field, sizeof field);
    if (difference != 0)
        return false;
    // The field drops characters (a later one may land where an earlier one was), so a phrase
    // that matches it may still give another key: the key must read the key table.
    SecurityKey key;
    std::unique_ptr<Blowfish> cipher = key.Derive(passPhrase ? passPhrase : "", kMasterKeySlot);
    const bool proven = proveVolumeKey(cipher.get());
    cipher.reset();
    if (!proven)
        DebugPrintf("Volume %s: the pass phrase matches the stored field but not the key\n", path_.c_str());
    return proven;
}

bool VolumeStore::proveVolumeKey(const Blowfish* cipher)
{
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    BlockChain directory(BlockKind::NarrowDirectory, nullptr);
    directory.read(file_, header_.firstBlock(VolumeHeader::kKeyDirectorySlot));
    if (directory.count() == 0)
        return false;
    const uint32_t offset = directoryEntry(directory.at(0), 0);
    if (!blockFitsInFile(file_, offset, kPageBodyBytes + 8))
        return false;
    uint8_t page[kPageBodyBytes];
    {
        CipherScope scope(file_, cipher);
        file_.Seek(offset);
        if (file_.read(page, kPageBodyBytes) != kPageBodyBytes)
            return false;
    }
    // A key page in plain: a free count, a free map over 84 slots that agrees with it, free
    // records all zero, used ones a key of 1 to 21 bytes with two zero bytes after its length.
    auto plainKeyPage = [&page]() {
        const SlottedLayout& layout = kKeyPageLayout;
        const uint32_t freeCount = getU32(page);
        if (freeCount > layout.slots)
            return false;
        uint32_t used = 0;
        for (uint32_t w = 0; w < layout.mapWords; ++w) {
            const uint32_t word = getU32(page + 4 + 4 * w);
            const uint32_t first = 32 * w;
            if (first + 32 > layout.slots && (word >> (layout.slots - first)) != 0)
                return false;
            used += static_cast<uint32_t>(__builtin_popcount(word));
        }
        if (used + freeCount != layout.slots)
            return false;
        for (uint32_t slot = 0; slot < layout.slots; ++slot) {
            const uint8_t* r = page + layout.recordsAt + slot * layout.recordSize;
            if ((getU32(page + 4 + 4 * (slot / 32)) >> (slot % 32) & 1) != 0) {
                if (r[0] < 1 || r[0] > SecurityKey::kMaxLength || r[1] != 0 || r[2] != 0)
                    return false;
                continue;
            }
            for (uint32_t i = 0; i < layout.recordSize; ++i)
                if (r[i] != 0)
                    return false;
        }
        return true;
    };
    const bool proven = plainKeyPage();
    wipe(page, sizeof page);
    return proven;
}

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

bool VolumeStore::rekeyChain(BlockChain* chain, const Blowfish* newCipher)
{
    if (!chain)
        return true;
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    bool ok = chain->flush(file_);
    chain->setCipher(newCipher);
    // Blocks not yet written keep no offset and are appended by the flush as usual.
    return chain->flush(file_) && ok;
}

bool VolumeStore::rekeyStoredData(bool encrypt, RekeyProgress* progress)
{
    bool ok = true;
    std::set<int> done;
    std::vector<FileRecord*> records;
    fileTable_->forEachRecord([&](FileRecord& r) {
        records.push_back(&r);
        return true;
    });
    for (FileRecord* record : records) {
        std::optional<SecurityKey> before = fileKey(*record, *this);
        // Every data record the file links to (its contents, annotation, attachments), once.
        int at = -1;
        int steps = 0;
        while (std::optional<FileEntry> e = record->nextLink(*this, at, at)) {
            if (++steps > FileEntryTable::kMaxIndex)
                break;
            const int type = e->type();
            if (type != kEntryStoredData && type != kEntryAnnotation && type != kEntryAttachment)
                continue;
            const int index = static_cast<int>(e->value);
            if (!done.insert(index).second)
                continue;
            std::optional<DataRecord> data = data_->inUse(index) ? data_->recordAt(index) : std::nullopt;
            if (!data)
                continue;
            RecordCursor cursor;
            cursor.Init(this, record);
            if (!cursor.SetIndex(index))
                continue;
            if (encrypt && !data->hasKey()) {
                std::optional<SecurityKey> key = addKey(*this, *data, index);
                if (!key) {
                    ok = false;
                    continue;
                }
                auto cipher = key->CreateCipher();
                ok = cursor.rekeyData(nullptr, cipher.get()) && ok;
            } else if (!encrypt && data->hasKey()) {
                std::optional<SecurityKey> key = keyOfRecord(*this, *data);
                auto cipher = key ? key->CreateCipher() : nullptr;
                if (!cipher || !cursor.rekeyData(cipher.get(), nullptr)) {
                    ok = false;
                    continue;
                }
                removeKey(*this, *data, index);
            }
        }
        // A thumbnail is enciphered with the file's key: it follows a change of that key.
        std::optional<SecurityKey> after = fileKey(*record, *this);
        const bool same = (!before && !after) || (before && after && *before == *after);
        if (!same && record->thumbBlock() != 0) {
            auto oldCipher = before ? before->CreateCipher() : nullptr;
            auto newCipher = after ? after->CreateCipher() : nullptr;
            ok = record->encipherThumbnail(*this, oldCipher.get()) && ok;
            ok = record->encipherThumbnail(*this, newCipher.get()) && ok;
        }
        if (progress)
            progress->step();
    }
    return ok;
}

std::vector<FileRecord*> VolumeStore::linkedFiles()
{
    std::vector<FileRecord*> linked;
    fileTable_->forEachRecord([&](FileRecord& r) {
        int dataIndex = -1;
        if (!r.dataRecord(*this, dataIndex))
            linked.push_back(&r);
        return true;
    });
    return linked;
}

bool VolumeStore::secureLinkedFiles(
    const std::vector<FileRecord*>& linked, bool secure, RekeyProgress* progress)
{
    for (FileRecord* r : linked) {
        CurrentStoreSecurity().secureLinkedFile(*this, *r, secure);
        // A linked file's name and contents change on disk at once: its record follows in a
        // save of its own, so that a crash leaves the two agreeing as far as possible.
        flushAll();
        if (progress) {
            progress->step();
            if (progress->cancelled())
                return false;
        }
    }
    return true;
}

bool VolumeStore::rekeyStructures(bool encrypt, RekeyProgress* progress)
{
    const TableKey tables[] = {
        { texts_[0].get(), 7 },
        { texts_[1].get(), 8 },
        { texts_[2].get(), 10 },
        { texts_[3].get(), 10 },
        { texts_[4].get(), 11 },
        { data_.get(), 5 },
        { entries_.get(), 6 },
        { collections_.get(), 14 },
        { adjustments_.get(), 13 },
    };
    bool ok = true;
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    for (const TableKey& t : tables) {
        const Blowfish* key = slotCipher(t.slot);
        ok = t.table->rekey(encrypt ? nullptr : key, encrypt ? key : nullptr) && ok;
        if (progress)
            progress->step();
    }
    ok = categories_->rekey(encrypt ? slotCipher(9) : nullptr) && ok;
    ok = aliases_->rekey(encrypt ? slotCipher(9) : nullptr) && ok;
    ok = rekeyChain(fiftyChain_.get(), encrypt ? slotCipher(kMasterKeySlot) : nullptr) && ok;
    ok = fileTable_->rekey(encrypt ? slotCipher(15) : nullptr) && ok;
    if (progress)
        for (int i = 0; i < 4; ++i)
            progress->step();
    ok = rekeyStoredData(encrypt, progress) && ok;
    if (!ok)
        DebugPrintf("Error, volume could not be re-enciphered whole\n");
    return ok;
}

void VolumeStore::setRekeyRange(RekeyProgress* progress, int linkedCount)
{
    if (progress)
        progress->setRange(kRekeySteps + fileCount() + linkedCount);
}

bool VolumeStore::rekeyVolume(bool encrypt, RekeyProgress* progress)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!loaded_ || !canWrite())
        return false;
    if (!flushAll())
        return false;
    const std::vector<FileRecord*> linked = linkedFiles();
    setRekeyRange(progress, static_cast<int>(linked.size()));
    // Unprotecting: linked files first; a cancel here leaves the volume as it was.
    if (!encrypt && !secureLinkedFiles(linked, false, progress))
        return false;
    auto before = copyOf(volumeCipher_.get());
    bool ok;
    {
        CommitHold hold(*this);
        if (encrypt)
            file_.scrubJournal();
        ok = rekeyStructures(encrypt, progress);
    }
    // The volume's contents change key in one save, or not at all.
    if (!ok || !flushAll()) {
        rollbackAndReload(before.get());
        return false;
    }
    // Protecting: linked files last.
    return !encrypt || secureLinkedFiles(linked, true, progress);
}

bool VolumeStore::SetPassword(const char* text, int which, RekeyProgress* progress)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!loaded_ || !canWrite())
        return false;
    if (which == 0) {
        if (text == SecurityKey::kUseVolumeProtection)
            return false;
        // What changed before is a save of its own.
        if (!flush(-1))
            return false;
        const bool hasText = text && *text;
        if (!hasText && !hasPassword_)
            return true;
        // The volume's password, keys and contents change in one save; when anything fails the
        // save is undone and the volume read again in its old key.
        auto before = copyOf(volumeCipher_.get());
        auto undo = [&] {
            rollbackAndReload(before.get());
            return false;
        };
        if (hasText && !hasPassword_) {
            const std::vector<FileRecord*> linked = linkedFiles();
            setRekeyRange(progress, static_cast<int>(linked.size()));
            bool ok;
            {
                CommitHold hold(*this);
                // The journal holds the volume's bytes in plain until the save ends.
                file_.scrubJournal();
                scramblePassword(header_.password, text, kPasswordBytes);
                markHeader();
                setTableKeys(text);
                hasPassword_ = 1;
                ok = rekeyStructures(true, progress);
            }
            if (!ok || !flushAll())
                return undo();
            return secureLinkedFiles(linked, true, progress);
        }
        if (hasText) {
            {
                CommitHold hold(*this);
                hasPassword_ = 1;
                changeMasterKey(text);
                scramblePassword(header_.password, text, kPasswordBytes);
                markHeader();
            }
            return flushAll() || undo();
        }
        // Removal: linked files are unsecured first; a cancel there leaves the password.
        const std::vector<FileRecord*> linked = linkedFiles();
        setRekeyRange(progress, static_cast<int>(linked.size()));
        if (!secureLinkedFiles(linked, false, progress))
            return false;
        bool ok;
        {
            CommitHold hold(*this);
            ok = rekeyStructures(false, progress);
            if (ok) {
                scramblePassword(header_.password, nullptr, kPasswordBytes);
                markHeader();
                clearTableKeys();
                if (keys_)
                    keys_->flush();
                hasPassword_ = 0;
            }
        }
        if (!ok || !flushAll())
            return undo();
        return true;
    }
    if (which >= 1 && which <= 3) {
        const int slot = which + 1;
        if (text == SecurityKey::kUseVolumeProtection)
            copyKeySlot(slot, kMasterKeySlot);
        else if (text && *text)
            setKeySlot(slot, text);
        else
            clearKeySlot(slot);
        return flush(-1);
    }
    return false;
}

} // namespace quarn
