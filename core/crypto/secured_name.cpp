/*
 * Works out the secured and plain forms of file paths and renames files between them. Hiding cuts
 * a mark off the path, encodes the last component, enciphers the bits when there is a name cipher
 * and packs them to text; unhiding runs the same chain backwards. The path methods fill text_ in
 * two steps: encode or decode leaves the bare component there, then the folder and mark are put
 * around it. The next operation overwrites text_, so a result must be used or copied before that.
 */
#include "core/crypto/secured_name.h"

#include "core/crypto/blowfish.h"
#include "core/files/file_rename.h"
#include "core/text/name_codec.h"

#include <cctype>

namespace quarn {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is defined only for unsigned char values and EOF, so the cast is needed for
        // bytes above 127, as in UTF-8 names.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A name that may stand as one component of a path in the same folder.
bool isUsableFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // A separator in a decoded name would make the rename move the file to another folder, and a
    // zero byte would end the path early in system calls.
    return name.find_first_of("/\\") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The path without a trailing secured mark (any of the three, any case).
std::string_view withoutMark(std::string_view path)
{
    // A nonzero state proves that the path ends in a dot and three characters, so there are always
    // 4 to cut.
    if (hiddenStateOfPath(path) != 0)
        path.remove_suffix(4);
    return path;
}

} // namespace

int hiddenStateOfPath(std::string_view path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return 0;
    // A dot in a folder name is harmless: "a.sx!/b" gives "sx!/b" here, which matches no mark.
    const std::string_view ext = path.substr(dot + 1);
    if (equalsNoCase(ext, "se!"))
        return 1;
    if (equalsNoCase(ext, "sx!"))
        return 2;
    if (equalsNoCase(ext, "sm!"))
        return 3;
    return 0;
}

std::string_view lastPathComponent(std::string_view path)
{
    const size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::string_view pathFolderPart(std::string_view path)
{
    const size_t sep = path.find_last_of("/\\");
    // The separator is kept so that folder + name is a whole path again.
    return sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
}

SecuredName::SecuredName(const Blowfish* nameCipher)
    : nameCipher_(nameCipher)
{ }

void SecuredName::encipherBits(std::vector<uint8_t>& bits, int count) const
{
    if (nameCipher_ == nullptr || count < 1)
        return;
    // For a count of 20, k is 3: the first two bytes are enciphered and the third, only partly
    // used, stays plain.
    const size_t k = size_t(count + 7) / 8;
    if (bits.size() < k)
        bits.resize(k, 0);
    cryptStreamAt(bits.data(), bits.data(), int64_t(k) - 1, nameCipher_, kCipherPosition);
}

int SecuredName::decipherBits(std::vector<uint8_t>& bits, int count) const
{
    if (nameCipher_ == nullptr || count < NameCodec::kHeaderBits || bits.empty())
        return count;
    // A copy is deciphered, so that bits[0] is still enciphered when the full pass below reaches
    // it.
    uint8_t first = bits[0];
    cryptStreamAt(&first, &first, 1, nameCipher_, kCipherPosition);
    const int b = NameCodec::bitsPerChar(NameCodec::charsetOf(first));
    // Drops spare bits after the last whole character: at 6 bits a character, 20 bits after the
    // header become 18. Otherwise k could exceed the value encipherBits used, and the byte left
    // plain there would be changed here.
    count = NameCodec::kHeaderBits + b * ((count - NameCodec::kHeaderBits) / b);
    const size_t k = size_t(count + 7) / 8;
    if (bits.size() < k)
        bits.resize(k, 0);
    cryptStreamAt(bits.data(), bits.data(), int64_t(k) - 1, nameCipher_, kCipherPosition);
    return count;
}

bool SecuredName::encode(std::string_view name)
{
    text_.clear();
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return false;
    std::vector<uint8_t> bits;
    const int count = NameCodec::encodeName(name, bits);
    encipherBits(bits, count);
    text_ = NameCodec::pack(bits, count);
    return true;
}

bool SecuredName::decode(std::string_view coded)
{
    text_.clear();
    std::vector<uint8_t> bits;
    int count = NameCodec::unpack(coded, bits);
    count = decipherBits(bits, count);
    std::string name;
    // text_ is still empty here and is set only after both checks pass.
    if (!NameCodec::decodeName(bits, count, name) || !isUsableFileName(name))
        return false;
    text_ = std::move(name);
    return true;
}

bool SecuredName::hiddenPathOf(std::string_view path, bool marked)
{
    if (path.empty()) {
        text_.clear();
        return false;
    }
    const int state = hiddenStateOfPath(path);
    if (state == 2 || state == 3) {
        text_ = std::string(path);
        return true;
    }
    // Only states 0 and 1 get this far, so a ".se!" mark is cut and does not become part of the
    // coded name.
    const std::string_view base = withoutMark(path);
    const std::string folder(pathFolderPart(base));
    if (!encode(lastPathComponent(base)))
        return false;
    text_ = folder + text_;
    text_.append(marked ? kHiddenEncryptedMark : kHiddenMark);
    return true;
}

bool SecuredName::plainPathOf(std::string_view path, bool keepEnciphered)
{
    const int state = hiddenStateOfPath(path);
    if (state != 2 && state != 3) {
        text_.clear();
        return false;
    }
    // State 2 or 3 guarantees a last dot, and that it lies in the last component.
    const std::string_view base = path.substr(0, path.rfind('.'));
    const std::string folder(pathFolderPart(base));
    if (!decode(lastPathComponent(base)))
        return false;
    text_ = folder + text_;
    if (keepEnciphered)
        text_.append(kEncryptedMark);
    return true;
}

bool SecuredName::hide(std::string_view path, bool marked)
{
    const int state = hiddenStateOfPath(path);
    if (!hiddenPathOf(path, marked))
        return false;
    // The file already has its packed name, so there is nothing to rename, whatever `marked` asks
    // for.
    if (state == 2 || state == 3)
        return true;
    // When the rename fails, text_ still holds the path that was tried.
    return RenameNoReplace(std::string(path), text_) == 0;
}

bool SecuredName::unhide(std::string_view path, bool keepEnciphered)
{
    if (!plainPathOf(path, keepEnciphered))
        return false;
    return RenameNoReplace(std::string(path), text_) == 0;
}

std::string PlainNameOfSecuredFile(std::string_view path, const Blowfish* nameCipher)
{
    SecuredName name(nameCipher);
    if (name.plainPathOf(path, false))
        return name.text();
    return std::string(path);
}

std::string PlainTitleOfSecuredFile(std::string_view path, const Blowfish* nameCipher)
{
    const int state = hiddenStateOfPath(path);
    if (state != 2 && state != 3)
        return std::string(path);
    const std::string_view component = lastPathComponent(path);
    SecuredName name(nameCipher);
    if (name.decode(component.substr(0, component.rfind('.'))))
        return name.text();
    return std::string(path);
}

} // namespace quarn
