// NewsFoldersJob: the news takes the shared download-folder records as they stand, off the
// user-interface thread. Decoded files go below the "News" record's base by its levels from the
// next file on (taken at once: nothing moves). When the "NewsCache" record names another root
// the article cache moves there on the job's worker:
//   1. no group worker starts any more (NewsConfig::cacheMoving); the job's worker waits until
//      every running group worker is at rest (its download, decode or header run ended; at most
//      kRestWaitMs), then asks each to stop cooperatively (a run still going is stopped and says
//      so on its page) and waits until each has ended (at most kStopWaitMs);
//   2. the cache moves whole files at a time (moveCacheRoot), the engine still reading the old
//      root, and only once the move is whole does the configuration take the new root and name it
//      in "CacheRoot.dat". A program killed part way finds each file whole in one of the two
//      roots; the next start takes the records again and finishes the move.
//   3. finish() (user-interface thread) lets group workers start again and starts again the ones
//      it stopped, on what is left in their queues.
// A move that failed, or workers that did not stop, leave the cache at the old root, which stays
// in use; finish() answers the words the user is told, naming both folders and why.
//
// Ownership: refers to a configuration it does not own (the program's one unless told); the
// configuration and its sessions must outlive the job, and no session or group may be removed
// while it runs (the window that shows it keeps the user's hands off meanwhile).
// Threads: start, finish and the destructor on the configuration's owner thread (the
// user-interface thread in the program), which controls the groups the job stops and starts
// again (checked: start and finish, so the destructor too, assert NewsConfig::AssertOwnerThread).
// The job's worker only asks the groups to stop and reads their atomic states; what it writes of
// the outcome finish() reads after joining it. The progress getters: any thread.
#pragma once

#include "news/news_config_desk.h"

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarn {

class NewsConfig;
class NNTPGroup;

class NewsFoldersJob {
public:
    // The longest wait for the running downloads to end by themselves before a move.
    static constexpr int kRestWaitMs = 30000;
    // The longest wait for the news workers to stop before a move.
    static constexpr int kStopWaitMs = 30000;

    NewsFoldersJob();
    // restWaitMs: the longest wait for the running downloads to end by themselves.
    explicit NewsFoldersJob(NewsConfig& config, int restWaitMs = kRestWaitMs);
    // Waits for the worker and finishes when finish() was not called.
    ~NewsFoldersJob();
    NewsFoldersJob(const NewsFoldersJob&) = delete;
    NewsFoldersJob& operator=(const NewsFoldersJob&) = delete;

    // Takes the news record and, when the cache must move, starts the move on the worker.
    // Nothing is done before the configuration is loaded.
    void start();
    // Whether the job has ended (at once when nothing moves).
    bool done() const { return done_.load(); }
    // Whether the worker still waits for the news workers to come to rest and stop.
    bool waitingForWorkers() const { return waiting_.load(); }
    // Files and folders moved whole so far.
    int moved() const { return moved_.load(); }
    // The roots of the move ("" before start, or when nothing moves).
    const std::string& from() const { return from_; }
    const std::string& to() const { return to_; }
    // Waits for the worker, lets the group workers start again, starts the stopped ones again and
    // answers how it ended (once; later calls answer the same).
    NewsFoldersTaken finish();
    // The line a window shows while the job runs, none once it has ended.
    std::optional<std::string> progressLine() const;

private:
    void run();

    NewsConfig& config_;
    int restWaitMs_ = kRestWaitMs;
    NewsFoldersTaken taken_;
    bool finished_ = false;
    std::string from_;
    std::string to_;
    // The groups whose workers were running, stopped before the move and started again by
    // finish().
    std::vector<NNTPGroup*> stopped_;
    std::atomic<bool> done_ { false };
    std::atomic<bool> waiting_ { false };
    // Past the wait for rest: the workers are being stopped.
    std::atomic<bool> stopping_ { false };
    std::atomic<int> moved_ { 0 };
    std::thread worker_;
};

} // namespace quarn
