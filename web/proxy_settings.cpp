/*
 * Keeps the proxy server and the list of domains that bypass it, and picks the address to connect
 * to for a host. connectAddress asks usesProxyFor, which needs a server set and a host that
 * isExcluded does not find in the list.
 */
#include "web/proxy_settings.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace quarn {

bool ProxySettings::setServer(const char* text)
{
    if (!text || !*text) {
        server_.clear();
        return false;
    }
    server_ = text;
    // "proxy" becomes "proxy:8080"; "proxy:3128" stays as given.
    if (server_.find(':') == std::string::npos)
        server_ += ":8080";
    return true;
}

void ProxySettings::setExcludedDomains(const char* text)
{
    excluded_.clear();
    if (!text)
        return;
    std::string token;
    auto flush = [&]() {
        // Neighbouring separators, as in "a.com, b.com", produce empty tokens, which are passed
        // over; so is everything after the 99th domain.
        if (token.empty() || static_cast<int>(excluded_.size()) >= kMaxExcluded) {
            token.clear();
            return;
        }
        // isExcluded compares hosts without their port, so "a.com:80" has to be stored as "a.com"
        // to match.
        size_t colon = token.find(':');
        if (colon != std::string::npos && colon + 1 < token.size()
            && std::isdigit(static_cast<unsigned char>(token[colon + 1])))
            token.resize(colon);
        excluded_.push_back(token);
        token.clear();
    };
    for (const char* p = text; *p; ++p) {
        if (std::strchr(",; \t\r\n", *p))
            flush();
        else
            token += *p;
    }
    flush();
}

bool ProxySettings::isExcluded(const std::string& hostText) const
{
    std::string host = hostText.substr(0, 127);
    size_t colon = host.find(':');
    if (colon != std::string::npos)
        host.resize(colon);
    for (const std::string& d : excluded_) {
        if (strcasecmp(host.c_str(), d.c_str()) == 0)
            return true;
        if (host.size() > 4 && strncasecmp(host.c_str(), "www.", 4) == 0
            && strcasecmp(host.c_str() + 4, d.c_str()) == 0)
            return true;
    }
    return false;
}

std::string ProxySettings::connectAddress(const std::string& host) const
{
    return usesProxyFor(host) ? server_ : host;
}

bool ProxySettings::usesProxyFor(const std::string& host) const
{
    return !server_.empty() && !isExcluded(host);
}

} // namespace quarn
