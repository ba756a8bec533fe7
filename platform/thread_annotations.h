// Thread rules the compiler checks. With clang, -Wthread-safety proves at build time that a
// field marked GUARDED_BY(m) is only touched while m is held, that a function marked
// REQUIRES(m) is only called with m held, and that every lock taken is let go; other
// compilers read the marks as nothing. The checks see only locks they know: std::mutex carries
// no marks in libstdc++, so the state these rules protect is locked through Mutex and
// MutexLock below, thin wrappers of std::mutex and std::unique_lock that carry them.
//
// A condition variable waits through its MutexLock (lock.wait(cv), waitUntil, waitFor), which
// keeps the Mutex's record of its holder true across the wait. The analysis does not see the wait
// let the lock go and take it again, so the condition is tested in the waiting function itself:
//     while (!ready_) lock.wait(changed_);
// never in a predicate lambda (a lambda is checked on its own, without the lock).
//
// Threads: a Mutex is shared by the threads it protects state for; a MutexLock belongs to the
// thread that made it and must not outlive its Mutex.
#pragma once

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__clang__)
#define QUARN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUARN_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(x) QUARN_THREAD_ANNOTATION(capability(x))
// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY QUARN_THREAD_ANNOTATION(scoped_lockable)
// A field read or written only with the lock held.
#define GUARDED_BY(x) QUARN_THREAD_ANNOTATION(guarded_by(x))
// A pointer field whose target is read or written only with the lock held.
#define PT_GUARDED_BY(x) QUARN_THREAD_ANNOTATION(pt_guarded_by(x))
// A function called only with the locks held (and that returns with them held).
#define REQUIRES(...) QUARN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the locks and returns with them held.
#define ACQUIRE(...) QUARN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function that lets go of locks held on entry.
#define RELEASE(...) QUARN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that takes the lock when it returns the given value.
#define TRY_ACQUIRE(...) QUARN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function called only without the locks held (it takes them itself).
#define EXCLUDES(...) QUARN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that returns a reference to the given lock.
#define RETURN_CAPABILITY(x) QUARN_THREAD_ANNOTATION(lock_returned(x))
// A function that states the lock is held by the caller: the analysis takes it as held from the
// call on. For code reached with the lock held where the analysis cannot see it taken (a part of
// an object working under its owner's lock, reached through a reference).
#define ASSERT_CAPABILITY(x) QUARN_THREAD_ANNOTATION(assert_capability(x))
// A function the analysis leaves alone (its locking is proven otherwise; say how where used).
#define NO_THREAD_SAFETY_ANALYSIS QUARN_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace quarn {

// A std::mutex the analysis knows as a lock. It notes the thread holding it, so that
// AssertHeld() is checked while the program runs in builds with assertions (every build the
// tests run in keeps them on), as RecursiveLock's is.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE()
    {
        mutex_.lock();
        noteHeld();
    }
    void unlock() RELEASE()
    {
        noteReleased();
        mutex_.unlock();
    }
    bool try_lock() TRY_ACQUIRE(true)
    {
        if (!mutex_.try_lock())
            return false;
        noteHeld();
        return true;
    }

    bool heldByCurrentThread() const
    {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    // States that the calling thread holds this mutex (see ASSERT_CAPABILITY).
    void AssertHeld() const ASSERT_CAPABILITY(this) { assert(heldByCurrentThread()); }

private:
    friend class MutexLock;
    void noteHeld() { owner_.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    void noteReleased() { owner_.store(std::thread::id(), std::memory_order_relaxed); }

    std::mutex mutex_;
    std::atomic<std::thread::id> owner_ {};
};

// Holds a Mutex from its construction to its end, like std::unique_lock: it may let the mutex go
// for a while (unlock) and take it again (lock), and is always released at the end of its scope.
// The waits let the mutex go while they wait and hold it again when they return.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex)
        : mutex_(mutex)
        , lock_(mutex.mutex_)
    {
        mutex_.noteHeld();
    }
    ~MutexLock() RELEASE()
    {
        if (lock_.owns_lock())
            mutex_.noteReleased();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() ACQUIRE()
    {
        lock_.lock();
        mutex_.noteHeld();
    }
    void unlock() RELEASE()
    {
        mutex_.noteReleased();
        lock_.unlock();
    }
    bool ownsLock() const { return lock_.owns_lock(); }

    void wait(std::condition_variable& cv)
    {
        mutex_.noteReleased();
        cv.wait(lock_);
        mutex_.noteHeld();
    }
    template <class Clock, class Duration>
    std::cv_status waitUntil(
        std::condition_variable& cv, const std::chrono::time_point<Clock, Duration>& deadline)
    {
        mutex_.noteReleased();
        const std::cv_status status = cv.wait_until(lock_, deadline);
        mutex_.noteHeld();
        return status;
    }
    template <class Rep, class Period>
    std::cv_status waitFor(std::condition_variable& cv, const std::chrono::duration<Rep, Period>& time)
    {
        mutex_.noteReleased();
        const std::cv_status status = cv.wait_for(lock_, time);
        mutex_.noteHeld();
        return status;
    }

private:
    Mutex& mutex_;
    std::unique_lock<std::mutex> lock_;
};

} // namespace quarn
