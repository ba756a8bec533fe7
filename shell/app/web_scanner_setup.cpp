/*
 * Passes the web settings on to a scanner through WebScannerPort, one call per setting.
 * ConfigureWebScanner does the full set-up, attaching the workers first and reusing the scanning
 * and downloading groups; each Apply function sends one group alone. Nothing is kept here between
 * calls.
 */
#include "shell/app/web_scanner_setup.h"

namespace quarn {

// Name and port are joined into one string, so "proxy" and 8080 give "proxy:8080". With the proxy
// off all fields stay empty, and an empty server is what WebScanService::applyProxy reads as no
// proxy.
ProxyRecord ProxyRecordOf(const WebScanSettings& web)
{
    ProxyRecord proxy;
    if (web.httpUseProxy != 0) {
        proxy.server = web.httpProxyName + ":" + std::to_string(web.httpProxyPort);
        proxy.excludedDomains = web.httpExcludedDomains;
        proxy.user = web.httpProxyAuthName;
        proxy.password = web.httpProxyAuthPasswd;
    }
    return proxy;
}

void ApplyScanningOptions(const WebScanSettings& web, WebScannerPort& scanner)
{
    scanner.setOption(kScannerMaxWidth, web.httpScanWidth);
    scanner.setOption(kScannerMaxPages, web.httpScanMaxPages);
    scanner.setOption(kScannerMaxDepth, web.httpScanDepth);
    scanner.setOption(kScannerMaxScanTime, web.httpMaxTime);
    scanner.setOption(kScannerMaxPageBytes, web.httpMaxBytes);
    scanner.setOption(kScannerPageTypes, web.httpHttpFiles);
    scanner.setOption(kScannerGetFileSize, web.httpGetFileSize);
    scanner.setOption(kScannerIgnoreExternal, web.httpIgnoreExternal);
}

void ApplyDownloadingOptions(const WebScanSettings& web, WebScannerPort& scanner)
{
    scanner.setOption(kScannerMaxFiles, web.httpScanMaxFiles);
    scanner.setOption(kScannerMinSize, web.httpScanMinSize);
    scanner.setOption(kScannerMaxSize, web.httpScanMaxSize);
    scanner.setOption(kScannerMaxDownloadTime, web.httpScanElapsedTime);
    scanner.setOption(kScannerMaxDownloadBytes, web.httpScanMaxBytes);
    // The clears go ahead of the values they make room for; sent afterwards, they would drop what
    // was just given.
    scanner.setOption(kScannerClearIncluded, 0);
    scanner.setOption(kScannerClearExcluded, 0);
    scanner.setOption(kScannerIncludeNames, web.httpIncludedFiles);
    scanner.setOption(kScannerExcludeNames, web.httpExcludedFiles);
    scanner.setOption(kScannerClearKinds, 0);

    const struct {
        int enabled;
        int kind;
    } kinds[] = {
        { web.httpDownloadExecutables, 6 },
        { web.httpDownloadImageFiles, 1 },
        { web.httpDownloadSoundFiles, 2 },
        { web.httpDownloadMovieFiles, 3 },
        { web.httpDownloadTextFiles, 4 },
        { web.httpDownloadUnknown, 0 },
    };
    // Each enabled kind is its own call, adding to the set cleared above: images and text on sends
    // 1, then 4. Kind 0 is sent like the others, so the test is on the setting, not on the kind.
    for (const auto& k : kinds)
        if (k.enabled != 0)
            scanner.setOption(kScannerAddFileKind, k.kind);
}

void ApplyNetworkOptions(const WebScanSettings& web, WebScannerPort& scanner)
{
    // With the proxy off the record stays empty, so connections go direct.
    scanner.applyProxy(ProxyRecordOf(web));
    scanner.setConnectionCount(web.httpMaxConnections);
    scanner.setOption(kScannerKeepAlive, web.httpKeepAlive);
}

void ConfigureWebScanner(const WebScanSettings& web, WebScannerPort& scanner)
{
    scanner.attachWorkers();
    // A proxy that is off sends nothing here, which suits a scanner that has none yet;
    // ApplyNetworkOptions sends the empty record too, and so can take a proxy away.
    if (web.httpUseProxy != 0)
        scanner.applyProxy(ProxyRecordOf(web));
    scanner.setConnectionCount(web.httpMaxConnections);

    ApplyScanningOptions(web, scanner);
    ApplyDownloadingOptions(web, scanner);

    // The folder and the download-as-scanned setting are in none of the Apply functions, so a
    // later change to them is not passed on by those.
    scanner.setOption(kScannerDownloadFolder, web.httpDownloadDirectory);
    scanner.setOption(kScannerDownloadAsScanned, web.httpDownloadAsScanned);
    scanner.setOption(kScannerKeepAlive, web.httpKeepAlive);
}

} // namespace quarn
