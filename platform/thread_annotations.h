// Thread rules the compiler checks. With clang, -Wthread-safety proves at build time that a
// field marked GUARDED_BY(m) is only touched while m is held, that a function marked
// REQUIRES(m) is only called with m held, and that every lock taken is let go; other
// compilers read the marks as nothing. The checks see only locks they know: std::mutex carries
// no marks in libstdc++, so the state these rules protect is locked through Mutex and
// MutexLock below, thin wrappers of std::mutex and std::unique_lock that carry them.
//
// A condition variable waits on MutexLock::native(). The analysis does not see the wait let the
// lock go and take it again, so the condition is tested in the waiting function itself:
//     while (!ready_) changed_.wait(lock.native());
// never in a predicate lambda (a lambda is checked on its own, without the lock).
//
// Threads: a Mutex is shared by the threads it protects state for; a MutexLock belongs to the
// thread that made it and must not outlive its Mutex.
#pragma once

#include <mutex>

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

// A std::mutex the analysis knows as a lock.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    // States that the caller holds this mutex (see ASSERT_CAPABILITY); a std::mutex cannot tell
    // who holds it, so nothing is checked while the program runs.
    void AssertHeld() const ASSERT_CAPABILITY(this) { }

    // The mutex itself, for MutexLock.
    std::mutex& native() { return mutex_; }

private:
    std::mutex mutex_;
};

// Holds a Mutex from its construction to its end, like std::unique_lock: it may let the mutex go
// for a while (unlock) and take it again (lock), and is always released at the end of its scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex)
        : lock_(mutex.native())
    { }
    ~MutexLock() RELEASE() { }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() ACQUIRE() { lock_.lock(); }
    void unlock() RELEASE() { lock_.unlock(); }

    // For std::condition_variable::wait, which lets the mutex go while it waits.
    std::unique_lock<std::mutex>& native() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
};

} // namespace quarn
