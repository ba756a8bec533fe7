/*
 * Keeps a handle's error flag, busy count and last reply, error and status texts under one mutex,
 * so that different threads can set and read them. Getters return copies made under the lock. The
 * three texts share one block that texts() makes on the first non-empty store; until then the
 * getters answer with empty strings.
 */
#include "news/nntp_handle.h"

namespace quarn {

NNTPHandle::Texts& NNTPHandle::texts()
{
    if (!texts_)
        texts_ = std::make_unique<Texts>();
    return *texts_;
}

void NNTPHandle::setError(bool flag)
{
    MutexLock guard(handleMutex_);
    errorFlag_ = flag;
}

bool NNTPHandle::getError() const
{
    MutexLock guard(handleMutex_);
    return errorFlag_;
}

void NNTPHandle::setErrorText(const char* text)
{
    MutexLock guard(handleMutex_);
    // Clearing a text that was never set allocates nothing; once the block exists, null or empty
    // text empties the field.
    if (texts_ || (text && *text))
        texts().errorText = text ? text : "";
}

std::string NNTPHandle::getErrorText() const
{
    MutexLock guard(handleMutex_);
    return texts_ ? texts_->errorText : std::string();
}

void NNTPHandle::setStatusText(const char* text)
{
    MutexLock guard(handleMutex_);
    if (texts_ || (text && *text))
        texts().statusText = text ? text : "";
}

std::string NNTPHandle::getStatusText() const
{
    MutexLock guard(handleMutex_);
    return texts_ ? texts_->statusText : std::string();
}

void NNTPHandle::incBusy()
{
    MutexLock guard(handleMutex_);
    ++busyCount_;
}

void NNTPHandle::decBusy()
{
    MutexLock guard(handleMutex_);
    // A decBusy that follows resetBusy finds 0 and leaves it there.
    if (busyCount_ > 0)
        --busyCount_;
}

void NNTPHandle::resetBusy()
{
    MutexLock guard(handleMutex_);
    busyCount_ = 0;
}

int NNTPHandle::getBusy() const
{
    MutexLock guard(handleMutex_);
    return busyCount_;
}

std::string NNTPHandle::lastReply() const
{
    MutexLock guard(handleMutex_);
    return texts_ ? texts_->lastReply : std::string();
}

void NNTPHandle::storeLastReply(const char* line)
{
    MutexLock guard(handleMutex_);
    if (texts_ || (line && *line))
        texts().lastReply = line ? line : "";
}

} // namespace quarn
