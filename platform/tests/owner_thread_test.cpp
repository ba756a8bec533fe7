/*
 * Checks that an owner-thread guard belongs to the thread that constructs it, by asking from both
 * sides. Where assertions are on, use from another thread must end the program.
 */
#include "platform/owner_thread.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace quarn {
namespace {

// The owner is the thread that made the object, whichever thread that is, and no other.
TEST(OwnerThread, OnlyTheThreadThatMadeItIsItsOwner)
{
    OwnerThread madeHere;
    EXPECT_TRUE(madeHere.isCurrent());
    std::unique_ptr<OwnerThread> madeThere;
    // Both flags start with the wrong answer, so a thread that never ran would fail the test.
    bool hereSeenThere = true;
    bool thereSeenThere = false;
    std::thread other([&] {
        hereSeenThere = madeHere.isCurrent();
        madeThere = std::make_unique<OwnerThread>();
        thereSeenThere = madeThere->isCurrent();
    });
    // The join makes the other thread's results readable here.
    other.join();
    EXPECT_FALSE(hereSeenThere);
    EXPECT_TRUE(thereSeenThere);
    EXPECT_FALSE(madeThere->isCurrent());
}

TEST(OwnerThread, AUseFromAnotherThreadStopsTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    OwnerThread owner;
    owner.AssertOn();
    EXPECT_DEATH(
        {
            std::thread other([&] { owner.AssertOn(); });
            other.join();
        },
        "isCurrent");
}

} // namespace
} // namespace quarn
