/*
 * Turns the text of a response head into the fields of HttpResponse. parseFields walks the lines
 * up to the first empty one and tries each against a chain of name prefixes, with small helpers to
 * match, trim and read numbers. Only fields whose lines occur are assigned, so an object used for
 * a second reply needs reset() first. A repeated field overwrites the earlier value, except that
 * the first Content-Length stays.
 */
#include "web/http_response.h"

#include "web/http_request.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>

namespace quarn {
namespace {

std::string trimmed(std::string_view v)
{
    size_t a = v.find_first_not_of(" \t");
    if (a == std::string_view::npos)
        return {};
    size_t b = v.find_last_not_of(" \t\r");
    return std::string(v.substr(a, b - a + 1));
}

// The length is compared first because a view has no closing NUL to stop strncasecmp. On success
// value points into line and lives no longer than its text.
bool startsNoCase(std::string_view line, const char* name, std::string_view* value)
{
    size_t n = std::char_traits<char>::length(name);
    if (line.size() < n || strncasecmp(line.data(), name, n) != 0)
        return false;
    *value = line.substr(n);
    return true;
}

// Gives -1, the same as for an absent length, unless the text is all digits. Eighteen digits stay
// below the int64_t limit of about 9.2e18, so strtoll cannot overflow.
int64_t parseLength(std::string_view v)
{
    std::string t = trimmed(v);
    if (t.empty() || t.size() > 18)
        return -1;
    for (char c : t)
        if (c < '0' || c > '9')
            return -1;
    return std::strtoll(t.c_str(), nullptr, 10);
}

} // namespace

void HttpResponse::parseFields(std::string_view text)
{
    size_t pos = 0;
    bool lengthSeen = false;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line
            = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        std::string_view v;
        if (line.find("HTTP/") != std::string_view::npos && line.compare(0, 5, "HTTP/") == 0) {
            // For "HTTP/1.1 200 OK" the rest is "1.1 200 OK": atof stops at the blank and gives
            // 1.1, and atoi reads 200 after it. Without a blank, or outside 0 to 999, the status
            // is 0.
            std::string rest(line.substr(5));
            version = static_cast<float>(std::atof(rest.c_str()));
            size_t space = rest.find(' ');
            status = space == std::string::npos ? 0 : std::atoi(rest.c_str() + space + 1);
            if (status < 0 || status > 999)
                status = 0;
        } else if (startsNoCase(line, "Date:", &v)) {
            date = ParseHttpDate(trimmed(v));
        } else if (startsNoCase(line, "Last-modified:", &v)) {
            lastModified = ParseHttpDate(trimmed(v));
        } else if (startsNoCase(line, "Cache-last-checked:", &v)) {
            cacheLastChecked = ParseHttpDate(trimmed(v));
        } else if (startsNoCase(line, "Server:", &v)) {
            server = trimmed(v);
        } else if (startsNoCase(line, "Content-type:", &v)) {
            contentType = trimmed(v);
        } else if (startsNoCase(line, "Content-length:", &v)) {
            // A second length that differs leaves no way to tell where the body ends.
            int64_t length = parseLength(v);
            // Lengths 10 and then 20 set the conflict and keep 10; 10 twice is no conflict. An
            // unreadable length counts as seen with -1, so a readable one after it conflicts.
            if (lengthSeen && length != contentLength)
                lengthConflict = true;
            if (!lengthSeen)
                contentLength = length;
            lengthSeen = true;
        } else if (startsNoCase(line, "Transfer-encoding:", &v)) {
            // Lower case lets "Chunked" match, and the search also finds it in a list such as
            // "gzip, chunked".
            std::string codings = trimmed(v);
            for (char& c : codings)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (codings.find("chunked") != std::string::npos)
                chunked = true;
        } else if (startsNoCase(line, "Proxy-agent:", &v)) {
            proxyAgent = trimmed(v);
        } else if (startsNoCase(line, "Warning:", &v)) {
            warning = trimmed(v);
        } else if (startsNoCase(line, "Location:", &v)) {
            location = trimmed(v);
        } else if (startsNoCase(line, "Www-authenticate:", &v)) {
            wwwAuthenticate = trimmed(v);
        }
    }
}

} // namespace quarn
