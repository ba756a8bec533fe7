/*
 * Checks how a subject keeps an ordered list of observer and aspect pairs and calls the matching
 * ones on Notify. Recorders write to one shared log, so a test sees both who was called and in
 * what order, and their actions change the list or notify again while a walk is under way. The
 * last tests cover passing events on through a second subject, the base class trace, and changes
 * to the list from another thread.
 */
#include "core/events/subject.h"

#include "core/debug_printf.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quarn {
namespace {

// Attach and Detach must be given the same pointer for a pair to be removed, so the tests use
// these constants instead of repeating the literals.
constexpr const char* kStatus = "NNTPGroup_Status";
constexpr const char* kError = "NNTPGroup_Error";

// Records every call as "name:className:aspect" in a shared log; an optional action runs after.
class Recorder : public Observer {
public:
    Recorder(std::string name, std::vector<std::string>& log)
        : name_(std::move(name))
        , log_(log)
    { }
    void Update(Subject* subject, const char* className, const char* aspect) override
    {
        lastSubject = subject;
        log_.push_back(name_ + ":" + className + ":" + (aspect ? aspect : "*"));
        // The action comes last because it may delete this recorder; no member is used after it.
        if (action)
            action(subject);
    }
    std::function<void(Subject*)> action;
    Subject* lastSubject = nullptr;

private:
    std::string name_;
    // A reference, so the vector must outlive the recorder.
    std::vector<std::string>& log_;
};

TEST(Subject, NotifyReachesObserversOfTheAspectInAttachOrder)
{
    std::vector<std::string> log;
    Subject group("NNTPGroup");
    Recorder status("status", log), error("error", log), all("all", log);
    // The aspect is compared as text: a copy of the name still matches.
    const std::string statusCopy = kStatus;
    group.Attach(&status, statusCopy.c_str());
    group.Attach(&error, kError);
    group.Attach(&all, nullptr);

    // Update receives the aspect the observer was attached with, not the one notified: the
    // observer attached with null logs "*" here although kStatus was sent.
    group.Notify(kStatus);
    EXPECT_EQ(log, (std::vector<std::string> { "status:NNTPGroup:NNTPGroup_Status", "all:NNTPGroup:*" }));
    EXPECT_EQ(status.lastSubject, &group);

    log.clear();
    group.Notify("NNTPGroup_Unknown");
    EXPECT_EQ(log, (std::vector<std::string> { "all:NNTPGroup:*" })) << "only observers of every aspect";

    log.clear();
    // A null aspect reaches every pair, and each observer still gets its own attached aspect.
    group.Notify(nullptr);
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "status:NNTPGroup:NNTPGroup_Status", "error:NNTPGroup:NNTPGroup_Error", "all:NNTPGroup:*" }));
}

TEST(Subject, AttachingTwiceNotifiesTwiceAndCountsTwice)
{
    std::vector<std::string> log;
    Subject subject("NNTPSession");
    Recorder a("a", log), b("b", log);
    subject.Attach(&a, kStatus);
    subject.Attach(&a, kStatus);
    subject.Attach(&b, nullptr);
    // Three calls result: two for the pairs of a, and one for b, whose null aspect matches any
    // notification.
    subject.Notify(kStatus);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(subject.CountObservers(nullptr), 3);
    EXPECT_EQ(subject.CountObservers(kStatus), 2) << "a pair with no aspect does not count for one";
    EXPECT_EQ(subject.CountObservers(kError), 0);
    // A null observer is refused with a null result and adds no pair, so the count stays at 3.
    EXPECT_EQ(subject.Attach(nullptr, kStatus), nullptr);
    EXPECT_EQ(subject.CountObservers(nullptr), 3);
}

TEST(Subject, DetachComparesTheAspectPointer)
{
    std::vector<std::string> log;
    Subject subject("NNTPSession");
    Recorder a("a", log);
    subject.Attach(&a, kStatus);
    subject.Attach(&a, kStatus);
    subject.Attach(&a, kError);

    // The string has its own buffer, so the text is equal but the address differs. Notify would
    // match it; Detach does not.
    const std::string equalText = kStatus;
    subject.Detach(&a, equalText.c_str());
    EXPECT_EQ(subject.CountObservers(nullptr), 3) << "an equal text at another address removes nothing";

    subject.Detach(&a, kStatus);
    EXPECT_EQ(subject.CountObservers(kStatus), 1) << "only the first matching pair goes";

    // One kStatus pair and the kError pair are left at this point, and a null aspect removes both.
    subject.Detach(&a, nullptr);
    EXPECT_EQ(subject.CountObservers(nullptr), 0) << "no aspect: every pair of the observer";
}

TEST(Subject, DetachAllLeavesOtherObservers)
{
    std::vector<std::string> log;
    Subject subject("NNTPSession");
    Recorder a("a", log), b("b", log);
    subject.Attach(&a, kStatus);
    subject.Attach(&b, kStatus);
    subject.Attach(&a, kError);
    // The two pairs of a lie on either side of b's, so the removal has to go on past the first
    // match and past a pair it must keep.
    subject.DetachAll(&a);
    subject.Notify(nullptr);
    EXPECT_EQ(log, (std::vector<std::string> { "b:NNTPSession:NNTPGroup_Status" }));
}

TEST(Subject, ObserverMayDetachAndDestroyItselfDuringUpdate)
{
    std::vector<std::string> log;
    Subject subject("NNTPArticle");
    // Created on the heap because its action deletes it in the middle of the walk.
    auto* once = new Recorder("once", log);
    Recorder after("after", log);
    once->action = [once](Subject* s) {
        // Detaching must come before the delete, or the subject would keep a pointer to a
        // destroyed observer and call it on the second Notify.
        s->DetachAll(once);
        delete once;
    };
    subject.Attach(once, kStatus);
    subject.Attach(&after, kStatus);
    subject.Notify(kStatus);
    subject.Notify(kStatus);
    EXPECT_EQ(log,
        (std::vector<std::string> { "once:NNTPArticle:NNTPGroup_Status", "after:NNTPArticle:NNTPGroup_Status",
            "after:NNTPArticle:NNTPGroup_Status" }));
    EXPECT_EQ(subject.CountObservers(nullptr), 1);
}

TEST(Subject, ObserverDetachedDuringAWalkIsNotCalledByIt)
{
    std::vector<std::string> log;
    Subject subject("NNTPGroup");
    Recorder first("first", log), second("second", log), third("third", log), last("last", log);
    // Removes the pair the walk would visit next. The walk must go on to third, neither calling
    // second nor stopping early.
    first.action = [&](Subject* s) { s->Detach(&second, kStatus); };
    subject.Attach(&first, kStatus);
    subject.Attach(&second, kStatus);
    subject.Attach(&third, kStatus);
    subject.Attach(&last, kStatus);
    // Removes the end of the list while the walk stands just before it.
    third.action = [&](Subject* s) { s->DetachAll(&last); };
    subject.Notify(kStatus);
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "first:NNTPGroup:NNTPGroup_Status", "third:NNTPGroup:NNTPGroup_Status" }));
    EXPECT_EQ(subject.CountObservers(nullptr), 2);
}

TEST(Subject, ObserverAttachedDuringAWalkIsCalledFromTheNextNotify)
{
    std::vector<std::string> log;
    Subject subject("NNTPGroup");
    Recorder adder("adder", log), added("added", log);
    adder.action = [&](Subject* s) {
        // The list is empty for a moment between these two calls while the walk is still running,
        // and the new pair must not be picked up by that walk.
        s->DetachAll(&adder);
        s->Attach(&added, kStatus);
    };
    subject.Attach(&adder, kStatus);
    subject.Notify(kStatus);
    EXPECT_EQ(log, (std::vector<std::string> { "adder:NNTPGroup:NNTPGroup_Status" }));
    subject.Notify(kStatus);
    EXPECT_EQ(log.back(), "added:NNTPGroup:NNTPGroup_Status");
    EXPECT_EQ(subject.CountObservers(nullptr), 1);
}

TEST(Subject, NestedNotifyKeepsTheOuterWalkIntact)
{
    std::vector<std::string> log;
    Subject subject("NNTPGroup");
    Recorder outer("outer", log), inner("inner", log), tail("tail", log);
    // This does not recurse, because outer is attached for kStatus only and the nested walk sends
    // kError.
    outer.action = [&](Subject* s) { s->Notify(kError); };
    inner.action = [&](Subject* s) { s->DetachAll(&inner); }; // leaves inside the nested walk
    subject.Attach(&outer, kStatus);
    subject.Attach(&inner, kError);
    subject.Attach(&tail, nullptr);
    subject.Notify(kStatus);
    // The nested walk calls inner and tail, then the outer walk resumes after outer and calls tail
    // again. Inner is gone by then, so tail appears twice in a row.
    EXPECT_EQ(log,
        (std::vector<std::string> { "outer:NNTPGroup:NNTPGroup_Status", "inner:NNTPGroup:NNTPGroup_Error",
            "tail:NNTPGroup:*", "tail:NNTPGroup:*" }));
    EXPECT_EQ(subject.CountObservers(nullptr), 2);
    EXPECT_EQ(subject.CountObservers(kError), 0);
}

TEST(Subject, DetachingEveryoneDuringAWalkEndsIt)
{
    std::vector<std::string> log;
    Subject subject("NNTPGroup");
    Recorder a("a", log), b("b", log), c("c", log);
    a.action = [&](Subject* s) {
        s->DetachAll(&a);
        s->DetachAll(&b);
        s->DetachAll(&c);
    };
    subject.Attach(&a, nullptr);
    subject.Attach(&b, nullptr);
    subject.Attach(&c, nullptr);
    subject.Notify(kStatus);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(subject.CountObservers(nullptr), 0);
    // Notifying a subject with no observers left does nothing, so the log keeps its single entry.
    subject.Notify(kStatus);
    EXPECT_EQ(log.size(), 1u);
}

// A group that watches its articles and passes their events on to its own observers.
class ForwardingGroup : public ObservingSubject {
public:
    ForwardingGroup()
        : ObservingSubject("NNTPGroup")
    { }
    void Update(Subject*, const char* className, const char* aspect) override
    {
        // The class name is compared as text, and events from other classes are dropped.
        if (std::string(className) == "NNTPArticle")
            Notify(aspect);
    }
};

TEST(ObservingSubject, PassesEventsOnUnderItsOwnClassName)
{
    std::vector<std::string> log;
    Subject article("NNTPArticle");
    ForwardingGroup group;
    Recorder front("front", log);
    article.Attach(&group, nullptr);
    group.Attach(&front, nullptr);
    // The group is attached with a null aspect, so its Update gets null and it notifies its own
    // observers with null. The article's aspect name is therefore not passed on.
    article.Notify("NNTPArticle_Downloading");
    EXPECT_EQ(log, (std::vector<std::string> { "front:NNTPGroup:*" }));
    EXPECT_EQ(front.lastSubject, &group);
    // Locals are destroyed in reverse order, so group goes before article; this removes the
    // article's pointer to it first.
    article.DetachAll(&group);
}

TEST(Observer, DefaultUpdateWritesATraceLine)
{
    Observer plain;
    Subject subject("NNTPSession");
    subject.Attach(&plain, kStatus);
    // Must stay in scope through Notify, since the trace line is expected on standard error and
    // nothing on standard output.
    ScopedTraceToStandardError trace;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    subject.Notify(kStatus);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Observer::Update base function called..\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Counts calls from any thread.
class Counter : public Observer {
public:
    void Update(Subject*, const char*, const char*) override { calls.fetch_add(1); }
    std::atomic<int> calls { 0 };
};

TEST(Subject, WorkerNotifiesWhileAnotherThreadAttachesAndDetaches)
{
    constexpr int kNotifications = 2000;
    Subject subject("NNTPGroup");
    Counter steady;
    // Attached before the worker starts, so it is present for each of the 2000 notifications.
    subject.Attach(&steady, kStatus);

    std::atomic<bool> done { false };
    std::thread worker([&] {
        for (int i = 0; i < kNotifications; ++i)
            subject.Notify(kStatus);
        done = true;
    });
    // Observers come and go on this thread; each lives until the worker has stopped.
    std::vector<std::unique_ptr<Counter>> visitors;
    while (!done) {
        visitors.push_back(std::make_unique<Counter>());
        subject.Attach(visitors.back().get(), kStatus);
        // The result is ignored; the call only makes counting overlap with the worker's walks.
        subject.CountObservers(kStatus);
        subject.Detach(visitors.back().get(), kStatus);
        // Bounds the memory used if the worker is slow. The check follows Detach, so leaving here
        // does not strand an attached visitor.
        if (visitors.size() > 5000)
            break;
    }
    // The worker may still be notifying after the loop was left by the cap, so the counts are read
    // only after it ends.
    worker.join();
    // Exactly one call per notification: a visitor coming or going must not make a walk skip the
    // steady observer or call it twice.
    EXPECT_EQ(steady.calls.load(), kNotifications);
    EXPECT_EQ(subject.CountObservers(nullptr), 1);
}

} // namespace
} // namespace quarn
