/*
 * Turns proxy variables into the web settings' proxy fields and stores the same values in the
 * profile. ImportProxySettingsOnce returns early once httpInitialised is set; otherwise it reads
 * through the caller's lookup, reduces the proxy value with ProxyServerFromVariable and splits the
 * rest into name and port.
 */
#include "shell/app/proxy_import.h"

#include "platform/qt/ui_thread.h"

#include <cctype>

namespace quarn {

std::string ProxyServerFromVariable(const std::string& value)
{
    std::string text = value;
    if (size_t scheme = text.find("://"); scheme != std::string::npos)
        text.erase(0, scheme + 3);
    if (size_t end = text.find_first_of("/?#"); end != std::string::npos)
        text.erase(end);
    if (size_t at = text.rfind('@'); at != std::string::npos)
        text.erase(0, at + 1);
    return text;
}

bool ImportProxySettingsOnce(AppSettings& settings, Profile& profile, const EnvironmentLookup& environment)
{
    AssertOnUiThread();
    WebScanSettings& web = settings.web;
    if (web.httpInitialised != 0)
        return false;
    // An empty variable counts as unset, so an empty http_proxy still falls through to
    // https_proxy.
    auto variable = [&](const char* name) -> const char* {
        const char* value = environment ? environment(name) : nullptr;
        return value != nullptr && value[0] != '\0' ? value : nullptr;
    };

    const char* override = variable("no_proxy");
    web.httpExcludedDomains = override != nullptr ? override : "";

    const char* proxy = variable("http_proxy");
    if (proxy == nullptr)
        proxy = variable("https_proxy");
    std::string server = proxy != nullptr ? ProxyServerFromVariable(proxy) : std::string();
    if (server.empty()) {
        web.httpUseProxy = 0;
        web.httpProxyPort = 8080;
        web.httpProxyName.clear();
    } else {
        // Split at the last ':' unless it lies inside a bracketed IPv6 address.
        size_t colon = server.rfind(':');
        size_t bracket = server.rfind(']');
        // "[::1]:3128" splits after the bracket; "[::1]" has no colon there and stays whole with
        // port 8080.
        if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
            web.httpProxyName = server.substr(0, colon);
            std::string port = server.substr(colon + 1);
            web.httpProxyPort = 8080;
            if (!port.empty() && std::isdigit(static_cast<unsigned char>(port.front()))) {
                long number = 0;
                // Stops at the first non-digit or once past 65535, so a long digit string cannot
                // overflow: "3128x" gives 3128, "99999" falls back to 8080.
                for (size_t i = 0;
                     i < port.size() && std::isdigit(static_cast<unsigned char>(port[i])) && number <= 65535;
                     ++i)
                    number = number * 10 + (port[i] - '0');
                web.httpProxyPort = number >= 1 && number <= 65535 ? static_cast<int>(number) : 8080;
            }
        } else {
            web.httpProxyName = server;
            web.httpProxyPort = 8080;
        }
        web.httpUseProxy = 1;
    }

    const auto& section = AppSettings::kSection;
    profile.WriteProfileString(section, "httpExcludedDomains", web.httpExcludedDomains);
    profile.WriteProfileInt(section, "httpUseProxy", web.httpUseProxy);
    profile.WriteProfileString(section, "httpProxyName", web.httpProxyName);
    profile.WriteProfileInt(section, "httpProxyPort", web.httpProxyPort);
    profile.WriteProfileInt(section, "HTTPInitialised", 1);
    web.httpInitialised = 1;
    return true;
}

} // namespace quarn
