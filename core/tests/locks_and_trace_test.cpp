#include "core/debug_printf.h"
#include "core/ptr_array.h"
#include "core/recursive_lock.h"
#include "core/sync_event.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace quarn {
namespace {

TEST(RecursiveLock, ReleasedOnlyWhenUnlockedAsOftenAsLocked)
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

TEST(RecursiveLock, OtherThreadCannotTakeOrReleaseIt)
{
    RecursiveLock lock;
    ASSERT_TRUE(lock.lock(true));
    bool tried = true, released = true;
    std::thread other([&] {
        tried = lock.lock(false);
        released = lock.unlock();
    });
    other.join();
    EXPECT_FALSE(tried);
    EXPECT_FALSE(released);
    EXPECT_TRUE(lock.unlock());

    std::thread after([&] {
        tried = lock.lock(false);
        lock.unlock();
    });
    after.join();
    EXPECT_TRUE(tried);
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

TEST(DebugPrintf, CutsLongLinesAndSurvivesWithoutConsole)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    int saved = dup(STDERR_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    DebugPrintf("%s", std::string(2000, 'x').c_str());
    DebugPrintf(nullptr);
    dup2(saved, STDERR_FILENO);
    close(pipeFds[1]);
    char buf[4096];
    ssize_t n = read(pipeFds[0], buf, sizeof buf);
    close(pipeFds[0]);
    EXPECT_EQ(n, 511);

    // No standard error at all: nothing is written and nothing fails.
    dup2(saved, 99);
    close(STDERR_FILENO);
    DebugPrintf("lost %d\n", 1);
    dup2(99, STDERR_FILENO);
    close(99);
    close(saved);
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
