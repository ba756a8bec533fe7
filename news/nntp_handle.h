// The reply-handler base of the news engine: every object that issues NNTP commands (session,
// group, article, configuration) gets each reply line through processReply and keeps an error
// flag and text, a status text for the front end, a busy count and a stop request.
//
// Threads: the accessors may be called from any thread; they lock the handle's own mutex
// ("nntpHandleMutex", re-entrant). processReply runs on the thread that issued the command.
#pragma once

#include "core/threads/recursive_lock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace quarn {

class NNTPClient;

// A re-entrant lock that keeps a name for the traces of its owner.
class CAPABILITY("mutex") NamedMutex : public RecursiveLock {
public:
    explicit NamedMutex(const char* name)
        : name_(name)
    { }
    const char* name() const { return name_; }
    // Tries for at most the given time; true when the lock was taken.
    bool lockFor(int milliseconds) TRY_ACQUIRE(true);

private:
    const char* name_;
};

class SCOPED_CAPABILITY NamedMutexGuard {
public:
    explicit NamedMutexGuard(NamedMutex& mutex) ACQUIRE(mutex)
        : mutex_(mutex)
    {
        mutex_.lock(true);
    }
    // Takes over a lock the caller already holds (taken with lockFor), to let it go at the end.
    struct Adopt { };
    NamedMutexGuard(NamedMutex& mutex, Adopt) REQUIRES(mutex)
        : mutex_(mutex)
    { }
    ~NamedMutexGuard() RELEASE() { mutex_.unlock(); }
    NamedMutexGuard(const NamedMutexGuard&) = delete;
    NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;

private:
    NamedMutex& mutex_;
};

class NNTPHandle {
public:
    NNTPHandle() = default;
    virtual ~NNTPHandle() = default;
    NNTPHandle(const NNTPHandle&) = delete;
    NNTPHandle& operator=(const NNTPHandle&) = delete;

    // One reply line (without its line end). 0 refuses the reply (the command fails), -1 asks
    // the connection to drop, anything else accepts the line. The client's replyState() tells
    // the status line (4) from later lines (5) and the final "." (6).
    virtual int processReply(NNTPClient* client, const char* line, int flags) = 0;

    void setError(bool flag);
    void clearError() { setError(false); }
    bool getError() const;
    // A copy of the text; an empty or null text leaves none.
    void setErrorText(const char* text);
    std::string getErrorText() const;
    void setStatusText(const char* text);
    std::string getStatusText() const;
    void incBusy();
    void decBusy(); // never below 0
    void resetBusy();
    int getBusy() const;

    // Set when the owner must abandon the current exchange; reply handlers then drop the
    // connection. Any thread may set it.
    bool stopRequested() const { return stopRequested_.load(); }
    void setStopRequested(bool on) { stopRequested_.store(on); }
    // Whether the exchange running for this handler must be abandoned now (the stop request,
    // and for articles their group's stop too). Any thread may call.
    virtual bool shouldStop() const { return stopRequested(); }
    std::string lastReply() const;

protected:
    void storeLastReply(const char* line);

    mutable NamedMutex handleMutex_ { "nntpHandleMutex" };
    std::atomic<bool> stopRequested_ { false };

private:
    // The texts, made on first use: a group keeps hundreds of thousands of articles, most of
    // which never get one.
    struct Texts {
        std::string lastReply;
        std::string errorText;
        std::string statusText;
    };
    Texts& texts();

    std::unique_ptr<Texts> texts_;
    bool errorFlag_ = false;
    int32_t busyCount_ = 0;
};

} // namespace quarn
