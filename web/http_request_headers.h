// The operations on the text of one HTTP request: its request line and the header lines a
// client sets (Accept, User-Agent, If-Modified-Since, Referer, Accept-Charset, Accept-Language,
// Host, Connection), lines merged from a block of header text, and the closing empty line.
//
// An HttpRequestHeaders edits an HttpRequest it does not own: the request must outlive it. Each
// operation that would make a line too long for the request (2048 characters), or would let a
// value split the request (a CR, LF or blank in the request line, a character other than
// letters, digits and ".-:_[]" in a host), is refused with false and leaves the text as it was.
// Plain values: no lock of their own.
#pragma once

#include "web/http_request.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// What a merge of header lines left out of the request it merged into.
struct HeaderMerge {
    struct Dropped {
        std::string name; // the line's name as given, without its colon
        // The line would have brought the request to 2048 characters or more; else its value
        // was refused (a Host value that is no host name or address, a CR inside a value).
        bool tooLong = false;
    };
    // In the order of the lines given. Lines without a name, names longer than 50 characters
    // and dates that are no dates are not merged by rule and are not listed.
    std::vector<Dropped> dropped;

    bool whole() const { return dropped.empty(); }
    // "Host (not a usable value), X-Big (does not fit)"; "" when nothing was dropped.
    std::string describe() const;
};

class HttpRequestHeaders {
public:
    explicit HttpRequestHeaders(HttpRequest& request)
        : request_(request)
    { }

    // "METHOD target HTTP/version": replaces the request line the text starts with, if any.
    bool setRequestLine(const char* method, const char* target, const char* version);
    // Replaces only the target of the request line.
    bool setRequestTarget(const char* target);
    // Adds an Accept line; quality (below 0: none) and maxBytes (below 0: none) are appended
    // as "; q=0.50" and "; mxb=3000".
    bool setAccept(const char* types, double quality, int maxBytes);
    bool setUserAgent(const char* text);
    bool setIfModifiedSince(int64_t date);
    bool setReferer(const char* text);
    bool addAcceptCharset(const char* text);
    bool addAcceptLanguage(const char* text);
    bool setHost(const char* text);
    // "Connection: keep-alive" when on, no Connection line when off.
    bool setKeepAlive(bool on);
    bool setConnection(const char* text);
    // Merges "Name: value" lines: the lines above replace or add as their setters do, any other
    // line (a name of up to 50 characters) is added; values are cut to 512 characters. The
    // lines that did not come in are named in the result; the others stay merged.
    [[nodiscard]] HeaderMerge merge(const char* text);
    // The empty line that ends the head, when it fits.
    void endHeaders();

    // merge() on any request; a request without text takes the lines as they stand (or, when
    // they do not fit, none of them: each is named as dropped).
    [[nodiscard]] static HeaderMerge mergeInto(HttpRequest& request, const char* text);
    // Whether a host name or address may stand in a Host line and a request target as it is.
    static bool isSafeHost(std::string_view host);

private:
    HttpRequest& request_;
};

} // namespace quarn
