// The reply-handler base of the news engine: every object that issues NNTP commands (session,
// group, article, configuration) gets each reply line through processReply and keeps an error
// flag and text, a status text for the front end, a busy count and a stop request.
//
// Threads: the accessors may be called from any thread; they lock the handle's own mutex, which
// guards the texts, the error flag and the busy count and is never held while anything else is
// called. processReply runs on the thread that issued the command.
#pragma once

#include "core/threads/thread_annotations.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace quarn {

class NNTPClient;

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

    void setError(bool flag) EXCLUDES(handleMutex_);
    void clearError() EXCLUDES(handleMutex_) { setError(false); }
    bool getError() const EXCLUDES(handleMutex_);
    // A copy of the text; an empty or null text leaves none.
    void setErrorText(const char* text) EXCLUDES(handleMutex_);
    std::string getErrorText() const EXCLUDES(handleMutex_);
    void setStatusText(const char* text) EXCLUDES(handleMutex_);
    std::string getStatusText() const EXCLUDES(handleMutex_);
    void incBusy() EXCLUDES(handleMutex_);
    void decBusy() EXCLUDES(handleMutex_); // never below 0
    void resetBusy() EXCLUDES(handleMutex_);
    int getBusy() const EXCLUDES(handleMutex_);

    // Set when the owner must abandon the current exchange; reply handlers then drop the
    // connection. Any thread may set it.
    bool stopRequested() const { return stopRequested_.load(); }
    void setStopRequested(bool on) { stopRequested_.store(on); }
    // Whether the exchange running for this handler must be abandoned now (the stop request,
    // and for articles their group's stop too). Any thread may call.
    virtual bool shouldStop() const { return stopRequested(); }
    std::string lastReply() const EXCLUDES(handleMutex_);

protected:
    void storeLastReply(const char* line) EXCLUDES(handleMutex_);

    mutable Mutex handleMutex_;
    std::atomic<bool> stopRequested_ { false };

private:
    // The texts, made on first use: a group keeps hundreds of thousands of articles, most of
    // which never get one.
    struct Texts {
        std::string lastReply;
        std::string errorText;
        std::string statusText;
    };
    Texts& texts() REQUIRES(handleMutex_);

    std::unique_ptr<Texts> texts_ GUARDED_BY(handleMutex_);
    bool errorFlag_ GUARDED_BY(handleMutex_) = false;
    int32_t busyCount_ GUARDED_BY(handleMutex_) = 0;
};

} // namespace quarn
