/*
 * Checks the numbered locks of ThreadLockRegistry, used directly or through a ThreadLockRef: how
 * numbers are given out, how often an owner must unlock, who is refused, and in what order waiting
 * threads get in. Most tests set a second thread against the one that runs the test. They use
 * waitForWaiters to be sure that the other thread is really blocked before they go on.
 */
#include "core/threads/thread_lock_ref.h"
#include "core/threads/thread_lock_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quarn {
namespace {

// Blocks until the registry reports the given number of threads waiting for a lock.
void waitForWaiters(const ThreadLockRegistry& registry, int number, int count)
{
    // Has no time limit: if the expected threads do not come to wait, the test hangs here.
    while (registry.waiting(number) < count)
        std::this_thread::yield();
}

TEST(ThreadLockRegistry, NewNumbersCountUpFromOneAndHandlesBelowOneTakeOne)
{
    ThreadLockRegistry registry;
    EXPECT_EQ(registry.newLock(), 1);
    EXPECT_EQ(registry.newLock(), 2);
    ASSERT_TRUE(registry.lock(9));
    EXPECT_EQ(registry.newLock(), 10) << "one above the largest number, also one registered by lock";

    ThreadLockRef fresh(0, registry);
    EXPECT_EQ(fresh.number(), 11);
    // A number above zero is taken as it is and does not disturb the count: after 11 the next
    // handle without a number gets 12.
    ThreadLockRef fixed(4, registry);
    EXPECT_EQ(fixed.number(), 4);
    ThreadLockRef negative(-5, registry);
    EXPECT_EQ(negative.number(), 12);
    EXPECT_TRUE(negative.lock());
    EXPECT_TRUE(negative.unlock());
}

TEST(ThreadLockRegistry, ReentrantLockIsReleasedAfterTheLastUnlock)
{
    ThreadLockRegistry registry;
    ThreadLockRef ref(1, registry);
    ASSERT_TRUE(ref.lock());
    ASSERT_TRUE(ref.lock());
    EXPECT_EQ(registry.heldCount(1), 2);

    std::atomic<bool> acquired { false };
    std::thread other([&] {
        ThreadLockRef mine(1, registry);
        acquired = mine.lock();
        mine.unlock();
    });
    // Without this, acquired could be false below merely because the other thread had not asked
    // for the lock yet.
    waitForWaiters(registry, 1, 1);
    EXPECT_TRUE(ref.unlock());
    EXPECT_FALSE(acquired) << "still held once";
    EXPECT_EQ(registry.heldCount(1), 1);
    EXPECT_TRUE(ref.unlock());
    other.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(registry.heldCount(1), 0);
}

TEST(ThreadLockRegistry, UnlockIsRefusedToThreadsThatDoNotHoldTheLock)
{
    ThreadLockRegistry registry;
    EXPECT_FALSE(registry.unlock(3)) << "never registered";
    int free = registry.newLock();
    EXPECT_FALSE(registry.unlock(free)) << "registered but free";

    // Only the holder can release: the stranger's attempt fails and leaves the count at 1. The
    // owner's second unlock fails too, since nothing is held any more.
    ASSERT_TRUE(registry.lock(3));
    bool strangerUnlocked = true;
    std::thread stranger([&] { strangerUnlocked = registry.unlock(3); });
    stranger.join();
    EXPECT_FALSE(strangerUnlocked);
    EXPECT_EQ(registry.heldCount(3), 1) << "the owner's hold is untouched";
    EXPECT_TRUE(registry.unlock(3));
    EXPECT_FALSE(registry.unlock(3));
}

TEST(ThreadLockRegistry, LockThatWouldDeadlockIsRefusedAndItsLaterUnlockChangesNothing)
{
    ThreadLockRegistry registry;
    std::atomic<bool> aHoldsOne { false };
    std::atomic<bool> aGotTwo { false };
    std::atomic<int> aCountOfOne { 0 };

    ASSERT_TRUE(registry.lock(2)); // this thread is B
    std::thread a([&] {
        registry.lock(1);
        aHoldsOne = true;
        aGotTwo = registry.lock(2); // waits for B
        aCountOfOne = registry.heldCount(1);
        registry.unlock(2);
        registry.unlock(1);
    });
    while (!aHoldsOne)
        std::this_thread::yield();
    // The circle must be complete but for one step: A holds 1 and is blocked on 2. If this thread
    // asked for 1 any earlier, A's request for 2 could be the one that closes the circle and is
    // refused.
    waitForWaiters(registry, 2, 1);

    EXPECT_FALSE(registry.lock(1)) << "A waits for 2, which B holds";
    // A refused caller goes on without the lock and may still unlock it later.
    EXPECT_FALSE(registry.unlock(1));
    EXPECT_TRUE(registry.unlock(2));
    a.join();
    EXPECT_TRUE(aGotTwo);
    EXPECT_EQ(aCountOfOne, 1) << "B's unlock did not release A's hold";
    // The refusal leaves nothing behind: once A is done, the same thread gets the lock.
    EXPECT_TRUE(registry.lock(1));
    EXPECT_TRUE(registry.unlock(1));
}

TEST(ThreadLockRegistry, WaitersGetTheLockInTheOrderTheyCameAndTheOwnerReentersAtOnce)
{
    ThreadLockRegistry registry;
    const int number = registry.newLock();
    ASSERT_TRUE(registry.lock(number));

    std::vector<std::string> order; // guarded by the numbered lock itself
    // The name is captured by value because the thread may start after this function has returned.
    // Each thread is seen waiting before the next one is made, which fixes the order they came in.
    auto waiter = [&](const char* name) {
        return std::thread([&, name] {
            registry.lock(number);
            order.push_back(name);
            registry.unlock(number);
        });
    };
    std::thread first = waiter("first");
    waitForWaiters(registry, number, 1);
    std::thread second = waiter("second");
    waitForWaiters(registry, number, 2);
    std::thread third = waiter("third");
    waitForWaiters(registry, number, 3);

    // The count goes from 1 to 2 and back, so the lock stays held and no waiter gets in. The
    // owner's entry can therefore still be added under it before the last unlock.
    EXPECT_TRUE(registry.lock(number)) << "the owner passes although others wait";
    EXPECT_TRUE(registry.unlock(number));
    order.push_back("owner");
    EXPECT_TRUE(registry.unlock(number));
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(order, (std::vector<std::string> { "owner", "first", "second", "third" }));
}

} // namespace
} // namespace quarn
