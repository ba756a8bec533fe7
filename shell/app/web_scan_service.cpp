#include "shell/app/web_scan_service.h"

#include "catalogue/download_catalogue.h"
#include "catalogue/download_dirs.h"
#include "web/proxy_settings.h"
#include "web/scan_media_types.h"

namespace quarn {

WebScanService::WebScanService()
    : scanner_(std::make_unique<SiteScanner>())
{
    ScanMediaTypes::Set(&ScanMediaTypes::DetectByExtension, &ScanMediaTypes::ClassOfType);
}

WebScanService::~WebScanService()
{
    workers_.stop();
    scanner_.reset();
    door_.setVolume(nullptr);
}

void WebScanService::VolumeDoor::setVolume(Volume* volume)
{
    MutexLock lock(mutex_);
    volume_ = volume;
}

bool WebScanService::VolumeDoor::findFile(const char* address, File* file)
{
    MutexLock lock(mutex_);
    if (volume_ == nullptr || address == nullptr || file == nullptr)
        return false;
    const std::optional<CataloguedFile> found = findCataloguedDownload(*volume_, address);
    if (!found)
        return false;
    file->size = found->size;
    file->type = found->type;
    file->path = found->path;
    file->width = found->width;
    file->height = found->height;
    return true;
}

void WebScanService::setVolume(Volume* volume)
{
    uiThread_.AssertOn();
    door_.setVolume(volume);
    scanner_->setVolume(volume != nullptr ? &door_ : nullptr);
}

void WebScanService::attachWorkers()
{
    uiThread_.AssertOn();
    // The service's own pool, attached once: it cannot be refused.
    (void)scanner_->attachWorkers(&workers_);
    takeDownloadFolders();
}

void WebScanService::takeDownloadFolders()
{
    uiThread_.AssertOn();
    // Each host's files go into its own folder below the web download base. The scanner keeps a
    // copy (its workers read it under the scanner's lock), so a change of the shared record
    // reaches it only through here.
    scanner_->options().setDownloadDirs(DownloadDirs::get(DownloadDirs::kWeb));
}

void WebScanService::applyProxy(const ProxyRecord& proxy)
{
    uiThread_.AssertOn();
    ProxySettings settings;
    if (!proxy.server.empty()) {
        settings.setExcludedDomains(proxy.excludedDomains.c_str());
        // An empty server clears the proxy, which is what it asks for.
        (void)settings.setServer(proxy.server.c_str());
        settings.setUser(proxy.user.c_str());
        settings.setPassword(proxy.password.c_str());
    }
    workers_.applyProxy(settings);
}

void WebScanService::setConnectionCount(int count)
{
    uiThread_.AssertOn();
    // Below 1 keeps the count the pool has; above 20 becomes 20.
    (void)workers_.setConnectionCount(count);
}

void WebScanService::setOption(int option, int value)
{
    uiThread_.AssertOn();
    // The options come from the program's own table, which the scanner takes.
    (void)scanner_->options().setOption(option, value);
}

void WebScanService::setOption(int option, const std::string& value)
{
    uiThread_.AssertOn();
    // The options come from the program's own table, which the scanner takes.
    (void)scanner_->options().setOption(option, value.c_str());
}

void WebScanService::setTimeouts(int stallSeconds, int connectSeconds)
{
    uiThread_.AssertOn();
    if (stallSeconds > 0)
        workers_.setStallTimeout(stallSeconds * 1000);
    if (connectSeconds > 0)
        workers_.setConnectTimeout(connectSeconds * 1000);
}

void WebScanService::requestStop()
{
    // The pool's stop asks and joins in one step; it ends within one round.
    workers_.stop();
}

void WebScanService::join()
{
    workers_.stop();
}

} // namespace quarn
