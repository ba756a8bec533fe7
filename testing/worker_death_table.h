// A table of uses made on a worker thread that must stop the program at a thread check: each case
// may make an object on the test's thread first, hands it to a worker, and expects the check's
// report. Only after QUARN_NEEDS_ASSERTIONS() (testing/needs_assertions.h).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <thread>

namespace quarn::test {

struct WorkerDeathCase {
    const char* what;
    // Made on the test's thread (null: nothing to make); the worker is given it.
    std::function<std::shared_ptr<void>()> make;
    std::function<void(std::shared_ptr<void>& made)> onWorker;
    // What the stopped program writes (a regular expression).
    const char* report;
};

// Destroys on the worker what the case made.
inline void destroyOnWorker(std::shared_ptr<void>& made)
{
    made.reset();
}

inline void expectEachStopsTheProgramOnAWorker(std::span<const WorkerDeathCase> cases)
{
    for (const WorkerDeathCase& c : cases) {
        std::shared_ptr<void> made = c.make ? c.make() : nullptr;
        EXPECT_DEATH(
            {
                std::thread worker([&] { c.onWorker(made); });
                worker.join();
            },
            c.report)
            << c.what;
    }
}

} // namespace quarn::test
