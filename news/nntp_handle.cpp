#include "news/nntp_handle.h"

#include <chrono>
#include <thread>

namespace quarn {

namespace {

// Tries the lock until it is had or the time is over, looking again every 2 ms.
template <class TryLock> bool tryFor(int milliseconds, TryLock tryLock)
{
    if (tryLock())
        return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (tryLock())
            return true;
    }
    return false;
}

} // namespace

// The analysis cannot follow a lock taken inside a lambda; tryFor returns true only when the
// lambda took it.
bool NamedMutex::lockFor(int milliseconds) NO_THREAD_SAFETY_ANALYSIS
{
    return tryFor(milliseconds, [this] { return try_lock(); });
}

bool NamedRecursiveMutex::lockFor(int milliseconds) NO_THREAD_SAFETY_ANALYSIS
{
    return tryFor(milliseconds, [this] { return lock(false); });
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
