/*
 * Edits the text of a single request through a reference, so each change shows at once in the
 * caller's HttpRequest. Changes to the request line are assembled in separate strings and assigned
 * only after the length test, while header lines go through HttpHeaderBuffer, which finds and
 * sizes them. mergeInto cuts a block of header text into lines and sends them through the same
 * setters on a copy, which replaces the request at the end. endHeaders closes the head once the
 * lines are in place.
 */
#include "web/http_request_headers.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

namespace quarn {
namespace {

// Characters that may stand in a request target or a host without splitting a request.
bool safeForRequestLine(std::string_view s)
{
    // An empty part would leave two blanks side by side and shift the parts a server reads from
    // the line.
    if (s.empty())
        return false;
    // The cast matters where char is signed: bytes from 0x80 up would be negative, compare below
    // 0x20 and be refused. With it they pass.
    for (char c : s)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

// The version is given bare: "GET", "/a" and "1.1" make "GET /a HTTP/1.1" and CR LF.
bool HttpRequestHeaders::setRequestLine(const char* method, const char* target, const char* version)
{
    if (!method || !target || !version || !safeForRequestLine(method) || !safeForRequestLine(target)
        || !safeForRequestLine(version))
        return false;
    // The old request line is cut from a copy, so a refusal further down leaves the request
    // untouched.
    std::string text = request_.text;
    size_t nl = text.find('\n');
    std::string first = text.substr(0, nl == std::string::npos ? text.size() : nl);
    // The first line counts as a request line when "HTTP/" stands anywhere in it. Otherwise it is
    // kept as a header line and the new request line goes in front of it.
    if (first.find("HTTP/") != std::string::npos)
        text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
    std::string line = std::string(method) + " " + target + " HTTP/" + version + "\r\n";
    if (line.size() + text.size() >= HttpRequest::kMaxText)
        return false;
    request_.text = line + text;
    return true;
}

bool HttpRequestHeaders::setRequestTarget(const char* target)
{
    if (!target || !safeForRequestLine(target))
        return false;
    std::string& text = request_.text;
    // For "GET /a HTTP/1.1" the blank is at 3 and " HTTP/" at 6, so characters 4 and 5 are the
    // target. "GET HTTP/1.1" finds both at 3, has no target to replace and is refused. A " HTTP/"
    // found after the first LF belongs to a header line and is refused too.
    size_t space = text.find(' ');
    size_t version = text.find(" HTTP/");
    size_t nl = text.find('\n');
    if (space == std::string::npos || version == std::string::npos || version <= space
        || (nl != std::string::npos && version > nl))
        return false;
    std::string fresh = text.substr(0, space + 1) + target + text.substr(version);
    if (fresh.size() >= HttpRequest::kMaxText)
        return false;
    text = fresh;
    return true;
}

// Adds and never replaces, so repeated calls each bring a line. "text/html", 0.5 and 3000 give
// "text/html; q=0.50; mxb=3000"; zero is still written, only negative numbers are left out.
bool HttpRequestHeaders::setAccept(const char* types, double quality, int maxBytes)
{
    std::string value = types ? types : "";
    char extra[64];
    if (quality >= 0) {
        std::snprintf(extra, sizeof extra, "; q=%.2f", quality);
        value += extra;
    }
    if (maxBytes >= 0) {
        std::snprintf(extra, sizeof extra, "; mxb=%d", maxBytes);
        value += extra;
    }
    return HttpHeaderBuffer::add(request_, "Accept:", value);
}

bool HttpRequestHeaders::setUserAgent(const char* text)
{
    return HttpHeaderBuffer::replace(request_, "User-Agent", text ? text : "");
}

bool HttpRequestHeaders::setIfModifiedSince(int64_t date)
{
    return HttpHeaderBuffer::replace(request_, "If-Modified-Since:", FormatHttpDate(date));
}

bool HttpRequestHeaders::setReferer(const char* text)
{
    return HttpHeaderBuffer::replace(request_, "Referer:", text ? text : "");
}

bool HttpRequestHeaders::addAcceptCharset(const char* text)
{
    return HttpHeaderBuffer::add(request_, "Accept-Charset:", text ? text : "");
}

bool HttpRequestHeaders::addAcceptLanguage(const char* text)
{
    return HttpHeaderBuffer::add(request_, "Accept-Language:", text ? text : "");
}

bool HttpRequestHeaders::setHost(const char* text)
{
    if (!text || !isSafeHost(text))
        return false;
    return HttpHeaderBuffer::replace(request_, "Host:", text);
}

// The result of remove() is ignored because having no Connection line to begin with is fine;
// switching off therefore always returns true.
bool HttpRequestHeaders::setKeepAlive(bool on)
{
    HttpHeaderBuffer::remove(request_, "Connection:");
    return on ? HttpHeaderBuffer::add(request_, "Connection:", "keep-alive") : true;
}

bool HttpRequestHeaders::setConnection(const char* text)
{
    return HttpHeaderBuffer::replace(request_, "Connection:", text ? text : "");
}

// From 2046 characters on, the text stays without its empty line, and no result tells the caller
// so.
void HttpRequestHeaders::endHeaders()
{
    if (request_.text.size() + 2 < HttpRequest::kMaxText)
        request_.text += "\r\n";
}

std::string HeaderMerge::describe() const
{
    std::string text;
    for (const Dropped& line : dropped) {
        if (!text.empty())
            text += ", ";
        text += line.name + (line.tooLong ? " (does not fit)" : " (not a usable value)");
    }
    return text;
}

HeaderMerge HttpRequestHeaders::merge(const char* text)
{
    return mergeInto(request_, text);
}

HeaderMerge HttpRequestHeaders::mergeInto(HttpRequest& request, const char* text)
{
    HeaderMerge outcome;
    // Null or empty text is a merge with nothing to do: the outcome is whole.
    if (!text || !*text)
        return outcome;
    std::string_view all(text);
    // A request without text takes the block verbatim, without the trimming and the cut to 512
    // characters done line by line below.
    if (request.text.empty()) {
        if (all.size() < HttpRequest::kMaxText) {
            request.text = text;
            return outcome;
        }
        // Too long to take as it stands: every line it holds is left out.
        for (size_t pos = 0; pos < all.size();) {
            size_t nl = all.find('\n', pos);
            std::string_view line
                = all.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
            pos = nl == std::string_view::npos ? all.size() : nl + 1;
            size_t colon = line.find(':');
            if (colon != std::string_view::npos && colon > 0)
                outcome.dropped.push_back({ std::string(line.substr(0, colon)), true });
        }
        return outcome;
    }
    // The setters write to this copy through scratch, and the caller's request changes only in the
    // assignment after the loop.
    HttpRequest merged = request;
    HttpRequestHeaders scratch(merged);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        std::string_view line
            = all.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? all.size() : nl + 1;
        // Only the one CR before the LF is taken off. A further CR stays in the value and leads to
        // a refusal.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t colon = line.find(':');
        if (line.empty() || colon == std::string_view::npos || colon == 0)
            continue;
        std::string name(line.substr(0, colon));
        std::string_view rawValue = line.substr(colon + 1);
        size_t a = rawValue.find_first_not_of(" \t");
        std::string value = a == std::string_view::npos ? std::string() : std::string(rawValue.substr(a));
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        if (value.size() > 512)
            value.resize(512);
        auto is = [&](const char* n) { return strcasecmp(name.c_str(), n) == 0; };
        // Stays true for lines that are skipped by rule, a date that cannot be read or a name over
        // 50 characters, so they are not listed as dropped.
        bool in = true;
        if (is("Accept"))
            in = scratch.setAccept(value.c_str(), -1, -1);
        else if (is("User-Agent"))
            in = scratch.setUserAgent(value.c_str());
        else if (is("If-Modified-Since")) {
            int64_t date = ParseHttpDate(value);
            if (date > 0)
                in = scratch.setIfModifiedSince(date);
        } else if (is("Referer"))
            in = scratch.setReferer(value.c_str());
        else if (is("Accept-Charset"))
            in = scratch.addAcceptCharset(value.c_str());
        else if (is("Accept-Language"))
            in = scratch.addAcceptLanguage(value.c_str());
        else if (is("Host")) {
            in = isSafeHost(value) && scratch.setHost(value.c_str());
        } else if (is("Connection"))
            in = scratch.setConnection(value.c_str());
        else if (name.size() <= 50)
            in = HttpHeaderBuffer::add(merged, name + ":", value);
        if (!in) {
            // A value the request cannot carry (a host that is no host, a CR inside it) is
            // refused whatever room is left.
            const bool refused = (is("Host") && !isSafeHost(value)) || value.find('\r') != std::string::npos;
            // The second member is tooLong: "Host: a b" is listed with false, while an ordinary
            // value that add() turned down is listed with true.
            outcome.dropped.push_back({ name, !refused });
        }
    }
    request = merged;
    return outcome;
}

// Checks characters, not structure: "a.com:80" and "[::1]" pass, "a/b" and "a b" do not. The
// unsigned value is needed because isalnum is undefined for negative arguments.
bool HttpRequestHeaders::isSafeHost(std::string_view host)
{
    if (host.empty())
        return false;
    for (char c : host) {
        auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '.' || c == '-' || c == ':' || c == '_' || c == '[' || c == ']'))
            return false;
    }
    return true;
}

} // namespace quarn
