// The downloads of a site scanner: queues the listed files that pass the user's filters and the
// run's limits, and takes the download jobs' reports back into the entries (bytes received, the
// file written, the completion code, a write error that stops the work).
//
// Ownership: one SiteScanDownloads is made by each SiteScanner and handed out by reference
// (scanner.downloads()); it works on the scanner's state and lives as long as the scanner.
// Threads: any thread: each call takes the scanner's lock inside and keeps nothing of its own
// outside it. The user interface calls downloadFiles, queueDownload and entryOfConnection; the
// pool's worker thread makes the note* reports.
#pragma once

#include "web/site_scanner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

// A listed file that a download left out, and why, in words a user reads.
struct DownloadLeftOut {
    uint64_t entryId = 0;
    std::string address;
    std::string reason;
};

// What a download of listed files did: how many it queued, and every file it left out.
struct DownloadPlan {
    int queued = 0;
    std::vector<DownloadLeftOut> leftOut;
};

class SiteScanDownloads {
public:
    // Why a listed file is left out of a download (DownloadLeftOut::reason).
    static constexpr const char* kInVolume = "in the volume already";
    static constexpr const char* kDownloadedAlready = "downloaded already";
    // A file kept (in the volume, or downloaded) whose server now tells another size: followed
    // by " (<n> bytes there, <m> kept)".
    static constexpr const char* kChangedOnServer = "changed on the server";
    static constexpr const char* kSizeUnknown = "size unknown: the server did not tell it";
    static constexpr const char* kSizeUnknownChunked
        = "size unknown: the server sends it in pieces (chunked) without its size";
    static constexpr const char* kSizeNotAsked
        = "size unknown: file sizes are not asked for (\"Retrieve File Size\" is off)";
    static constexpr const char* kEmptyFile = "empty: the server says it holds 0 bytes";
    static constexpr const char* kNotWantedKind = "filter: its kind is not chosen for download";
    static constexpr const char* kExcludedType = "filter: its type is excluded from downloads";
    static constexpr const char* kNotHttp = "not an http address";
    static constexpr const char* kTimeLimit = "limit: the download's time is up";
    static constexpr const char* kByteLimit = "limit: the download's bytes are used up";

    explicit SiteScanDownloads(SiteScanner& scanner)
        : scanner_(scanner)
    { }
    SiteScanDownloads(const SiteScanDownloads&) = delete;
    SiteScanDownloads& operator=(const SiteScanDownloads&) = delete;

    // Downloads the files of a subtree, or of every root of the current tree (node none); true
    // when one was queued. With a plan, every listed file it left out is named there with its
    // reason (with force: only the files chosen, kind 1), and so is each such entry (leftOut);
    // the entries it walks that it did not leave out forget an earlier reason.
    bool downloadFiles(SiteNode* node, bool force, bool recursive, DownloadPlan* plan = nullptr);
    bool queueDownload(const char* address, bool force);
    WebEntry* entryOfConnection(int index);

    // What download jobs report (worker thread).
    void noteDownloadData(
        const char* address, const std::string& path, int length, bool written, bool shortWrite);
    void noteDownloadRestart(const char* address, int64_t bytes);
    // namedPath: where the file would lie under its own name when that was taken (else empty).
    void noteDownloadDone(const char* address, const std::string& path, bool ok, int code,
        const std::string& why = std::string(), const std::string& namedPath = std::string());
    void noteDownloadAbandoned(const char* address, const std::string& path);
    // A download could not write its file: the pool's flag is set and notice 3 posted, once.
    void stopAfterError(WebEntry* entry);

private:
    bool limitsAllowDownloads() REQUIRES(scanner_.lock_);
    bool qualifies(const WebEntry* entry, bool force) const REQUIRES(scanner_.lock_);
    // Why the entry does not qualify for a download (nullptr when it does, or when it is no
    // file the user chose: a page, or with force an entry not chosen). Fills `text` for the
    // reasons that carry a figure.
    const char* leftOutReason(const WebEntry* entry, bool force, std::string& text) const
        REQUIRES(scanner_.lock_);
    bool queueFileDownload(WebEntry* entry) REQUIRES(scanner_.lock_);
    // Why a done entry is left out: in the volume, downloaded, or changed on the server since
    // (that text, with its sizes, in `text`).
    static const char* doneReason(const WebEntry* entry, std::string& text);
    static void downloadBytesCallback(const char* address, const char* target, intptr_t user, int length);

    SiteScanner& scanner_;
};

} // namespace quarn
