// Re-enciphering a volume when its password is set, changed or removed: every table, chain and
// stored file in one save, and the linked files on disk.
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

namespace {

// The paged tables and the key slot of their cipher.
struct TableKey {
    PagedTable* table;
    int slot;
};

} // namespace

using volume_secrets::copyOf;
using volume_secrets::wipe;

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
        auto undo = [&]() REQUIRES(volumeLock_) {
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
