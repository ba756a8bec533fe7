// TaskWorkers: a few worker threads that windows and dialogs borrow for work that must not run on
// the user-interface thread (probing a clip's length, decoding the next picture, adding files),
// so that no window owns a thread it would have to join when it closes.
//
// A window keeps a TaskGroup, its handle to the jobs it posted. A job is a function given a
// TaskStop, which it asks at its own points of return (cooperative: nothing is interrupted). It
// delivers its result itself, on the worker: a window's job posts the value to the user-interface
// thread (engine -> posted value -> UI), guarded there against the window having gone meanwhile.
// TaskGroup::Cancel asks the group's jobs to stop (those still queued never start);
// TaskGroup::Wait returns once they have all ended; other groups' jobs go on meanwhile.
//
// Ownership: the application object owns the program's workers and installs them as the shared
// ones (Install) for its lifetime; it shuts them down after its windows have closed and before
// its volume closes. Where no application has installed any (engine tests, dialogs shown on their
// own), Shared() answers the process's own workers, made on first use and joined at the process's
// exit. A group may outlive the workers it posted to: their shutdown ends its jobs (running ones
// are asked to stop and joined, queued ones are dropped without running), so its Wait returns.
// What a job captures must live until the job has ended: its group's owner waits for it
// (TaskGroup's destructor cancels and waits).
//
// Threads: Post, Cancel and Wait from any thread but a worker of the same workers (a job waiting
// for its own group would wait for itself); a group's calls take the lock of its shared state, so
// any thread may make them (its owner usually is the only one). Shutdown and the
// destructor join the threads and so belong to the thread that made the workers (the
// user-interface thread in the program; checked: OwnerThread). Install and Shared may be called
// from any thread (under a lock of their own).
#pragma once

#include "core/threads/thread_annotations.h"
#include "platform/owner_thread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace quarn {

// A job's view of its cancellation. Cheap to copy; valid for as long as any copy lives.
class TaskStop {
public:
    TaskStop() = default;
    // True once the job's group was cancelled or its workers shut down.
    bool requested() const { return flag_ && flag_->load(std::memory_order_acquire); }
    // The flag itself, for code that polls a stop flag of its own; valid while this object lives
    // (null for a default-made one).
    const std::atomic<bool>* flag() const { return flag_.get(); }

private:
    friend class TaskWorkers;
    explicit TaskStop(std::shared_ptr<const std::atomic<bool>> flag)
        : flag_(std::move(flag))
    { }
    std::shared_ptr<const std::atomic<bool>> flag_;
};

namespace detail {
// What a group shares with the jobs it posted: how many have not ended, and the flag that
// stops those posted since the last cancel.
struct TaskGroupState {
    Mutex mutex;
    std::condition_variable ended;
    int live GUARDED_BY(mutex) = 0;
    std::shared_ptr<std::atomic<bool>> stop GUARDED_BY(mutex) = std::make_shared<std::atomic<bool>>(false);

    void jobEnded();
};
} // namespace detail

// The jobs one owner posted. The owner's handle: destroying it cancels its jobs and waits for
// them to end.
class TaskGroup {
public:
    TaskGroup();
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Asks every job posted so far to stop; those not started never run. Jobs posted later are
    // not affected. Does not wait.
    void Cancel();
    // Returns once every job posted so far has ended (returned, or dropped without running).
    void Wait();
    // True when no job of the group is queued or running.
    bool idle() const;

private:
    friend class TaskWorkers;
    std::shared_ptr<detail::TaskGroupState> state_;
};

class TaskWorkers {
public:
    // Enough for the few windows that borrow at one time; a long job (a whole add) holds one.
    static constexpr int kDefaultThreads = 4;

    using Job = std::function<void(const TaskStop&)>;

    explicit TaskWorkers(int threads = kDefaultThreads);
    // Shuts down (see Shutdown).
    ~TaskWorkers();
    TaskWorkers(const TaskWorkers&) = delete;
    TaskWorkers& operator=(const TaskWorkers&) = delete;

    // Queues the job for the next free worker; it belongs to group until it ends. False (the
    // job dropped at once, never run) once the workers have shut down.
    [[nodiscard]] bool Post(TaskGroup& group, Job job);
    // Runs work(stop) on a worker and hands its result to deliver(result), on the same worker,
    // unless the job was asked to stop meanwhile. deliver posts the value where it is wanted.
    template <class Work, class Deliver> [[nodiscard]] bool Post(TaskGroup& group, Work work, Deliver deliver)
    {
        return Post(
            group, Job([work = std::move(work), deliver = std::move(deliver)](const TaskStop& stop) mutable {
                auto result = work(stop);
                if (!stop.requested())
                    deliver(std::move(result));
            }));
    }

    // Asks the running jobs to stop and waits for them, drops the queued ones (their groups see
    // them end without running) and joins the threads. Later posts are refused. Idempotent.
    void Shutdown();

    // The workers windows borrow: the installed ones, else the process's own.
    static TaskWorkers& Shared();
    // Makes workers (null: none) the shared ones; answers those installed before.
    static TaskWorkers* Install(TaskWorkers* workers);

private:
    struct Entry {
        Job job;
        std::shared_ptr<std::atomic<bool>> stop;
        std::shared_ptr<detail::TaskGroupState> group;
    };
    void run(size_t slot);

    Mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::deque<Entry> queue_ GUARDED_BY(mutex_);
    // The stop flag of the job each thread runs (null when idle), for Shutdown to raise.
    std::vector<std::shared_ptr<std::atomic<bool>>> running_ GUARDED_BY(mutex_);
    // The thread that made the workers: the one that joins them.
    OwnerThread owner_;
    std::vector<std::thread> threads_ GUARDED_BY(owner_); // made in the constructor, joined by Shutdown
};

} // namespace quarn
