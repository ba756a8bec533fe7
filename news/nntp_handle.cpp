#include "news/nntp_handle.h"

#include <chrono>
#include <thread>

namespace quarn {

namespace {

using Clock = std::chrono::steady_clock;

// Between two tries of a lock: false once the time is over, else waits 2 ms.
bool waitToTryAgain(Clock::time_point until)
{
    if (Clock::now() >= until)
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

} // namespace

// Both try the lock until it is had or the time is over, looking again every 2 ms.
bool NamedMutex::lockFor(int milliseconds)
{
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (try_lock())
            return true;
        if (!waitToTryAgain(until))
            return false;
    }
}

bool NamedRecursiveMutex::lockFor(int milliseconds)
{
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (lock(false))
            return true;
        if (!waitToTryAgain(until))
            return false;
    }
}

NNTPHandle::Texts& NNTPHandle::texts()
{
    if (!texts_)
        texts_ = std::make_unique<Texts>();
    return *texts_;
}

void NNTPHandle::setError(bool flag)
{
    NamedMutexGuard guard(handleMutex_);
    errorFlag_ = flag;
}

bool NNTPHandle::getError() const
{
    NamedMutexGuard guard(handleMutex_);
    return errorFlag_;
}

void NNTPHandle::setErrorText(const char* text)
{
    NamedMutexGuard guard(handleMutex_);
    if (texts_ || (text && *text))
        texts().errorText = text ? text : "";
}

std::string NNTPHandle::getErrorText() const
{
    NamedMutexGuard guard(handleMutex_);
    return texts_ ? texts_->errorText : std::string();
}

void NNTPHandle::setStatusText(const char* text)
{
    NamedMutexGuard guard(handleMutex_);
    if (texts_ || (text && *text))
        texts().statusText = text ? text : "";
}

std::string NNTPHandle::getStatusText() const
{
    NamedMutexGuard guard(handleMutex_);
    return texts_ ? texts_->statusText : std::string();
}

void NNTPHandle::incBusy()
{
    NamedMutexGuard guard(handleMutex_);
    ++busyCount_;
}

void NNTPHandle::decBusy()
{
    NamedMutexGuard guard(handleMutex_);
    if (busyCount_ > 0)
        --busyCount_;
}

void NNTPHandle::resetBusy()
{
    NamedMutexGuard guard(handleMutex_);
    busyCount_ = 0;
}

int NNTPHandle::getBusy() const
{
    NamedMutexGuard guard(handleMutex_);
    return busyCount_;
}

std::string NNTPHandle::lastReply() const
{
    NamedMutexGuard guard(handleMutex_);
    return texts_ ? texts_->lastReply : std::string();
}

void NNTPHandle::storeLastReply(const char* line)
{
    NamedMutexGuard guard(handleMutex_);
    if (texts_ || (line && *line))
        texts().lastReply = line ? line : "";
}

} // namespace quarn
