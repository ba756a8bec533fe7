// QUARN_NEEDS_ASSERTIONS(): the first statement of a test that proves a rule the code asserts stops
// the program (a hold stated but not there, a call from another thread than the owner's, ranked
// locks waited for out of order).
//
// The builds the tests run in keep assertions on (the QUARN_ASSERTIONS option); a build that says
// so and still compiles them out does not build. In a build without them (a developer's release
// build) the test is skipped, saying why. Where they are on, the death tests that follow fork a
// program that runs threads, so they run in the style that starts the statement again from main.
#pragma once

#include <gtest/gtest.h>

#include <thread>

#if defined(NDEBUG) && defined(QUARN_ASSERTIONS_ON)
#error "the builds the tests run in keep assertions on"
#endif

#if defined(NDEBUG)
#define QUARN_NEEDS_ASSERTIONS() GTEST_SKIP() << "assertions are off in this build"
#else
#define QUARN_NEEDS_ASSERTIONS() GTEST_FLAG_SET(death_test_style, "threadsafe")
#endif

namespace quarn::test {

// Each call of a table (fields `call`, its name, and `make`, the call) made on another thread stops
// the program at the owner-thread check of the object it reaches (OwnerThread::AssertOn). Only
// after QUARN_NEEDS_ASSERTIONS().
template <typename Calls> void expectEachStopsTheProgramOffItsThread(const Calls& calls)
{
    for (const auto& c : calls) {
        EXPECT_DEATH(
            {
                std::thread other(c.make);
                other.join();
            },
            "isCurrent")
            << c.call;
    }
}

} // namespace quarn::test
