/*
 * Converts text and file data for exchange with other programs: markup and list escaping, address
 * checks, output names and a block-wise file copy. The HTML and XML writers walk their input one
 * character at a time through decodeUtf8, whose zero length marks a malformed byte, and they then
 * step a single byte so that the walk always ends. xmlEscape, xmlCarries and percentEncodeForXml
 * share xmlCharacterAt, so they agree on what XML can hold. For an export, exportName makes the
 * name, uniqueFilePath places it in a folder, and copyItemData can fill that path.
 */
#include "catalogue/exchange_text.h"

#include "catalogue/download_dirs.h"
#include "catalogue/file_item.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace quarn {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Decodes the UTF-8 character at text[at]; its length in n, 0 when the bytes there are no
// well-formed character (overlong forms, surrogates and values past U+10FFFF included).
uint32_t decodeUtf8(std::string_view text, size_t at, size_t& n)
{
    // The caller must pass at < text.size(), since this byte is read unchecked. Test n for
    // failure, not the result: a NUL byte decodes to 0 with n = 1.
    const auto b0 = static_cast<unsigned char>(text[at]);
    n = 0;
    int length = 0;
    uint32_t cp = 0;
    if (b0 < 0x80) {
        n = 1;
        return b0;
    }
    // Lead bytes C0 and C1 could only start overlong forms and F5 upward only values past
    // U+10FFFF, so both fall through to the failure branch, as do stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (at + static_cast<size_t>(length) > text.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[at + static_cast<size_t>(i)]);
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x02 to 0x82 to 0x20AC,
        // the euro sign.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Two-byte forms need no overlong test, because the smallest accepted lead, C2, already gives
    // at least 0x80.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))
        || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    n = static_cast<size_t>(length);
    return cp;
}

// Does no range checking, so callers pass a valid code point. U+00E9 becomes C3 (0xC0 | 3) and A9
// (0x80 | 0x29).
void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Returns null for a character that needs no entity. HTML callers ask for the numeric apostrophe
// because "&apos;" is not among the HTML 4 entities, while XML predefines it.
const char* markupEntity(char c, bool apostropheAsNumber)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return apostropheAsNumber ? "&#39;" : "&apos;";
    default:
        return nullptr;
    }
}

bool isSchemeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
        || c == '.';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::string htmlEscape(std::string_view text, bool asciiOnly)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            if (const char* entity = markupEntity(c, true))
                out += entity;
            else if (byte < 0x20 || byte == 0x7F)
                out.push_back(' ');
            else
                out.push_back(c);
            ++i;
            continue;
        }
        size_t n = 0;
        uint32_t cp = decodeUtf8(text, i, n);
        const bool stray = n == 0;
        // A malformed byte takes the replacement character and a length of one, so decoding
        // resumes at the very next byte and a good character after it is kept.
        if (stray) {
            cp = kReplacement;
            n = 1;
        }
        // This test comes before the asciiOnly one, so C2 85 (U+0085) gives a blank in both modes
        // and not "&#133;".
        if (cp >= 0x80 && cp <= 0x9F) {
            out.push_back(' '); // C1 controls
        } else if (asciiOnly) {
            out += "&#" + std::to_string(cp) + ";";
        } else if (stray) {
            appendUtf8(out, kReplacement);
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

std::string htmlUnescape(std::string_view text)
{
    static const struct {
        const char* name;
        uint32_t cp;
    } kNamed[] = { { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' },
        { "nbsp", 0xA0 } };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out.push_back(text[i++]);
            continue;
        }
        // An entity is tried only when its semicolon lies at most 12 bytes after the ampersand.
        // This leaves a lone "&" in running text as it is, and only that one byte is consumed, so
        // a later "&" gets its own try.
        const size_t semi = text.find(';', i + 1);
        if (semi == std::string_view::npos || semi - i > 12) {
            out.push_back(text[i++]);
            continue;
        }
        const std::string_view body = text.substr(i + 1, semi - i - 1);
        bool done = false;
        if (body.size() >= 2 && body[0] == '#') {
            const bool hex = body[1] == 'x' || body[1] == 'X';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            uint32_t cp = 0;
            bool ok = !digits.empty();
            for (const char d : digits) {
                int v = -1;
                if (d >= '0' && d <= '9')
                    v = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    v = d - 'A' + 10;
                // The range is tested before multiplying: cp is then at most 0x10FFFF, and
                // 0x10FFFF * 16 + 15 still fits in 32 bits. Longer digit strings therefore cannot
                // wrap round to a valid-looking value.
                if (v < 0 || cp > 0x10FFFF) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            }
            if (ok) {
                // A well-written number that names no usable character still counts as a
                // reference, so "&#0;" becomes U+FFFD and does not stay as text.
                if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                    cp = kReplacement;
                appendUtf8(out, cp);
                done = true;
            }
        } else {
            for (const auto& entity : kNamed) {
                if (body == entity.name) {
                    appendUtf8(out, entity.cp);
                    done = true;
                    break;
                }
            }
        }
        if (done) {
            // Continuing after the semicolon means decoded output is not scanned again: "&amp;lt;"
            // gives "&lt;", not "<".
            i = semi + 1;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

namespace {

// The character at text[at] as XML 1.0 holds it; its length in n (1 for a byte that is no part
// of a UTF-8 character). False when no XML 1.0 file can hold it.
bool xmlCharacterAt(std::string_view text, size_t at, size_t& n, uint32_t& cp)
{
    cp = decodeUtf8(text, at, n);
    // Callers advance by n even on false, so it must not stay zero.
    if (n == 0) {
        n = 1;
        return false;
    }
    if (cp < 0x20)
        return cp == '\t' || cp == '\n' || cp == '\r';
    // Surrogates need no test here, since decodeUtf8 has already rejected them.
    return cp != 0xFFFE && cp != 0xFFFF;
}

// Characters written as references: those XML readers fold (tab, line breaks) and the control
// characters a reader might not show (DEL, C1).
bool writtenAsReference(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

} // namespace

std::string xmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size();) {
        size_t n = 0;
        uint32_t cp = 0;
        // The order matters: characters XML cannot hold are replaced first, so of the controls
        // below 0x20 only tab, line feed and carriage return reach writtenAsReference. The cast to
        // char happens only below 0x80, where it loses nothing.
        if (!xmlCharacterAt(text, i, n, cp))
            out.push_back(' ');
        else if (const char* entity = cp < 0x80 ? markupEntity(static_cast<char>(cp), false) : nullptr)
            out += entity;
        else if (writtenAsReference(cp))
            out += "&#" + std::to_string(cp) + ";";
        else
            out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

bool xmlCarries(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        size_t n = 0;
        uint32_t cp = 0;
        if (!xmlCharacterAt(text, i, n, cp))
            return false;
        i += n;
    }
    return true;
}

// "%" itself is encoded as "%25", which keeps the result reversible: a "%" in the output always
// starts an escape. U+FFFE, though well-formed UTF-8, is written as its three bytes, "%EF%BF%BE".
std::string percentEncodeForXml(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        size_t n = 0;
        uint32_t cp = 0;
        const bool carried = xmlCharacterAt(text, i, n, cp);
        if (carried && cp != '%') {
            out.append(text.substr(i, n));
        } else {
            for (size_t k = 0; k < n; ++k) {
                const auto byte = static_cast<unsigned char>(text[i + k]);
                out += '%';
                out += kHex[byte >> 4];
                out += kHex[byte & 0x0F];
            }
        }
        i += n;
    }
    return out;
}

std::string separatedField(std::string_view text, char separator)
{
    // Line breaks force quoting because a bare one would end the record. With a comma as
    // separator, a,b becomes "a,b", and a"b becomes "a""b".
    if (text.find_first_of(std::string { separator, '"', '\r', '\n' }) == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    out.push_back('"');
    for (const char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

bool hasScheme(std::string_view address)
{
    const size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const char first = address[0];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
        return false;
    for (size_t i = 1; i < colon; ++i)
        if (!isSchemeChar(address[i]))
            return false;
    // "host:8080" and "host:8080/path" are a host with a port.
    size_t end = address.find_first_of("/?#", colon + 1);
    if (end == std::string_view::npos)
        end = address.size();
    const std::string_view after = address.substr(colon + 1, end - colon - 1);
    if (!after.empty() && after.find_first_not_of("0123456789") == std::string_view::npos
        && address.compare(colon + 1, 2, "//") != 0)
        return false;
    return true;
}

std::string withScheme(std::string_view address)
{
    if (hasScheme(address))
        return std::string(address);
    return "http://" + std::string(address);
}

bool isWebAddress(std::string_view address)
{
    size_t skip = 0;
    if (address.size() > 7 && strncasecmp(address.data(), "http://", 7) == 0)
        skip = 7;
    else if (address.size() > 8 && strncasecmp(address.data(), "https://", 8) == 0)
        skip = 8;
    if (skip == 0)
        return false;
    const char c = address[skip];
    return c != '/' && c != '?' && c != '#' && c != ':' && c != '@';
}

std::string linkTarget(std::string_view fileName)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(fileName.size());
    for (const char c : fileName) {
        // Made unsigned so that bytes from 0x80 upward give table indexes 0 to 15. UTF-8 is
        // encoded byte by byte: "é" becomes "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

std::string exportName(std::string_view text, std::string_view fallback, size_t maxBytes)
{
    // Cutting at the line end comes before trimming, so a text that begins with a line break is
    // empty here and takes the fallback.
    const size_t lineEnd = text.find_first_of("\r\n");
    if (lineEnd != std::string_view::npos)
        text = text.substr(0, lineEnd);
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // The fallback passes through plainName as well, so it obeys the same rules. If both texts are
    // empty, so is the result, and the caller must be ready for that.
    std::string name = DownloadDirs::plainName(text, maxBytes);
    if (name.empty())
        name = DownloadDirs::plainName(fallback, maxBytes);
    return name;
}

std::string uniqueFilePath(const std::string& folder, const std::string& name, std::string_view extension)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path += name;
    path += extension;
    struct stat st { };
    // lstat does not follow links, so a dangling link counts as a taken name. Only ENOENT proves
    // the name free; after any other error a numbered name is tried.
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return path;
    if (!DownloadDirs::makeUniqueName(path))
        return std::string();
    return path;
}

bool copyItemData(const FileItem& source, const std::string& path)
{
    // The source is const, so opening and reading go through a local copy of the item.
    FileItem item(source);
    if (!item.openData("rb"))
        return false;
    AtomicFile out;
    bool ok = out.open(path, kExportFile);
    std::string buffer(1 << 16, '\0');
    int64_t total = 0;
    // Skipped when the output could not be opened; closeData below still runs, because the input
    // is open by then. A failed write ends the loop through ok.
    while (ok) {
        const int64_t n = item.readData(buffer.data(), static_cast<int64_t>(buffer.size()));
        if (n <= 0)
            break;
        total += n;
        ok = out.write(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    item.closeData();
    // commit is reached only after successful writes and at least one byte read, so an item
    // without data yields false and no commit.
    return ok && total > 0 && out.commit();
}

} // namespace quarn
