// The text of an HTTP request (request line and header lines, each ending CR LF, at most 2048
// characters) with its send bookkeeping, and the operations on its header lines.
// Header names are compared without regard to case. A line that would not fit, or that holds a
// CR or LF inside its name or value, is refused and the text stays as it was.
// Plain values: no lock of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

struct HttpRequest {
    static constexpr size_t kMaxText = 2048;

    std::string text;
    int maxSends = 10; // sends of one request on a silent connection
    double lastSend = 0; // seconds of the last send
    int sends = 0;
    int resendInterval = 8; // seconds of silence before the request is sent again
};

class HttpHeaderBuffer {
public:
    // Appends "name: value" (or "name value" when the name ends with ':' or no value is
    // given) and CR LF; a trailing blank line is removed first. False when it would not fit
    // below 2048 characters.
    static bool add(HttpRequest& request, std::string_view name, std::string_view value);
    // Removes the first line with that name (followed by ':' or the name ending with ':').
    static bool remove(HttpRequest& request, std::string_view name);
    static bool has(const HttpRequest& request, std::string_view name);
    // The value of the first line with that name (blanks trimmed), or empty.
    static std::string value(const HttpRequest& request, std::string_view name);
    // remove() then add().
    static bool replace(HttpRequest& request, std::string_view name, std::string_view value);
};

// HTTP dates: the three forms servers send (RFC 1123, RFC 850, asctime) to seconds since 1970
// (0 when the text is not a date), and seconds to the RFC 1123 form.
int64_t ParseHttpDate(std::string_view text);
std::string FormatHttpDate(int64_t seconds);

} // namespace quarn
