/*
 * Builds two trees of the addresses a scan meets and feeds the worker pool with jobs for them. A
 * queued page's job hands its links to handleLink, which sorts them into pages and files; addLink
 * then puts an address into the folder tree, by its path, and into the link tree, below the page
 * that linked it. Nodes of both trees share one entry per key, counted by refCount, and the entry
 * goes with its last node. Results come back through the page callbacks and postEntryData, which
 * update the entry and post a notice by id. The helpers that take no lock themselves rely on lock_
 * being held by their caller.
 */
#include "web/site_scanner.h"

#include "web/site_scan_downloads.h"

#include "catalogue/download_dirs.h"
#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "web/http_request.h"
#include "web/scan_media_types.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace quarn {
namespace {

// Shared by every scanner of the process. beginRun raises it; a node's generation and an entry's
// sizeAskedRun are stamps taken from it, so comparing a stamp with the current value tells whether
// it belongs to this run.
std::atomic<int32_t> gGeneration { 0 };

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool endsWithSeparator(std::string_view text)
{
    return !text.empty() && isSeparator(text.back());
}

int64_t nowSeconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // The views need not end in a null, so the length check comes first and bounds the comparison.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool isPageNameExtension(std::string_view name)
{
    // Expects a name rather than a whole address: the last dot is searched for everywhere in the
    // text, so a dot in a host or folder would count too.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string_view ext = name.substr(dot);
    return equalsNoCase(ext, ".htm") || equalsNoCase(ext, ".html") || equalsNoCase(ext, ".asp");
}

// One link of a fetched page, from a page job to the scanner that queued it.
void linkCallback(
    const char* address, const char* referrer, intptr_t user, int linkKind, bool noFollow, int depth)
{
    // The user word is the scanner's own pointer, put there by makePageJob, so the scanner must
    // outlive its page jobs.
    reinterpret_cast<SiteScanner*>(user)->handleLink(address, referrer, linkKind, noFollow, depth);
}

} // namespace

// Steps through a subtree in preorder without recursion or a stack, by climbing the parent links.
// The climb ends at top, so siblings of top are not visited; when top has no children the walk
// ends after top itself. The links of n are read here, so n must still exist when the next step is
// asked for.
SiteNode* nextPreorder(SiteNode* n, const SiteNode* top)
{
    if (n->firstChild)
        return n->firstChild;
    while (n && n != top) {
        if (n->nextSibling)
            return n->nextSibling;
        n = n->parent;
    }
    return nullptr;
}

// --- entries ---------------------------------------------------------------------------------

std::string_view WebEntry::KeyOf(std::string_view address)
{
    if (endsWithSeparator(address))
        address.remove_suffix(1);
    return address;
}

uint32_t WebEntry::HashOf(std::string_view address)
{
    uint32_t hash = 0;
    // A plain sum with case folded: the order of the characters does not count. "ab" gives
    // (97*11+3) + (98*11+3) = 2151, and so do "ba" and "AB". Equal hashes therefore do not mean
    // equal addresses. Overflow wraps, as the type is unsigned.
    for (char c : KeyOf(address))
        hash += static_cast<uint32_t>(std::tolower(static_cast<unsigned char>(c))) * 11u + 3u;
    return hash;
}

std::string WebEntry::NameOf(std::string_view address)
{
    if (address.empty())
        return std::string();
    size_t from = address.size() >= 2 ? address.size() - 2 : 0;
    size_t cut = std::string_view::npos;
    for (size_t i = from + 1; i-- > 0;)
        if (isSeparator(address[i])) {
            cut = i;
            break;
        }
    std::string_view name = cut == std::string_view::npos ? address : address.substr(cut + 1);
    if (endsWithSeparator(name))
        name.remove_suffix(1);
    return std::string(name);
}

// --- the tree walker -------------------------------------------------------------------------

bool TreeWalker::wanted(const SiteNode* node) const
{
    if (!node->entry)
        return false;
    // The choice decides alone when chosenOnly_ is set: a chosen page is then yielded even with
    // skipPages_.
    if (chosenOnly_)
        return node->entry->kind == 1;
    if (skipPages_ && isPageNameExtension(node->entry->name))
        return false;
    return true;
}

WebEntry* TreeWalker::next()
{
    // Once ended, a walker stays ended; another walk needs a new start state.
    if (ended_ || !root_)
        return nullptr;
    SiteNode* cursor;
    if (!started_) {
        started_ = true;
        level_ = 0;
        stack_[0] = root_->firstChild;
        // The root's entry is yielded without asking wanted(). The cursor is already on the first
        // child, so the following call goes on from there.
        if (root_->entry)
            return root_->entry;
    }
    for (;;) {
        cursor = stack_[0];
        if (!cursor) {
            ended_ = true;
            return nullptr;
        }
        // stack_[0] holds the node to visit; stack_[1..level_] the nodes descended into.
        SiteNode* n = cursor;
        SiteNode* after = nullptr;
        bool stop = false;
        // A node with children is not yielded itself, whether or not it is descended into: below
        // the root, leaves alone give entries. With descend_ off its whole subtree is stepped
        // over.
        if (n->firstChild && descend_) {
            // Keeps the index within kMaxLevels. A node that would need one level more ends the
            // whole walk, as the cursor becomes null.
            if (level_ + 1 >= kMaxLevels) {
                stop = true;
            } else {
                stack_[++level_] = n;
                after = n->firstChild;
            }
        } else {
            // Looks for the next node after a leaf: its sibling, or else the sibling of the
            // nearest ancestor that has one, popping one level for each step up. At level 0 with
            // no sibling left, after stays null and the walk ends.
            SiteNode* m = n;
            for (;;) {
                if (m->nextSibling) {
                    after = m->nextSibling;
                    break;
                }
                if (level_ == 0)
                    break;
                m = stack_[level_--];
            }
        }
        // The cursor moves on before the entry is returned, so the next call resumes at the
        // following node.
        stack_[0] = stop ? nullptr : after;
        if (!n->firstChild && wanted(n))
            return n->entry;
    }
}

// --- construction and options ----------------------------------------------------------------

SiteScanner::SiteScanner(MessageTarget* ownerThread)
    : ownerThread_(ownerThread)
    , downloads_(std::make_unique<SiteScanDownloads>(*this))
{
    entries_.setCount(100);
    entries_.clear();
    folderRoots_.setCount(100);
    folderRoots_.clear();
    linkRoots_.setCount(100);
    linkRoots_.clear();
}

SiteScanner::~SiteScanner()
{
    // The pool's callbacks carry a raw pointer to this scanner, so the pool is stopped and the
    // callbacks are taken away before the nodes and entries are deleted.
    if (DownloadWorkers* pool = workers_) {
        pool->stop();
        pool->cancelJobs(0);
        pool->setCallback(DownloadWorkers::kWorkStarted, nullptr, 0);
        pool->setCallback(DownloadWorkers::kWorkDone, nullptr, 0);
    }
    clearAll();
}

int32_t SiteScanner::generation()
{
    return gGeneration.load();
}

bool SiteScanner::attachWorkers(DownloadWorkers* pool)
{
    RecursiveLockGuard guard(lock_);
    // Null is accepted: queuePage, queueNodePage, queueSizeQuery and rescan then return false.
    workers_ = pool;
    if (pool) {
        pool->setCallback(DownloadWorkers::kWorkStarted, &SiteScanner::workStartedCallback,
            reinterpret_cast<intptr_t>(this));
        pool->setCallback(
            DownloadWorkers::kWorkDone, &SiteScanner::workDoneCallback, reinterpret_cast<intptr_t>(this));
    }
    return true;
}

void SiteScanner::setVolume(ScanCatalogue* volume)
{
    RecursiveLockGuard guard(lock_);
    // Read when an entry is created. Entries that exist already are not looked up again by this
    // call.
    volume_ = volume;
}

void SiteScanner::setNotifyTarget(MessageTarget* target, uint32_t message)
{
    RecursiveLockGuard guard(lock_);
    // With a null target, notices go to the owner thread again, except those posted for the window
    // only.
    notifyTarget_ = target;
    notifyMessage_ = message;
}

bool SiteScanner::setTreeMode(int mode)
{
    RecursiveLockGuard guard(lock_);
    // Read by rescan when it is given no node: 1 starts from the folder roots, another value from
    // the link roots.
    treeMode_ = mode;
    return true;
}

// Call with lock_ held. A notify target takes precedence over the owner thread. With windowOnly
// the notice is dropped when there is no target; with threadWithoutItem the owner thread gets 0 in
// place of the id, while a target still gets the id.
void SiteScanner::post(int code, uint64_t id, bool windowOnly, bool threadWithoutItem)
{
    static_assert(sizeof(LParam) >= sizeof(uint64_t), "an id travels whole in a message's word");
    const LParam lparam = static_cast<LParam>(id);
    if (notifyTarget_)
        notifyTarget_->post(notifyMessage_, toWParam(code), lparam);
    else if (!windowOnly && ownerThread_)
        ownerThread_->post(kMsgScanNotice, toWParam(code), threadWithoutItem ? 0 : lparam);
}

bool SiteScanner::isLive(const WebEntry* entry) const
{
    RecursiveLockGuard guard(lock_);
    // The pointer is looked up but not followed, so one whose entry was deleted may be asked
    // about.
    return entry && liveEntries_.count(entry) > 0;
}

std::string SiteScanner::pageAddressOf(const WebEntry& entry) const
{
    RecursiveLockGuard guard(lock_);
    if (entry.linkNodes_.empty())
        return {};
    // Link nodes are appended as they are made and erased in place, so the front one is the oldest
    // left: the first page that linked the entry. A root of the link tree has no parent and gives
    // an empty text.
    const SiteNode* parent = entry.linkNodes_.front()->parent;
    const char* text = parent != nullptr && parent->entry != nullptr ? parent->entry->url.getText() : nullptr;
    return text != nullptr ? std::string(text) : std::string();
}

// --- runs and counters -----------------------------------------------------------------------

void SiteScanner::beginRun()
{
    counters_.resetCounters();
    // The new generation lets handleFile ask the size of a finished file once more. Clearing the
    // two sets below lets pages be taken again and starts the count of hosts afresh.
    gGeneration.fetch_add(1);
    queuedPages_.clear();
    hostsThisRun_.clear();
    if (workers_)
        workers_->beginNewRun();
}

bool SiteScanner::startPool()
{
    return workers_ && (workers_->isRunning() || workers_->start());
}

void SiteScanner::workStartedCallback(DownloadWorkers*, intptr_t user)
{
    auto* self = reinterpret_cast<SiteScanner*>(user);
    RecursiveLockGuard guard(self->lock_);
    // The scanner resets its counters itself when it queues work into an idle pool; a reset
    // here, while it is still queuing, would let a run exceed its limits.
    if (!self->queuedSinceDone_)
        self->counters_.resetCounters();
}

void SiteScanner::workDoneCallback(DownloadWorkers*, intptr_t user)
{
    auto* self = reinterpret_cast<SiteScanner*>(user);
    RecursiveLockGuard guard(self->lock_);
    // From here on, a start of the pool that this scanner did not cause by queuing resets the
    // counters again in workStartedCallback.
    self->queuedSinceDone_ = false;
    self->post(kAllWorkDone, 0);
}

// --- pages -----------------------------------------------------------------------------------

bool SiteScanner::queuePage(const char* address, bool noFollow)
{
    Url url;
    if (!address || !*address || !url.set(address))
        return false;
    RecursiveLockGuard guard(lock_);
    if (!workers_)
        return false;
    startPool();
    // Depth 0 makes this page a start of the scan: links read from it are handled at depth 1.
    return queuePageAt(url, noFollow, 0, true);
}

bool SiteScanner::queueNodePage(SiteNode* node, bool noFollow)
{
    std::string text;
    {
        RecursiveLockGuard guard(lock_);
        if (!node || !liveNodes_.count(node) || !node->entry || !node->entry->url.getText())
            return false;
        // The address is copied while the node is known to be live. Nothing after this block
        // touches the node, which may be removed once the lock is let go.
        text = node->entry->url.getText();
        // The closing slash tells queuePageAt that the address is a folder, which it passes on to
        // the job's base address.
        if (node->isFolder && text.back() != '/')
            text += '/';
    }
    RecursiveLockGuard guard(lock_);
    if (!workers_)
        return false;
    startPool();
    return queuePageAt(Url::of(text), noFollow, 0);
}

bool SiteScanner::queuePageAt(const Url& address, bool noFollow, int depth, bool errorBoxes)
{
    const char* text = address.getText();
    if (!workers_ || !text)
        return false;
    // An idle pool with an empty queue means that the last run is over. The new run must begin
    // before the limits are tested, because they read the counters that beginRun resets.
    if (!workers_->isWorking() && !workers_->hasQueued())
        beginRun();
    startPool();
    int64_t now = nowSeconds();
    if (counters_.scanStart_ == 0)
        counters_.scanStart_ = now;
    // Bytes stop new pages when the limit is reached, time when it is passed. With maxScanTime_ 60
    // and a start at 1000, a page at 1060 is still taken and one at 1061 is refused.
    if (counters_.pageBytes_ >= options_.maxPageBytes_ || now - counters_.scanStart_ > options_.maxScanTime_)
        return false;
    if (address.scheme() != kSchemeHttp)
        return false;
    return makePageJob(address, noFollow, !endsWithSeparator(text), depth, errorBoxes);
}

// Queues the job without testing the limits: queuePageAt tests them first, while rescan comes here
// directly. Needs lock_ held and a pool attached.
bool SiteScanner::makePageJob(const Url& address, bool noFollow, bool notAFolder, int depth, bool errorBoxes)
{
    auto* job = new PageJob;
    // The job is not queued yet, so it is deleted here; after enqueue it deletes itself when done,
    // and must not be touched here any more.
    if (!job->setBase(address, notAFolder)) {
        delete job;
        return false;
    }
    auto self = reinterpret_cast<intptr_t>(this);
    job->setNoFollow(noFollow);
    job->setDeleteWhenDone(true);
    job->setErrorBoxes(errorBoxes);
    job->setPage(address);
    job->setScanner(this);
    job->setDepth(depth);
    job->setLinkCallback(&linkCallback, self);
    job->setPageDoneCallback(&SiteScanner::pageDoneCallback, self);
    job->setPageBytesCallback(&SiteScanner::pageBytesCallback, self);
    job->setRequestKind(ScanJob::kGetRequest);
    std::string key(WebEntry::KeyOf(address.getText()));
    // The smallest depth at which the page was queued is kept: one recorded at depth 5 and queued
    // again at 2 becomes 2, and a later 4 leaves it at 2. handlePage compares new finds with this
    // depth.
    auto [it, inserted] = queuedPages_.emplace(key, depth);
    if (!inserted)
        it->second = std::min(it->second, depth);
    hostsThisRun_.insert(address.hostName());
    // Raised before the job is handed over, so that workStartedCallback finds it set if this job
    // wakes the pool.
    queuedSinceDone_ = true;
    workers_->enqueue(address, job);
    return true;
}

void SiteScanner::pageDoneCallback(
    const Url& page, const Url&, intptr_t user, int64_t length, bool, int code, const std::string& why)
{
    auto* self = reinterpret_cast<SiteScanner*>(user);
    RecursiveLockGuard guard(self->lock_);
    // The entry can be missing, for instance when its nodes were removed while the page was being
    // fetched. The failure is then still recorded, and the notice below goes out with id 0.
    WebEntry* entry = page.getText() ? self->entryOf(WebEntry::KeyOf(page.getText())) : nullptr;
    // A given reason counts as a failure even with a code from 200 to 299.
    if (!why.empty() || code < 200 || code > 299) {
        self->counters_.lastFailedPage_ = page.getText() ? page.getText() : "";
        self->counters_.lastFailedPageCode_ = code;
        self->counters_.lastPageFailure_ = self->counters_.lastFailedPage_ + ": "
            + (why.empty() ? HttpClient::failureText(code, {}) : why);
    }
    if (entry) {
        // Only a page that came is fetched: one that failed (a host not found, a reset) shows no
        // tick and is fetched again only when the user asks for it.
        const bool ok = why.empty() && code >= 200 && code <= 299;
        entry->done = ok ? 1 : 0;
        entry->status = code;
        entry->failure = ok ? std::string() : why.empty() ? HttpClient::failureText(code, {}) : why;
        // The received length fills in a size that is unknown (0 or less); one already known is
        // kept.
        if (ok && length > 0 && entry->size <= 0)
            entry->size = length;
        self->post(kEntryChanged, entry->id);
    }
    // Sent for failed pages as well, so it marks the end of a page and not its success. The owner
    // thread gets it without the item, as the notice above already carried the id.
    self->post(kPageFetched, entry != nullptr ? entry->id : 0, false, true);
}

void SiteScanner::pageBytesCallback(intptr_t user, int length, bool)
{
    auto* self = reinterpret_cast<SiteScanner*>(user);
    RecursiveLockGuard guard(self->lock_);
    self->counters_.pageBytes_ += length;
    // Running pages are cancelled when the limit is exceeded, whereas queuePageAt refuses new ones
    // as soon as it is reached. With a limit of 1000, at exactly 1000 bytes the jobs in the pool
    // go on but no page is added; byte 1001 cancels them.
    if (self->counters_.pageBytes_ > self->options_.maxPageBytes_ && self->workers_)
        self->workers_->cancelJobs(ScanJob::kPageJob);
}

void SiteScanner::handleLink(
    const char* address, const char* referrer, int linkKind, bool noFollow, int referrerDepth)
{
    if (!address || !*address)
        return;
    RecursiveLockGuard guard(lock_);
    std::string_view link(address);
    Url ref = referrer && *referrer ? Url::of(referrer) : Url();
    // An image link is taken as a file whatever its extension, since the tests below are skipped.
    // One with a query is ignored.
    if (linkKind == PageJob::kImageLink) {
        if (link.find('?') != std::string_view::npos)
            return;
        handleFile(Url::of(link), ref);
        return;
    }
    size_t hash = link.find('#');
    if (hash != std::string_view::npos)
        link = link.substr(0, hash);
    if (link.empty())
        return;
    size_t lastSlash = link.rfind('/');
    bool candidate = link.find('?') == std::string_view::npos && !endsWithSeparator(link)
        && std::count(link.begin(), link.end(), '/') >= 3 && lastSlash != std::string_view::npos
        && link.substr(lastSlash + 1).find('.') != std::string_view::npos;
    bool file = false;
    if (candidate) {
        std::string_view ext = link.substr(link.rfind('.') + 1);
        // Extensions that the options name as pages stay pages. Of the rest, media kinds 1 to 5
        // and unknown extensions become files, and the four page extensions below are dropped,
        // neither listed nor followed. The kind is tested first, so it wins over that list.
        if (!options_.isPageExtension(ext)) {
            std::string dotted(".");
            dotted.append(ext);
            int kind = ScanMediaTypes::KindOf(ScanMediaTypes::Detect(dotted.c_str()));
            if (kind >= 1 && kind <= 5)
                file = true;
            else if (equalsNoCase(ext, "htm") || equalsNoCase(ext, "html") || equalsNoCase(ext, "shtml")
                || equalsNoCase(ext, "asp"))
                return;
            else
                file = true;
        }
    }
    // From here the link is one step deeper than the page it came from. INT_MAX stays as it is,
    // since adding 1 would overflow.
    Url url = Url::of(link);
    if (file)
        handleFile(url, ref);
    else
        handlePage(url, ref, noFollow, referrerDepth < INT_MAX ? referrerDepth + 1 : INT_MAX);
}

void SiteScanner::handlePage(const Url& link, const Url& referrer, bool noFollow, int depth)
{
    const char* text = link.getText();
    if (!text)
        return;
    std::string key(WebEntry::KeyOf(text));
    auto taken = queuedPages_.find(key);
    // Set when the link may still appear in the trees but is not to be fetched.
    bool listOnly = false;
    // pagesQueued_ counts pages reached by links and not the page the scan started from, hence the
    // minus one: with maxPages_ 10, nine linked pages are queued and the start page makes ten.
    if (static_cast<int64_t>(counters_.pagesQueued_) >= static_cast<int64_t>(options_.maxPages_) - 1) {
        listOnly = true;
    } else if (taken != queuedPages_.end() && (taken->second <= depth || options_.maxDepth_ == kNoLimit)) {
        // Already taken this run. A page first reached on a longer path is taken again from
        // the nearer depth when depth is limited, so that what lies within the limit is read.
        listOnly = true;
    } else if (taken == queuedPages_.end() && workers_ && workers_->hasJob(link, ScanJob::kGetRequest)) {
        // This run has not taken the page, but the pool already has a get request for its address,
        // so a second one is not made.
        listOnly = true;
    } else if (taken != queuedPages_.end() && workers_
        && workers_->hasJob(link, ScanJob::kGetRequest, true)) {
        // Still waiting in the queue: it will read its links from the nearer depth.
        taken->second = depth;
        listOnly = true;
    }
    // With maxDepth_ 2, the start page (0) and the pages it links to (1) are fetched, and the
    // links found on those (2) are just listed.
    if (!listOnly && depth >= options_.maxDepth_)
        listOnly = true;
    if (!listOnly) {
        std::string host = link.hostName();
        // A new host must still fit within maxWidth_: with 3, a third host passes (2 + 1 is not
        // above 3) and a fourth is dropped without being listed. Links that are already list-only
        // skip this test, so they are listed whatever their host.
        if (!hostsThisRun_.count(host) && static_cast<int64_t>(hostsThisRun_.size()) + 1 > options_.maxWidth_)
            return;
        if (noFollow) {
            listOnly = true;
        } else {
            if (link.scheme() != kSchemeHttp)
                return;
            WebEntry* entry = entryOf(key);
            // A page already in the link tree gets no second node here; its first node is stamped
            // with this run instead.
            if (entry && !entry->linkNodes_.empty()) {
                entry->linkNodes_.front()->generation = generation();
            } else if (SiteNode* node = addLink(link, referrer); node && node->entry) {
                // Replaces the type guessed from the address, which for a page often has no
                // telling extension.
                node->entry->type = ScanMediaTypes::kPageType;
            }
            hostsThisRun_.insert(host);
            queuePageAt(link, false, depth);
            // Counted after queuePageAt, because that call may begin a new run and reset the
            // counters.
            ++counters_.pagesQueued_;
            return;
        }
    }
    if (link.scheme() == kSchemeHttp) {
        // A page already in the link tree is left as it is, with its type and generation.
        WebEntry* entry = entryOf(key);
        if (!entry || entry->linkNodes_.empty())
            if (SiteNode* node = addLink(link, referrer); node && node->entry)
                node->entry->type = ScanMediaTypes::kPageType;
    }
}

void SiteScanner::handleFile(const Url& link, const Url& referrer)
{
    const char* text = link.getText();
    if (!text || endsWithSeparator(text))
        return;
    // External means another host than that of the linking page, not that of the page the scan
    // started from.
    if (options_.ignoreExternal_ && strcasecmp(link.hostName().c_str(), referrer.hostName().c_str()) != 0)
        return;
    SiteNode* node = addLink(link, referrer);
    // A file done already (in the volume, or downloaded) is asked its size again once in each run
    // that meets it: a file changed on the server since shows by its other size.
    const bool askAgain = node && node->entry && node->entry->done && node->entry->size > 0
        && (node->entry->catalogued || !node->entry->localPath.empty())
        && node->entry->sizeAskedRun != generation();
    // A size below 1 covers both 0 (the server told none) and -1 (the question failed), so such
    // files are asked again when met again. A head request already in the pool stops a second one.
    if (node && node->entry && options_.getFileSize_ && (node->entry->size < 1 || askAgain) && workers_
        && !workers_->hasJob(link, ScanJob::kHeadRequest)) {
        // Stamped when the question is really queued: if one was pending, the file can still be
        // asked later in this run.
        if (askAgain)
            node->entry->sizeAskedRun = generation();
        auto* job = new SizeJob;
        job->setAddress(link);
        job->setScanner(this);
        job->setDeleteWhenDone(true);
        job->setRequestKind(ScanJob::kHeadRequest);
        queuedSinceDone_ = true;
        workers_->enqueue(link, job);
    }
}

bool SiteScanner::queueSizeQuery(const char* address)
{
    Url url;
    if (!address || !*address || !url.set(address) || url.scheme() != kSchemeHttp)
        return false;
    RecursiveLockGuard guard(lock_);
    if (!workers_)
        return false;
    startPool();
    // Queued whatever the getFileSize_ option says, and without looking for an entry or for a head
    // request already in the pool.
    auto* job = new SizeJob;
    job->setAddress(url);
    job->setScanner(this);
    job->setDeleteWhenDone(true);
    job->setRequestKind(ScanJob::kHeadRequest);
    queuedSinceDone_ = true;
    workers_->enqueue(url, job);
    return true;
}

void SiteScanner::postEntryData(const char* address, const HttpResponse& response,
    const char* responseAddress, int code, const std::string& why)
{
    if (!address)
        return;
    RecursiveLockGuard guard(lock_);
    WebEntry* found = entryOf(WebEntry::KeyOf(address));
    // An entry without a node in the folder tree takes no answer; that includes an entry removed
    // while the request was under way.
    SiteNode* node = found ? found->folderNode_ : nullptr;
    if (!node || !node->entry)
        return;
    WebEntry* entry = node->entry;
    // A second try at the type, made when the address gave none. The kind is then derived anew
    // from whichever type stands.
    if (entry->type == 0 && responseAddress) {
        std::string head(responseAddress, std::min<size_t>(std::strlen(responseAddress), 49));
        entry->type = ScanMediaTypes::Detect(head.c_str());
    }
    entry->mediaKind = ScanMediaTypes::KindOf(entry->type);
    // The completion code, not the last reply's status: a redirect loop is a failure, never the
    // redirect's own reply.
    bool ok = code >= 200 && code <= 299;
    if (entry->done && entry->size > 0 && (entry->catalogued || !entry->localPath.empty())) {
        // The file kept stands for it (the volume's, or the one downloaded): its size stays the
        // kept one. A size the server tells that differs from it means the file changed there
        // since; an answer without a size, or a failed one, tells nothing of that.
        const bool told = ok && response.contentLength >= 0;
        // -1 means that no difference is known. With a kept size of 5000, an answer of 5200 stores
        // 5200, while an answer of 5000 or a 404 stores -1.
        entry->serverSize = told && response.contentLength != entry->size ? response.contentLength : -1;
        post(kNodeChanged, node->id);
        return;
    }
    // Three outcomes: the told length, 0 for a good answer without a length, -1 for a failure.
    // sizeTold is what separates a file that is really empty from one whose length was not told.
    entry->size = ok && response.contentLength >= 0 ? response.contentLength : ok ? 0 : -1;
    entry->sizeTold = ok && response.contentLength >= 0 ? 1 : 0;
    entry->chunked = ok && response.chunked ? 1 : 0;
    entry->modified = ok ? response.lastModified : 0;
    entry->status = code;
    entry->failure = ok ? std::string() : why;
    post(kNodeChanged, node->id);
}

// --- downloads -------------------------------------------------------------------------------

bool SiteScanner::rescan(SiteNode* node, bool noFollow)
{
    RecursiveLockGuard guard(lock_);
    if (!workers_)
        return false;
    startPool();
    // No node means the whole tree; a node that is no longer live is refused before anything is
    // read from it.
    if (node && !liveNodes_.count(node))
        return false;
    // The counters start afresh, but this is not a new run: the generation and the record of pages
    // taken stay.
    if (!workers_->isBusy() && !workers_->hasQueued())
        counters_.resetCounters();
    if (counters_.downloadStart_ == 0)
        counters_.downloadStart_ = nowSeconds();
    std::vector<SiteNode*> starts;
    if (node) {
        starts.push_back(node);
    } else {
        const PtrArray<SiteNode>& roots = treeMode_ == 1 ? folderRoots_ : linkRoots_;
        for (int i = 0; i < roots.count(); ++i)
            starts.push_back(roots.at(i));
    }
    bool queued = false;
    for (SiteNode* start : starts) {
        for (SiteNode* n = start; n; n = nextPreorder(n, start)) {
            WebEntry* e = n->entry;
            if (!e || e->kind != 1 || e->done || !e->url.getText() || e->url.scheme() != kSchemeHttp)
                continue;
            std::string_view name = e->name;
            size_t dot = name.rfind('.');
            std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
            bool pageName = dot != std::string_view::npos
                && (equalsNoCase(ext, "htm") || equalsNoCase(ext, "html") || equalsNoCase(ext, "shtml")
                    || equalsNoCase(ext, "asp") || options_.isPageExtension(ext));
            // Takes names with a page extension and those that looksLikeAddress accepts, such as
            // the name of a site's root, which NameOf makes from the host. Other chosen entries
            // are passed over.
            if (!pageName && !Url::looksLikeAddress(name))
                continue;
            // An entry can have several nodes in the link tree, so the walk may meet it again
            // after its job was queued.
            if (workers_->hasJob(e->url, ScanJob::kGetRequest))
                continue;
            // Depth in the link tree is the distance in links and goes along with the job. In the
            // folder tree it is the nesting of the path, which says nothing about links, so the
            // page counts as a start.
            if (makePageJob(e->url, noFollow, !n->isFolder, n->tree_ == kLinkTree ? n->depth : 0))
                queued = true;
        }
    }
    return queued;
}

// --- entries and trees -----------------------------------------------------------------------

WebEntry* SiteScanner::entryOf(std::string_view key) const
{
    // The trailing separator is stripped here, so callers may pass a full address.
    auto it = byKey_.find(WebEntry::KeyOf(key));
    return it == byKey_.end() ? nullptr : it->second;
}

WebEntry* SiteScanner::findEntry(const char* address)
{
    if (!address)
        return nullptr;
    RecursiveLockGuard guard(lock_);
    return entryOf(address);
}

WebEntry* SiteScanner::getOrCreateEntry(const Url& address)
{
    const char* text = address.getText();
    if (!text)
        return nullptr;
    if (WebEntry* found = entryOf(text))
        return found;
    auto* entry = new WebEntry;
    entry->url = address;
    entry->key_ = std::string(WebEntry::KeyOf(text));
    entry->hash = WebEntry::HashOf(text);
    entry->name = WebEntry::NameOf(text);
    entry->type = ScanMediaTypes::Detect(text);
    entry->mediaKind = ScanMediaTypes::KindOf(entry->type);
    // Comes after the guess from the address, so that the volume's type, when it has one, replaces
    // it.
    markIfCatalogued(entry);
    entries_.append(entry);
    // The map's key is a view into the entry's own key_, so key_ must not change while the entry
    // is in the map.
    byKey_.emplace(std::string_view(entry->key_), entry);
    liveEntries_.insert(entry);
    // Entries and nodes draw ids from one counter, so an id names one item of either sort and is
    // not given out again after that item is removed.
    entry->id = ++lastId_;
    entryIds_.emplace(entry->id, entry);
    return entry;
}

bool SiteScanner::markIfCatalogued(WebEntry* entry)
{
    const char* text = entry->url.getText();
    ScanCatalogue::File file;
    if (volume_ == nullptr || text == nullptr || !volume_->findFile(text, &file))
        return false;
    // A file the volume holds is done: it is not fetched again, and shows as downloaded with the
    // catalogued file's size, type, place and picture size.
    entry->done = 1;
    entry->catalogued = 1;
    entry->sizeTold = 1;
    entry->size = file.size;
    // Type 0 means that the catalogue knows none; the type guessed from the address then stays.
    if (file.type != 0) {
        entry->type = file.type;
        entry->mediaKind = ScanMediaTypes::KindOf(file.type);
    }
    entry->localPath = file.path;
    entry->width = file.width;
    entry->height = file.height;
    entry->status = 0;
    entry->failure.clear();
    return true;
}

void SiteScanner::appendChild(SiteNode* parent, SiteNode* child)
{
    child->parent = parent;
    // isUnder relies on a child being exactly one deeper than its parent. Depths below the child
    // are not adjusted, so a child is attached before it has children of its own.
    child->depth = parent->depth < INT32_MAX ? parent->depth + 1 : INT32_MAX;
    child->prevSibling = parent->lastChild_;
    child->nextSibling = nullptr;
    if (parent->lastChild_)
        parent->lastChild_->nextSibling = child;
    else
        parent->firstChild = child;
    parent->lastChild_ = child;
}

SiteNode* SiteScanner::newNode(int tree, SiteNode* parent, WebEntry* entry, bool isFolder)
{
    // getOrCreateEntry gives null for an address without text; passing it on here spares the
    // callers a test of their own.
    if (!entry)
        return nullptr;
    auto* node = new SiteNode;
    node->generation = generation();
    node->isFolder = isFolder ? 1 : 0;
    node->entry = entry;
    if (isFolder)
        entry->folder = 1;
    node->scanner = this;
    node->tree_ = tree;
    // One reference for each node of either tree, given back by releaseEntry.
    entry->refCount++;
    if (tree == kFolderTree) {
        // The first folder node stays the one that lookups by entry lead to; link nodes are all
        // kept, oldest first.
        if (!entry->folderNode_)
            entry->folderNode_ = node;
    } else {
        entry->linkNodes_.push_back(node);
    }
    if (parent)
        appendChild(parent, node);
    else
        (tree == kFolderTree ? folderRoots_ : linkRoots_).append(node);
    liveNodes_.insert(node);
    node->id = ++lastId_;
    nodeIds_.emplace(node->id, node);
    // Announces new folder nodes to the notify target alone; without a target nothing is sent.
    if (tree == kFolderTree)
        post(kNodeChanged, node->id, true);
    return node;
}

// Climbs from the node to the ancestor's level and compares. A node at depth 5 takes two steps to
// reach an ancestor at depth 3. A node counts as under itself, which linkStep uses to ignore a
// page's link to itself.
bool SiteScanner::isUnder(const SiteNode* node, const SiteNode* ancestor)
{
    while (node && node->depth > ancestor->depth)
        node = node->parent;
    return node == ancestor;
}

SiteNode* SiteScanner::folderRootOf(SiteNode* node) const
{
    while (node && node->parent)
        node = node->parent;
    return node;
}

SiteNode* SiteScanner::folderStep(const Url& address, bool* added)
{
    std::string_view text = address.getText();
    std::string_view key = WebEntry::KeyOf(text);
    size_t cut = text.find_last_of("/\\");
    WebEntry* folderEntry = cut == std::string_view::npos ? nullptr : entryOf(text.substr(0, cut));
    SiteNode* folder = folderEntry ? folderEntry->folderNode_ : nullptr;
    SiteNode* folderRoot = folderRootOf(folder);
    // With no known folder, folderRoot is null and matches no root, so the loop ends in pathWalk.
    for (int i = 0; i < folderRoots_.count(); ++i) {
        SiteNode* root = folderRoots_.at(i);
        if (root->entry && root->entry->key_ == key)
            return pathWalk(address, added);
        if (root == folderRoot) {
            WebEntry* entry = entryOf(key);
            // The entry's node is reused when it lies anywhere below the folder. For an address
            // with a trailing separator, the folder found is the address's own entry, and this
            // returns its node.
            if (entry && entry->folderNode_ && isUnder(entry->folderNode_, folder))
                return entry->folderNode_;
            *added = true;
            return newNode(kFolderTree, folder, getOrCreateEntry(address), endsWithSeparator(text));
        }
    }
    return pathWalk(address, added);
}

SiteNode* SiteScanner::pathWalk(const Url& address, bool* added)
{
    std::string_view text = address.getText();
    std::string_view key = WebEntry::KeyOf(text);
    auto rootFor = [&](std::string_view k) REQUIRES(lock_) -> SiteNode* {
        for (int i = 0; i < folderRoots_.count(); ++i) {
            SiteNode* root = folderRoots_.at(i);
            if (root->entry && root->entry->key_ == k)
                return root;
        }
        return nullptr;
    };
    size_t third = std::string_view::npos;
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '/' && ++seen == 3) {
            third = i;
            break;
        }
    if (third == std::string_view::npos) {
        if (SiteNode* root = rootFor(key))
            return root;
        *added = true;
        return newNode(kFolderTree, nullptr, getOrCreateEntry(address), endsWithSeparator(text));
    }
    std::string_view site = text.substr(0, third);
    SiteNode* current = rootFor(site);
    if (!current) {
        *added = true;
        current = newNode(kFolderTree, nullptr, getOrCreateEntry(Url::of(site)), false);
        if (!current)
            return nullptr;
    }
    // Each further folder of the path, then the address itself.
    for (size_t p = text.find('/', third + 1); p != std::string_view::npos && p + 1 < text.size();
         p = text.find('/', p + 1)) {
        std::string_view prefix = text.substr(0, p);
        WebEntry* e = entryOf(prefix);
        // A folder node is reused only directly below the current one, so that the path stays
        // unbroken.
        SiteNode* child = e && e->folderNode_ && e->folderNode_->parent == current ? e->folderNode_ : nullptr;
        if (!child) {
            *added = true;
            child = newNode(kFolderTree, current, getOrCreateEntry(Url::of(prefix)), text.size() - p >= 2);
            if (!child)
                return nullptr;
        }
        current = child;
    }
    if (current->entry && current->entry->key_ == key)
        return current;
    WebEntry* e = entryOf(key);
    if (e && e->folderNode_ && e->folderNode_->parent == current)
        return e->folderNode_;
    *added = true;
    return newNode(kFolderTree, current, getOrCreateEntry(address), endsWithSeparator(text));
}

SiteNode* SiteScanner::linkStep(const Url& address, const Url& referrer)
{
    const char* refText = referrer.getText();
    SiteNode* refNode = nullptr;
    if (refText) {
        WebEntry* re = entryOf(refText);
        // A page's links hang from its first node, even when the page appears in several places.
        if (re && !re->linkNodes_.empty())
            refNode = re->linkNodes_.front();
    }
    if (!refNode) {
        // A referrer not yet in the link tree becomes a root, and the address goes below it.
        // Without a referrer the address is the root, and there is nothing further to add.
        const Url& rootAddress = refText ? referrer : address;
        refNode = newNode(
            kLinkTree, nullptr, getOrCreateEntry(rootAddress), endsWithSeparator(rootAddress.getText()));
        if (!refNode)
            return nullptr;
        if (!refText)
            return refNode;
    }
    // Nothing is added when the address already lies somewhere below the referring node. If A
    // links to B and B back to A, A gets one further node below B; its links still hang from its
    // first node, so circular links do not grow the tree without end.
    if (WebEntry* entry = entryOf(address.getText()))
        for (SiteNode* n : entry->linkNodes_)
            if (isUnder(n, refNode))
                return nullptr;
    return newNode(kLinkTree, refNode, getOrCreateEntry(address), endsWithSeparator(address.getText()));
}

SiteNode* SiteScanner::addLink(const Url& address, const Url& referrer)
{
    if (!address.getText())
        return nullptr;
    RecursiveLockGuard guard(lock_);
    bool added = false;
    SiteNode* folderNode = folderStep(address, &added);
    SiteNode* linkNode = linkStep(address, referrer);
    // Posted also when both steps found existing nodes. The return value is the folder node alone,
    // whose entry the callers go on to set; it can be null although a link node was added.
    if (folderNode || linkNode)
        post(kNodeChanged, (folderNode ? folderNode : linkNode)->id, true);
    return folderNode;
}

SiteNode* SiteScanner::addLinkText(const char* address, const char* referrer)
{
    if (!address)
        return nullptr;
    std::string text = address;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    Url url;
    if (text.empty() || !url.setSpan(text))
        return nullptr;
    Url ref;
    if (referrer && *referrer)
        ref.set(referrer);
    return addLink(url, ref);
}

SiteNode* SiteScanner::findNode(const char* address, int tree)
{
    if (!address || (tree != kLinkTree && tree != kFolderTree))
        return nullptr;
    std::string_view text = address;
    size_t hash = text.find('#');
    // Cut as in handleLink, so that an address with a fragment finds the node its page was stored
    // under.
    if (hash != std::string_view::npos)
        text = text.substr(0, hash);
    std::string_view key = WebEntry::KeyOf(text);
    RecursiveLockGuard guard(lock_);
    const PtrArray<SiteNode>& roots = tree == kFolderTree ? folderRoots_ : linkRoots_;
    for (int i = 0; i < roots.count(); ++i) {
        SiteNode* root = roots.at(i);
        // Siblings of a root are not linked, the roots being kept in an array, so each root is
        // walked separately. The first match in preorder is returned.
        for (SiteNode* n = root; n; n = nextPreorder(n, root))
            if (n->entry && n->entry->key_ == key)
                return n;
    }
    return nullptr;
}

// Serves a loop over a tree by index: 0 takes a fresh flat list and returns its first node, higher
// indexes read that list, and a negative one drops it. The tree argument counts at index 0 only.
// Nodes added later are missing from the list until the next 0, and a removal empties it, so that
// later indexes give null.
SiteNode* SiteScanner::nodeAt(int tree, int index)
{
    RecursiveLockGuard guard(lock_);
    if (index < 0) {
        flatList_.clear();
        return nullptr;
    }
    if (index == 0) {
        flatList_.clear();
        const PtrArray<SiteNode>& roots = tree == kFolderTree ? folderRoots_ : linkRoots_;
        for (int i = 0; i < roots.count(); ++i) {
            SiteNode* root = roots.at(i);
            for (SiteNode* n = root; n; n = nextPreorder(n, root))
                flatList_.append(n);
        }
        return flatList_.count() > 0 ? flatList_.at(0) : nullptr;
    }
    return index < flatList_.count() ? flatList_.at(index) : nullptr;
}

void SiteScanner::unlinkNode(SiteNode* node)
{
    if (SiteNode* parent = node->parent) {
        // A first or last child has no sibling on that side, so the parent's own pointer must move
        // instead.
        if (node->prevSibling)
            node->prevSibling->nextSibling = node->nextSibling;
        else
            parent->firstChild = node->nextSibling;
        if (node->nextSibling)
            node->nextSibling->prevSibling = node->prevSibling;
        else
            parent->lastChild_ = node->prevSibling;
    } else {
        PtrArray<SiteNode>& roots = node->tree_ == kFolderTree ? folderRoots_ : linkRoots_;
        for (int i = 0; i < roots.count(); ++i)
            if (roots.at(i) == node) {
                roots.removeAt(i);
                break;
            }
    }
    // The children stay attached: the node comes away with its whole subtree.
    node->parent = node->prevSibling = node->nextSibling = nullptr;
}

void SiteScanner::deleteSubtree(SiteNode* node)
{
    // Unlinked first, so that no remaining node points into what is deleted. The nodes are
    // gathered before the first one goes, because nextPreorder reads their links.
    unlinkNode(node);
    std::vector<SiteNode*> doomed;
    for (SiteNode* n = node; n; n = nextPreorder(n, node))
        doomed.push_back(n);
    deleteNodes(doomed);
}

void SiteScanner::deleteNodes(const std::vector<SiteNode*>& doomed)
{
    // The list holds plain pointers to nodes, some of which are about to be deleted. The links of
    // remaining nodes are not mended here, so the doomed nodes must already be cut off from them.
    flatList_.clear();
    // Entries no node shows any more go in one pass at the end, so that removing many is
    // linear in their number.
    std::unordered_set<WebEntry*> orphans;
    // Callers list a parent before its children; going backwards deletes the children first.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        SiteNode* n = *it;
        if (WebEntry* entry = n->entry; entry && releaseEntry(entry, n))
            orphans.insert(entry);
        liveNodes_.erase(n);
        nodeIds_.erase(n->id);
        delete n;
    }
    if (orphans.empty())
        return;
    int kept = 0;
    // Closes the gaps in place and keeps the order: with B orphaned, A B C D becomes A C D and
    // kept ends at 3. As kept does not pass i, no unread slot is overwritten.
    for (int i = 0; i < entries_.count(); ++i) {
        WebEntry* e = entries_.at(i);
        if (!orphans.count(e))
            entries_.set(kept++, e);
    }
    entries_.setCount(kept);
    for (WebEntry* entry : orphans) {
        auto found = byKey_.find(entry->key_);
        // The key may by now belong to a newer entry, made after removeEntry took this one out of
        // the map; that one must stay. The mapping goes before the entry is deleted, since its key
        // is a view into the entry.
        if (found != byKey_.end() && found->second == entry)
            byKey_.erase(found);
        liveEntries_.erase(entry);
        entryIds_.erase(entry->id);
        delete entry;
    }
}

bool SiteScanner::releaseEntry(WebEntry* entry, SiteNode* node)
{
    if (entry->folderNode_ == node) {
        entry->folderNode_ = nullptr;
    } else {
        // Erasing keeps the order of the others, so the front stays the oldest node.
        auto it = std::find(entry->linkNodes_.begin(), entry->linkNodes_.end(), node);
        if (it != entry->linkNodes_.end())
            entry->linkNodes_.erase(it);
    }
    // True when that was the last node showing the entry; the caller then deletes it.
    return --entry->refCount <= 0;
}

void SiteScanner::removeEntry(WebEntry* entry)
{
    RecursiveLockGuard guard(lock_);
    if (!entry || !liveEntries_.count(entry))
        return;
    auto it = byKey_.find(entry->key_);
    // Takes the entry out of the lookup by address and out of the list, but does not delete it, as
    // its nodes still point to it. A later link to the same address makes a new entry.
    if (it != byKey_.end() && it->second == entry)
        byKey_.erase(it);
    for (int i = 0; i < entries_.count(); ++i)
        if (entries_.at(i) == entry) {
            entries_.removeAt(i);
            break;
        }
}

void SiteScanner::removeNode(const char* address)
{
    RecursiveLockGuard guard(lock_);
    // Removes the first match in each tree with all that lies below it. The address is read again
    // for the second search, so it must not point into the text of an entry that the first removal
    // may delete.
    if (SiteNode* n = findNode(address, kFolderTree))
        deleteSubtree(n);
    if (SiteNode* n = findNode(address, kLinkTree))
        deleteSubtree(n);
}

void SiteScanner::clearAll()
{
    RecursiveLockGuard guard(lock_);
    flatList_.clear();
    // Every node and entry goes: nothing needs unlinking first.
    for (const SiteNode* n : liveNodes_)
        delete n;
    liveNodes_.clear();
    nodeIds_.clear();
    folderRoots_.clear();
    linkRoots_.clear();
    for (int i = 0; i < entries_.count(); ++i)
        delete entries_.at(i);
    // lastId_ is not set back, so an id kept from before the clearing finds nothing afterwards.
    liveEntries_.clear();
    entryIds_.clear();
    entries_.clear();
    byKey_.clear();
}

} // namespace quarn
