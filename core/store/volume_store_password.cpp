// The volume password: scrambling the pass phrase into the header's 81-byte field, checking it
// and proving the key it gives on the key table.
#include "core/store/volume_store_password.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_opening.h"
#include "core/store/volume_store_rekey.h"
#include "core/store/volume_store_repair.h"
#include "core/store/volume_store_saving.h"
#include "core/store/volume_store_sentences.h"

#include "core/containers/ptr_array.h"
#include "core/crypto/pass_phrase_rules.h"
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
// Password field

void VolumeStorePassword::scramblePassword(uint8_t* field, const char* passPhrase, int n)
{
    if (!field || n < 1)
        return;
    Random random;
    random.Seed(VolumeStore::kPasswordSeed);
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
    cryptStreamAt(field, field, n, &cipher, VolumeStore::kPasswordPosition);
    wipe(&cipher, sizeof cipher);
}

bool VolumeStorePassword::HasPassword() const
{
    return state_.passwordSetNow();
}

bool VolumeStorePassword::CheckPassword(const char* passPhrase)
{
    RecursiveLockGuard guard(state_.volumeLock);
    SecretText keyText;
    switch (readingOf(passPhrase, keyText)) {
    case Reading::None:
        return false;
    case Reading::KeyText:
        return store_.load(keyText.c_str());
    case Reading::Earlier:
        break;
    }
    return store_.load(passPhrase);
}

bool VolumeStorePassword::VerifyPassword(const char* passPhrase)
{
    RecursiveLockGuard guard(state_.volumeLock);
    SecretText keyText;
    return readingOf(passPhrase, keyText) != Reading::None;
}

VolumeStorePassword::Reading VolumeStorePassword::readingOf(const char* passPhrase, SecretText& keyText)
{
    RecursiveLockGuard guard(state_.volumeLock);
    // A password set now is kept as its key text; one set before, as itself. Neither reading of a
    // wrong phrase can stand for the other's (see core/crypto/pass_phrase_rules.h).
    const std::string_view typed = passPhrase != nullptr ? passPhrase : "";
    if (phrase::MakeKeyText(typed, phrase::kFieldBytes, keyText) && proveText(keyText.c_str()))
        return Reading::KeyText;
    keyText.clear();
    return proveText(passPhrase) ? Reading::Earlier : Reading::None;
}

bool VolumeStorePassword::proveText(const char* passPhrase)
{
    RecursiveLockGuard guard(state_.volumeLock);
    if (!store_.isOpen())
        return false;
    uint8_t field[VolumeStore::kPasswordBytes];
    scramblePassword(field, passPhrase, VolumeStore::kPasswordBytes);
    // Every byte is compared, whatever the first difference, so the time taken tells nothing.
    volatile uint8_t difference = 0;
    for (int i = 0; i < VolumeStore::kPasswordBytes; ++i)
        difference = static_cast<uint8_t>(difference | (field[i] ^ state_.header.password[i]));
    wipe(field, sizeof field);
    if (difference != 0)
        return false;
    // The field drops characters (a later one may land where an earlier one was), so a phrase
    // that matches it may still give another key: the key must read the key table.
    SecurityKey key;
    std::unique_ptr<Blowfish> cipher = key.Derive(passPhrase ? passPhrase : "", VolumeStore::kMasterKeySlot);
    const bool proven = proveVolumeKey(cipher.get());
    cipher.reset();
    if (!proven)
        DebugPrintf(
            "Volume %s: the pass phrase matches the stored field but not the key\n", state_.path().c_str());
    return proven;
}

bool VolumeStorePassword::proveVolumeKey(const Blowfish* cipher)
{
    RecursiveLockGuard guard(state_.volumeLock);
    RecursiveLockGuard fileGuard(state_.fileLock);
    BlockChain directory(BlockKind::NarrowDirectory, nullptr);
    directory.read(state_.file, state_.header.firstBlock(VolumeHeader::kKeyDirectorySlot));
    if (directory.count() == 0)
        return false;
    const uint32_t offset = directoryEntry(directory.at(0), 0);
    if (!blockFitsInFile(state_.file, offset, kPageBodyBytes + 8))
        return false;
    uint8_t page[kPageBodyBytes];
    {
        CipherScope scope(state_.file, cipher);
        state_.file.Seek(offset);
        if (state_.file.read(page, kPageBodyBytes) != kPageBodyBytes)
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

bool VolumeStorePassword::SetPassword(const char* text, int which, RekeyProgress* progress)
{
    RecursiveLockGuard guard(state_.volumeLock);
    if (!state_.loaded() || !store_.canWrite())
        return false;
    // A password or pass phrase set now is kept as a text of which every character counts (a long
    // one as its key text); everything below makes the field and the keys of that text.
    SecretText keyText;
    if (text != nullptr && text != SecurityKey::kUseVolumeProtection && *text != '\0') {
        if (!phrase::MakeStoredText(text, which == 0 ? phrase::kFieldBytes : phrase::kKeyBytes, keyText))
            return false;
        text = keyText.c_str();
    }
    if (which == 0) {
        if (text == SecurityKey::kUseVolumeProtection)
            return false;
        // What changed before is a save of its own.
        if (!store_.flush(-1))
            return false;
        const bool hasText = text && *text;
        if (!hasText && !state_.passwordMarks.hasPassword)
            return true;
        // The volume's password, keys and contents change in one save; when anything fails the
        // save is undone and the volume read again in its old key.
        auto before = copyOf(store_.keys().volumeCipher());
        auto undo = [&]() REQUIRES(state_.volumeLock) {
            saving_.rollbackAndReload(before.get());
            return false;
        };
        if (hasText && !state_.passwordMarks.hasPassword) {
            const std::vector<FileRecord*> linked = rekey_.linkedFiles();
            rekey_.setRekeyRange(progress, static_cast<int>(linked.size()));
            bool ok;
            {
                CommitHold hold(saving_);
                // The journal holds the volume's bytes in plain until the save ends.
                state_.file.scrubJournal();
                scramblePassword(state_.header.password, text, VolumeStore::kPasswordBytes);
                state_.header.markChanged();
                state_.publishHeader();
                store_.keys().setTableKeys(text);
                state_.passwordMarks.hasPassword = 1;
                ok = rekey_.rekeyStructures(true, progress);
            }
            if (!ok || !saving_.flushAll())
                return undo();
            return rekey_.secureLinkedFiles(linked, true, progress);
        }
        if (hasText) {
            {
                CommitHold hold(saving_);
                state_.passwordMarks.hasPassword = 1;
                store_.keys().changeMasterKey(text);
                scramblePassword(state_.header.password, text, VolumeStore::kPasswordBytes);
                state_.header.markChanged();
                state_.publishHeader();
            }
            return saving_.flushAll() || undo();
        }
        // Removal: linked files are unsecured first; a cancel there leaves the password.
        const std::vector<FileRecord*> linked = rekey_.linkedFiles();
        rekey_.setRekeyRange(progress, static_cast<int>(linked.size()));
        if (!rekey_.secureLinkedFiles(linked, false, progress))
            return false;
        bool ok;
        {
            CommitHold hold(saving_);
            ok = rekey_.rekeyStructures(false, progress);
            if (ok) {
                scramblePassword(state_.header.password, nullptr, VolumeStore::kPasswordBytes);
                state_.header.markChanged();
                state_.publishHeader();
                state_.publishHeader();
                store_.keys().clearTableKeys();
                if (state_.tables.keys)
                    state_.tables.keys->flush();
                state_.passwordMarks.hasPassword = 0;
            }
        }
        if (!ok || !saving_.flushAll())
            return undo();
        return true;
    }
    if (which >= 1 && which <= 3) {
        const int slot = which + 1;
        if (text == SecurityKey::kUseVolumeProtection)
            store_.keys().copyKeySlot(slot, VolumeStore::kMasterKeySlot);
        else if (text && *text)
            store_.keys().setKeySlot(slot, text);
        else
            store_.keys().clearKeySlot(slot);
        return store_.flush(-1);
    }
    return false;
}

} // namespace quarn
