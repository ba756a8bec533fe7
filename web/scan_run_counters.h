// The counters of a site scanner's current run: what has been queued and read, and the last
// page that could not be fetched. A run begins when work is queued into an idle pool.
//
// Ownership: held by its SiteScanner and guarded by the scanner's lock; read through
// scanner.counters() with that lock held (the user interface reads a copy through SiteScanView).
// Threads: any, with the scanner's lock held.
#pragma once

#include <cstdint>
#include <string>

namespace quarn {

class ScanRunCounters {
public:
    int pagesQueued() const { return pagesQueued_; }
    int filesQueued() const { return filesQueued_; }
    // Downloads of this run that ended with their file saved whole.
    int filesSaved() const { return filesSaved_; }
    int64_t pageBytes() const { return pageBytes_; }
    int64_t downloadBytes() const { return downloadBytes_; }
    // The last page of this run whose fetch failed ("address: cause"), or empty. Every page
    // counts, also the one a scan starts from, which has no entry of its own.
    const std::string& lastPageFailure() const { return lastPageFailure_; }
    // That page's address and completion code (an HTTP status or an HttpFailure).
    const std::string& lastFailedPage() const { return lastFailedPage_; }
    int lastFailedPageCode() const { return lastFailedPageCode_; }

    // Back to a run that has done nothing yet.
    void resetCounters() { *this = ScanRunCounters(); }

private:
    friend class SiteScanner;
    friend class SiteScanDownloads;

    int32_t pagesQueued_ = 0;
    int32_t filesQueued_ = 0;
    int32_t filesSaved_ = 0;
    int64_t pageBytes_ = 0;
    std::string lastPageFailure_;
    std::string lastFailedPage_;
    int lastFailedPageCode_ = 0;
    int64_t downloadBytes_ = 0;
    int64_t scanStart_ = 0;
    int64_t downloadStart_ = 0;
};

} // namespace quarn
