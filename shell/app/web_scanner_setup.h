// Start-up's hand-over of the web settings to the site scanner and its download workers: the
// proxy record, the number of connections and the scanner's numbered options, in the scanner's
// order. The scanner side is reached through WebScannerPort, which the web engine implements.
//
// Secrets: the proxy password is passed to the port only; it is never traced.
// Threads: functions of their arguments, with no state of their own; the port keeps its own rules
// (the application's, WebScanService, is the user-interface thread's and checks it).
#pragma once

#include "core/settings/app_settings.h"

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
    // The scanner takes the web download-folder record as it stands now: its downloads go below
    // that record's base from the next file on. Called after the record changed (the setup
    // wizard's root folder, the volume options' download folders).
    virtual void takeDownloadFolders() = 0;
    virtual void applyProxy(const ProxyRecord& proxy) = 0;
    virtual void setConnectionCount(int count) = 0;
    // Scanner option 0..23 with a number or a text.
    virtual void setOption(int option, int value) = 0;
    virtual void setOption(int option, const std::string& value) = 0;
};

// The scanner's numbered options (the web engine's SiteScanner::Option has the same numbers).
enum ScannerOption : int {
    kScannerMaxDepth = 0,
    kScannerMaxWidth = 1,
    kScannerMaxPages = 2,
    kScannerMaxScanTime = 3,
    kScannerMaxPageBytes = 4,
    kScannerPageTypes = 5,
    kScannerGetFileSize = 6,
    kScannerMaxFiles = 7,
    kScannerMinSize = 8,
    kScannerMaxSize = 9,
    kScannerMaxDownloadTime = 10,
    kScannerMaxDownloadBytes = 11,
    kScannerClearIncluded = 12,
    kScannerClearExcluded = 13,
    kScannerIncludeNames = 14,
    kScannerExcludeNames = 15,
    kScannerClearKinds = 18,
    kScannerAddFileKind = 19, // adds one file kind to those downloaded
    kScannerDownloadFolder = 20,
    kScannerDownloadAsScanned = 21,
    kScannerKeepAlive = 22,
    kScannerIgnoreExternal = 23,
};

// Start-up: the workers, the proxy (when used), the connection count and every option.
void ConfigureWebScanner(const WebScanSettings& web, WebScannerPort& scanner);
// The record the settings give: empty when the proxy is not used.
ProxyRecord ProxyRecordOf(const WebScanSettings& web);
// What each page of the web settings sheet applies: the scan limits (options 1, 2, 0, 3, 4, 5,
// 6, 23); the download filters (7 to 15, 18, 19 per kind); the proxy record (empty when off),
// the connection count and keep-alive (22).
void ApplyScanningOptions(const WebScanSettings& web, WebScannerPort& scanner);
void ApplyDownloadingOptions(const WebScanSettings& web, WebScannerPort& scanner);
void ApplyNetworkOptions(const WebScanSettings& web, WebScannerPort& scanner);

} // namespace quarn
