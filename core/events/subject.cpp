#include "core/events/subject.h"

#include "core/debug_printf.h"

#include <cstdio>
#include <cstring>

namespace quarn {

void Observer::Update(Subject*, const char*, const char*)
{
    // An observer that forgot to override Update: a developer's note, not the user's.
    DebugPrintf("Observer::Update base function called..\n");
}

Subject::Subject(const char* className)
    : className_(className)
{ }

Subject::~Subject() = default;

Pix Subject::Attach(Observer* observer, const char* aspect)
{
    if (observer == nullptr)
        return nullptr;
    MutexLock lock(mutex_);
    return pairs_.append(Pair { observer, aspect });
}

void Subject::removePair(Pix pix)
{
    if (runningWalks_ > 0) {
        // A walk may be standing on this node or about to step onto it: keep the node, only
        // mark it, and free it when the last walk has ended.
        pairs_.at(pix).observer = nullptr;
        detachedDuringWalk_ = true;
    } else {
        pairs_.remove(pix, 1);
    }
}

void Subject::Detach(Observer* observer, const char* aspect)
{
    if (aspect == nullptr) {
        DetachAll(observer);
        return;
    }
    if (observer == nullptr)
        return;
    MutexLock lock(mutex_);
    for (Pix p = pairs_.head(); p != nullptr; p = pairs_.next(p)) {
        const Pair& pair = pairs_.at(p);
        if (pair.observer == observer && pair.aspect == aspect) {
            removePair(p);
            return;
        }
    }
}

void Subject::DetachAll(Observer* observer)
{
    if (observer == nullptr)
        return;
    MutexLock lock(mutex_);
    Pix p = pairs_.head();
    while (p != nullptr) {
        Pix following = pairs_.next(p);
        if (pairs_.at(p).observer == observer)
            removePair(p);
        p = following;
    }
}

static bool aspectMatches(const char* given, const char* attached)
{
    return given == nullptr || attached == nullptr || std::strcmp(given, attached) == 0;
}

void Subject::endWalk()
{
    if (--runningWalks_ == 0 && detachedDuringWalk_) {
        detachedDuringWalk_ = false;
        Pix p = pairs_.head();
        while (p != nullptr) {
            Pix following = pairs_.next(p);
            if (pairs_.at(p).observer == nullptr)
                pairs_.remove(p, 1);
            p = following;
        }
    }
}

void Subject::Notify(const char* aspect)
{
    MutexLock lock(mutex_);
    if (pairs_.isEmpty())
        return;

    // While any walk runs, nodes are only marked when detached, never freed, so the walk's
    // position and its end stay valid while the mutex is released around each Update. The
    // scope ends the walk also when an Update throws, taking the mutex back first.
    struct WalkScope {
        Subject& subject;
        MutexLock& lock;
        // Made and ended with the mutex held (the lock is taken back here when an Update
        // left by an exception).
        WalkScope(Subject& s, MutexLock& l) REQUIRES(s.mutex_)
            : subject(s)
            , lock(l)
        {
            ++subject.runningWalks_;
        }
        ~WalkScope()
        {
            if (!lock.ownsLock())
                lock.lock();
            subject.mutex_.AssertHeld();
            subject.endWalk();
        }
        WalkScope(const WalkScope&) = delete;
        WalkScope& operator=(const WalkScope&) = delete;
    } scope(*this, lock);

    const Pix end = pairs_.last(); // pairs attached during this walk come after it
    for (Pix p = pairs_.head();; p = p->next) {
        const Pair pair = pairs_.at(p);
        if (pair.observer != nullptr && aspectMatches(aspect, pair.aspect)) {
            lock.unlock();
            pair.observer->Update(this, className_, pair.aspect);
            lock.lock();
        }
        if (p == end)
            break;
    }
}

int Subject::CountObservers(const char* aspect) const
{
    MutexLock lock(mutex_);
    int n = 0;
    for (Pix p = pairs_.head(); p != nullptr; p = pairs_.next(p)) {
        const Pair& pair = pairs_.at(p);
        if (pair.observer == nullptr)
            continue;
        if (aspect == nullptr || (pair.aspect != nullptr && std::strcmp(aspect, pair.aspect) == 0))
            ++n;
    }
    return n;
}

} // namespace quarn
