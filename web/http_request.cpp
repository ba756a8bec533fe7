/*
 * Edits header lines inside a request's text and converts HTTP dates to and from seconds since
 * 1970. The edits share one line search that ignores case and acts on the first match. The text
 * itself is the only state, so each edit scans it afresh.
 */
#include "web/http_request.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace quarn {
namespace {

bool hasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

std::string_view bareName(std::string_view name)
{
    // Callers may pass "Host" or "Host:"; both search for the same name.
    while (!name.empty() && (name.back() == ':' || name.back() == ' '))
        name.remove_suffix(1);
    return name;
}

// The offset of the first line whose name matches, or npos.
size_t findLine(const std::string& text, std::string_view name)
{
    std::string_view bare = bareName(name);
    if (bare.empty())
        return std::string::npos;
    size_t pos = 0;
    while (pos < text.size()) {
        // The size test keeps the colon's index inside the text. Requiring that colon stops
        // "Accept" from matching an "Accept-Language:" line.
        if (text.size() - pos > bare.size() && strncasecmp(text.c_str() + pos, bare.data(), bare.size()) == 0
            && text[pos + bare.size()] == ':')
            return pos;
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return std::string::npos;
}

int monthIndex(const char* m)
{
    static const char* kMonths[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    for (int i = 0; i < 12; ++i)
        if (strncasecmp(m, kMonths[i], 3) == 0)
            return i;
    return -1;
}

} // namespace

bool HttpHeaderBuffer::add(HttpRequest& request, std::string_view name, std::string_view value)
{
    if (name.empty() || hasLineBreak(name) || hasLineBreak(value))
        return false;
    // Work goes on in a copy, so a line that does not fit leaves the request as it was.
    std::string text = request.text;
    // A text already ended by a blank line loses its last CRLF, so the new line joins the header
    // block instead of landing behind it. The blank line is not put back: the caller must end the
    // text again.
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0)
        text.resize(text.size() - 2);
    std::string line(name);
    // "Accept" and "Accept:" with value "x" both give "Accept: x". With an empty value no colon is
    // added, so a whole line can be passed as the name; it gains a trailing space.
    if (name.back() != ':' && !value.empty())
        line += ": ";
    else
        line += ' ';
    line += value;
    line += "\r\n";
    if (text.size() + line.size() >= HttpRequest::kMaxText)
        return false;
    request.text = text + line;
    return true;
}

bool HttpHeaderBuffer::remove(HttpRequest& request, std::string_view name)
{
    size_t pos = findLine(request.text, name);
    if (pos == std::string::npos)
        return false;
    size_t nl = request.text.find('\n', pos);
    request.text.erase(pos, nl == std::string::npos ? std::string::npos : nl - pos + 1);
    return true;
}

bool HttpHeaderBuffer::has(const HttpRequest& request, std::string_view name)
{
    return findLine(request.text, name) != std::string::npos;
}

std::string HttpHeaderBuffer::value(const HttpRequest& request, std::string_view name)
{
    size_t pos = findLine(request.text, name);
    if (pos == std::string::npos)
        return {};
    size_t colon = request.text.find(':', pos);
    size_t nl = request.text.find('\n', pos);
    // For "Host: a\r\n" the colon is at 4 and the newline at 8, so three characters, " a\r", are
    // taken and then trimmed to "a".
    std::string v
        = request.text.substr(colon + 1, nl == std::string::npos ? std::string::npos : nl - colon - 1);
    while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '\t'))
        v.pop_back();
    size_t start = v.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : v.substr(start);
}

bool HttpHeaderBuffer::replace(HttpRequest& request, std::string_view name, std::string_view value)
{
    // Removing and adding on a copy keeps the old line when the new one is refused. A replaced
    // line moves to the end, and a name not yet present is simply added.
    HttpRequest copy = request;
    remove(copy, name);
    if (!add(copy, name, value))
        return false;
    request = copy;
    return true;
}

int64_t ParseHttpDate(std::string_view input)
{
    std::string text(input.substr(0, 99));
    // Skip the day name.
    const char* p = text.c_str();
    while (*p == ' ')
        ++p;
    const char* comma = std::strchr(p, ',');
    std::tm tm {};
    char month[4] = { 0 };
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    // A comma after the day name marks the two forms with the day before the month; without one,
    // the year is expected last, after the time.
    if (comma) {
        const char* rest = comma + 1;
        if (std::sscanf(rest, " %d %3s %d %d:%d:%d", &day, month, &year, &hour, &minute, &second) == 6) {
            // RFC 1123
        } else if (std::sscanf(rest, " %d-%3s-%d %d:%d:%d", &day, month, &year, &hour, &minute, &second)
            == 6) {
            // Two-digit years split at 70: 69 becomes 2069 and 94 becomes 1994.
            if (year < 70)
                year += 2000;
            else if (year < 100)
                year += 1900;
        } else {
            return 0;
        }
    } else {
        char dayName[4] = { 0 };
        if (std::sscanf(p, "%3s %3s %d %d:%d:%d %d", dayName, month, &day, &hour, &minute, &second, &year)
            != 7)
            return 0;
    }
    int m = monthIndex(month);
    // Second 60 is let through for leap seconds. The 0 returned for a bad date is also the value
    // of 1 January 1970, 00:00:00.
    if (m < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970 || year > 9999)
        return 0;
    tm.tm_year = year - 1900;
    tm.tm_mon = m;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, whatever the machine's time zone; a zone name in the input
    // is not read.
    return static_cast<int64_t>(timegm(&tm));
}

std::string FormatHttpDate(int64_t seconds)
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

} // namespace quarn
