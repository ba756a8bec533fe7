// Secured file names: a file the user secures keeps living on disk under a name that no longer
// tells what it is (its name packed by NameCodec, optionally enciphered with the volume's name
// cipher), and its state is written in its last extension:
//   ".se!"  contents enciphered, plain name       (state 1)
//   ".sx!"  name packed, contents enciphered      (state 2)
//   ".sm!"  name packed, contents as they are     (state 3)
// Paths are split at the last '/' or '\'.
//
// A SecuredName is a plain value: no lock of its own. It does not own the name cipher, which must
// stay alive while the SecuredName is used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class Blowfish;

// The secured state of a path from the text after its last '.', compared without regard to
// case: 0 plain, 1 "se!", 2 "sx!", 3 "sm!".
int hiddenStateOfPath(std::string_view path);

// The last path component (after the last '/' or '\'), and the folder part before it (with
// its trailing separator; empty when there is none).
std::string_view lastPathComponent(std::string_view path);
std::string_view pathFolderPart(std::string_view path);

class SecuredName {
public:
    static constexpr uint32_t kCipherPosition = 152864;
    static constexpr std::string_view kEncryptedMark = ".se!";
    static constexpr std::string_view kHiddenEncryptedMark = ".sx!";
    static constexpr std::string_view kHiddenMark = ".sm!";

    // nameCipher may be nullptr: names are then packed without enciphering.
    explicit SecuredName(const Blowfish* nameCipher = nullptr);
    SecuredName(const SecuredName&) = delete;
    SecuredName& operator=(const SecuredName&) = delete;

    // The result of the last operation: the coded name, the plain name or the new path.
    const std::string& text() const { return text_; }

    // Packs and enciphers one file name of any bytes (UTF-8 letters too); text() is the coded
    // name, of letters, digits, '-' and '_' only, which decode gives back byte for byte. False
    // (text empty) for a name that is no file name: empty, ".", "..", or holding '/', '\' or
    // a zero byte.
    bool encode(std::string_view name);
    // The inverse of encode; text() is the plain name. False (text empty) when the coded name
    // does not decode to a usable file name: empty, ".", "..", or holding '/' or '\'.
    bool decode(std::string_view coded);

    // The path a file would get by hiding: any secured mark cut, the last component coded,
    // ".sx!" (marked) or ".sm!" appended. A path that is already packed (".sm!", ".sx!") gives
    // itself. False for an empty path or a name that cannot be coded.
    bool hiddenPathOf(std::string_view path, bool marked);
    // The path a packed file (".sm!", ".sx!") would get by unhiding: the mark cut, the last
    // component decoded, ".se!" appended when keepEnciphered. False for any other path and for
    // a name that does not decode to a usable file name.
    bool plainPathOf(std::string_view path, bool keepEnciphered);

    // Renames the file to hiddenPathOf(path, marked) without replacing another file; text()
    // is the new path. True when the file has that name now (a packed path gives true at once).
    bool hide(std::string_view path, bool marked);
    // Renames a packed file to plainPathOf(path, keepEnciphered) without replacing another
    // file; text() is the new path. True when the rename succeeded.
    bool unhide(std::string_view path, bool keepEnciphered);

    // The same operations under the names the security engine uses for them.
    bool encodeHidden(std::string_view path, bool encryptedMark) { return hide(path, encryptedMark); }
    bool encodeEncrypted(std::string_view path, bool encryptedMark) { return unhide(path, encryptedMark); }

    // Enciphering and deciphering a packed bit string of `count` bits in place (nothing
    // without a name cipher). Enciphering covers the first ceil(count / 8) - 1 bytes at
    // kCipherPosition and leaves the last byte plain. Deciphering reads the character set from
    // a deciphered copy of the first byte, cuts the count to whole characters and deciphers the
    // same bytes; it returns the cut count.
    void encipherBits(std::vector<uint8_t>& bits, int count) const;
    int decipherBits(std::vector<uint8_t>& bits, int count) const;

private:
    const Blowfish* nameCipher_;
    std::string text_;
};

// The plain path of a packed path (state 2 or 3): its last component, cut at its last '.',
// decoded with the name cipher. Any other path, and a packed name that does not decode to a
// usable file name, gives the path itself.
std::string PlainNameOfSecuredFile(std::string_view path, const Blowfish* nameCipher);
// The same for the last component alone: the plain file name of a packed path, the path
// itself otherwise.
std::string PlainTitleOfSecuredFile(std::string_view path, const Blowfish* nameCipher);

} // namespace quarn
