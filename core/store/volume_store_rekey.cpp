// Re-enciphering a volume when its password is set, changed or removed: every table, chain and
// stored file in one save, and the linked files on disk.
#include "core/store/volume_store_rekey.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_opening.h"
#include "core/store/volume_store_password.h"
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
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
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

using volume_secrets::wipe;

// Pending changes are flushed while the chain still has its old cipher, then the cipher is
// switched and the chain flushed again. A null newCipher leaves the chain plain, and a null chain
// counts as success. If the first flush fails the second still runs, but the result is false.
bool VolumeStoreRekey::rekeyChain(
    RecursiveLock& fileLock, VolumeFile& file, BlockChain* chain, const Blowfish* newCipher)
{
    if (!chain)
        return true;
    RecursiveLockGuard fileGuard(fileLock);
    bool ok = chain->flush(file);
    chain->setCipher(newCipher);
    // Blocks not yet written keep no offset and are appended by the flush as usual.
    return chain->flush(file) && ok;
}

// Gives a key to linked data that has none, or takes the key away, and rewrites the bytes to
// match. Data already in the wanted state is left alone. A failure does not stop the walk; it
// makes the result false, and the caller must then treat the volume as partly converted.
bool VolumeStoreRekey::rekeyStoredData(bool encrypt, RekeyProgress* progress)
{
    RecursiveLockGuard guard(volumeLock_);
    bool ok = true;
    // Spans all the files, so data linked from several of them is tried once, even when that try
    // fails.
    std::set<int> done;
    std::vector<FileRecord*> records;
    tables_.fileTable->forEachRecord([&](FileRecord& r) {
        records.push_back(&r);
        return true;
    });
    for (FileRecord* record : records) {
        // Must be read before the links are walked: addKey and removeKey below can change what
        // fileKey returns, and the thumbnail is still enciphered under the old key.
        std::optional<SecurityKey> before = fileKey(*record, store_);
        // Every data record the file links to (its contents, annotation, attachments), once.
        int at = -1;
        int steps = 0;
        while (std::optional<FileEntry> e = FileRecordLinks(*record).nextLink(store_, at, at)) {
            // Links that run in a circle would otherwise keep this loop going for ever.
            if (++steps > FileEntryTable::kMaxIndex)
                break;
            const int type = e->type();
            if (type != kEntryStoredData && type != kEntryAnnotation && type != kEntryAttachment)
                continue;
            const int index = static_cast<int>(e->value);
            if (!done.insert(index).second)
                continue;
            std::optional<DataRecord> data
                = tables_.data->inUse(index) ? tables_.data->recordAt(index) : std::nullopt;
            // A link to a data record that is not in use is passed over and does not count as a
            // failure.
            if (!data)
                continue;
            RecordCursor cursor;
            cursor.Init(&store_, record);
            if (!cursor.SetIndex(index))
                continue;
            if (encrypt && !data->hasKey()) {
                std::optional<SecurityKey> key = addKey(store_, *data, index);
                if (!key) {
                    ok = false;
                    continue;
                }
                auto cipher = key->CreateCipher();
                ok = cursor.rekeyData(nullptr, cipher.get()) && ok;
            } else if (!encrypt && data->hasKey()) {
                std::optional<SecurityKey> key = keyOfRecord(store_, *data);
                auto cipher = key ? key->CreateCipher() : nullptr;
                // The key is removed after the bytes have been rewritten plain. When that fails
                // the record keeps its key, without which the enciphered bytes could not be read.
                if (!cipher || !cursor.rekeyData(cipher.get(), nullptr)) {
                    ok = false;
                    continue;
                }
                removeKey(store_, *data, index);
            }
        }
        // A thumbnail is enciphered with the file's key: it follows a change of that key.
        std::optional<SecurityKey> after = fileKey(*record, store_);
        // Two missing keys count as the same, and so do two equal ones; a key on one side alone is
        // a change.
        const bool same = (!before && !after) || (before && after && *before == *after);
        if (!same && record->thumbBlock() != 0) {
            auto oldCipher = before ? before->CreateCipher() : nullptr;
            auto newCipher = after ? after->CreateCipher() : nullptr;
            ok = FileRecordThumbnail(*record).encipherThumbnail(store_, oldCipher.get()) && ok;
            ok = FileRecordThumbnail(*record).encipherThumbnail(store_, newCipher.get()) && ok;
        }
        if (progress)
            progress->step();
    }
    return ok;
}

// A file counts as linked when its links lead to no stored data record. The pointers lead into the
// file table, so they must be taken afresh after the tables are reloaded.
std::vector<FileRecord*> VolumeStoreRekey::linkedFiles()
{
    RecursiveLockGuard guard(volumeLock_);
    std::vector<FileRecord*> linked;
    tables_.fileTable->forEachRecord([&](FileRecord& r) {
        int dataIndex = -1;
        if (!FileRecordLinks(r).dataRecord(store_, dataIndex))
            linked.push_back(&r);
        return true;
    });
    return linked;
}

// Cancelling is noticed after a file has been handled and its record saved, so false leaves the
// files up to that point converted and the rest untouched. Without a progress object the loop
// cannot be cancelled.
bool VolumeStoreRekey::secureLinkedFiles(
    const std::vector<FileRecord*>& linked, bool secure, RekeyProgress* progress)
{
    RecursiveLockGuard guard(volumeLock_);
    for (FileRecord* r : linked) {
        CurrentStoreSecurity().secureLinkedFile(store_, *r, secure);
        // A linked file's name and contents change on disk at once: its record follows in a
        // save of its own, so that a crash leaves the two agreeing as far as possible.
        saving_.flushAll();
        if (progress) {
            progress->step();
            if (progress->cancelled())
                return false;
        }
    }
    return true;
}

// The slot ciphers must be in place in both directions: they are the new ciphers when encrypting
// and the old ones when decrypting. The key table is not among the tables rewritten here.
bool VolumeStoreRekey::rekeyStructures(bool encrypt, RekeyProgress* progress)
{
    RecursiveLockGuard guard(volumeLock_);
    const TableKey tables[] = {
        { tables_.texts[0].get(), 7 },
        { tables_.texts[1].get(), 8 },
        { tables_.texts[2].get(), 10 },
        { tables_.texts[3].get(), 10 },
        { tables_.texts[4].get(), 11 },
        { tables_.data.get(), 5 },
        { tables_.entries.get(), 6 },
        { tables_.collections.get(), 14 },
        { tables_.adjustments.get(), 13 },
    };
    bool ok = true;
    RecursiveLockGuard fileGuard(fileLock_);
    for (const TableKey& t : tables) {
        const Blowfish* key = store_.keys().slotCipher(t.slot);
        // The call stands before "&& ok" so that it runs even after an earlier table failed; the
        // other order would skip the remaining tables.
        ok = t.table->rekey(encrypt ? nullptr : key, encrypt ? key : nullptr) && ok;
        if (progress)
            progress->step();
    }
    ok = tables_.categories->rekey(encrypt ? store_.keys().slotCipher(9) : nullptr) && ok;
    ok = tables_.aliases->rekey(encrypt ? store_.keys().slotCipher(9) : nullptr) && ok;
    ok = rekeyChain(fileLock_, file_, tables_.fiftyChain.get(),
             encrypt ? store_.keys().slotCipher(VolumeStore::kMasterKeySlot) : nullptr)
        && ok;
    ok = tables_.fileTable->rekey(encrypt ? store_.keys().slotCipher(15) : nullptr) && ok;
    // One step each for categories, aliases, the 50-entry chain and the file table. With the nine
    // paged tables above that makes 13, which kRekeySteps must match.
    if (progress)
        for (int i = 0; i < 4; ++i)
            progress->step();
    ok = rekeyStoredData(encrypt, progress) && ok;
    if (!ok)
        DebugPrintf("Error, volume could not be re-enciphered whole\n");
    return ok;
}

// A linked file counts twice, once as a record in rekeyStoredData and once in secureLinkedFiles:
// 100 files, 20 of them linked, give 13 + 100 + 20 = 133 steps.
void VolumeStoreRekey::setRekeyRange(RekeyProgress* progress, int linkedCount)
{
    if (progress)
        progress->setRange(kRekeySteps + store_.fileCount() + linkedCount);
}

} // namespace quarn
