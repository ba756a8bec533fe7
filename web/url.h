// A parsed web address: the whole text (scheme lower-cased) and its host:port part (":80" added
// when the address names no port).
//
// The text is kept in the form it goes on the wire: percent escapes stay as they came, so that
// "a%23b" is requested as "a%23b" and never as "a#b". Only escapes of unreserved characters
// (letters, digits, '-', '.', '_', '~') are decoded, so that two spellings of one address are
// one text; bytes that may not stand in a request (controls, blanks, bytes outside ASCII, '"',
// '<', '>' and a '%' that starts no escape) are escaped. Setting an address that is already in
// this form changes nothing, so copies and re-parses never change an address. Names for files
// come from decode(), once.
// A Url is a plain value: it owns its texts and has no lock of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn {

enum UrlScheme {
    kSchemeNone = 0,
    kSchemeHttp = 1,
    kSchemeHttps = 2,
    kSchemeData = 3,
    kSchemeFile = 4,
    kSchemeFtp = 5,
    kSchemeGopher = 6,
    kSchemeLdap = 7,
    kSchemeMailto = 8,
    kSchemeMid = 9,
    kSchemeCid = 10,
    kSchemeNews = 11,
    kSchemeNntp = 12,
    kSchemeTelnet = 13,
    kSchemeWais = 14,
};

class Url {
public:
    Url() = default;
    explicit Url(const char* text) { set(text); }
    Url(const Url& other);
    Url& operator=(const Url& other);

    // Where an address of a host alone takes its root '/': before its query or fragment, else at
    // its end; npos when the address has a path already.
    static size_t rootSlashPlace(std::string_view text);

    // Replaces the text and parses it; true when a host was found. A null or empty text
    // returns false and changes nothing.
    bool set(const char* text);
    // As set(); an empty span empties the address (and returns false).
    bool setSpan(std::string_view text);
    void clear();

    // The text, or nullptr when empty.
    const char* getText() const { return text_.empty() ? nullptr : text_.c_str(); }
    // host:port, or nullptr when empty.
    const char* getHostPort() const { return hostPort_.empty() ? nullptr : hostPort_.c_str(); }
    // The first '/' after "//" (the path), or nullptr.
    const char* getPath() const;
    // The text when a ':' comes before any '/', else nullptr.
    const char* getSchemeStart() const;
    static int schemeCode(const char* text, size_t length);
    int scheme() const;
    // True for a span that starts with a known scheme, or whose first 99 characters split at
    // '.' into exactly 3 or 4 parts.
    static bool looksLikeAddress(std::string_view text);
    bool endsWithSlash() const { return !text_.empty() && text_.back() == '/'; }
    // hostPort cut at its last ':' into the buffer (at most size bytes, terminated; a
    // negative size copies all); returns the buffer.
    char* copyHostName(char* buffer, int size) const;
    std::string hostName() const;
    // The host part exactly as written between "//" and the next '/'.
    std::string hostPart() const;
    // Removes the last path segment; false when nothing changed.
    bool up(bool reparse);
    // Appends the text (decoded) and re-parses; acts as setSpan on an empty address.
    bool append(std::string_view text);
    // Resolves a link against this address, in place.
    bool resolve(std::string_view link);
    // Scheme compared without regard to case, the rest exactly.
    bool equals(const Url& other) const;

    // The path as it goes into a request line: without a fragment; "/" when none.
    std::string requestTarget() const;
    // The whole address as it goes to a proxy: without a fragment.
    std::string wireText() const;
    // A Url holding the text in wire form (as setSpan).
    static Url of(std::string_view text);
    // The wire form of a text: escapes of unreserved characters decoded, every other escape
    // kept as it came, and what may not stand in a request target escaped.
    static std::string normalise(std::string_view text);
    // Decodes "%" followed by two hexadecimal digits; any other '%' stays.
    static std::string decode(std::string_view text);

private:
    bool parse();

    std::string text_;
    std::string hostPort_;
};

} // namespace quarn
