// The application's site scanner and its download worker pool: made with the application
// object, configured from the web settings at start-up (through WebScannerPort), and stopped
// with the other workers before any window or the volume goes. Downloads go into the web
// download-folder record (one folder per host below its base); media types are the catalogue's.
// The scanner consults the open volume (setVolume) for files already catalogued, through a narrow
// door of the catalogue's own operations (findCataloguedDownload); the application sets it when a
// volume opens and clears it before the volume closes.
// It also holds the dial-up binding of the File menu's Connect, Hang Up and Offline Mode.
//
// Ownership: the application object owns the service; the scanner and the pool live as long as
// it does (the pool outlives the scanner). Threads: user-interface thread only (checked:
// UiThreadOnly; the port's settings and setVolume assert on entry), except what the scanner and the
// pool allow themselves.
#pragma once

#include "platform/qt/ui_thread.h"
#include "shell/app/web_scanner_setup.h"
#include "shell/frame/frame_host.h"
#include "web/dial_up.h"
#include "web/download_workers.h"
#include "web/site_scanner.h"

namespace quarn {

class Volume;

class WebScanService : public WebScannerPort, public Stoppable {
    UiThreadOnly uiThread_;

public:
    WebScanService();
    ~WebScanService() override;
    WebScanService(const WebScanService&) = delete;
    WebScanService& operator=(const WebScanService&) = delete;

    SiteScanner& scanner() { return *scanner_; }
    DownloadWorkers& workers() { return workers_; }
    // The dial-up binding and the offline flag (File menu).
    RasApi& dialUp() { return dialUp_; }

    // WebScannerPort.
    void attachWorkers() override;
    void takeDownloadFolders() override;
    void applyProxy(const ProxyRecord& proxy) override;
    void setConnectionCount(int count) override;
    void setOption(int option, int value) override;
    void setOption(int option, const std::string& value) override;
    // The pool's stall and connect time-outs, in seconds (0 or less keeps the pool's default).
    void setTimeouts(int stallSeconds, int connectSeconds);

    // The volume the scanner consults (null: none). Waits for a look-up under way, so that the
    // volume may go once this returns.
    void setVolume(Volume* volume);

    // Stoppable: the pool ends every running request; join waits for its worker.
    void requestStop() override;
    void join() override;

private:
    // The scanner's door into the open volume: a look-up by address, as the catalogue answers it.
    class VolumeDoor : public ScanCatalogue {
    public:
        void setVolume(Volume* volume);
        bool findFile(const char* address, File* file) override;

    private:
        Mutex mutex_;
        Volume* volume_ GUARDED_BY(mutex_) = nullptr;
    };

    RasApi dialUp_;
    VolumeDoor door_;
    DownloadWorkers workers_;
    std::unique_ptr<SiteScanner> scanner_;
};

} // namespace quarn
