// The downloads of a site scanner: queues the listed files that pass the user's filters and the
// run's limits, and takes the download jobs' reports back into the entries (bytes received, the
// file written, the completion code, a write error that stops the work).
//
// Ownership: one SiteScanDownloads is made by each SiteScanner and handed out by reference
// (scanner.downloads()); it works on the scanner's state and lives as long as the scanner.
// Threads: downloadFiles, queueDownload and entryOfConnection on the user-interface thread; the
// note* reports on the pool's worker thread. Each takes the scanner's lock inside.
#pragma once

#include "web/site_scanner.h"

#include <cstdint>
#include <string>

namespace quarn {

class SiteScanDownloads {
public:
    explicit SiteScanDownloads(SiteScanner& scanner)
        : scanner_(scanner)
    { }
    SiteScanDownloads(const SiteScanDownloads&) = delete;
    SiteScanDownloads& operator=(const SiteScanDownloads&) = delete;

    // Downloads the files of a subtree, or of every root of the current tree (node none).
    bool downloadFiles(SiteNode* node, bool force, bool recursive);
    bool queueDownload(const char* address, bool force);
    WebEntry* entryOfConnection(int index);

    // What download jobs report (worker thread).
    void noteDownloadData(
        const char* address, const std::string& path, int length, bool written, bool shortWrite);
    void noteDownloadRestart(const char* address, int64_t bytes);
    void noteDownloadDone(const char* address, const std::string& path, bool ok, int code,
        const std::string& why = std::string());
    void noteDownloadAbandoned(const char* address, const std::string& path);
    // A download could not write its file: the pool's flag is set and notice 3 posted, once.
    void stopAfterError(WebEntry* entry);

private:
    bool limitsAllowDownloads() REQUIRES(scanner_.lock_);
    bool qualifies(const WebEntry* entry, bool force) const REQUIRES(scanner_.lock_);
    bool queueFileDownload(WebEntry* entry) REQUIRES(scanner_.lock_);
    static void downloadBytesCallback(const char* address, const char* target, intptr_t user, int length);

    SiteScanner& scanner_;
};

} // namespace quarn
