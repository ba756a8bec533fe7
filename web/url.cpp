/*
 * Keeps an address as one normalised text and derives the host and port from it. Text set whole
 * goes through setSpan, which adds a missing root slash, normalises the escapes and calls parse;
 * append and resolve edit the kept text and parse again. hostPort_ is therefore a cache of text_,
 * and a change to the text must be followed by parse before the host is read. The remaining
 * getters search the text afresh on each call.
 */
#include "web/url.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace quarn {
namespace {

struct SchemeName {
    const char* name;
    int code;
};

// Matching ignores case and wants a ':' right after the name, so "http" does not match "https:"
// and the order of the rows does not matter.
constexpr SchemeName kSchemes[] = {
    { "https", kSchemeHttps },
    { "http", kSchemeHttp },
    { "data", kSchemeData },
    { "file", kSchemeFile },
    { "ftp", kSchemeFtp },
    { "gopher", kSchemeGopher },
    { "LDAP", kSchemeLdap },
    { "mailto", kSchemeMailto },
    { "mid", kSchemeMid },
    { "cid", kSchemeCid },
    { "news", kSchemeNews },
    { "nntp", kSchemeNntp },
    { "telnet", kSchemeTelnet },
    { "wais", kSchemeWais },
};

// The value 0 to 15 of a hex digit of either case, or -1, which callers use as the test for a
// well-formed escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Characters that mean the same escaped or not.
bool isUnreserved(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// Bytes that may not stand in a request target as they are.
bool mustEscape(char ch)
{
    auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x7F up are included, so UTF-8 text is escaped byte by byte: C3 A9 becomes
    // "%C3%A9".
    return c <= 0x20 || c >= 0x7F || ch == '"' || ch == '<' || ch == '>';
}

void appendEscape(std::string& out, char ch)
{
    static const char kHex[] = "0123456789ABCDEF";
    // char may be signed; without the cast a byte of 0x80 or more could give a negative index into
    // kHex.
    auto c = static_cast<unsigned char>(ch);
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

std::string withoutFragment(std::string_view text)
{
    size_t hash = text.find('#');
    return std::string(hash == std::string_view::npos ? text : text.substr(0, hash));
}

} // namespace

Url::Url(const Url& other)
    : text_(other.text_)
{
    // hostPort_ is not copied but worked out again from the copied text.
    parse();
}

Url& Url::operator=(const Url& other)
{
    if (this != &other) {
        text_ = other.text_;
        parse();
    }
    return *this;
}

// Replaces each well-formed "%XX" by its byte, in one pass: "%2541" gives "%41", not "A". A '%'
// without two hex digits after it stays as it is.
std::string Url::decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0
            && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

size_t Url::rootSlashPlace(std::string_view text)
{
    // A query or a fragment is no part of the host, and a '/' inside one is no path.
    const size_t slashes = text.find("//");
    size_t tail = text.find_first_of("?#", slashes == std::string_view::npos ? 0 : slashes + 2);
    if (tail == std::string_view::npos)
        tail = text.size();
    return std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(tail), '/') == 2
        ? tail
        : std::string_view::npos;
}

// Gives equivalent spellings one form: "%41" becomes "A", "%2F" stays escaped since a bare '/'
// would change the path, a space becomes "%20", and a stray '%' becomes "%25". A second pass
// changes nothing, so text already normalised can go through again.
std::string Url::normalise(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '%') {
            int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            int low = high >= 0 ? hexValue(text[i + 2]) : -1;
            if (low >= 0) {
                char byte = static_cast<char>(high * 16 + low);
                if (isUnreserved(byte))
                    out += byte;
                else
                    out.append(text.substr(i, 3));
                i += 2;
            } else {
                appendEscape(out, ch);
            }
        } else if (mustEscape(ch)) {
            appendEscape(out, ch);
        } else {
            out += ch;
        }
    }
    return out;
}

Url Url::of(std::string_view text)
{
    Url url;
    url.setSpan(text);
    return url;
}

bool Url::set(const char* text)
{
    // Null or empty text leaves the current address as it was, whereas setSpan clears it on empty
    // text.
    if (!text || !*text)
        return false;
    return setSpan(text);
}

bool Url::setSpan(std::string_view text)
{
    if (text.empty()) {
        clear();
        return false;
    }
    std::string copy(text);
    if (const size_t root = rootSlashPlace(copy); root != std::string::npos)
        copy.insert(root, 1, '/');
    text_ = normalise(copy);
    // False means that the text has no "//". The text is kept all the same.
    return parse();
}

void Url::clear()
{
    text_.clear();
    hostPort_.clear();
}

bool Url::parse()
{
    hostPort_.clear();
    size_t slashes = text_.find("//");
    size_t lowerEnd = slashes == std::string::npos ? text_.size() : slashes;
    for (size_t i = 0; i < lowerEnd; ++i)
        text_[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[i])));
    if (slashes == std::string::npos)
        return false;
    size_t start = slashes + 2;
    size_t end = text_.find('/', start);
    hostPort_ = text_.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (hostPort_.find(':') == std::string::npos)
        hostPort_ += ":80";
    return true;
}

// The result points into text_ and holds only until the address changes. It is null when there is
// no "//" or no '/' after the host.
const char* Url::getPath() const
{
    size_t slashes = text_.find("//");
    if (slashes == std::string::npos)
        return nullptr;
    size_t p = text_.find('/', slashes + 2);
    return p == std::string::npos ? nullptr : text_.c_str() + p;
}

const char* Url::getSchemeStart() const
{
    size_t colon = text_.find(':');
    size_t slash = text_.find('/');
    // A ':' after the first '/' belongs to a port or a path, not to a scheme.
    if (colon == std::string::npos || (slash != std::string::npos && slash < colon))
        return nullptr;
    return text_.c_str();
}

int Url::schemeCode(const char* text, size_t length)
{
    if (!text)
        return kSchemeNone;
    for (const SchemeName& s : kSchemes) {
        size_t n = std::strlen(s.name);
        // The length test comes first: it makes sure that text[n] lies inside the text, which need
        // not end in a null.
        if (length > n && text[n] == ':' && strncasecmp(text, s.name, n) == 0)
            return s.code;
    }
    return kSchemeNone;
}

int Url::scheme() const
{
    const char* s = getSchemeStart();
    return s ? schemeCode(s, text_.size()) : kSchemeNone;
}

bool Url::looksLikeAddress(std::string_view text)
{
    if (schemeCode(text.data(), text.size()) != kSchemeNone)
        return true;
    std::string_view head = text.substr(0, std::min<size_t>(text.size(), 99));
    if (head.empty())
        return false;
    size_t parts = 1 + static_cast<size_t>(std::count(head.begin(), head.end(), '.'));
    return parts == 3 || parts == 4;
}

char* Url::copyHostName(char* buffer, int size) const
{
    if (!buffer)
        return buffer;
    std::string host = hostName();
    // A negative size means no limit, so the buffer must hold the whole host and its null. A size
    // of 5 copies at most 4 characters, and a size of 0 writes nothing, not even the null.
    size_t n = size < 0 ? host.size() : std::min(host.size(), static_cast<size_t>(size > 0 ? size - 1 : 0));
    if (size == 0)
        return buffer;
    std::memcpy(buffer, host.data(), n);
    buffer[n] = '\0';
    return buffer;
}

std::string Url::hostName() const
{
    size_t colon = hostPort_.rfind(':');
    return colon == std::string::npos ? hostPort_ : hostPort_.substr(0, colon);
}

// The host as the address spells it, with a port only if one is written there; hostName drops the
// port and hostPort_ adds a default.
std::string Url::hostPart() const
{
    size_t slashes = text_.find("//");
    if (slashes == std::string::npos)
        return {};
    size_t start = slashes + 2;
    size_t end = text_.find('/', start);
    return text_.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool Url::up(bool reparse)
{
    size_t last = std::string::npos, before = std::string::npos;
    for (size_t i = text_.size(); i-- > 0;) {
        if (isSeparator(text_[i])) {
            if (last == std::string::npos) {
                last = i;
            } else {
                before = i;
                break;
            }
        }
    }
    if (last == std::string::npos || before == std::string::npos)
        return false;
    if (before + 1 == last)
        return false;
    if (last + 1 == text_.size()) {
        if (before > 0 && isSeparator(text_[before - 1]))
            return false;
        text_.resize(before);
    } else {
        text_.resize(last);
    }
    if (reparse)
        parse();
    return true;
}

bool Url::append(std::string_view text)
{
    if (text_.empty())
        return setSpan(text);
    // Joined as it stands: no '/' is put between the old text and the new.
    text_ += normalise(text);
    return parse();
}

bool Url::resolve(std::string_view link)
{
    if (text_.empty())
        return setSpan(link);
    // The "./" and "../" prefix.
    size_t prefix = 0;
    int ups = 0;
    while (prefix < link.size()) {
        char c = link[prefix];
        if (c == '.') {
            // Two dots count only at the start of a segment, so "../../x" gives two steps up and
            // the second dot of a pair is not counted again.
            if (prefix + 1 < link.size() && link[prefix + 1] == '.'
                && (prefix == 0 || isSeparator(link[prefix - 1])))
                ++ups;
            ++prefix;
        } else if (isSeparator(c) && prefix > 0 && link[prefix - 1] == '.') {
            ++prefix;
        } else {
            break;
        }
    }
    // The result of up is ignored on purpose of the loop: surplus "../" steps stop at the host.
    // Parsing waits until the link has been added.
    for (int i = 0; i < ups; ++i)
        up(false);
    std::string_view rest = link.substr(prefix);
    if (prefix == 0) {
        // An absolute address: a scheme (a ':' before any '/', '?' or '#').
        size_t colon = link.find(':');
        size_t stop = link.find_first_of("/?#");
        if (colon != std::string_view::npos && colon > 0 && (stop == std::string_view::npos || colon < stop))
            return setSpan(link);
        if (link.size() >= 2 && link[0] == '/' && link[1] == '/') {
            // Same scheme, other host.
            size_t colonInBase = text_.find(':');
            std::string scheme
                = colonInBase == std::string::npos ? std::string("http:") : text_.substr(0, colonInBase + 1);
            return setSpan(scheme + std::string(link));
        }
        if (!link.empty() && link[0] == '/') {
            size_t third = std::string::npos;
            int seen = 0;
            for (size_t i = 0; i < text_.size(); ++i)
                if (text_[i] == '/' && ++seen == 3) {
                    third = i;
                    break;
                }
            if (third != std::string::npos)
                text_.resize(third);
            text_ += normalise(link);
            return parse();
        }
    }
    if (!text_.empty() && !isSeparator(text_.back()))
        text_ += '/';
    text_ += normalise(rest);
    return parse();
}

// Ignores case in the scheme only; host and path must match byte for byte. Escapes are not
// compared by meaning here, as normalise has already given them one form.
bool Url::equals(const Url& other) const
{
    if (text_.size() != other.text_.size())
        return false;
    size_t colon = text_.find(':');
    size_t schemeEnd = colon == std::string::npos ? text_.size() : colon;
    for (size_t i = 0; i < text_.size(); ++i) {
        char a = text_[i], b = other.text_[i];
        if (i < schemeEnd) {
            if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(b)))
                return false;
        } else if (a != b) {
            return false;
        }
    }
    return true;
}

std::string Url::requestTarget() const
{
    const char* path = getPath();
    if (!path)
        return "/";
    return withoutFragment(path);
}

std::string Url::wireText() const
{
    return withoutFragment(text_);
}

} // namespace quarn
