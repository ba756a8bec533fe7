// The site scanner's settings: how far a run may go (depth, width, pages, time, bytes), which
// links are read as pages, which files are downloaded, and where downloads are written.
//
// Ownership: one SiteScanOptions is held by each SiteScanner and handed out by reference
// (scanner.options()); it lives as long as its scanner. It refers to the scanner's lock, which
// setOption and setDownloadDirs take; the scanner reads the settings under that lock on either
// thread. The readers below are for the settings pages and for tests.
// Threads: any thread. setOption, option and setDownloadDirs take the scanner's lock inside; the
// other readers (downloadFolder, pageTypes, wantedKinds, typeIncluded, typeExcluded,
// isPageExtension, setJobTarget) take none and need it held (checked: each asserts the lock's
// AssertHeld at its entry).
#pragma once

#include "core/threads/recursive_lock.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quarn {

class DownloadDirs;
class DownloadJob;
class Url;

// A limit that is not set.
inline constexpr int kScanNoLimit = 2147483647;

// A value for setOption: a number, a byte or a text.
struct ScanOptionValue {
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
    ScanOptionValue(T n)
        : number(static_cast<long long>(n))
    { }
    ScanOptionValue(const char* t)
        : text(t)
    { }
    long long number = 0;
    const char* text = nullptr;
};

class SiteScanOptions {
public:
    // lock: the owning scanner's lock; it must outlive the options.
    explicit SiteScanOptions(RecursiveLock& lock);
    ~SiteScanOptions();
    SiteScanOptions(const SiteScanOptions&) = delete;
    SiteScanOptions& operator=(const SiteScanOptions&) = delete;

    // Sets one option (ids in SiteScanner::Option, table in the settings); false for id 21 and
    // ids above 23.
    bool setOption(int id, ScanOptionValue value);
    int option(int id) const;
    // Downloads go where the folder record puts a file from the address's host (its base,
    // then its levels: host, type class, date, letter, numbered folders); a copy is kept, so
    // later changes of the record do not reach it. The record's clash action does not apply:
    // a download is always a new file, never made through a link, numbered when its name is
    // taken. Null returns to the plain download folder (option 20).
    void setDownloadDirs(const DownloadDirs* dirs);

    // The readers below take no lock: the caller holds the scanner's lock (asserted), as the
    // scanner, its downloads and SiteScanView do, and keeps it while it uses what they return.
    const std::string& downloadFolder() const
    {
        lock_.AssertHeld();
        return downloadFolder_;
    }
    const std::vector<std::string>& pageTypes() const
    {
        lock_.AssertHeld();
        return pageTypes_;
    }
    const std::vector<int32_t>& wantedKinds() const
    {
        lock_.AssertHeld();
        return wantedKinds_;
    }
    bool typeIncluded(int type) const
    {
        lock_.AssertHeld();
        return type >= 0 && type < 320 && included_.test(static_cast<size_t>(type));
    }
    bool typeExcluded(int type) const
    {
        lock_.AssertHeld();
        return type >= 0 && type < 320 && excluded_.test(static_cast<size_t>(type));
    }
    // Whether a link's extension is one of the page types (option 5), in any case.
    bool isPageExtension(std::string_view ext) const;
    // Points a download job at the file's place for an address and a name as it stands in the
    // address (its escapes are decoded here, once), and gives it the most it may hold.
    void setJobTarget(DownloadJob& job, const Url& address, const std::string& name) const;

private:
    friend class SiteScanner;
    friend class SiteScanDownloads;

    RecursiveLock& lock_;
    uint8_t getFileSize_ = 1;
    int32_t maxDepth_ = kScanNoLimit;
    int32_t maxWidth_ = kScanNoLimit;
    int32_t maxPages_ = kScanNoLimit;
    int32_t maxScanTime_ = kScanNoLimit;
    int32_t maxPageBytes_ = kScanNoLimit;
    int32_t maxFiles_ = kScanNoLimit;
    int32_t minSize_ = 0;
    int32_t maxSize_ = kScanNoLimit;
    int32_t maxDownloadTime_ = kScanNoLimit;
    int32_t maxDownloadBytes_ = kScanNoLimit;
    uint8_t ignoreExternal_ = 0;
    std::string downloadFolder_;
    std::unique_ptr<DownloadDirs> downloadDirs_;
    std::bitset<320> included_;
    std::bitset<320> excluded_;
    std::vector<int32_t> wantedKinds_ { 1, 2, 3, 4, 5, 0 };
    std::vector<std::string> pageTypes_ { "html", "htm", "asp" };
};

} // namespace quarn
