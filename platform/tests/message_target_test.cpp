#include "platform/message_target.h"

#include <gtest/gtest.h>
#include <thread>

namespace quarn {
namespace {

TEST(QueueMessageTarget, DeliversMessagesInOrderAcrossThreads)
{
    QueueMessageTarget target;
    std::thread poster([&] {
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
    EXPECT_FALSE(target.take(m, 0));
}

} // namespace
} // namespace quarn
