// FileItemSecurity: how a file of the volume is kept secret. A catalogued file is enciphered when
// its record has a key (its stored data, stored thumbnail and linked contents are enciphered with
// it); a disk file is enciphered when its name bears ".se!" or ".sx!" (packed names ".sx!" and
// ".sm!" mark a secured link), and an uncatalogued one is read with a key drawn from the volume
// password, or from the linked-file password when the volume's external-file option says so.
//
// Stateless: every function works on the volume and record it is given, which must live for the
// call. Threads: any thread that may use the volume; the functions that read the volume take its
// lock themselves (it is recursive).
#pragma once

#include "core/crypto/security_key.h"

#include <memory>
#include <optional>
#include <string_view>

namespace quarn {

class Blowfish;
class FileRecord;
class Volume;

class FileItemSecurity {
public:
    // The key of a catalogued file; none when the file is kept in the clear.
    static std::optional<SecurityKey> keyOf(Volume& volume, FileRecord& record);
    // A cipher made from the key of a catalogued file; null when it has none.
    static std::unique_ptr<Blowfish> cipherOf(Volume& volume, FileRecord& record);
    // The cipher of an uncatalogued secured disk file; null when no key could be obtained.
    static std::unique_ptr<Blowfish> uncataloguedCipher(Volume& volume);
    // A disk file whose name says its bytes are enciphered (".se!", ".sx!"); such a file starts
    // with its 8-byte check record.
    static bool pathEnciphered(std::string_view path);
    // A disk file whose name is packed (".sx!", ".sm!").
    static bool pathPacked(std::string_view path);
    // The bytes before an enciphered disk file's data.
    static constexpr int kCheckRecordBytes = 8;
};

} // namespace quarn
