// The one-time import of the desktop's proxy into the web settings, so that scanning works through
// the same proxy without setting it twice. On this system the desktop's proxy is the environment:
// http_proxy (else https_proxy) stands for the proxy server, no_proxy for the excluded domains.
// Runs at start-up after the settings are read, only while "HTTPInitialised" is 0; writes
// "httpExcludedDomains", "httpUseProxy", "httpProxyName", "httpProxyPort", then "HTTPInitialised" = 1.
//
// Credentials written into a proxy variable (user:password@) are never copied: the proxy user
// and password are set in the web options only. Nothing of the variables is traced.
// Threads: ImportProxySettingsOnce writes the settings: user-interface thread only (checked on entry:
// AssertOnUiThread); the program runs it at start-up. ProxyServerFromVariable is pure, for any thread.
#pragma once

#include "core/settings/app_settings.h"

#include <functional>
#include <string>

namespace quarn {

// Looks up an environment variable; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The server part of a proxy variable: scheme, credentials and path removed ("host:port").
std::string ProxyServerFromVariable(const std::string& value);

// Returns whether the import ran.
bool ImportProxySettingsOnce(AppSettings& settings, Profile& profile, const EnvironmentLookup& environment);

} // namespace quarn
