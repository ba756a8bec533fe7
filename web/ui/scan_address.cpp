#include "web/ui/scan_address.h"

#include "web/url.h"

#include <algorithm>
#include <strings.h>

namespace quarn {

std::string completeScanAddress(const std::string& input, const std::vector<std::string>& pageTypes)
{
    // An address never holds spaces or control characters; it must name a host.
    const bool plain = std::none_of(
        input.begin(), input.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
    const auto parses = [](Url& url, const std::string& text) {
        return url.set(text.c_str()) && url.getHostPort() != nullptr && !url.hostName().empty();
    };
    std::string text = input;
    Url url;
    if (!plain || !parses(url, text)) {
        text = "http://" + input;
        if (!plain || !parses(url, text))
            return {};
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

} // namespace quarn
