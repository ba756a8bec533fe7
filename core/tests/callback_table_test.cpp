#include "core/events/callback_table.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace quarn {
namespace {

std::vector<int32_t> g_calls;

void record(int32_t slot)
{
    g_calls.push_back(slot);
}

class CallbackTableTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
    CallbackTable table_;
};

TEST_F(CallbackTableTest, BeforeAnyPlayerRegistersEveryButtonIsOffAndPressingDoesNothing)
{
    for (int slot = 0; slot < CallbackTable::kSlotCount; ++slot) {
        EXPECT_EQ(table_.IsFlagSet(slot), 0) << slot;
        table_.Invoke(slot);
    }
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(CallbackTableTest, HandlerGetsItsSlotNumberWhateverTheFlag)
{
    for (int slot = 0; slot < CallbackTable::kSlotCount; ++slot)
        table_.SetHandler(slot, record);
    table_.SetFlag(4);
    EXPECT_EQ(table_.IsFlagSet(4), 1);
    table_.Invoke(4);
    table_.Invoke(2); // flag clear: the button is disabled, but the handler still runs
    EXPECT_EQ(table_.IsFlagSet(2), 0);
    table_.ClearFlag(4);
    EXPECT_EQ(table_.IsFlagSet(4), 0);
    table_.Invoke(6);
    EXPECT_EQ(g_calls, (std::vector<int32_t> { 4, 2, 6 }));

    // Detaching clears flags only; the handlers stay.
    table_.SetHandler(6, nullptr);
    table_.Invoke(6);
    EXPECT_EQ(g_calls.size(), 3u);
}

TEST_F(CallbackTableTest, SlotsOutsideTheTableAreIgnored)
{
    for (int slot : { -1, 7, 1000, -1000 }) {
        table_.SetHandler(slot, record);
        table_.SetFlag(slot);
        EXPECT_EQ(table_.IsFlagSet(slot), 0) << slot;
        table_.Invoke(slot);
    }
    EXPECT_TRUE(g_calls.empty());
    for (int slot = 0; slot < CallbackTable::kSlotCount; ++slot)
        EXPECT_EQ(table_.IsFlagSet(slot), 0) << slot;
}

TEST(CallbackTableMaps, CommandsAndActionsPairWithTheirSlots)
{
    const int commands[][2]
        = { { 32796, 0 }, { 32795, 1 }, { 32797, 2 }, { 32798, 3 }, { 34035, 4 }, { 0, -1 }, { 32799, -1 } };
    for (const auto& c : commands)
        EXPECT_EQ(CallbackTable::SlotForCommand(c[0]), c[1]) << c[0];
    // slot 0 <-> action 0, 1 <-> 2, 4 <-> 1, 2 <-> 3, 3 <-> 4, 5 <-> 5, 6 <-> 6
    const int actions[][2]
        = { { 0, 0 }, { 2, 1 }, { 1, 4 }, { 3, 2 }, { 4, 3 }, { 5, 5 }, { 6, 6 }, { 7, -1 } };
    for (const auto& a : actions)
        EXPECT_EQ(CallbackTable::SlotForAction(a[0]), a[1]) << a[0];
    EXPECT_EQ(&CallbackTable::Instance(), &CallbackTable::Instance());
}

// Every operation on a table's slots belongs to the thread that made the table: a call from
// another thread stops the program where assertions are on, before it races the toolbar.
TEST_F(CallbackTableTest, CallsFromAnotherThreadStopTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    table_.SetHandler(2, &record);
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "SetHandler", [&] { table_.SetHandler(0, &record); } },
        { "SetFlag", [&] { table_.SetFlag(1); } },
        { "ClearFlag", [&] { table_.ClearFlag(1); } },
        { "IsFlagSet", [&] { (void)table_.IsFlagSet(1); } },
        { "Invoke", [&] { table_.Invoke(2); } },
        { "Instance", [] { CallbackTable::Instance().SetFlag(0); } },
    };
    (void)CallbackTable::Instance().IsFlagSet(0); // the process-wide table is made here
    test::expectEachStopsTheProgramOffItsThread(calls);
    // On its own thread each is answered.
    for (const auto& c : calls)
        c.make();
    EXPECT_EQ(g_calls, std::vector<int32_t> { 2 });
    EXPECT_EQ(CallbackTable::Instance().IsFlagSet(0), 1);
    CallbackTable::Instance().ClearFlag(0);
}

} // namespace
} // namespace quarn
