/*
 * Hands drawn cells from the engine's threads to the list, oldest first, relays posts to the
 * attached window, and fills requests with jobs.
 */
#include "shell/thumbnails/engine/thumbnail_request.h"

namespace quarn {

void CellInbox::put(FinishedCell cell)
{
    const MutexLock lock(mutex_);
    cells_.push_back(std::move(cell));
}

bool CellInbox::take(FinishedCell& out)
{
    const MutexLock lock(mutex_);
    // An empty inbox leaves out untouched.
    if (cells_.empty())
        return false;
    out = std::move(cells_.front());
    cells_.pop_front();
    return true;
}

size_t CellInbox::size() const
{
    const MutexLock lock(mutex_);
    return cells_.size();
}

void CellInbox::attach(MessageTarget* window)
{
    const MutexLock lock(windowMutex_);
    window_ = window;
}

bool CellInbox::post(std::uint32_t id, WParam wParam, LParam lParam)
{
    // Held during the window's own post, so attach(nullptr) cannot return while a post to the old
    // window is still in progress.
    const MutexLock lock(windowMutex_);
    return window_ != nullptr && window_->post(id, wParam, lParam);
}

LParam CellInbox::send(std::uint32_t id, WParam wParam, LParam lParam)
{
    post(id, wParam, lParam);
    return 0;
}

ThumbnailJob& ThumbnailRequest::addJob(
    int index, std::uint64_t entryKey, int typeId, const FileItem& file, std::string path)
{
    auto job = std::make_unique<ThumbnailJob>();
    job->index = index;
    job->entryKey = entryKey;
    job->typeId = typeId;
    job->file = file;
    job->path = std::move(path);
    jobs.push_back(std::move(job));
    // Each job has its own heap allocation, so this reference survives later calls that grow the
    // vector.
    return *jobs.back();
}

} // namespace quarn
