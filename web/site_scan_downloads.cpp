/*
 * Chooses files of a scan for download, queues a DownloadJob for each in the scanner's worker pool
 * and writes the outcome back into the scanner's entries. downloadFiles walks the tree, lets
 * leftOutReason and qualifies decide on each leaf and queues those that pass; queueDownload takes
 * a single address instead. The jobs report back through downloadBytesCallback and the note
 * functions, which find the entry by its address. Counters, entries and pool are the scanner's and
 * are guarded by its recursive lock; limitsAllowDownloads, qualifies, queueFileDownload and
 * leftOutReason take no lock and rely on the caller holding it.
 */
#include "web/site_scan_downloads.h"

#include "web/scan_media_types.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace quarn {
namespace {

int64_t nowSeconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace

// The two limits differ at their edge: with a time limit of 60, second 60 still passes and 61 does
// not, while a byte count equal to maxDownloadBytes_ already refuses. downloadStart_ must be set
// first, because a 0 there would make the elapsed time the whole clock value.
bool SiteScanDownloads::limitsAllowDownloads()
{
    return nowSeconds() - scanner_.counters_.downloadStart_ <= scanner_.options_.maxDownloadTime_
        && scanner_.counters_.downloadBytes_ < scanner_.options_.maxDownloadBytes_;
}

bool SiteScanDownloads::qualifies(const WebEntry* entry, bool force) const
{
    if (!entry || entry->type == ScanMediaTypes::kPageType || entry->type == ScanMediaTypes::kScriptType
        || entry->done)
        return false;
    // Force skips the size, count and type filters below, but not the tests above: a page, a
    // script or a finished entry stays out.
    if (force)
        return entry->kind == 1;
    if (entry->size <= 0 || scanner_.counters_.filesQueued_ >= scanner_.options_.maxFiles_)
        return false;
    // A bound at or above kNoLimit is switched off. Both bounds are inclusive: with minSize_ 1000,
    // a file of 1000 bytes passes and one of 999 does not.
    if (scanner_.options_.minSize_ < SiteScanner::kNoLimit && entry->size < scanner_.options_.minSize_)
        return false;
    if (scanner_.options_.maxSize_ < SiteScanner::kNoLimit && entry->size > scanner_.options_.maxSize_)
        return false;
    bool wanted = std::find(scanner_.options_.wantedKinds_.begin(), scanner_.options_.wantedKinds_.end(),
                      entry->mediaKind)
        != scanner_.options_.wantedKinds_.end();
    // The type sets are exceptions to the kind: a wanted kind passes unless its type is excluded,
    // an unwanted kind passes if its type is included.
    return wanted ? !scanner_.options_.typeExcluded(entry->type)
                  : scanner_.options_.typeIncluded(entry->type);
}

// False means either that a GET for this address is already in the pool or that the scheme is not
// HTTP; downloadFiles tells the two apart with hasJob.
bool SiteScanDownloads::queueFileDownload(WebEntry* entry)
{
    if (scanner_.workers_->hasJob(entry->url, ScanJob::kGetRequest) || entry->url.scheme() != kSchemeHttp)
        return false;
    auto* job = new DownloadJob;
    job->setDeleteWhenDone(true);
    job->setAddress(entry->url);
    job->setScanner(&scanner_);
    scanner_.options_.setJobTarget(*job, entry->url, entry->name);
    // The job keeps this object's address as its user word, so this object must outlive the queued
    // jobs.
    job->setBytesCallback(&SiteScanDownloads::downloadBytesCallback, reinterpret_cast<intptr_t>(this));
    job->setRequestKind(ScanJob::kGetRequest);
    scanner_.queuedSinceDone_ = true;
    // The pool owns the job from here and may start it on its worker thread, so all settings come
    // before this call.
    scanner_.workers_->enqueue(entry->url, job);
    ++scanner_.counters_.filesQueued_;
    return true;
}

// The result may point into text, so it is valid as long as the caller keeps text alive and
// unchanged. nullptr does not mean that the file is wanted: pages, scripts and, under force,
// unmarked files of another kind give it too, so qualifies must still be asked. The filters here
// mirror those in qualifies and have to change together with them.
const char* SiteScanDownloads::leftOutReason(const WebEntry* entry, bool force, std::string& text) const
{
    if (!entry || entry->type == ScanMediaTypes::kPageType || entry->type == ScanMediaTypes::kScriptType)
        return nullptr;
    // With force the files chosen are of kind 1; a file the user marked that is done already
    // was not chosen, yet it is told.
    if (force && entry->kind != 1)
        return entry->flagged && entry->done ? doneReason(entry, text) : nullptr;
    if (entry->done)
        return doneReason(entry, text);
    if (entry->url.scheme() != kSchemeHttp)
        return kNotHttp;
    if (force)
        return nullptr;
    const SiteScanOptions& options = scanner_.options_;
    if (entry->size < 0) {
        text = "server error: "
            + (entry->failure.empty() ? HttpClient::failureText(entry->status, {}) : entry->failure);
        return text.c_str();
    }
    // Size 0 covers several cases, told apart in this order: the server said 0, the reply was
    // chunked, the size was asked for without an answer, or it was not asked for.
    if (entry->size == 0)
        return entry->sizeTold     ? kEmptyFile
            : entry->chunked       ? kSizeUnknownChunked
            : options.getFileSize_ ? kSizeUnknown
                                   : kSizeNotAsked;
    if (scanner_.counters_.filesQueued_ >= options.maxFiles_) {
        text = "limit: a download takes at most " + std::to_string(options.maxFiles_) + " files";
        return text.c_str();
    }
    if (options.minSize_ < SiteScanner::kNoLimit && entry->size < options.minSize_) {
        text = "filter: smaller than " + std::to_string(options.minSize_) + " bytes";
        return text.c_str();
    }
    if (options.maxSize_ < SiteScanner::kNoLimit && entry->size > options.maxSize_) {
        text = "filter: larger than " + std::to_string(options.maxSize_) + " bytes";
        return text.c_str();
    }
    bool wanted = std::find(options.wantedKinds_.begin(), options.wantedKinds_.end(), entry->mediaKind)
        != options.wantedKinds_.end();
    if (wanted && options.typeExcluded(entry->type))
        return kExcludedType;
    if (!wanted && !options.typeIncluded(entry->type))
        return kNotWantedKind;
    return nullptr;
}

const char* SiteScanDownloads::doneReason(const WebEntry* entry, std::string& text)
{
    // A serverSize below 0 means there is no differing size to tell.
    if (entry->serverSize < 0)
        return entry->catalogued ? kInVolume : kDownloadedAlready;
    // The file kept is not replaced by a download of its address (the volume keeps one file per
    // address, and the user may want the old one): the difference is told instead.
    text = std::string(kChangedOnServer) + " (" + std::to_string(entry->serverSize) + " bytes there, "
        + std::to_string(entry->size) + (entry->catalogued ? " in the volume)" : " downloaded)");
    return text.c_str();
}

bool SiteScanDownloads::downloadFiles(SiteNode* node, bool force, bool recursive, DownloadPlan* plan)
{
    RecursiveLockGuard guard(scanner_.lock_);
    if (!scanner_.workers_)
        return false;
    scanner_.startPool();
    // The node may have been deleted since the caller got it, so its pointer is looked up before
    // it is followed.
    if (node && !scanner_.liveNodes_.count(node))
        return false;
    // A call made while the pool still works joins the current run and shares its limits. The
    // reset must precede the next test, since it sets downloadStart_ to 0 and so starts the time
    // limit anew.
    if (!scanner_.workers_->isBusy() && !scanner_.workers_->hasQueued())
        scanner_.counters_.resetCounters();
    if (scanner_.counters_.downloadStart_ == 0)
        scanner_.counters_.downloadStart_ = nowSeconds();
    std::vector<SiteNode*> starts;
    if (node) {
        starts.push_back(node);
    } else {
        const PtrArray<SiteNode>& roots
            = scanner_.treeMode_ == 1 ? scanner_.folderRoots_ : scanner_.linkRoots_;
        for (int i = 0; i < roots.count(); ++i)
            starts.push_back(roots.at(i));
    }
    // The walk holds the lock: the worker thread adds nodes meanwhile.
    bool queued = false;
    for (SiteNode* start : starts) {
        // Without recursive, a start node that has children is passed over whole; a leaf is still
        // taken.
        if (start->firstChild && !recursive)
            continue;
        for (SiteNode* n = start; n; n = nextPreorder(n, start)) {
            WebEntry* entry = n->entry;
            if (n->firstChild || entry == nullptr)
                continue;
            // A file catalogued since it was listed (another download, an earlier session) is
            // done: it is not fetched again.
            if (!entry->done)
                scanner_.markIfCatalogued(entry);
            std::string text;
            const char* reason = leftOutReason(entry, force, text);
            if (reason == nullptr && qualifies(entry, force)) {
                // The time and byte limits hold under force as well. When both are exceeded, the
                // time limit is the reason told.
                if (!limitsAllowDownloads())
                    reason = nowSeconds() - scanner_.counters_.downloadStart_
                            > scanner_.options_.maxDownloadTime_
                        ? kTimeLimit
                        : kByteLimit;
                else if (queueFileDownload(entry)
                    || scanner_.workers_->hasJob(entry->url, ScanJob::kGetRequest))
                    queued = true; // queued now, or on its way already
                else
                    reason = kNotHttp;
            }
            if (reason == nullptr) {
                entry->leftOut.clear();
                continue;
            }
            entry->leftOut = reason;
            if (plan != nullptr) {
                const char* address = entry->url.getText();
                plan->leftOut.push_back({ entry->id, address != nullptr ? address : "", reason });
            }
        }
    }
    // This is the run's total: if an earlier call queued 3 files and the pool is still busy, 2
    // more make it 5.
    if (plan != nullptr)
        plan->queued = scanner_.counters_.filesQueued_;
    return queued;
}

bool SiteScanDownloads::queueDownload(const char* address, bool force)
{
    Url url;
    if (!address || !*address || !url.set(address))
        return false;
    RecursiveLockGuard guard(scanner_.lock_);
    if (!scanner_.workers_)
        return false;
    scanner_.startPool();
    if (!scanner_.workers_->isBusy() && !scanner_.workers_->hasQueued())
        scanner_.counters_.resetCounters();
    if (scanner_.counters_.downloadStart_ == 0)
        scanner_.counters_.downloadStart_ = nowSeconds();
    // Unlike in downloadFiles, force lifts the time and byte limits here.
    if (!force && !limitsAllowDownloads())
        return false;
    if (url.scheme() != kSchemeHttp)
        return false;
    std::string text = url.getText();
    // Takes what follows the last '/': "a/b.zip" gives "b.zip", and a text ending in '/' gives an
    // empty name, replaced below.
    std::string name = text.substr(text.rfind('/') + 1);
    if (name.empty())
        name = "file";
    auto* job = new DownloadJob;
    job->setDeleteWhenDone(true);
    job->setAddress(url);
    job->setScanner(&scanner_);
    scanner_.options_.setJobTarget(*job, url, name);
    job->setBytesCallback(&SiteScanDownloads::downloadBytesCallback, reinterpret_cast<intptr_t>(this));
    job->setRequestKind(ScanJob::kGetRequest);
    scanner_.queuedSinceDone_ = true;
    scanner_.workers_->enqueue(url, job);
    return true;
}

// Counts blocks of all downloads together. With a limit of 1000 and 990 counted, a block of 20
// makes 1010 and cancels the download jobs; page and size jobs are of another class and go on.
// Reaching exactly 1000 cancels nothing, but limitsAllowDownloads then refuses new files.
void SiteScanDownloads::downloadBytesCallback(const char*, const char*, intptr_t user, int length)
{
    auto* self = reinterpret_cast<SiteScanDownloads*>(user);
    RecursiveLockGuard guard(self->scanner_.lock_);
    self->scanner_.counters_.downloadBytes_ += length;
    if (self->scanner_.counters_.downloadBytes_ > self->scanner_.options_.maxDownloadBytes_
        && self->scanner_.workers_)
        self->scanner_.workers_->cancelJobs(ScanJob::kDownloadJob);
}

void SiteScanDownloads::noteDownloadData(
    const char* address, const std::string& path, int length, bool written, bool shortWrite)
{
    RecursiveLockGuard guard(scanner_.lock_);
    WebEntry* entry = address ? scanner_.entryOf(WebEntry::KeyOf(address)) : nullptr;
    if (entry) {
        entry->bytesReceived += length;
        // The first written block sets the path; later blocks leave it alone.
        if (written && entry->localPath.empty())
            entry->localPath = path;
    }
    // Runs without an entry too: a failed write concerns the whole pool, and stopAfterError
    // accepts nullptr.
    if (shortWrite)
        stopAfterError(entry);
}

// Takes back the bytes of a reply that is being sent again, so that they are not counted twice:
// 500 received less 200 leaves 300. The floor at 0 keeps the count from going negative.
void SiteScanDownloads::noteDownloadRestart(const char* address, int64_t bytes)
{
    RecursiveLockGuard guard(scanner_.lock_);
    if (WebEntry* entry = address ? scanner_.entryOf(WebEntry::KeyOf(address)) : nullptr)
        entry->bytesReceived = std::max<int64_t>(0, entry->bytesReceived - bytes);
}

void SiteScanDownloads::noteDownloadDone(const char* address, const std::string& path, bool ok, int code,
    const std::string& why, const std::string& namedPath)
{
    RecursiveLockGuard guard(scanner_.lock_);
    // Counted before the lookup, so that a saved file whose address has no entry counts as well.
    if (ok)
        ++scanner_.counters_.filesSaved_;
    WebEntry* entry = address ? scanner_.entryOf(WebEntry::KeyOf(address)) : nullptr;
    if (!entry)
        return;
    entry->namedPath = ok && namedPath != path ? namedPath : std::string();
    entry->leftOut.clear();
    entry->catalogued = 0;
    // After a failure the path is dropped if it names this download's file; a path to another file
    // stays.
    if (!ok && !path.empty() && entry->localPath == path)
        entry->localPath.clear();
    if (ok && !path.empty())
        entry->localPath
            = path; // where the finished file lies (also an empty file, which no block announced)
    // Set after a failure too, so qualifies passes the entry over from now on; failure and status
    // keep the outcome.
    entry->done = 1;
    entry->status = code;
    entry->failure = ok ? std::string() : why;
    scanner_.post(SiteScanner::kEntryChanged, entry->id);
}

// Forgets the path but leaves done and status as they were, so an entry not yet done can be chosen
// again.
void SiteScanDownloads::noteDownloadAbandoned(const char* address, const std::string& path)
{
    RecursiveLockGuard guard(scanner_.lock_);
    WebEntry* entry = address ? scanner_.entryOf(WebEntry::KeyOf(address)) : nullptr;
    if (entry && !path.empty() && entry->localPath == path)
        entry->localPath.clear();
}

void SiteScanDownloads::stopAfterError(WebEntry* entry)
{
    RecursiveLockGuard guard(scanner_.lock_);
    // The entry is followed only when it is found among the live ones; otherwise the event carries
    // id 0.
    if (scanner_.workers_ && scanner_.workers_->markStopAfterError())
        scanner_.post(
            SiteScanner::kStoppedAfterError, scanner_.liveEntries_.count(entry) > 0 ? entry->id : 0);
}

WebEntry* SiteScanDownloads::entryOfConnection(int index)
{
    RecursiveLockGuard guard(scanner_.lock_);
    if (!scanner_.workers_)
        return nullptr;
    // The user value is an untyped word that may no longer name an entry, so it is compared with
    // the live entries and not followed. The guard ends on return: a caller that goes on using the
    // entry must hold the scanner's lock itself.
    auto* entry = reinterpret_cast<WebEntry*>(scanner_.workers_->userValueAt(index));
    return scanner_.liveEntries_.count(entry) ? entry : nullptr;
}

} // namespace quarn
