// Start-up's hand-over of the web settings to the site scanner and its download workers: the
// proxy record, the number of connections and the scanner's numbered options, in the scanner's
// order. The scanner side is reached through WebScannerPort, which the web engine implements.
//
// Secrets: the proxy password is passed to the port only; it is never traced.
// Threads: user-interface thread, at start-up.
#pragma once

#include "core/app_settings.h"

#include <string>

namespace quarn {

struct ProxyRecord {
    std::string server; // "%s:%d" from host and port
    std::string user;
    std::string password;
    std::string excludedDomains;
};

class WebScannerPort {
public:
    virtual ~WebScannerPort() = default;
    // Gives the scanner its pool of download workers.
    virtual void attachWorkers() = 0;
    virtual void applyProxy(const ProxyRecord& proxy) = 0;
    virtual void setConnectionCount(int count) = 0;
    // Scanner option 0..23 with a number or a text.
    virtual void setOption(int option, int value) = 0;
    virtual void setOption(int option, const std::string& value) = 0;
};

// Scanner option that adds one file kind to those downloaded.
constexpr int kScannerAddFileKind = 19;

void ConfigureWebScanner(const WebScanSettings& web, WebScannerPort& scanner);

} // namespace quarn
