/*
 * Checks that messages queued from worker threads are handled on the thread that made the target,
 * in order, and that closing or destroying the target frees senders still blocked. The tests share
 * one QCoreApplication and turn its event loop by hand, so a queued message stays unhandled until
 * pumpUntil() or processEvents() runs. Each test makes its target on the test thread, which is
 * therefore the owner, while workers come from std::thread or std::async.
 */
#include "platform/qt/qt_message_target.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace quarn {
namespace {

class QtMessageTargetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static because QCoreApplication keeps using argc and argv for its whole life, which
        // outlasts this function.
        static int argc = 1;
        static char name[] = "qt_message_target_test";
        static char* argv[] = { name, nullptr };
        app_ = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete app_;
        app_ = nullptr;
    }

    // Runs the event loop until the condition holds (bounded, so a fault fails instead of hanging).
    template <typename Condition> static bool pumpUntil(Condition condition)
    {
        // 20000 rounds, each sleeping at least 100 microseconds, give the condition two seconds or
        // more.
        for (int i = 0; i < 20000 && !condition(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return condition();
    }

    static QCoreApplication* app_;
};

QCoreApplication* QtMessageTargetTest::app_ = nullptr;

TEST_F(QtMessageTargetTest, PostedMessagesArriveInOrderOnTheOwnersThread)
{
    std::vector<Message> seen;
    std::vector<bool> onOwnerThread;
    QThread* owner = QThread::currentThread();
    QtMessageTarget target([&](const Message& m) {
        seen.push_back(m);
        onOwnerThread.push_back(QThread::currentThread() == owner);
        return LParam(0);
    });

    EXPECT_TRUE(target.post(1051, 1, -1)); // from the owner's thread too: queued, not run at once
    EXPECT_TRUE(seen.empty());
    std::thread worker([&] {
        for (uint32_t i = 2; i <= 100; ++i)
            target.post(1051, i, -static_cast<LParam>(i));
    });
    // Joining before the loop runs works because post() does not wait for the handler; the same
    // worker using send() would never finish here.
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 100; }));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].id, 1051u);
        // The owner's own post carries 1 and was queued before the worker started, so index 0
        // holds 1 and index 99 holds 100.
        EXPECT_EQ(seen[i].wParam, i + 1);
        EXPECT_EQ(seen[i].lParam, -static_cast<LParam>(i + 1));
        EXPECT_TRUE(onOwnerThread[i]);
    }
}

TEST_F(QtMessageTargetTest, SendOnTheOwnersThreadAnswersAtOnce)
{
    QtMessageTarget target([](const Message& m) { return static_cast<LParam>(m.wParam) + m.lParam; });
    EXPECT_EQ(target.send(0x42B, 40, 2), 42);
}

TEST_F(QtMessageTargetTest, SendFromAnotherThreadWaitsForTheOwnersAnswer)
{
    std::atomic<bool> handledOnOwner { false };
    QThread* owner = QThread::currentThread();
    QtMessageTarget target([&](const Message& m) {
        handledOnOwner = QThread::currentThread() == owner;
        return static_cast<LParam>(m.wParam * 2);
    });
    auto answer = std::async(std::launch::async, [&] { return target.send(1052, 21, 0); });
    // The sender stays blocked until the owner's loop runs.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    // Polls with a zero wait, since a blocking get() here would stop the loop that the sender is
    // waiting for.
    ASSERT_TRUE(
        pumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), 42);
    EXPECT_TRUE(handledOnOwner);
}

TEST_F(QtMessageTargetTest, ClosingReleasesWaitingSendersAndRefusesLaterMessages)
{
    int handled = 0;
    auto target = std::make_unique<QtMessageTarget>([&](const Message&) {
        ++handled;
        return LParam(7);
    });
    EXPECT_TRUE(target->post(1, 0, 0));
    auto answer = std::async(std::launch::async, [&] { return target->send(2, 0, 0); });
    // Once the sender has queued its message, close without running the loop.
    while (target->waitingSenders() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    target->close();
    // Needs no pumping: close() itself wakes the sender, with 0 rather than the handler's 7.
    EXPECT_EQ(answer.get(), 0);
    EXPECT_FALSE(target->post(3, 0, 0));
    EXPECT_EQ(target->send(4, 0, 0), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0); // the queued messages were dropped
}

TEST_F(QtMessageTargetTest, DestroyingTheTargetReleasesASenderBlockedInSend)
{
    auto target = std::make_unique<QtMessageTarget>([](const Message&) { return LParam(5); });
    // The worker goes through a raw pointer so that it does not read the unique_ptr while reset()
    // changes it.
    MessageTarget* engineView = target.get();
    auto answer = std::async(std::launch::async, [&] { return engineView->send(9, 0, 0); });
    while (target->waitingSenders() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    target.reset();
    EXPECT_EQ(answer.get(), 0);
}

} // namespace
} // namespace quarn
