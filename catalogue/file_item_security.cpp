/*
 * Finds the key or cipher for a file and classifies disk names by their hidden state. Catalogued
 * files go through keyOf, which cipherOf builds on; uncatalogued ones draw a key from the volume's
 * ciphers.
 */
#include "catalogue/file_item_security.h"

#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/crypto/blowfish.h"
#include "core/crypto/secured_name.h"
#include "core/store/file_key.h"

namespace quarn {

std::optional<SecurityKey> FileItemSecurity::keyOf(Volume& volume, FileRecord& record)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    return fileKey(record, storeOf(volume));
}

std::unique_ptr<Blowfish> FileItemSecurity::cipherOf(Volume& volume, FileRecord& record)
{
    if (std::optional<SecurityKey> key = keyOf(volume, record))
        return key->CreateCipher();
    return nullptr;
}

std::unique_ptr<Blowfish> FileItemSecurity::uncataloguedCipher(Volume& volume)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    SecurityKey key(false, SecurityKey::kMaxLength);
    // Only option value 3 selects key source 2; every other value falls back to source 1.
    const int source = volume.options().externalFileOption() == 3 ? 2 : 1;
    if (key.Obtain(source, &storeOf(volume).ciphers(), nullptr))
        return key.CreateCipher();
    return nullptr;
}

bool FileItemSecurity::pathEnciphered(std::string_view path)
{
    const int state = hiddenStateOfPath(path);
    // State 2 passes both this test and pathPacked; state 1 is enciphered only, state 3 packed
    // only.
    return state == 1 || state == 2;
}

bool FileItemSecurity::pathPacked(std::string_view path)
{
    const int state = hiddenStateOfPath(path);
    return state == 2 || state == 3;
}

} // namespace quarn
