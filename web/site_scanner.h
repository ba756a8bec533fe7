// The site scanner: walks a web site from a start page, lists every page and file it meets in
// two trees (by links and by folders), asks the server for file sizes, and downloads listed
// files that pass the user's filters into the download folder. All network work is done by
// the download worker pool through scan jobs.
//
// Entries (WebEntry) are one per distinct address and are shared by the nodes (SiteNode) of
// both trees that show them; an entry lives while a node shows it. Nodes and entries are
// owned by the scanner.
//
// Every entry and node has an id, counted up from 1 over the scanner's life and never given
// again, so an id kept after its item was freed names nothing (an address may be reused, an id
// never is); 0 names nothing.
//
// Notices go to the user interface as posted messages (never sent): message 1051 (or the
// message given to setNotifyTarget) with a code in wParam and the id of an entry or node in
// lParam (0 for none):
//   0 a page has been fetched (the entry; none for thread notices)
//   1 an entry changed: page fetched, download ended (the entry)
//   2 the pool finished all work (none)
//   3 work stopped after a write error (the entry)
//   4 a tree node was added or its entry got new data (the node)
// They go to the notify target when one is set, else to the owner-thread target given at
// construction (notices 4 from adding links go to the notify target only). An item may have
// been removed by the time its notice is handled: the user interface looks its id up again
// through SiteScanView (web/site_scan_view.h), which finds nothing for a removed item.
//
// The settings live in SiteScanOptions (web/site_scan_options.h, options()), the downloads of
// listed files in SiteScanDownloads (web/site_scan_downloads.h, downloads()) and the run's
// counters in ScanRunCounters (web/scan_run_counters.h, counters()).
//
// Threads: any thread. The user interface calls the operations and the pool's worker thread runs
// the jobs' callbacks, which enter the scanner; nothing binds either to a thread, since every
// operation takes the lock inside (or is marked REQUIRES) and the notices are posted. One
// re-entrant lock guards the pool attached, the entry table, the trees, the lists and the
// counters; hold it (lock()) while reading entries and nodes (the user interface never does: it
// reads copies through SiteScanView, which takes the lock inside). The fields it guards and the
// accessors that need it held are marked (GUARDED_BY, REQUIRES), and clang's thread-rule checks
// prove that the scanner keeps to them. The scanner may call into the pool while holding its lock;
// the pool never calls the scanner while holding its own. Never call DownloadWorkers::stop()
// while holding this lock. The pool, the volume and the notify targets must outlive the scanner
// (or be detached).
#pragma once

#include "core/containers/ptr_array.h"
#include "core/threads/recursive_lock.h"
#include "platform/message_target.h"
#include "web/download_workers.h"
#include "web/http_response.h"
#include "web/scan_job.h"
#include "web/scan_run_counters.h"
#include "web/site_scan_options.h"
#include "web/url.h"
#include "web/web_messages.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn {

class SiteScanDownloads;
class SiteScanner;
struct SiteNode;

// What the scanner asks of the open volume: the file catalogued from an address (its size, type,
// place and picture size). Implemented beside the catalogue (the application's web service, which
// follows the volume that is open); called with the scanner's lock held, on any thread. It may
// take the volume lock, ranked after the scanner's (core/threads/lock_order.h: a thread that holds
// the volume lock and then waits for a scanner stops the program in builds with assertions), and
// waits for nothing else: no message to the user-interface thread, no lock outside the order
// other than its own for the look-up.
class ScanCatalogue {
public:
    struct File {
        int64_t size = 0;
        int type = 0;
        std::string path;
        int width = 0;
        int height = 0;
    };
    virtual ~ScanCatalogue() = default;
    virtual bool findFile(const char* address, File* file) = 0;
};

// What an entry holds, as a plain value: the entry itself, and the copies (snapshots) the user
// interface is given of it.
struct WebEntryFields {
    uint64_t id = 0; // set by the scanner; never reused
    Url url;
    uint32_t hash = 0;
    std::string name;
    int refCount = 0;
    int kind = 0; // 1: chosen by the user
    int64_t modified = 0; // the server's last-modified time
    int type = 0; // media-type code; 30 and 31 mark pages
    int mediaKind = 0;
    int64_t size = 0; // 0 unknown; -1 when the server answered outside 200-299
    int width = 0;
    int height = 0;
    uint8_t done = 0;
    uint8_t flagged = 0;
    uint8_t selected = 0;
    int64_t bytesReceived = 0;
    std::string localPath;
    // Where the last download would have lain under its own name, when that name was taken in
    // the download folder (so it took another); empty otherwise.
    std::string namedPath;
    int status = 0; // the last completion code: an HTTP status or an HttpFailure
    std::string failure; // for a request that failed, the host and the cause; else empty
    // What the server said of the size: it told a length (size holds it, 0 for an empty file),
    // or it sends the file in chunks without one.
    uint8_t sizeTold = 0;
    uint8_t chunked = 0;
    // The open volume holds the file (found there, or catalogued from its download).
    uint8_t catalogued = 0;
    // A folder of the site (a node of a tree shows the entry as one): the web list types its row
    // as an address, not as a file.
    uint8_t folder = 0;
    // For a file done already (catalogued, or downloaded): the size the server told when it was
    // asked again in a later run, where that differs from the size kept (the file changed on the
    // server since); -1 while no such difference is known.
    int64_t serverSize = -1;
    // The scan run in which the size of a done file was last asked (0: never).
    int32_t sizeAskedRun = 0;
    // Why the last download the user started left the entry out; empty when it did not.
    std::string leftOut;
    int rowIndex = -1;

    void setSelected(uint8_t on)
    {
        selected = on;
        if (!on)
            rowIndex = -1;
    }
};

struct WebEntry : WebEntryFields {
    // The sum over the characters, lower-cased, of (character * 11 + 3), wrapping; one
    // trailing separator left out.
    static uint32_t HashOf(std::string_view address);
    // The text after the last separator (searched from the next-to-last character), without
    // a trailing separator.
    static std::string NameOf(std::string_view address);
    // The address without one trailing '/' or '\': equal keys denote the same entry.
    static std::string_view KeyOf(std::string_view address);

private:
    friend class SiteScanner;
    std::string key_;
    SiteNode* folderNode_ = nullptr; // its node in the folder tree
    std::vector<SiteNode*> linkNodes_; // its nodes in the link tree, oldest first
};

struct SiteNode {
    uint64_t id = 0; // set by the scanner; never reused
    int32_t generation = 0;
    int32_t depth = 0; // a root 0, a child its parent's depth + 1
    uint8_t isFolder = 0;
    SiteNode* parent = nullptr;
    SiteNode* firstChild = nullptr;
    SiteNode* nextSibling = nullptr;
    SiteNode* prevSibling = nullptr;
    WebEntry* entry = nullptr;
    SiteScanner* scanner = nullptr;
    uint16_t ownerBits = 0; // the owner's word; the scanner never reads it

private:
    friend class SiteScanner;
    SiteNode* lastChild_ = nullptr;
    int tree_ = 0;
};

// The node after n in a depth-first walk of the subtree under top (children in order), or
// nullptr at the end. Hold the scanner's lock while walking.
SiteNode* nextPreorder(SiteNode* n, const SiteNode* top);

// Yields the entries of the leaf nodes under a root, depth first and in child order; the
// first call gives the root's own entry. Hold the scanner's lock while walking.
class TreeWalker {
public:
    static constexpr int kMaxLevels = 35;

    explicit TreeWalker(SiteNode* root)
        : root_(root)
    { }
    // The next entry, or nullptr at the end.
    WebEntry* next();
    // Visit the children of nodes that have children (else only the root's leaves).
    void setDescend(bool on) { descend_ = on; }
    // Only leaves whose entry kind is 1.
    void setChosenOnly(bool on) { chosenOnly_ = on; }
    // Leave out leaves named like pages (".htm", ".html", ".asp"); chosen only overrides it.
    void setSkipPages(bool on) { skipPages_ = on; }

private:
    bool wanted(const SiteNode* node) const;

    SiteNode* root_;
    bool started_ = false;
    bool ended_ = false;
    bool descend_ = false;
    bool chosenOnly_ = false;
    bool skipPages_ = true;
    SiteNode* stack_[kMaxLevels] = {};
    int level_ = -1;
};

class SiteScanner {
public:
    static constexpr int kNoLimit = kScanNoLimit;
    static constexpr int kOptionCount = 24;
    enum Notice {
        kPageFetched = 0,
        kEntryChanged = 1,
        kAllWorkDone = 2,
        kStoppedAfterError = 3,
        kNodeChanged = 4
    };
    enum Tree { kLinkTree = 0, kFolderTree = 1 };
    enum Option {
        kMaxDepth = 0,
        kMaxWidth = 1,
        kMaxPages = 2,
        kMaxScanTime = 3,
        kMaxPageBytes = 4,
        kPageTypes = 5,
        kGetFileSize = 6,
        kMaxFiles = 7,
        kMinSize = 8,
        kMaxSize = 9,
        kMaxDownloadTime = 10,
        kMaxDownloadBytes = 11,
        kClearIncluded = 12,
        kClearExcluded = 13,
        kIncludeNames = 14,
        kExcludeNames = 15,
        kIncludeType = 16,
        kExcludeType = 17,
        kClearKinds = 18,
        kAddKind = 19,
        kDownloadFolder = 20,
        kRefused = 21,
        kKeepAlive = 22,
        kIgnoreExternal = 23,
    };

    // ownerThread receives the notices while no notify target is set (may be null).
    explicit SiteScanner(MessageTarget* ownerThread = nullptr);
    // Stops the attached pool and drops its queued jobs, then frees every node and entry.
    ~SiteScanner();
    SiteScanner(const SiteScanner&) = delete;
    SiteScanner& operator=(const SiteScanner&) = delete;

    // The settings (setOption and the rest) and the downloads of listed files: parts of the
    // scanner, living as long as it.
    SiteScanOptions& options() { return options_; }
    const SiteScanOptions& options() const { return options_; }
    SiteScanDownloads& downloads() { return *downloads_; }

    bool attachWorkers(DownloadWorkers* pool);
    void setVolume(ScanCatalogue* volume);
    void setNotifyTarget(MessageTarget* target, uint32_t message = kMsgScanNotice);
    bool setTreeMode(int mode);

    // Queues a page fetch (a new run begins when the pool is idle); false when nothing was
    // queued.
    // A page the user asked for: a failure to reach it also shows the client's standard error
    // boxes (pages found by the scan only show in the page's failure line).
    bool queuePage(const char* address, bool noFollow);
    bool queueNodePage(SiteNode* node, bool noFollow);
    // Queues the chosen pages of a subtree again.
    bool rescan(SiteNode* node, bool noFollow);
    bool queueSizeQuery(const char* address);

    WebEntry* findEntry(const char* address);
    // The first node, depth first over the roots, that shows the address (cut at '#').
    SiteNode* findNode(const char* address, int tree);
    // Adds the address to both trees; its folder-tree node.
    SiteNode* addLink(const Url& address, const Url& referrer);
    SiteNode* addLinkText(const char* address, const char* referrer);
    void removeNode(const char* address);
    void removeEntry(WebEntry* entry);
    void clearAll();
    // A size answer for an address (code: the request's completion code; why: for a failure,
    // the text that says why).
    void postEntryData(const char* address, const HttpResponse& response, const char* responseAddress,
        int code, const std::string& why = std::string());
    SiteNode* nodeAt(int tree, int index);

    // One link of a fetched page (the page jobs' link callback): listed, fetched, size asked
    // or dropped by the rules of the scan. referrerDepth is the depth the page was queued at.
    void handleLink(
        const char* address, const char* referrer, int linkKind, bool noFollow, int referrerDepth);

    RecursiveLock& lock() RETURN_CAPABILITY(lock_) { return lock_; }
    // Whether the address is that of a live entry (an entry made later at a freed entry's address
    // passes too: the user interface names entries by id instead, see SiteScanView).
    bool isLive(const WebEntry* entry) const;
    // The address of the page that first linked the entry (its first node's parent in the link
    // tree); empty for a root or an entry the link tree does not show. The lock must be held.
    std::string pageAddressOf(const WebEntry& entry) const;
    int entryCount() const REQUIRES(lock_) { return entries_.count(); }
    WebEntry* entryAt(int index) const REQUIRES(lock_) { return entries_.at(index); }
    int rootCount(int tree) const REQUIRES(lock_)
    {
        return tree == kFolderTree ? folderRoots_.count() : linkRoots_.count();
    }
    SiteNode* rootAt(int tree, int index) const REQUIRES(lock_)
    {
        return tree == kFolderTree ? folderRoots_.at(index) : linkRoots_.at(index);
    }

    // The counters of the current run.
    const ScanRunCounters& counters() const REQUIRES(lock_) { return counters_; }
    static int32_t generation();

private:
    friend class SiteScanView;
    friend class SiteScanDownloads;

    // Posts a notice naming an entry or node by its id (0: none).
    void post(int code, uint64_t id, bool windowOnly = false, bool threadWithoutItem = false) REQUIRES(lock_);
    void beginRun() REQUIRES(lock_);
    bool startPool() REQUIRES(lock_);
    bool queuePageAt(const Url& address, bool noFollow, int depth, bool errorBoxes = false) REQUIRES(lock_);
    bool makePageJob(const Url& address, bool noFollow, bool notAFolder, int depth, bool errorBoxes = false)
        REQUIRES(lock_);
    void handlePage(const Url& link, const Url& referrer, bool noFollow, int depth) REQUIRES(lock_);
    void handleFile(const Url& link, const Url& referrer) REQUIRES(lock_);
    WebEntry* entryOf(std::string_view address) const REQUIRES(lock_);
    WebEntry* getOrCreateEntry(const Url& address) REQUIRES(lock_);
    // Marks the entry done with the catalogued file's values when the volume holds a file from
    // its address; false when it holds none (or no volume is set).
    bool markIfCatalogued(WebEntry* entry) REQUIRES(lock_);
    SiteNode* newNode(int tree, SiteNode* parent, WebEntry* entry, bool isFolder) REQUIRES(lock_);
    void appendChild(SiteNode* parent, SiteNode* child);
    SiteNode* folderStep(const Url& address, bool* added) REQUIRES(lock_);
    SiteNode* pathWalk(const Url& address, bool* added) REQUIRES(lock_);
    SiteNode* linkStep(const Url& address, const Url& referrer) REQUIRES(lock_);
    SiteNode* folderRootOf(SiteNode* node) const;
    static bool isUnder(const SiteNode* node, const SiteNode* ancestor);
    void unlinkNode(SiteNode* node);
    void deleteSubtree(SiteNode* node) REQUIRES(lock_);
    void deleteNodes(const std::vector<SiteNode*>& doomed) REQUIRES(lock_);
    // Drops a node's hold on its entry; true when no node shows the entry any more.
    bool releaseEntry(WebEntry* entry, SiteNode* node);

    static void pageDoneCallback(const Url& page, const Url& base, intptr_t user, int64_t length,
        bool noFollow, int code, const std::string& why);
    static void pageBytesCallback(intptr_t user, int length, bool noFollow);
    static void workStartedCallback(DownloadWorkers* pool, intptr_t user);
    static void workDoneCallback(DownloadWorkers* pool, intptr_t user);

    // Re-entrant: the public operations take it inside, and are also called by code that already
    // holds it through lock() (a walk over the trees that looks an address up, tests reading
    // entries); a download's data report enters it again to stop the work after a write error.
    mutable RecursiveLock lock_ { LockRank::SiteScanner };
    MessageTarget* ownerThread_ = nullptr;
    MessageTarget* notifyTarget_ GUARDED_BY(lock_) = nullptr;
    uint32_t notifyMessage_ GUARDED_BY(lock_) = kMsgScanNotice;
    ScanCatalogue* volume_ GUARDED_BY(lock_) = nullptr;
    DownloadWorkers* workers_ GUARDED_BY(lock_) = nullptr;

    SiteScanOptions options_ { lock_ };
    std::unique_ptr<SiteScanDownloads> downloads_;
    ScanRunCounters counters_ GUARDED_BY(lock_);
    bool queuedSinceDone_ GUARDED_BY(lock_) = false;
    // Pages queued this run and the depth each was queued at; the hosts entered this run.
    std::unordered_map<std::string, int> queuedPages_ GUARDED_BY(lock_);
    std::unordered_set<std::string> hostsThisRun_ GUARDED_BY(lock_);

    int treeMode_ GUARDED_BY(lock_) = 0;
    PtrArray<WebEntry> entries_ GUARDED_BY(lock_) { 50 };
    PtrArray<SiteNode> folderRoots_ GUARDED_BY(lock_) { 50 };
    PtrArray<SiteNode> linkRoots_ GUARDED_BY(lock_) { 50 };
    PtrArray<SiteNode> flatList_ GUARDED_BY(lock_) { 5 };
    std::unordered_map<std::string_view, WebEntry*> byKey_ GUARDED_BY(lock_);
    std::unordered_set<const WebEntry*> liveEntries_ GUARDED_BY(lock_);
    std::unordered_set<const SiteNode*> liveNodes_ GUARDED_BY(lock_);
    // The live entries and nodes by id; an id leaves with its item and is never given again.
    uint64_t lastId_ GUARDED_BY(lock_) = 0;
    std::unordered_map<uint64_t, WebEntry*> entryIds_ GUARDED_BY(lock_);
    std::unordered_map<uint64_t, SiteNode*> nodeIds_ GUARDED_BY(lock_);
};

} // namespace quarn
