// One newsgroup of a session: its group list record, the article headers known for it (in
// memory and in the cache file "article.list"), and a worker thread that selects the group on
// the server, downloads new headers with XOVER and works through a queue of articles to
// download, combining and decoding multipart posts. Every step is announced as an event
// (Subject::Notify) to the observers: "NNTPGroup_Status", "NNTPGroup_Error",
// "NNTPSession_Error", "group", "listgroup", "newgroups", "article" and the relayed article
// events.
//
// A multipart post is decoded only when every part came whole; otherwise nothing is written and
// each article of the post that came is Incomplete, its state note naming the missing parts. An
// article refused with a 4xx reply (430: the server no longer has it) is asked for again by the
// next download; analysed articles are taken from the cache while their bodies are there.
// Article numbers outside 1 to 2^31-1 from the server are refused, never cut to fit.
//
// Ownership: a group belongs to its session's group list (NNTPGroupList); it owns its articles
// and the markers in its queue. The session must outlive the group.
// Threads: one worker per group while it works. start, stop, queueDownload, queueEntries and
// queueMarker (which may start the worker), clearArticles and the destructor of a group whose
// worker ran belong to the controlling thread: the session's configuration's owner thread (the
// user-interface thread in the program), which starts, stops and joins the worker (checked: each
// asserts NNTPSession::assertOwnerThread at its entry: for a session without a configuration, as
// tests make them, the thread that made the session; for a group without a session, the thread
// that made the group). A run's own state (what its
// batches lack, whether the line was lost, what did not come) belongs to the group's work lock:
// the worker holds it for its whole run, and a thread that calls a server step itself
// (connectToServer, loadArticles, downloadHeaders) takes it for the call, so such a call waits
// for a running worker rather than racing it (clang proves the guarded fields; the reply handler,
// which the connection calls, asserts the hold). The folders job's worker
// only asks a group to stop (requestStop). queueDecodeRequest, dequeue and takeDecoded may be
// called from any thread. Other threads read the article list, the record fields and the queues under
// mutex() (re-entrant: see groupMutex_). Observers are called on the
// worker thread (or the thread that calls the operation); an observer must not stop the group
// from inside Update. stop() waits at most kStopWaitMs; the destructor joins the worker.
#pragma once

#include "core/events/subject.h"
#include "core/threads/recursive_lock.h"
#include "core/threads/sync_event.h"
#include "news/batch_gaps.h"
#include "news/group_article_list.h"
#include "news/group_record.h"
#include "news/multipart_map.h"
#include "news/nntp_article.h"
#include "news/nntp_handle.h"
#include "platform/owner_thread.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quarn {

class NNTPClient;
class NNTPSession;

// The articles of one post in the order their bodies are joined and decoded (not owned).
using DecodeRequest = std::vector<NNTPArticle*>;

class NNTPGroup : public NNTPHandle, public ObservingSubject {
public:
    enum GroupState {
        kIdle = 0,
        kStarted = 1,
        kAccepted = 2,
        kReceivingHeaders = 3,
        kHeadersFromCache = 4,
        kHeadersEnded = 5,
    };
    enum StartMode { kWorkQueue = 0, kLoadAndCheck = 1, kWorkQueueToo = 2 };
    static constexpr const char* kStatusEvent = "NNTPGroup_Status";
    static constexpr const char* kErrorEvent = "NNTPGroup_Error";
    // The article list (the read marks) could not be written.
    static constexpr const char* kListNotSavedEvent = "NNTPGroup_ListNotSaved";
    // An article list that could not be read was kept aside before a new one was written
    // (GroupArticleList::keptAsidePath names where).
    static constexpr const char* kListKeptAsideEvent = "NNTPGroup_ListKeptAside";
    static constexpr const char* kSessionErrorEvent = "NNTPSession_Error";
    static constexpr const char* kGroupEvent = "group";
    static constexpr const char* kListGroupEvent = "listgroup";
    static constexpr const char* kNewGroupsEvent = "newgroups";
    static constexpr const char* kArticleEvent = "article";
    static constexpr int kStopWaitMs = 20000;
    // The status a run stopped on request ends with.
    static constexpr const char* kStoppedText = "Download stopped.";
    static constexpr size_t kMaxFieldLength = 999;

    // name must be a valid newsgroup name (NewsNames::isValidGroupName) for the group to
    // touch the disk.
    NNTPGroup(NNTPSession* session, const char* name, int32_t last = 0, int32_t first = 0, char status = 'y');
    ~NNTPGroup() override;

    // --- the worker ---
    // Starts the worker unless one runs; false when one already ran, the state is not idle or
    // the news cache is being moved (NewsConfig::cacheMoving).
    bool start(int mode);
    // Asks the worker to stop (its connection drops at once) and waits for it, at most
    // kStopWaitMs; true when it has ended. Stopping one group never stops another.
    bool stop();
    // Asks the worker to stop, as stop does, without waiting: isRunning turns false once it
    // has ended; a later stop or start joins it. Any thread.
    void requestStop();
    // Whether the worker has nothing in hand: no download, decode or header run going on and
    // nothing queued (a worker at rest waits for its queue). Any thread.
    bool atRest() const;
    bool checkForKillThread() const { return kill_.load(); }
    bool isRunning() const { return running_.load(); }
    // Appends an article or a marker; a marker (kind 5 to 11) is owned by the queue from now
    // on and deleted when taken. Starts the worker (mode 0) when it is not running.
    void queueDownload(NNTPArticle* entry);
    // Queues a new marker of the kind.
    void queueMarker(int kind);
    // Appends the entries (articles, and markers owned by the queue from now on) together, so
    // that the worker never sees a set or batch half queued; a request, when given, is queued
    // with them. Starts the worker when it is not running.
    void queueEntries(const std::vector<NNTPArticle*>& entries, const DecodeRequest* request = nullptr);
    // Removes every occurrence of an entry from the download queue.
    void dequeue(NNTPArticle* entry);
    // Appends a copy of the request; false when the lock was not had within 100 ms.
    bool queueDecodeRequest(const DecodeRequest& request);
    // The oldest article handed to the front end (one per "article" event), or null.
    NNTPArticle* takeDecoded();
    NNTPArticle* currentArticle() const { return currentArticle_.load(); }
    size_t queuedCount() const;

    // --- server work (worker thread) ---
    // The session's connection 0 with this group selected, or null (*ok false on failure;
    // offline: null and *ok true). The caller holds the connection's use lock.
    NNTPClient* getConnection(bool* ok);
    // What became of a command sent with sendOnServer.
    enum class ServerWork {
        kDone, // the command ended well
        kFailed, // it was sent and failed
        kNoConnection, // no connection could be had (or none is wanted: working offline, *ok true)
    };
    // Sends a command on connection 0 with this group selected (the caller holds the
    // connection's use lock). A server lets a connection that lay idle go, and says so only when
    // the next command meets the closed line: a command whose connection was closed or reset
    // before a word of its reply came is sent once more, on the connection opened again, before
    // anything is called failed. handler: whose error the failed first try had set. *ok as
    // getConnection gives it.
    ServerWork sendOnServer(NNTPHandle& handler, const std::function<bool(NNTPClient&)>& command, bool* ok);
    // Each takes the group's work lock for the call (see Threads above).
    bool connectToServer() EXCLUDES(groupMutex_);
    bool loadArticles(bool fromCache) EXCLUDES(groupMutex_);
    bool downloadHeaders() EXCLUDES(groupMutex_);

    // --- the article list ---
    // The articles held and their file "article.list".
    GroupArticleList& articleList() { return list_; }
    // Stops the worker first, then deletes every article.
    void clearArticles();
    const std::vector<std::unique_ptr<NNTPArticle>>& articles() const REQUIRES(groupMutex_)
    {
        return articles_;
    }
    MultipartMap& multipartMap() REQUIRES(groupMutex_) { return multipartMap_; }

    int getState() const;
    void setState(int state);
    // Unless force, refuses (false) once a stop was asked for; otherwise notifies.
    bool notify(const char* event, bool force);
    // Whether the status text is one that told an article did not come, while the work goes on
    // (the page keeps it in view rather than its own words of progress). Any thread.
    bool statusTellsFailure(const std::string& status) const EXCLUDES(failureMutex_);

    int processReply(NNTPClient* client, const char* line, int flags) override;
    bool shouldStop() const override;
    void Update(Subject* subject, const char* className, const char* aspect) override;

    RecursiveLock& mutex() const RETURN_CAPABILITY(groupMutex_) { return groupMutex_; }
    // The work lock (see Threads above), for a caller that drives the group's server work itself,
    // as a replay of recorded replies does. Taken before any other lock of the group.
    RecursiveLock& workLock() const RETURN_CAPABILITY(workLock_) { return workLock_; }
    NNTPSession* session() const { return session_; }
    const std::string& name() const { return name_; }
    // The posting status, the article counts and the subscription kept in the group list.
    GroupRecord& record() { return record_; }
    const GroupRecord& record() const { return record_; }
    // A copy of the record taken under the group's lock, for threads other than the controlling
    // one (the worker changes the counts under that lock).
    GroupRecord recordNow() const EXCLUDES(groupMutex_);
    int32_t first() const { return first_; }
    int32_t last() const { return last_; }
    void setRange(int32_t first, int32_t last);
    int32_t lowestHeld() const { return lowestHeld_; }
    int32_t highestHeld() const { return highestHeld_; }
    int32_t xoverLow() const { return xoverLow_; }
    int32_t xoverHigh() const { return xoverHigh_; }
    int32_t headersReceived() const { return headersReceived_; }
    // (session cache folder)/(name); "" when it cannot be built.
    std::string cacheFolder() const;

private:
    // The article list works on the group's articles, their index and its held range, under
    // the group's lock.
    friend class GroupArticleList;

    void entry(int mode);
    // Works what is left in the queue without the network once the server could not be had
    // again: each batch and set ends and says what it lacks.
    void workWithoutLine() REQUIRES(workLock_);
    bool queueStep() REQUIRES(workLock_);
    // 0 continue with the queue, 1 the step ends (true), -1 the run ends (false).
    int articleSteps(NNTPArticle* article, bool decoding, bool autoCombine, bool* changed)
        REQUIRES(workLock_);
    bool downloadArticle(NNTPArticle* article, bool* fresh) REQUIRES(workLock_);
    bool autoCombine(MultipartEntry* entry, NNTPArticle* taken, bool changed) REQUIRES(workLock_);
    bool decodeStep(bool changed) REQUIRES(workLock_);
    // Decodes a request of the front end whose articles all came: the parts of one post whose
    // subjects number them are joined in their part order, whatever order they were given in,
    // and only when every part is there; other articles in the order given, told as such.
    bool decodeGivenSet(const DecodeRequest& request, bool changed) REQUIRES(workLock_);
    // orderUnknown: the articles are joined in an order nothing confirms, which the page tells
    // with the decoded file.
    bool runDecode(const DecodeRequest& request, bool changed, bool orderUnknown) REQUIRES(workLock_);
    // Notes an article that did not come (asked: the server was asked for it and refused it or
    // the line failed; else it was not asked for); the sentence that says so ("<post>: Part 2 of
    // 3 could not be fetched.").
    std::string noteNotFetched(NNTPArticle& article, bool asked) REQUIRES(workLock_);
    // Says in the status what the work lacks when it ends (end: the work ends here, which
    // outside a batch is its last word; a batch says it at its own end).
    void tellGaps(bool end) REQUIRES(workLock_);
    // Says at once that an article did not come, and how the line went (the article's error).
    void tellFailure(const std::string& what, const NNTPArticle& article);
    // An article whose reply stopped coming for the time-out: the group's error, told in a box.
    void tellTimeOut(const NNTPArticle& article);
    // Announces the articles of a request ("NNTPArticle_DownloadComplete" each, "article" for
    // the last) and ends the queue step.
    bool handOn(const DecodeRequest& request, bool changed) REQUIRES(workLock_);
    // Whether an article needs no fetching: analysed with its body in the cache, or refused
    // for good.
    bool isAnalysed(const NNTPArticle* article) const;
    void dropNoCacheBody(NNTPArticle* article);
    // Ends a header download that the server's line cut or left silent: what came is kept and
    // the page says how much came.
    void endCutHeaders() REQUIRES(workLock_);
    // A header download ended by a stop asked for says so in the group's status.
    void stoppedHeaders();
    // After the server selected the group: the articles it no longer has leave the list (all of
    // them when it says the group is empty), and the status says so.
    void dropVanished() REQUIRES(workLock_);
    int groupReply(NNTPClient* client, const char* line) REQUIRES(workLock_);
    int xoverReply(NNTPClient* client, const char* line) REQUIRES(workLock_);
    void joinFinishedWorker();
    // The controlling thread's calls state it (see Threads above).
    void assertControlling() const;
    // stop() without the statement: the destructor of a group whose worker never ran.
    bool stopWorker();
    bool autoCombineOn() const;
    void sleepStep();

    std::atomic<int> state_ { kIdle };
    // The last status that told an article did not come (tellFailure).
    mutable Mutex failureMutex_;
    std::string failureText_ GUARDED_BY(failureMutex_);
    NNTPSession* session_;
    // The controlling thread of a group without a session.
    OwnerThread madeOn_;
    std::thread thread_;
    // Re-entrant: its holders call the group's functions that take it again (findArticle,
    // multipartState, and the queueing of a whole set at once, so the worker sees it whole).
    mutable RecursiveLock groupMutex_;
    std::atomic<bool> kill_ { false };
    std::atomic<bool> running_ { false };
    SyncEvent endedEvent_;
    SyncEvent wakeEvent_;
    std::deque<NNTPArticle*> downloadQueue_ GUARDED_BY(groupMutex_);
    MultipartMap multipartMap_ GUARDED_BY(groupMutex_);
    std::deque<NNTPArticle*> decodedQueue_ GUARDED_BY(groupMutex_);
    std::atomic<NNTPArticle*> currentArticle_ { nullptr };
    std::deque<DecodeRequest> decodeRequests_ GUARDED_BY(groupMutex_);
    // The run's own state, GUARDED_BY the work lock (see Threads above). Taken before any other
    // lock of the group or its session, and only by the worker or a direct server step.
    mutable RecursiveLock workLock_;
    // What the posts of the running batch lack; said at the batch's end.
    BatchGaps batchGaps_ GUARDED_BY(workLock_);
    // The batches begun and not yet ended in this run.
    int batchDepth_ GUARDED_BY(workLock_) = 0;
    // The server could not be had again in this run: nothing more is asked of it.
    bool lineLost_ GUARDED_BY(workLock_) = false;
    // The articles of this run that were asked for and did not come, or not asked for; an
    // article that comes later leaves it.
    std::set<const NNTPArticle*> notCame_ GUARDED_BY(workLock_);
    std::string name_;
    int32_t first_ = 0;
    int32_t last_ = 0;
    int32_t lowestHeld_ = -1;
    int32_t highestHeld_ = -1;
    int32_t xoverLow_ = 0;
    int32_t xoverHigh_ = 0;
    int32_t headersReceived_ = 0;
    int32_t lastSeen_ = 0;
    // What the last selection of the group took off the list, told with the headers that come
    // after it.
    std::string vanishedNote_ GUARDED_BY(workLock_);
    std::vector<std::unique_ptr<NNTPArticle>> articles_ GUARDED_BY(groupMutex_);
    struct NumberEntry {
        int32_t number;
        NNTPArticle* article;
    };
    std::vector<NumberEntry> byNumber_ GUARDED_BY(groupMutex_); // sorted by number
    // One copy of each author's text, shared by the articles (a poster of a binary post writes
    // many of a group's articles).
    std::unordered_map<std::string_view, std::shared_ptr<const std::string>> authors_ GUARDED_BY(groupMutex_);
    GroupRecord record_;
    GroupArticleList list_ { *this };
    static constexpr int kOverviewFields = 8;
    std::string overviewFields_[kOverviewFields]; // the fields of the overview line being read
};

} // namespace quarn
