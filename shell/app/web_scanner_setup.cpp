#include "shell/app/web_scanner_setup.h"

namespace quarn {

void ConfigureWebScanner(const WebScanSettings& web, WebScannerPort& scanner)
{
    scanner.attachWorkers();
    if (web.httpUseProxy != 0) {
        ProxyRecord proxy;
        proxy.server = web.httpProxyName + ":" + std::to_string(web.httpProxyPort);
        proxy.excludedDomains = web.httpExcludedDomains;
        proxy.user = web.httpProxyAuthName;
        proxy.password = web.httpProxyAuthPasswd;
        scanner.applyProxy(proxy);
    }
    scanner.setConnectionCount(web.httpMaxConnections);

    scanner.setOption(1, web.httpScanWidth);
    scanner.setOption(2, web.httpScanMaxPages);
    scanner.setOption(0, web.httpScanDepth);
    scanner.setOption(3, web.httpMaxTime);
    scanner.setOption(4, web.httpMaxBytes);
    scanner.setOption(5, web.httpHttpFiles);
    scanner.setOption(6, web.httpGetFileSize);
    scanner.setOption(23, web.httpIgnoreExternal);
    scanner.setOption(7, web.httpScanMaxFiles);
    scanner.setOption(8, web.httpScanMinSize);
    scanner.setOption(9, web.httpScanMaxSize);
    scanner.setOption(10, web.httpScanElapsedTime);
    scanner.setOption(11, web.httpScanMaxBytes);
    scanner.setOption(12, 0);
    scanner.setOption(13, 0);
    scanner.setOption(14, web.httpIncludedFiles);
    scanner.setOption(15, web.httpExcludedFiles);
    scanner.setOption(18, 0);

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
    for (const auto& k : kinds)
        if (k.enabled != 0)
            scanner.setOption(kScannerAddFileKind, k.kind);

    scanner.setOption(20, web.httpDownloadDirectory);
    scanner.setOption(21, web.httpDownloadAsScanned);
    scanner.setOption(22, web.httpKeepAlive);
}

} // namespace quarn
