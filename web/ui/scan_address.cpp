#include "web/ui/scan_address.h"

#include "web/url.h"

#include <algorithm>
#include <strings.h>

namespace quarn {

namespace {

// The text between "//" and the next '/' (all of it without "//").
std::string hostOf(const std::string& text)
{
    const size_t slashes = text.find("//");
    const size_t start = slashes == std::string::npos ? 0 : slashes + 2;
    const size_t end = text.find('/', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

std::string completeScanAddress(const std::string& input, const std::vector<std::string>& pageTypes)
{
    // Control characters are no part of an address. Blanks and characters beyond ASCII are, as a
    // browser shows them: they go into the address percent-encoded (UTF-8). A host never holds
    // a blank.
    const bool noControls = std::none_of(
        input.begin(), input.end(), [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; });
    if (!noControls || hostOf(input).find(' ') != std::string::npos)
        return {};
    const auto parses = [](Url& url, const std::string& text) {
        return url.set(text.c_str()) && url.getHostPort() != nullptr && !url.hostName().empty();
    };
    std::string text = input;
    Url url;
    if (!parses(url, text)) {
        text = "http://" + input;
        if (!parses(url, text))
            return {};
    }
    text = Url::normalise(text);
    // A query or a fragment is the server's and the page's, not a folder's: the address keeps
    // them as typed, with nothing put after them. A bare host before them takes its root '/'.
    const size_t hostStart = text.find("//") + 2;
    const size_t tail = text.find_first_of("?#", hostStart);
    if (tail != std::string::npos) {
        if (text.find('/', hostStart) > tail)
            text.insert(tail, 1, '/');
        return text;
    }
    if (text.empty() || text.back() == '/')
        return text;
    const size_t from = text.size() > 6 ? text.size() - 6 : 0;
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot < from || text.find('/', dot) != std::string::npos)
        return text + "/";
    const std::string ext = text.substr(dot + 1);
    for (const char* page : { "htm", "html", "asp", "shtml", "cgi", "jsp" })
        if (ext == page)
            return text;
    for (const std::string& type : pageTypes)
        if (strcasecmp(type.c_str(), ext.c_str()) == 0)
            return text;
    return text + "/";
}

std::string siteOfAddress(const std::string& address)
{
    const size_t hostStart = address.find("//");
    if (hostStart == std::string::npos)
        return {};
    const size_t pathStart = address.find('/', hostStart + 2);
    return pathStart == std::string::npos ? address + "/" : address.substr(0, pathStart + 1);
}

bool historyEntryOfHost(const std::string& entry, const std::string& address)
{
    Url target;
    if (address.empty() || !target.set(address.c_str()))
        return false;
    std::string text = entry;
    if (text.find("://") == std::string::npos)
        text = "http://" + text;
    Url slot;
    return slot.set(text.c_str()) && slot.hostName() == target.hostName();
}

std::string readableAddress(const std::string& address)
{
    return Url::decode(address);
}

std::string brokenIntoLines(const std::string& text, size_t width)
{
    if (width == 0)
        return text;
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    std::string out;
    out.reserve(text.size() + text.size() / width + 1);
    size_t lineStart = 0;
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        size_t at = lineStart;
        while (at < lineEnd) {
            // The byte after the width-th character from here, and the best break before it.
            size_t end = at;
            size_t counted = 0;
            size_t breakAfter = std::string::npos;
            while (end < lineEnd && counted < width) {
                ++end;
                while (end < lineEnd && continuation(text[end]))
                    ++end;
                ++counted;
                const char last = text[end - 1];
                if ((last == '/' || last == ' ') && counted > width / 2)
                    breakAfter = end;
            }
            if (end < lineEnd && breakAfter != std::string::npos)
                end = breakAfter;
            out.append(text, at, end - at);
            at = end;
            if (at < lineEnd)
                out += '\n';
        }
        if (lineEnd == text.size())
            break;
        out += '\n';
        lineStart = lineEnd + 1;
    }
    return out;
}

} // namespace quarn
