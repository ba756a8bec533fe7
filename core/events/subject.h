// The notifying side of the program's event mechanism.
//
// A Subject keeps (observer, aspect) pairs in the order they were attached and, on Notify
// (aspect), calls Observer::Update (subject, class name, the pair's aspect) for every pair
// registered for that aspect. Aspects are texts such as "NNTPGroup_Status"; the class name is
// a text such as "NNTPSession", fixed at construction.
//
// Ownership and lifetimes:
// - The subject never owns or frees its observers. An observer detaches before it is destroyed.
// - The class name and every attached aspect are kept as pointers, not copied: they must stay
//   valid as long as the subject (class name) or the pair (aspect). String literals are usual.
//   Detach compares aspects as pointers; Notify and CountObservers compare them as texts.
// - The subject must not be destroyed while a Notify on it is running (not even from inside
//   Update).
//
// Threads: Update runs on the thread that called Notify. Attach, Detach, DetachAll, Notify and
// CountObservers may be called from any thread; the pair list is guarded by a mutex that is not
// held while Update runs. A pair detached during a running Notify is not called afterwards by
// that walk (its node is freed when the last running walk ends); a pair attached during a walk
// is first called by the next Notify. Detaching from another thread does not wait for an
// Update that has already started on that thread's observer: before destroying an observer
// that other threads may be notifying, stop those threads (or otherwise make sure no Notify
// on them is still running).
#pragma once

#include "core/containers/pix_list.h"
#include "core/events/observer.h"
#include "core/threads/thread_annotations.h"

namespace quarn {

class Subject {
public:
    explicit Subject(const char* className);
    // Frees the pairs; the observers themselves are not touched.
    virtual ~Subject();
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    // Appends a pair; attaching the same pair twice gives two calls per notification.
    // A null aspect receives every notification. Returns the new pair's position, which only
    // identifies it (it is freed when the pair is detached). A null observer is ignored.
    virtual Pix Attach(Observer* observer, const char* aspect);
    // With a null aspect: DetachAll (observer). Otherwise removes the first pair, from the
    // first attached on, whose observer and aspect pointer are the given ones.
    virtual void Detach(Observer* observer, const char* aspect);
    // Removes every pair of the observer.
    virtual void DetachAll(Observer* observer);
    // Calls Update on the observer of every pair, from the first attached to the last, unless
    // both the given aspect and the pair's aspect are set and differ as texts.
    virtual void Notify(const char* aspect);
    // The pairs whose aspect text equals the given one; every pair when aspect is null.
    virtual int CountObservers(const char* aspect) const;

    const char* className() const { return className_; }

private:
    struct Pair {
        Observer* observer; // null once detached during a running walk
        const char* aspect;
    };

    void removePair(Pix pix) REQUIRES(mutex_);
    // Frees the nodes marked while walks ran, once the last walk has ended.
    void endWalk() REQUIRES(mutex_);

    const char* className_;
    mutable Mutex mutex_;
    HeapPixList<Pair> pairs_ GUARDED_BY(mutex_);
    int runningWalks_ GUARDED_BY(mutex_) = 0;
    bool detachedDuringWalk_ GUARDED_BY(mutex_) = false;
};

// An object that can both watch other subjects and be watched.
class ObservingSubject : public Subject, public Observer {
public:
    explicit ObservingSubject(const char* className)
        : Subject(className)
    { }
};

} // namespace quarn
