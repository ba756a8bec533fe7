// The category query worker: lists the files of the checked categories into the volume list of
// the file view, away from the user-interface thread. The category tree page hands it a request
// (a copy of everything the search needs: the volume, the marked category ids, the keyword
// pattern and its fields, the match mode, and where to report) and wakes it; a newer request
// cancels the running search at its next file.
//
// One search:
//   - posts kMsgSearchNotice (kSearchStarted, the number of files in the volume) to the page and
//     sends kMsgEmptyVolumeList to the view;
//   - resets the volume's selection, gives it the pattern with its fields and the match mode
//     (1 "Including Any" and any other text, 2 "Including All", 3 "Exact Match") and marks each
//     category id;
//   - walks the volume's query (which posts kMsgSearchNotice with kQueryProgress and its position
//     every max(1, total / 100) files, total being the file table's count), collecting the matches
//     and handing them to the view in batches with kMsgAddVolumeFiles (the files valid during the
//     call): the first batch holds kFirstBatch files (a page, so the view shows it at once), each
//     later one twice the one before up to kMaxBatch, and a batch waiting longer than kBatchWaitMs
//     goes at once; after each batch it posts kMsgSearchNotice (kSearchFound, count);
//   - posts kMsgSearchNotice (kSearchFinished, count) at the end; a search stopped by a newer
//     request posts no end.
// The messages are named in shell_messages.h.
//
// Between searches the worker reads a volume's file names ahead (ReadNamesAhead: the page asks
// for it when a volume opens; the reading starts kAheadDelayMs later, when the window's start is
// over, so that it does not lengthen it): a few pages of the file table at a time, taking the volume's lock
// only when it is free, so that the first keyword search finds every name in memory
// (FileNameFolds) instead of reading it from the path table. It posts nothing; a request goes
// before it and it goes on after the search, until every page is read.
//
// Ownership: the worker owns its thread (and the storage of its batches). The volume and the two message
// targets of a request must stay valid until the search ends: before closing the volume or destroying a
// target, call CancelAndWait() (which also ends the reading ahead). Threads: Request, SetMatchModeText and
// CancelAndWait from any thread (on the view's thread with a pump); Start, and Stop of a running worker,
// from the thread that made the worker (checked: OwnerThread; the process-wide one is made by the category
// tree page, on the user-interface thread). Stop joins the worker; the destructor stops a running worker;
// on the view's thread, cancel with a pump first.
#pragma once

#include "catalogue/file_item.h"
#include "core/threads/thread_annotations.h"
#include "platform/message_target.h"
#include "platform/owner_thread.h"
#include "shell/engine/shell_messages.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quarn {

class Volume;

struct CategoryQueryRequest {
    Volume* volume = nullptr;
    MessageTarget* page = nullptr; // search notices (kMsgSearchNotice); may be null
    MessageTarget* view = nullptr; // the volume list (kMsgEmptyVolumeList, kMsgAddVolumeFiles); may be null
    std::vector<int32_t> markedIds;
    std::string pattern; // keyword pattern ("|"-separated); empty for none
    int fields = 0; // FileQuery pattern fields: 1 name, 2 title, 4 description
    bool onlySelected = false; // "Only search selected" (kept with the request; no effect)
    std::string matchMode; // the match-mode text; empty takes the worker's own
};

class CategoryQueryWorker {
public:
    // The codes of kMsgSearchNotice (wParam).
    static constexpr WParam kSearchStarted = 1;
    static constexpr WParam kSearchFinished = 2;
    static constexpr WParam kSearchFound = 3;
    static constexpr WParam kQueryProgress = 4;
    // Batches of matches handed to the view (see above).
    static constexpr size_t kFirstBatch = 100;
    static constexpr size_t kMaxBatch = 8192;
    static constexpr int kBatchWaitMs = 50;
    // The most files one step of the walk takes under the volume's lock.
    static constexpr size_t kStepFiles = 256;
    // The file-table pages (100 files each) one step of reading names ahead takes under the
    // volume's lock, and the pause before trying again when another thread holds that lock.
    static constexpr int kAheadPages = 20;
    static constexpr int kAheadBusyWaitMs = 20;
    static constexpr int kAheadDelayMs = 500;

    static constexpr const char* kIncludingAny = "Including Any";
    static constexpr const char* kIncludingAll = "Including All";
    static constexpr const char* kExactMatch = "Exact Match";
    // The volume's selection mode for a match-mode text.
    static int SelectionModeOf(const std::string& text);

    CategoryQueryWorker() = default;
    ~CategoryQueryWorker();
    CategoryQueryWorker(const CategoryQueryWorker&) = delete;
    CategoryQueryWorker& operator=(const CategoryQueryWorker&) = delete;

    // The process-wide worker of the category tree page.
    static CategoryQueryWorker& instance();

    void Start();
    // Cancels a running search, ends the thread and joins it.
    void Stop();
    bool running() const;

    // Replaces the pending request, cancels the running search and wakes the worker.
    void Request(CategoryQueryRequest request);
    // The view's match-mode text, used by requests that carry none.
    void SetMatchModeText(const std::string& text);
    std::string matchModeText() const;
    // Reads the volume's file names ahead, from `delay` on, while no search runs (see above); the
    // volume must stay valid until CancelAndWait() or Stop(). Replaces the volume read before.
    void ReadNamesAhead(
        Volume* volume, std::chrono::milliseconds delay = std::chrono::milliseconds(kAheadDelayMs));
    // True while names are still to be read ahead.
    bool readingAhead() const;
    // Drops a pending request and the reading ahead, cancels the running search and waits until
    // the worker is idle.
    // A search may be waiting for the view's thread to take a batch: called on that thread, give
    // a pump that lets its messages through, run between short waits.
    void CancelAndWait(const std::function<void()>& pump = {});
    // Searches run so far and searches that ran to their end (for tests and traces).
    uint64_t searchesStarted() const;
    uint64_t searchesFinished() const;
    // True while no request is pending and no search runs.
    bool idle() const;
    // True while the running search has been told to stop.
    bool cancelRequested() const { return cancelled(); }

private:
    void Run();
    // One search; false when it was cancelled.
    bool Search(const CategoryQueryRequest& request);
    // One step of reading names ahead from `page`; the page to go on from, -1 at the end.
    static int ReadAheadStep(Volume& volume, int page);
    bool cancelled() const EXCLUDES(mutex_);

    // Start and Stop are its maker's: two threads starting and joining the one worker would race.
    OwnerThread owner_;
    mutable Mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idleChanged_;
    // Made and joined by Start and Stop (joined outside the lock, which the search it waits
    // for needs), so not marked as guarded.
    std::thread thread_;
    bool requestEvent_ GUARDED_BY(mutex_) = false;
    bool cancelEvent_ GUARDED_BY(mutex_) = false;
    bool stop_ GUARDED_BY(mutex_) = false;
    bool searching_ GUARDED_BY(mutex_) = false;
    // The volume whose names are read ahead (none when done), the page to go on from, and
    // whether a step runs now (outside the lock: CancelAndWait waits for it).
    Volume* aheadVolume_ GUARDED_BY(mutex_) = nullptr;
    int aheadPage_ GUARDED_BY(mutex_) = 0;
    std::chrono::steady_clock::time_point aheadFrom_ GUARDED_BY(mutex_) {};
    bool aheadStep_ GUARDED_BY(mutex_) = false;
    CategoryQueryRequest pending_ GUARDED_BY(mutex_);
    std::string matchModeText_ GUARDED_BY(mutex_);
    uint64_t started_ GUARDED_BY(mutex_) = 0;
    uint64_t finished_ GUARDED_BY(mutex_) = 0;
    // The batch a search hands over (the worker thread's alone; empty between searches, its
    // storage kept for the next one).
    std::vector<FileItem> batch_;
};

} // namespace quarn
