/*
 * Joins the security engine to the catalogue, in both directions. SecuredFileItem and
 * VolumeSecurity show the engine a file and its volume, turning its requests into changes of
 * records, keys and stored bytes; CatalogueStoreSecurity lets the record layer call the engine
 * without knowing the catalogue. An internal file's key hangs on its data record, a linked file's
 * on a property of the file record, and the thumbnail is reciphered along with the key. Steps that
 * must agree, such as path and key or data and key, run under one hold of the volume's recursive
 * lock. installCatalogueSecurity must run before the record layer needs the binding.
 */
#include "catalogue/volume_security.h"
#include "catalogue/store_access/volume_store_access.h"

#include "catalogue/volume.h"
#include "core/crypto/blowfish.h"
#include "core/crypto/security_key.h"
#include "core/store/file_key.h"
#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/record_cursor.h"
#include "core/store/record_tables.h"
#include "core/store/store_security.h"
#include "core/store/volume_file.h"
#include "core/store/volume_store_password.h"
#include "security/file_security.h"
#include "security/secure_file.h"
#include "security/securing_journal.h"
#include "security/security_options.h"

#include <mutex>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// One file

FileKind SecuredFileItem::kind() const
{
    // An item without a record is not in the catalogue, so this test comes before the question
    // whether it is linked.
    if (!item_.record())
        return FileKind::External;
    return item_.isLinked() ? FileKind::Linked : FileKind::Internal;
}

int SecuredFileItem::fileType() const
{
    return item_.fileType();
}

std::string SecuredFileItem::path() const
{
    return item_.recordText();
}

void SecuredFileItem::setPath(const std::string& path)
{
    item_.setPath(path.c_str());
}

void SecuredFileItem::closeData()
{
    item_.closeData();
}

// Copies the file's key out under the lock. On false the caller's key is left as it was.
bool SecuredFileItem::keyRecord(SecurityKey& key) const
{
    Volume* volume = item_.volume();
    if (!volume || !item_.record())
        return false;
    RecursiveLockGuard guard(storeOf(*volume).lock());
    std::optional<SecurityKey> found = fileKey(*item_.record(), storeOf(*volume));
    if (!found)
        return false;
    key = *found;
    return true;
}

// The same call serves both ways: the callers run it with the old key to take that cipher off and
// with the new key to put the next one on. It does nothing without a thumbnail or when the key
// gives no cipher.
void SecuredFileItem::recipherThumbnail(const SecurityKey& key)
{
    Volume* volume = item_.volume();
    FileRecord* record = item_.record();
    if (!volume || !record || record->thumbSize() == 0)
        return;
    if (std::unique_ptr<Blowfish> cipher = key.CreateCipher())
        FileRecordThumbnail(*record).encipherThumbnail(storeOf(*volume), cipher.get());
}

void SecuredFileItem::storeKeyRecord(const SecurityKey& key)
{
    Volume* volume = item_.volume();
    FileRecord* record = item_.record();
    if (!volume || !record)
        return;
    RecursiveLockGuard guard(storeOf(*volume).lock());
    KeyTable* keys = storeOf(*volume).keyTable();
    DataTable* data = storeOf(*volume).dataTable();
    if (!keys || !data)
        return;
    SecurityKey old;
    const bool hadKey = keyRecord(old);
    if (hadKey)
        recipherThumbnail(old);
    const int keyIndex = keys->addRecord();
    if (keyIndex < 0)
        return;
    KeyRecord stored;
    key.writeRecord(stored.bytes.data());
    keys->putRecord(keyIndex, stored);

    int dataIndex = -1;
    if (std::optional<DataRecord> r = FileRecordLinks(*record).dataRecord(storeOf(*volume), dataIndex)) {
        // Internal file: the key goes on its stored data.
        removeKey(storeOf(*volume), *r, dataIndex);
        // The top 7 bits stay, bit 24 is set and the low 24 bits take the key's index: 0x02000000
        // with index 5 becomes 0x03000005. The index must therefore fit in 24 bits.
        r->keyRef = (r->keyRef & 0xFE000000u) | (static_cast<uint32_t>(keyIndex) & 0xFFFFFFu) | (1u << 24);
        data->putRecord(dataIndex, *r);
    } else {
        // Earlier key properties are removed so that one is left after the add. The bound of 64
        // ends the loop even if the removal keeps answering true.
        for (int rounds = 0; rounds < 64 && item_.properties().removeProperty(FileItem::kKeyRecord, 0);
             ++rounds) { }
        if (item_.properties().addProperty(FileItem::kKeyRecord, keyIndex) < 0)
            keys->removeRecord(keyIndex);
    }
    recipherThumbnail(key);
    record->touch();
}

void SecuredFileItem::removeKeyRecord()
{
    Volume* volume = item_.volume();
    FileRecord* record = item_.record();
    if (!volume || !record)
        return;
    RecursiveLockGuard guard(storeOf(*volume).lock());
    SecurityKey old;
    // The thumbnail is deciphered first, while the old key can still be found through the record.
    if (keyRecord(old))
        recipherThumbnail(old);
    int dataIndex = -1;
    if (std::optional<DataRecord> r = FileRecordLinks(*record).dataRecord(storeOf(*volume), dataIndex))
        removeKey(storeOf(*volume), *r, dataIndex);
    // Run for internal files too, so no key property stays on the record whichever place held the
    // key.
    for (int rounds = 0; rounds < 64 && item_.properties().removeProperty(FileItem::kKeyRecord, 0);
         ++rounds) { }
    record->touch();
}

bool SecuredFileItem::recipherStoredData(bool encrypt, const Blowfish& cipher)
{
    Volume* volume = item_.volume();
    FileRecord* record = item_.record();
    if (!volume || !record)
        return false;
    RecursiveLockGuard guard(storeOf(*volume).lock());
    // The item's open data is closed before the stored bytes under it change.
    item_.closeData();
    RecordCursor cursor;
    cursor.Init(storeOf(volume), record);
    if (!cursor.SetIndex(-1))
        return false;
    // The first argument is the cipher the data has now and the second the one it gets, with null
    // for none; encrypting and decrypting just swap the places.
    const bool ok = encrypt ? cursor.rekeyData(nullptr, &cipher) : cursor.rekeyData(&cipher, nullptr);
    cursor.Reset();
    return ok;
}

bool SecuredFileItem::commitDiskChange(const std::string& path, const SecurityKey* key, bool dropKey)
{
    Volume* volume = item_.volume();
    if (!volume || !item_.record())
        return false;
    // Held from the record's change to the end of its save: a save on another thread (the
    // program's end) never writes the new path without the new key, nor the other way round.
    RecursiveLockGuard guard(storeOf(*volume).lock());
    // Path and key are noted before the first change, as a failed save needs both to put the
    // record back.
    const std::string before = this->path();
    SecurityKey old;
    const bool hadKey = keyRecord(old);
    // A refused path ends it here, before the key is touched.
    if (!item_.setPath(path.c_str()))
        return false;
    if (key != nullptr)
        storeKeyRecord(*key);
    if (dropKey)
        removeKeyRecord();
    if (volume->flush(0))
        return true;
    // The save failed: the record is given back what it had, so that a later save writes it as
    // the file on disk still is.
    item_.setPath(before.c_str());
    // An old key is put back if it was replaced or dropped; a new key where there was none is
    // removed. With no key before and none given, restoring the path is enough.
    if (hadKey && (key != nullptr || dropKey))
        storeKeyRecord(old);
    else if (key != nullptr)
        removeKeyRecord();
    return false;
}

bool SecuredFileItem::changeStoredData(bool encrypt, const SecurityKey& key, const Blowfish& cipher)
{
    Volume* volume = item_.volume();
    if (!volume || !item_.record())
        return false;
    // One hold for both steps, so no other holder of the lock meets enciphered data without its
    // key record.
    RecursiveLockGuard guard(storeOf(*volume).lock());
    // The data goes first: if it fails, the key record still stands as before. Nothing is saved
    // here; that is left to the caller.
    if (!recipherStoredData(encrypt, cipher))
        return false;
    if (encrypt)
        storeKeyRecord(key);
    else
        removeKeyRecord();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The volume

int VolumeSecurity::securityOption(int word) const
{
    return volume_.options().securityOption(word);
}

const VolumeCiphers* VolumeSecurity::keyCiphers() const
{
    return &ciphers_;
}

const Blowfish* VolumeSecurity::LockedCiphers::keySlot(int slot) const
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    return storeOf(volume_).ciphers().keySlot(slot);
}

// Looks at the option bit alone, without the password test that VolumeOptions::securityBit makes.
bool VolumeSecurity::internalSecurityOn() const
{
    return (volume_.options().accessMode() & kAccessInternal) != 0;
}

bool VolumeSecurity::linkedKeysApply() const
{
    return (volume_.options().accessMode() & kAccessLinked) != 0;
}

std::unique_ptr<SecuredItem> VolumeSecurity::addFileByPath(const std::string& path)
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    FileItem item;
    // A linked result is refused, since the caller needs the bytes themselves inside the volume.
    if (!volume_.addFileByPath(item, path.c_str()) || item.isLinked())
        return nullptr;
    // The original is wiped next: the copy must be in the volume's file, saved, and read back
    // from the file equal, and the volume's name must still lead to that file.
    if (!volume_.flush(-1))
        return nullptr;
    bool fromFile;
    {
        FileLockScope scope(storeOf(volume_), nullptr);
        // The cached bytes are dropped so that the comparison below reads what reached the file
        // and not what memory still holds.
        fromFile = storeOf(volume_).file().forgetCachedBytes();
    }
    // Null tells the caller that the stored copy was not proved, so the original must be kept.
    if (!fromFile || !volume_.verifyStoredCopy(item, path.c_str()) || !volume_.store_.confirmOwnFile())
        return nullptr;
    return std::make_unique<SecuredFileItem>(item);
}

std::unique_ptr<SecuredItem> VolumeSecurity::linkFileByPath(const std::string& path)
{
    // A link leaves the original in place, so it needs none of the saving and comparing that
    // addFileByPath does.
    FileItem item;
    if (!volume_.addPath(item, path.c_str(), FileItem::kImportLink))
        return nullptr;
    return std::make_unique<SecuredFileItem>(item);
}

SecuringJournal* VolumeSecurity::journal()
{
    return &volume_.securingJournal();
}

bool VolumeSecurity::catalogues(const std::string& path) const
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    FileTable* table = storeOf(volume_).fileTable();
    // An empty path or a volume without a file table answers false before the search.
    return table != nullptr && !path.empty() && table->findByPath(path) != nullptr;
}

bool VolumeSecurity::hasVolumePassword() const
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    return volume_.password().HasPassword();
}

std::string VolumeSecurity::volumePath() const
{
    return volume_.path();
}

// ---------------------------------------------------------------------------------------------
// The record layer's seam

namespace {

class CatalogueStoreSecurity : public StoreSecurity {
public:
    void wipeFile(const std::string& path, uint32_t wipeLevel, uint32_t wipePattern) override
    {
        SecureFile file(path, WipeSettings { static_cast<int>(wipeLevel), static_cast<int>(wipePattern) });
        file.wipe();
    }

    bool secureLinkedFile(VolumeStore& store, FileRecord& record, bool secure) override
    {
        Volume* volume = volumeOf(store);
        // A store with no Volume around it has no engine to ask, and the request is answered as
        // done.
        if (!volume)
            return true;
        SecuredFileItem item(FileItem(volume, &record));
        FileSecurity security(item, &volume->securedVolume());
        // The path is noted before the work because securing may change it. A different path
        // afterwards is journalled as Changed and the same one as Unchanged, but a failure comes
        // first whatever the path.
        const std::string before = item.path();
        volume->securingJournal().itemBegun(before);
        const bool done = security.SecureLinkedFile(secure, nullptr);
        volume->securingJournal().itemDone(!done ? SecuringJournal::ItemResult::Failed
                : item.path() != before          ? SecuringJournal::ItemResult::Changed
                                                 : SecuringJournal::ItemResult::Unchanged);
        return done;
    }
};

} // namespace

void installCatalogueSecurity()
{
    // The binding is static because its address is handed out and must stay valid after this
    // returns. call_once lets several threads or repeated calls register it a single time.
    static CatalogueStoreSecurity binding;
    static std::once_flag once;
    std::call_once(once, [] { SetStoreSecurity(&binding); });
}

} // namespace quarn
