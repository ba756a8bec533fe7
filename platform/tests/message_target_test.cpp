/*
 * Checks that a message queue keeps the posting order between threads and that pointers and signed
 * values survive being packed into message words. One test posts from a second thread while the
 * first takes; the others use a single thread, so a take without waiting is enough.
 */
#include "platform/message_target.h"

#include <gtest/gtest.h>
#include <thread>

namespace quarn {
namespace {

TEST(QueueMessageTarget, DeliversMessagesInOrderAcrossThreads)
{
    QueueMessageTarget target;
    std::thread poster([&] {
        // The cast comes before the minus: negating the unsigned i itself would give 4294967295
        // for i = 1, not -1.
        for (uint32_t i = 0; i < 100; ++i)
            target.post(1051, i, -static_cast<LParam>(i));
    });
    for (uint32_t i = 0; i < 100; ++i) {
        Message m;
        ASSERT_TRUE(target.take(m, 5000));
        EXPECT_EQ(m.id, 1051u);
        EXPECT_EQ(m.wParam, i);
        EXPECT_EQ(m.lParam, -static_cast<LParam>(i));
    }
    poster.join();
    Message m;
    // The poster is joined and its 100 messages are taken, so an empty queue must answer at once.
    EXPECT_FALSE(target.take(m, 0));
}

// What a sender packs into a message's words comes back as the same pointer or value, also
// negative values and after the words went through a queue.
TEST(MessageWords, CarryPointersAndSignedValuesBothWays)
{
    struct Payload {
        int value = 0;
    } payload { 42 };
    enum class Code : int { Started = 1, Back = -3 };
    QueueMessageTarget target;
    // Each kind of value travels once in each word.
    target.post(7, toWParam(&payload), toLParam(Code::Back));
    target.post(8, toWParam(-1), toLParam(static_cast<const Payload*>(&payload)));
    Message first, second;
    ASSERT_TRUE(target.take(first, 0));
    ASSERT_TRUE(target.take(second, 0));
    EXPECT_EQ(fromParam<Payload*>(first.wParam)->value, 42);
    EXPECT_EQ(fromParam<Code>(first.lParam), Code::Back);
    EXPECT_EQ(fromParam<int>(second.wParam), -1);
    // Read at full width, -1 shows that the sign was extended.
    EXPECT_EQ(fromParam<std::intptr_t>(second.wParam), -1);
    EXPECT_EQ(fromParam<const Payload*>(second.lParam), &payload);
}

TEST(MessageWords, DistinctIdsAreToldFromRepeatedOnes)
{
    static_assert(distinctMessageIds({ 0x401, 0x402, 0x40B }));
    // The repeated id is not next to its twin, so comparing neighbours alone would miss it.
    static_assert(!distinctMessageIds({ 0x43C, 0x43F, 0x43C }));
    EXPECT_TRUE(distinctMessageIds({}));
}

} // namespace
} // namespace quarn
