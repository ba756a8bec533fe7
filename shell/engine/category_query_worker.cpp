#include "shell/engine/category_query_worker.h"
#include "catalogue/store_access/volume_store_access.h"

#include "catalogue/file_item.h"
#include "catalogue/file_query.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "shell/engine/shell_messages.h"

#include <algorithm>
#include <chrono>

namespace quarn {

int CategoryQueryWorker::SelectionModeOf(const std::string& text)
{
    if (text == kIncludingAll)
        return 2;
    if (text == kExactMatch)
        return 3;
    return 1;
}

CategoryQueryWorker::~CategoryQueryWorker()
{
    Stop();
}

CategoryQueryWorker& CategoryQueryWorker::instance()
{
    static CategoryQueryWorker worker;
    return worker;
}

void CategoryQueryWorker::Start()
{
    owner_.AssertOn();
    MutexLock guard(mutex_);
    if (thread_.joinable())
        return;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void CategoryQueryWorker::Stop()
{
    {
        MutexLock guard(mutex_);
        if (!thread_.joinable())
            return;
        owner_.AssertOn();
        stop_ = true;
        cancelEvent_ = true;
    }
    wake_.notify_all();
    thread_.join();
    MutexLock guard(mutex_);
    thread_ = std::thread();
    requestEvent_ = false;
    cancelEvent_ = false;
    searching_ = false;
    pending_ = CategoryQueryRequest();
    aheadVolume_ = nullptr;
    aheadStep_ = false;
    idleChanged_.notify_all();
}

bool CategoryQueryWorker::running() const
{
    MutexLock guard(mutex_);
    return thread_.joinable();
}

void CategoryQueryWorker::Request(CategoryQueryRequest request)
{
    {
        MutexLock guard(mutex_);
        if (request.matchMode.empty())
            request.matchMode = matchModeText_;
        pending_ = std::move(request);
        cancelEvent_ = true;
        requestEvent_ = true;
    }
    wake_.notify_all();
}

void CategoryQueryWorker::ReadNamesAhead(Volume* volume, std::chrono::milliseconds delay)
{
    {
        MutexLock guard(mutex_);
        aheadVolume_ = volume;
        aheadPage_ = 0;
        aheadFrom_ = std::chrono::steady_clock::now() + delay;
    }
    wake_.notify_all();
}

bool CategoryQueryWorker::readingAhead() const
{
    MutexLock guard(mutex_);
    return aheadVolume_ != nullptr || aheadStep_;
}

void CategoryQueryWorker::SetMatchModeText(const std::string& text)
{
    MutexLock guard(mutex_);
    matchModeText_ = text;
}

std::string CategoryQueryWorker::matchModeText() const
{
    MutexLock guard(mutex_);
    return matchModeText_;
}

void CategoryQueryWorker::CancelAndWait(const std::function<void()>& pump)
{
    MutexLock lock(mutex_);
    requestEvent_ = false;
    pending_ = CategoryQueryRequest();
    aheadVolume_ = nullptr;
    if (!thread_.joinable())
        return;
    cancelEvent_ = true;
    if (pump) {
        while (searching_ || aheadStep_) {
            lock.waitFor(idleChanged_, std::chrono::milliseconds(5));
            if (!searching_ && !aheadStep_)
                break;
            lock.unlock();
            pump();
            lock.lock();
        }
    } else {
        while (searching_ || aheadStep_)
            lock.wait(idleChanged_);
    }
    cancelEvent_ = false;
}

uint64_t CategoryQueryWorker::searchesStarted() const
{
    MutexLock guard(mutex_);
    return started_;
}

uint64_t CategoryQueryWorker::searchesFinished() const
{
    MutexLock guard(mutex_);
    return finished_;
}

bool CategoryQueryWorker::idle() const
{
    MutexLock guard(mutex_);
    return !searching_ && !requestEvent_;
}

bool CategoryQueryWorker::cancelled() const
{
    MutexLock guard(mutex_);
    return cancelEvent_ || stop_;
}

void CategoryQueryWorker::Run()
{
    bool takeAtOnce = false;
    for (;;) {
        CategoryQueryRequest request;
        Volume* ahead = nullptr;
        int aheadPage = 0;
        {
            MutexLock lock(mutex_);
            // After a search stopped by a newer request that request is taken at once; otherwise
            // wait for one, reading names ahead meanwhile.
            if (!(takeAtOnce && requestEvent_))
                while (!requestEvent_ && !stop_
                    && (aheadVolume_ == nullptr || std::chrono::steady_clock::now() < aheadFrom_)) {
                    if (aheadVolume_ != nullptr)
                        lock.waitUntil(wake_, aheadFrom_);
                    else
                        lock.wait(wake_);
                }
            if (stop_)
                return;
            if (!requestEvent_) {
                ahead = aheadVolume_;
                aheadPage = aheadPage_;
                aheadStep_ = true;
            } else {
                requestEvent_ = false;
                cancelEvent_ = false;
                request = std::move(pending_);
                pending_ = CategoryQueryRequest();
                searching_ = true;
                ++started_;
            }
        }
        if (ahead != nullptr) {
            const int next = ReadAheadStep(*ahead, aheadPage);
            bool busy = false;
            {
                MutexLock guard(mutex_);
                aheadStep_ = false;
                // Unless the reading was ended or given another volume meanwhile.
                if (aheadVolume_ == ahead && aheadPage_ == aheadPage) {
                    busy = next == aheadPage;
                    if (next < 0)
                        aheadVolume_ = nullptr;
                    else
                        aheadPage_ = next;
                }
            }
            idleChanged_.notify_all();
            if (busy) {
                // The volume is in use: try again a little later, or at once for a request.
                MutexLock lock(mutex_);
                if (!requestEvent_ && !stop_ && aheadVolume_ != nullptr)
                    lock.waitFor(wake_, std::chrono::milliseconds(kAheadBusyWaitMs));
            }
            continue;
        }
        const bool complete = Search(request);
        {
            MutexLock guard(mutex_);
            searching_ = false;
        }
        idleChanged_.notify_all();
        takeAtOnce = !complete;
    }
}

int CategoryQueryWorker::ReadAheadStep(Volume& volume, int page)
{
    // Only when the lock is free: the reading must never keep the window's thread waiting.
    if (!storeOf(volume).lock().lock(false))
        return page;
    int next = -1;
    FileTable* files = storeOf(volume).fileTable();
    TextTable* paths = storeOf(volume).textTable(VolumeStore::kPathTexts);
    if (files != nullptr && paths != nullptr)
        next = fileNameFoldsOf(volume).readAhead(*files, *paths, page, kAheadPages);
    storeOf(volume).lock().unlock();
    return next;
}

bool CategoryQueryWorker::Search(const CategoryQueryRequest& request)
{
    MessageTarget* page = request.page;
    MessageTarget* view = request.view;
    // The walk's length is the number of files (the table's change stamp is no count: a volume
    // just opened has a stamp of 1, which made the query report every file). Counted here, under
    // the store's lock, and handed to the page with the start: the page never asks the volume.
    const int total = request.volume != nullptr ? std::max(0, request.volume->fileCount()) : 0;
    if (page != nullptr)
        page->post(kMsgSearchNotice, kSearchStarted, total);
    if (view != nullptr)
        view->send(kMsgEmptyVolumeList, 0, 0);

    Volume* volume = request.volume;
    int count = 0;
    if (volume != nullptr && view != nullptr) {
        {
            RecursiveLockGuard guard(storeOf(*volume).lock());
            volume->selection().resetSelection();
            volume->selection().setSelectionPatterns(
                request.pattern.empty() ? nullptr : request.pattern.c_str(), request.fields);
            volume->selection().setSelectionMode(SelectionModeOf(request.matchMode));
            for (int32_t id : request.markedIds)
                volume->selection().unselectCategory(id);
        }
        FileQuery* reporting = nullptr;
        // The volume keeps its query after the search: it must not go on reporting to the page.
        auto stopReporting = [&] {
            if (reporting == nullptr)
                return;
            RecursiveLockGuard guard(storeOf(*volume).lock());
            if (volume->selection().selectionQuery() == reporting)
                reporting->setProgress(nullptr, 0, 0);
            reporting = nullptr;
        };
        // Matches go to the view in batches: one cross-thread hand-over per batch, not per file.
        // The batch's storage is the worker's own, kept from search to search: a listing of
        // many files then takes no fresh memory (each new block's pages faulted in, each freed
        // one handed back) at each batch. Emptied however the search ends, so no handle outlives
        // it.
        std::vector<FileItem>& batch = batch_;
        batch.clear();
        if (batch.capacity() < kMaxBatch)
            batch.reserve(kMaxBatch);
        struct EmptiedAtEnd {
            std::vector<FileItem>& batch;
            ~EmptiedAtEnd() { batch.clear(); }
        } emptiedAtEnd { batch };
        size_t batchSize = kFirstBatch;
        auto lastHandOver = std::chrono::steady_clock::now();
        auto handOver = [&] {
            view->send(kMsgAddVolumeFiles, toWParam(&batch), 0);
            count += static_cast<int>(batch.size());
            batch.clear();
            if (page != nullptr)
                page->post(kMsgSearchNotice, kSearchFound, count);
            batchSize = std::min(2 * batchSize, kMaxBatch);
            lastHandOver = std::chrono::steady_clock::now();
        };
        bool first = true;
        for (;;) {
            if (cancelled()) {
                stopReporting();
                return false;
            }
            // A step of the walk at a time under the volume's lock, never past the batch. The
            // first step stops at the first match, so that the walk's progress is reported from
            // there on even when few files match.
            const int room = first ? 1
                                   : static_cast<int>(std::min<size_t>(
                                       kStepFiles, std::max<size_t>(1, batchSize - batch.size())));
            int found = 0;
            {
                RecursiveLockGuard guard(storeOf(*volume).lock());
                found = volume->selection().nextSelectedFiles(batch, room, first);
                if (first && page != nullptr) {
                    // The query is made by its first step; from here on it reports its walk.
                    reporting = dynamic_cast<FileQuery*>(volume->selection().selectionQuery());
                    if (reporting != nullptr)
                        reporting->setProgress(
                            page, kMsgSearchNotice, kQueryProgress, total, std::max(1, total / 100));
                }
                first = false;
            }
            if (batch.size() >= batchSize
                || (!batch.empty()
                    && std::chrono::steady_clock::now() - lastHandOver
                        >= std::chrono::milliseconds(kBatchWaitMs))) {
                if (cancelled()) {
                    stopReporting();
                    return false;
                }
                handOver();
            }
            if (found < room)
                break;
        }
        if (!batch.empty()) {
            if (cancelled()) {
                stopReporting();
                return false;
            }
            handOver();
            // A newer request came while the view took the last batch: this search has no end.
            if (cancelled()) {
                stopReporting();
                return false;
            }
        }
        stopReporting();
    }
    {
        // Counted before the notice, so whoever reads the notice sees the count.
        MutexLock guard(mutex_);
        ++finished_;
    }
    if (page != nullptr)
        page->post(kMsgSearchNotice, kSearchFinished, count);
    return true;
}

} // namespace quarn
