#include "core/containers/ptr_array.h"
#include "core/debug_printf.h"
#include "core/threads/recursive_lock.h"
#include "core/threads/sync_event.h"
#include "testing/needs_assertions.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quarn {
namespace {

// The lock's own cases misuse it on purpose (a release without a hold, a release from a thread
// that does not hold it, holds counted by hand) to prove what it does then; the compiler's lock
// checks rightly refuse such code, so these cases are left outside them.
void releaseCountsHolds() NO_THREAD_SAFETY_ANALYSIS
{
    RecursiveLock lock;
    EXPECT_FALSE(lock.unlock()) << "a free lock cannot be released";
    ASSERT_TRUE(lock.lock(true));
    ASSERT_TRUE(lock.lock(true));
    ASSERT_TRUE(lock.lock(false));
    EXPECT_FALSE(lock.unlock());
    EXPECT_FALSE(lock.unlock());
    EXPECT_TRUE(lock.unlock());
    EXPECT_FALSE(lock.unlock());
    EXPECT_FALSE(lock.heldByCurrentThread());
}

void otherThreadCannotTakeOrRelease() NO_THREAD_SAFETY_ANALYSIS
{
    RecursiveLock lock;
    ASSERT_TRUE(lock.lock(true));
    bool tried = true, released = true;
    std::thread other([&]() NO_THREAD_SAFETY_ANALYSIS {
        tried = lock.lock(false);
        released = lock.unlock();
    });
    other.join();
    EXPECT_FALSE(tried);
    EXPECT_FALSE(released);
    EXPECT_TRUE(lock.unlock());

    std::thread after([&]() NO_THREAD_SAFETY_ANALYSIS {
        tried = lock.lock(false);
        lock.unlock();
    });
    after.join();
    EXPECT_TRUE(tried);
}

// Where assertions are on, a hold stated but not there stops the program at once, on the thread
// that stated it; a hold that is there goes on.
void statedHoldsAreChecked() NO_THREAD_SAFETY_ANALYSIS
{
    RecursiveLock lock;
    EXPECT_DEATH(lock.AssertHeld(), "heldByCurrentThread");
    ASSERT_TRUE(lock.lock(true));
    lock.AssertHeld();
    EXPECT_DEATH(
        {
            std::thread other([&]() NO_THREAD_SAFETY_ANALYSIS { lock.AssertHeld(); });
            other.join();
        },
        "heldByCurrentThread")
        << "held by another thread is not held";
    EXPECT_TRUE(lock.unlock());
}

// The ranked locks' one order, checked at every wait: the waits that keep it go on, a wait for a
// lower rank while a higher one is held stops the program before it can deadlock.
void ranksAreChecked() NO_THREAD_SAFETY_ANALYSIS
{
    RecursiveLock volume(LockRank::Volume);
    RecursiveLock otherVolume(LockRank::Volume);
    RecursiveLock manager(LockRank::CategoryManager);
    RecursiveLock unranked;

    // In order, again while held, beside a lock of the same rank, and any unranked lock.
    ASSERT_TRUE(volume.lock(true));
    ASSERT_TRUE(manager.lock(true));
    EXPECT_TRUE(volume.lock(true)) << "held already: no wait";
    EXPECT_FALSE(volume.unlock());
    EXPECT_TRUE(unranked.lock(true));
    EXPECT_TRUE(unranked.unlock());
    EXPECT_TRUE(manager.unlock());
    EXPECT_TRUE(otherVolume.lock(true)) << "two volumes' locks have no order between them";
    EXPECT_TRUE(otherVolume.unlock());
    EXPECT_TRUE(volume.unlock());

    // A try never waits: made out of order it is allowed, and what it took counts as held.
    ASSERT_TRUE(manager.lock(true));
    ASSERT_TRUE(volume.lock(false));
    EXPECT_TRUE(volume.unlock());
    EXPECT_DEATH(
        volume.lock(true), "Lock order broken: a lock of rank 2 waited for while one of rank 3 is held");
    EXPECT_TRUE(manager.unlock());

    // A site scanner asks the volume with its own lock held; the volume's holder never waits for a
    // scanner.
    RecursiveLock scanner(LockRank::SiteScanner);
    ASSERT_TRUE(scanner.lock(true));
    EXPECT_TRUE(volume.lock(true)) << "the scanner's lock comes before the volume's";
    EXPECT_TRUE(volume.unlock());
    EXPECT_TRUE(scanner.unlock());
    ASSERT_TRUE(volume.lock(true));
    EXPECT_DEATH(
        scanner.lock(true), "Lock order broken: a lock of rank 1 waited for while one of rank 2 is held");
    EXPECT_TRUE(volume.unlock());

    // Let go, the higher rank no longer counts; held by another thread, it is not this one's.
    ASSERT_TRUE(volume.lock(true));
    EXPECT_TRUE(volume.unlock());
    std::thread other([&]() NO_THREAD_SAFETY_ANALYSIS {
        EXPECT_TRUE(manager.lock(true));
        EXPECT_TRUE(manager.unlock());
    });
    other.join();
    ASSERT_TRUE(manager.lock(true));
    std::thread waiter([&]() NO_THREAD_SAFETY_ANALYSIS {
        EXPECT_TRUE(volume.lock(true)) << "another thread's hold of the higher rank is no reason to stop";
        EXPECT_TRUE(volume.unlock());
    });
    waiter.join();
    EXPECT_TRUE(manager.unlock());
}

TEST(RecursiveLock, ReleasedOnlyWhenUnlockedAsOftenAsLocked)
{
    releaseCountsHolds();
}

TEST(RecursiveLock, AHoldStatedButNotThereStopsTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    statedHoldsAreChecked();
}

TEST(RecursiveLock, AWaitOutOfTheRanksOrderStopsTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    ranksAreChecked();
}

TEST(RecursiveLock, OtherThreadCannotTakeOrReleaseIt)
{
    otherThreadCannotTakeOrRelease();
}

// A Mutex knows its holder through every way it is taken and let go: the lock's own calls, a
// MutexLock's, and a wait that lets it go to another thread and takes it back.
TEST(Mutex, KnowsItsHolderThroughLocksUnlocksAndWaits)
{
    Mutex mutex;
    std::condition_variable changed;
    bool ready = false;
    EXPECT_FALSE(mutex.heldByCurrentThread());
    {
        MutexLock lock(mutex);
        EXPECT_TRUE(mutex.heldByCurrentThread());
        lock.unlock();
        EXPECT_FALSE(mutex.heldByCurrentThread());
        lock.lock();
        std::thread other([&]() {
            MutexLock theirs(mutex);
            EXPECT_TRUE(mutex.heldByCurrentThread());
            ready = true;
            changed.notify_all();
        });
        while (!ready)
            lock.wait(changed);
        EXPECT_TRUE(mutex.heldByCurrentThread())
            << "held again after the wait, although another thread held it meanwhile";
        other.join();
        EXPECT_EQ(lock.waitFor(changed, std::chrono::milliseconds(1)), std::cv_status::timeout);
        EXPECT_TRUE(mutex.heldByCurrentThread());
    }
    EXPECT_FALSE(mutex.heldByCurrentThread());
    if (mutex.try_lock()) {
        EXPECT_TRUE(mutex.heldByCurrentThread());
        mutex.unlock();
    } else {
        ADD_FAILURE() << "a free mutex is taken by a try";
    }
    EXPECT_FALSE(mutex.heldByCurrentThread());
}

TEST(Mutex, AHoldStatedButNotThereStopsTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    Mutex mutex;
    EXPECT_DEATH(mutex.AssertHeld(), "heldByCurrentThread");
    MutexLock lock(mutex);
    mutex.AssertHeld();
    EXPECT_DEATH(
        {
            std::thread other([&]() NO_THREAD_SAFETY_ANALYSIS { mutex.AssertHeld(); });
            other.join();
        },
        "heldByCurrentThread")
        << "held by another thread is not held";
}

TEST(SyncEvent, WaitTimesOutUntilSetAndThenResets)
{
    SyncEvent event;
    EXPECT_FALSE(event.Wait(1));
    std::thread setter([&] { event.set(); });
    EXPECT_TRUE(event.Wait(5000));
    setter.join();
    EXPECT_FALSE(event.isSet()) << "a successful wait resets the event";
    event.set();
    event.reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(SyncEvent, TimedConstructionPausesForTheGivenTime)
{
    auto start = std::chrono::steady_clock::now();
    SyncEvent pause(10);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
}

// Sets QUARN_TRACE for one test (unset when value is null) and has the trace read it again;
// puts the variable back afterwards.
class TraceVariable {
public:
    explicit TraceVariable(const char* value)
    {
        if (const char* old = std::getenv("QUARN_TRACE"))
            saved_ = old;
        if (value != nullptr)
            setenv("QUARN_TRACE", value, 1);
        else
            unsetenv("QUARN_TRACE");
        ReloadTraceOutput();
    }
    ~TraceVariable()
    {
        if (saved_)
            setenv("QUARN_TRACE", saved_->c_str(), 1);
        else
            unsetenv("QUARN_TRACE");
        ReloadTraceOutput();
    }

private:
    std::optional<std::string> saved_;
};

// What DebugPrintf writes to standard error while it runs.
template <typename Write> std::string standardErrorOf(Write write)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "pipe failed";
    int saved = dup(STDERR_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    write();
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(pipeFds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(pipeFds[0]);
    return out;
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DebugPrintf, IsSilentUnlessQuarnTraceIsSet)
{
    for (const char* value : { static_cast<const char*>(nullptr), "" }) {
        TraceVariable variable(value);
        EXPECT_FALSE(TraceOutputEnabled());
        EXPECT_EQ(standardErrorOf([] { DebugPrintf("**** CATMAN::setup()\n"); }), "");
    }
    TraceVariable variable("-");
    EXPECT_EQ(standardErrorOf([] { DebugPrintf("VOLUME CHANGE: %d\n", 3); }), "VOLUME CHANGE: 3\n");
}

TEST(DebugPrintf, AppendsToTheNamedFileCreatedForItsOwnerOnly)
{
    const std::string path = std::string(std::getenv("HOME")) + "/trace.log";
    {
        TraceVariable variable(path.c_str());
        EXPECT_EQ(standardErrorOf([] {
            DebugPrintf("ALIAS: delCat(%d)\n", 59);
            DebugPrintf("second\n");
        }),
            "");
    }
    {
        // A later run appends.
        TraceVariable variable(path.c_str());
        DebugPrintf("third\n");
    }
    EXPECT_EQ(readWhole(path), "ALIAS: delCat(59)\nsecond\nthird\n");
    struct stat st { };
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A file that cannot be opened: one clear line on standard error, and no trace.
    const std::string bad = std::string(std::getenv("HOME")) + "/no/such/folder/trace.log";
    TraceVariable variable(bad.c_str());
    const std::string said = standardErrorOf([] {
        DebugPrintf("lost\n");
        DebugPrintf("lost again\n");
    });
    EXPECT_EQ(said.find("QUARN_TRACE: cannot open the trace file " + bad), 0u) << said;
    EXPECT_EQ(said.find("lost"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
}

TEST(DebugPrintf, CutsLongLinesAndSurvivesWithoutConsole)
{
    TraceVariable variable("-");
    EXPECT_EQ(standardErrorOf([] {
        DebugPrintf("%s", std::string(2000, 'x').c_str());
        DebugPrintf(nullptr);
    }).size(),
        511u);

    // No standard error at all: nothing is written and nothing fails.
    int saved = dup(STDERR_FILENO);
    dup2(saved, 99);
    close(STDERR_FILENO);
    DebugPrintf("lost %d\n", 1);
    dup2(99, STDERR_FILENO);
    close(99);
    close(saved);
}

TEST(DebugPrintf, TestsCanTurnTheTraceOnForAScope)
{
    TraceVariable variable(nullptr);
    {
        ScopedTraceToStandardError on;
        EXPECT_EQ(standardErrorOf([] { DebugPrintf("seen\n"); }), "seen\n");
    }
    EXPECT_EQ(standardErrorOf([] { DebugPrintf("unseen\n"); }), "");
}

TEST(PtrArray, GrowsByStepAndRefusesNegativeIndex)
{
    int a = 1, b = 2;
    PtrArray<int> array(5);
    array.set(6, &a);
    EXPECT_EQ(array.count(), 7);
    EXPECT_EQ(array.capacity(), 10);
    EXPECT_EQ(array.at(0), nullptr) << "new slots are zero-filled";
    EXPECT_EQ(array.at(6), &a);
    EXPECT_EQ(array.at(50), nullptr);
    array.insertAt(0, &b);
    EXPECT_EQ(array.at(7), &a);
    array.removeAt(0);
    EXPECT_EQ(array.at(6), &a);
    EXPECT_THROW(array.at(-1), ArrayIndexError);
    try {
        array.set(-1, &a);
        FAIL();
    } catch (const ArrayIndexError& e) {
        EXPECT_STREQ(e.what(), "invalid index");
    }
}

} // namespace
} // namespace quarn
