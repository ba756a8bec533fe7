/*
 * Turns option ids with loosely typed values into the scanner's settings, and gives download jobs
 * their target and size cap from them. setOption and setDownloadDirs store under the scanner's
 * lock, and option reads the numeric settings back. isPageExtension and setJobTarget run inside a
 * lock the caller already holds, so one job is aimed from one consistent set of settings.
 */
#include "web/site_scan_options.h"

#include "catalogue/download_dirs.h"
#include "core/debug_printf.h"
#include "web/download_file.h"
#include "web/http_client.h"
#include "web/http_request.h"
#include "web/http_request_headers.h"
#include "web/scan_job.h"
#include "web/scan_media_types.h"
#include "web/site_scanner.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <strings.h>

namespace quarn {
namespace {

// Saturates instead of wrapping: 5000000000 becomes 2147483647, which is kScanNoLimit, so a limit
// too large to store means no limit.
int32_t clampToInt32(long long n)
{
    return static_cast<int32_t>(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Tokens of an option text; empty tokens are skipped.
std::vector<std::string> optionTokens(const char* text)
{
    std::vector<std::string> tokens;
    if (!text)
        return tokens;
    std::string token;
    for (const char* p = text;; ++p) {
        char c = *p;
        // The zero byte counts as a separator so that the last token is stored before the loop
        // stops. The dot separates as well: "*.html; .htm" gives "*", "html" and "htm".
        if (c == 0 || std::strchr(";,.: \t\n\r\f\b", c)) {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
            if (c == 0)
                break;
        } else {
            token += c;
        }
    }
    return tokens;
}

std::string defaultDownloadFolder()
{
    return DownloadDirs::downloadRoot();
}

} // namespace

SiteScanOptions::SiteScanOptions(RecursiveLock& lock)
    : lock_(lock)
    , downloadFolder_(defaultDownloadFolder())
{ }

SiteScanOptions::~SiteScanOptions() = default;

// A true result means that the id is known, not that the value had an effect: kIncludeType with 80
// returns true and changes nothing.
bool SiteScanOptions::setOption(int id, ScanOptionValue value)
{
    RecursiveLockGuard guard(lock_);
    int32_t n = clampToInt32(value.number);
    switch (id) {
    case SiteScanner::kMaxDepth:
        maxDepth_ = n;
        break;
    case SiteScanner::kMaxWidth:
        maxWidth_ = n;
        break;
    case SiteScanner::kMaxPages:
        maxPages_ = n;
        break;
    case SiteScanner::kMaxScanTime:
        maxScanTime_ = n;
        break;
    case SiteScanner::kMaxPageBytes:
        maxPageBytes_ = n;
        break;
    case SiteScanner::kPageTypes:
        // The new text replaces the whole list; one without tokens leaves it empty, and
        // isPageExtension then matches nothing.
        pageTypes_.clear();
        for (std::string& t : optionTokens(value.text))
            pageTypes_.push_back(t.substr(0, 9));
        break;
    case SiteScanner::kGetFileSize:
        getFileSize_ = static_cast<uint8_t>(value.number);
        break;
    case SiteScanner::kMaxFiles:
        maxFiles_ = n;
        break;
    case SiteScanner::kMinSize:
        minSize_ = n;
        break;
    case SiteScanner::kMaxSize:
        maxSize_ = n;
        break;
    case SiteScanner::kMaxDownloadTime:
        maxDownloadTime_ = n;
        break;
    case SiteScanner::kMaxDownloadBytes:
        maxDownloadBytes_ = n;
        break;
    case SiteScanner::kClearIncluded:
        included_.reset();
        break;
    case SiteScanner::kClearExcluded:
        excluded_.reset();
        break;
    case SiteScanner::kIncludeNames:
    case SiteScanner::kExcludeNames:
        // Names add to the set, so kClearIncluded or kClearExcluded has to come first to replace
        // it. The tokens have lost their dots, so "jpg" goes to Detect as ".jpg"; a result out of
        // range is skipped and the next token still counts.
        for (std::string& t : optionTokens(value.text)) {
            std::string_view cut = std::string_view(t).substr(0, 49);
            std::string name = cut.find('.') == std::string_view::npos ? "." : "";
            name.append(cut);
            int type = ScanMediaTypes::Detect(name.c_str());
            if (type >= 0 && type < ScanMediaTypes::kTypeCount)
                (id == SiteScanner::kIncludeNames ? included_ : excluded_).set(static_cast<size_t>(type));
        }
        break;
    case SiteScanner::kIncludeType:
    case SiteScanner::kExcludeType:
        if (value.number >= 0 && value.number <= 79)
            (id == SiteScanner::kIncludeType ? included_ : excluded_).set(static_cast<size_t>(value.number));
        break;
    case SiteScanner::kClearKinds:
        wantedKinds_.clear();
        break;
    case SiteScanner::kAddKind:
        wantedKinds_.push_back(n);
        break;
    case SiteScanner::kDownloadFolder:
        downloadFolder_ = value.text ? value.text : "";
        break;
    case SiteScanner::kKeepAlive: {
        // The headers start empty, so 0 sets defaults without the Connection line. The setter is
        // static and not tied to this scanner.
        HttpRequest headers;
        if (value.number != 0)
            HttpHeaderBuffer::add(headers, "Connection:", "keep-alive");
        HttpClient::setDefaultHeaders(headers);
        break;
    }
    case SiteScanner::kIgnoreExternal:
        ignoreExternal_ = static_cast<uint8_t>(value.number);
        break;
    default:
        return false; // 21 and anything above 23
    }
    return true;
}

// Lists, sets and texts have no number to return: their ids give 0 as unknown ids do, and 0 may
// also be a stored value, such as kMinSize at its default.
int SiteScanOptions::option(int id) const
{
    RecursiveLockGuard guard(lock_);
    switch (id) {
    case SiteScanner::kMaxDepth:
        return maxDepth_;
    case SiteScanner::kMaxWidth:
        return maxWidth_;
    case SiteScanner::kMaxPages:
        return maxPages_;
    case SiteScanner::kMaxScanTime:
        return maxScanTime_;
    case SiteScanner::kMaxPageBytes:
        return maxPageBytes_;
    case SiteScanner::kGetFileSize:
        return getFileSize_;
    case SiteScanner::kMaxFiles:
        return maxFiles_;
    case SiteScanner::kMinSize:
        return minSize_;
    case SiteScanner::kMaxSize:
        return maxSize_;
    case SiteScanner::kMaxDownloadTime:
        return maxDownloadTime_;
    case SiteScanner::kMaxDownloadBytes:
        return maxDownloadBytes_;
    case SiteScanner::kIgnoreExternal:
        return ignoreExternal_;
    default:
        return 0;
    }
}

// The stored types carry no dot, so ext must come without one. Those set by option were cut to 9
// characters, so a longer extension does not match them.
bool SiteScanOptions::isPageExtension(std::string_view ext) const
{
    lock_.AssertHeld();
    for (const std::string& t : pageTypes_)
        if (equalsNoCase(ext, t))
            return true;
    return false;
}

// Tries the folder record's place first and falls back to downloadFolder_ when there is no record,
// the name comes out empty, or the record gives no path inside its base. An unset maximum size is
// passed as -1.
void SiteScanOptions::setJobTarget(DownloadJob& job, const Url& address, const std::string& name) const
{
    lock_.AssertHeld();
    // The maximum file size holds for every download, also one queued directly: a reply that
    // lies about its length or never ends cannot fill the disk.
    job.setMaxBytes(maxSize_ < kScanNoLimit ? maxSize_ : -1);
    if (downloadDirs_) {
        const std::string base = downloadDirs_->base();
        const std::string host = address.hostName();
        const std::string fileName = DownloadFile::NameFromAddress(name);
        std::string path;
        if (!fileName.empty() && downloadDirs_->targetFolder(host.c_str(), fileName.c_str(), path)
            && DownloadDirs::liesInside(base, path)) {
            // The folders between the base and the file are made and entered by the job.
            std::vector<std::string> parts;
            // Cuts the path after the base at its slashes; liesInside is checked before, as the
            // cut assumes that the path starts with the base. With base "/d/q" and path
            // "/d/q/host/jpg/a.jpg", start goes from 5 to 10 to 14, parts become "host" and "jpg",
            // and "a.jpg" is left as the file name.
            size_t start = base.size() + 1;
            for (size_t slash = path.find('/', start); slash != std::string::npos;
                 slash = path.find('/', start)) {
                parts.push_back(path.substr(start, slash - start));
                start = slash + 1;
            }
            job.setTarget(base.c_str(), std::move(parts), path.c_str() + start);
            return;
        }
        DebugPrintf(
            "scanner: no download folder for %s, using %s\n", fileName.c_str(), downloadFolder_.c_str());
    }
    // Takes the raw name again, not the decoded fileName, so that its escapes are decoded a single
    // time here too.
    job.setTarget(downloadFolder_.c_str(), DownloadFile::NameFromAddress(name).c_str());
}

void SiteScanOptions::setDownloadDirs(const DownloadDirs* dirs)
{
    RecursiveLockGuard guard(lock_);
    // Replaced under the lock that setJobTarget's caller holds, so a record is not destroyed while
    // a path is being made from it.
    downloadDirs_ = dirs ? std::make_unique<DownloadDirs>(*dirs) : nullptr;
}

} // namespace quarn
