#include "platform/qt/ui_thread.h"
#include "testing/needs_assertions.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

namespace quarn {
namespace {

bool askedFromAnotherThread()
{
    bool answer = true;
    std::thread other([&] { answer = onUiThread(); });
    other.join();
    return answer;
}

// Before the application exists, while it lives and after it is gone, the user-interface thread
// is the one main() runs on (the one the application is made on), and never a worker.
TEST(UiThread, IsTheApplicationsThreadAndTheMainThreadWhileThereIsNone)
{
    EXPECT_TRUE(onUiThread());
    EXPECT_FALSE(askedFromAnotherThread());
    {
        int argc = 1;
        char name[] = "ui_thread_test";
        char* argv[] = { name, nullptr };
        QCoreApplication application(argc, argv);
        EXPECT_TRUE(onUiThread());
        EXPECT_FALSE(askedFromAnotherThread());
    }
    EXPECT_TRUE(onUiThread());
    EXPECT_FALSE(askedFromAnotherThread());
}

// An object holding the member may be made, copied, used and destroyed on the user-interface
// thread without a word.
TEST(UiThread, AnOwnerKeptOnTheUserInterfaceThreadPassesEveryCheck)
{
    struct Owner {
        UiThreadOnly uiThread;
        int value = 0;
    };
    Owner owner;
    Owner copy = owner;
    copy = owner;
    copy.uiThread.AssertOn();
    AssertOnUiThread();
    EXPECT_EQ(copy.value, 0);
}

// Each way a worker can reach an owner stops the program where assertions are on, and the report
// names what was done where.
TEST(UiThread, AUseFromAnotherThreadStopsTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    struct Owner {
        UiThreadOnly uiThread;
    };
    struct Case {
        const char* name;
        void (*offThread)();
        const char* report;
    };
    static std::unique_ptr<Owner> kept;
    const Case cases[] = {
        { "a statement at a function's entry", [] { AssertOnUiThread(); },
            "used off the user-interface thread" },
        { "an owner made on a worker", [] { Owner made; }, "made off the user-interface thread" },
        { "an owner destroyed on a worker", [] { kept.reset(); }, "destroyed off the user-interface thread" },
        { "an owner used on a worker", [] { kept->uiThread.AssertOn(); },
            "used off the user-interface thread" },
        { "an owner copied on a worker", [] { Owner copy = *kept; }, "copied off the user-interface thread" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kept = std::make_unique<Owner>();
        EXPECT_DEATH(
            {
                std::thread other(c.offThread);
                other.join();
            },
            std::string(c.report) + "(.|\n)*onUiThread");
        kept.reset();
    }
    // With an application, its thread is the rule.
    int argc = 1;
    char name[] = "ui_thread_test";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    EXPECT_DEATH(
        {
            std::thread other([] { AssertOnUiThread(); });
            other.join();
        },
        "onUiThread");
}

} // namespace
} // namespace quarn
