/*
 * Starts posted jobs in order of arrival on a fixed set of threads and counts them per group. Post
 * counts a job as live and copies its group's current stop flag into the queue entry; run or
 * Shutdown later ends that entry through jobEnded, which wakes the group's waiters at zero. Where
 * both locks are needed, the workers' lock is taken before the group's.
 */
#include "core/threads/task_workers.h"

namespace quarn {

namespace detail {

void TaskGroupState::jobEnded()
{
    // The queue entry shares this state, so it outlives a TaskGroup destroyed as soon as Wait
    // returns.
    MutexLock lock(mutex);
    if (--live == 0)
        ended.notify_all();
}

} // namespace detail

TaskGroup::TaskGroup()
    : state_(std::make_shared<detail::TaskGroupState>())
{ }

TaskGroup::~TaskGroup()
{
    Cancel();
    Wait();
}

void TaskGroup::Cancel()
{
    MutexLock lock(state_->mutex);
    state_->stop->store(true, std::memory_order_release);
    // Jobs already posted keep the raised flag; later posts pick up this fresh one.
    state_->stop = std::make_shared<std::atomic<bool>>(false);
}

void TaskGroup::Wait()
{
    MutexLock lock(state_->mutex);
    while (state_->live > 0)
        lock.wait(state_->ended);
}

bool TaskGroup::idle() const
{
    MutexLock lock(state_->mutex);
    return state_->live == 0;
}

TaskWorkers::TaskWorkers(int threads)
{
    const size_t count = threads > 0 ? static_cast<size_t>(threads) : 1;
    {
        MutexLock lock(mutex_);
        running_.resize(count);
    }
    threads_.reserve(count);
    for (size_t slot = 0; slot < count; ++slot)
        threads_.emplace_back([this, slot] { run(slot); });
}

TaskWorkers::~TaskWorkers()
{
    Shutdown();
}

bool TaskWorkers::Post(TaskGroup& group, Job job)
{
    {
        MutexLock lock(mutex_);
        if (stopping_ || !job)
            return false;
        Entry entry { std::move(job), nullptr, group.state_ };
        {
            // Count and flag are taken under one lock, so a concurrent Cancel either covers this
            // job or leaves it alone.
            MutexLock groupLock(group.state_->mutex);
            ++group.state_->live;
            entry.stop = group.state_->stop;
        }
        queue_.push_back(std::move(entry));
    }
    wake_.notify_one();
    return true;
}

void TaskWorkers::Shutdown()
{
    owner_.AssertOn();
    std::deque<Entry> dropped;
    {
        MutexLock lock(mutex_);
        if (stopping_ && threads_.empty())
            return;
        stopping_ = true;
        dropped.swap(queue_);
        for (const std::shared_ptr<std::atomic<bool>>& stop : running_)
            if (stop)
                stop->store(true, std::memory_order_release);
    }
    wake_.notify_all();
    // What a dropped job holds goes before its group hears it ended.
    for (Entry& entry : dropped) {
        entry.job = nullptr;
        entry.group->jobEnded();
    }
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
}

void TaskWorkers::run(size_t slot)
{
    for (;;) {
        Entry entry;
        {
            MutexLock lock(mutex_);
            while (!stopping_ && queue_.empty())
                lock.wait(wake_);
            if (stopping_)
                return;
            entry = std::move(queue_.front());
            queue_.pop_front();
            // Recorded under the lock that dequeued the job, so Shutdown finds it either queued or
            // running.
            running_[slot] = entry.stop;
        }
        // A job cancelled while queued skips its call but still ends below, or its group would
        // wait for ever.
        if (!entry.stop->load(std::memory_order_acquire))
            entry.job(TaskStop(entry.stop));
        // What the job holds goes before its group hears it ended.
        entry.job = nullptr;
        {
            MutexLock lock(mutex_);
            running_[slot] = nullptr;
        }
        entry.group->jobEnded();
    }
}

namespace {

Mutex gSharedMutex;
TaskWorkers* gInstalled GUARDED_BY(gSharedMutex) = nullptr;

} // namespace

TaskWorkers& TaskWorkers::Shared()
{
    {
        MutexLock lock(gSharedMutex);
        if (gInstalled != nullptr)
            return *gInstalled;
    }
    // Built on first need, outside the lock; the language makes concurrent first calls wait for
    // one construction.
    static TaskWorkers process;
    return process;
}

TaskWorkers* TaskWorkers::Install(TaskWorkers* workers)
{
    MutexLock lock(gSharedMutex);
    TaskWorkers* before = gInstalled;
    gInstalled = workers;
    return before;
}

} // namespace quarn
