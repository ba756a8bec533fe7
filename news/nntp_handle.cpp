#include "news/nntp_handle.h"

#include <chrono>
#include <thread>

namespace quarn {

bool NamedMutex::lockFor(int milliseconds)
{
    if (lock(false))
        return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (lock(false))
            return true;
    }
    return false;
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
    errorText_ = text ? text : "";
}

std::string NNTPHandle::getErrorText() const
{
    NamedMutexGuard guard(handleMutex_);
    return errorText_;
}

void NNTPHandle::setStatusText(const char* text)
{
    NamedMutexGuard guard(handleMutex_);
    statusText_ = text ? text : "";
}

std::string NNTPHandle::getStatusText() const
{
    NamedMutexGuard guard(handleMutex_);
    return statusText_;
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
    return lastReply_;
}

void NNTPHandle::storeLastReply(const char* line)
{
    NamedMutexGuard guard(handleMutex_);
    lastReply_ = line ? line : "";
}

} // namespace quarn
