// The web scan page's connection bars: up to five lie one above the other across the box, lower
// the more there are; six or more stand side by side, upright and 45 high; a new count replaces
// the old bars; a connection's percent is held to 0..100 and one without a bar changes nothing.
#include "web/ui/connection_bars.h"

#include "shell/tests/shell_test_support.h"

#include <QProgressBar>
#include <QWidget>

namespace quarn {
namespace {

const auto* const kQtEnvironment
    = ::testing::AddGlobalTestEnvironment(new quarn::testing::QtApplicationEnvironment);

TEST(ConnectionBars, UpToFiveBarsLieOneAboveTheOtherAcrossTheBox)
{
    quarn::testing::TestApplication();
    QWidget page;
    ConnectionBars bars(&page);
    const struct {
        int count;
        int height;
    } cases[] = { { 1, 18 }, { 2, 13 }, { 3, 10 }, { 4, 7 }, { 5, 7 } };
    for (const auto& c : cases) {
        bars.create(c.count);
        ASSERT_EQ(bars.count(), c.count);
        const int below = bars.place(10, 100, 200);
        EXPECT_EQ(below, 100 + c.count * (c.height + 2)) << c.count;
        EXPECT_EQ(bars.areaHeight(), (c.height + 2) * c.count + 24) << c.count;
        for (int i = 0; i < c.count; ++i) {
            const QProgressBar* bar = bars.bars()[static_cast<size_t>(i)];
            EXPECT_EQ(bar->geometry(), QRect(10, 100 + i * (c.height + 2), 200, c.height)) << c.count;
            EXPECT_EQ(bar->orientation(), Qt::Horizontal);
        }
    }
    // The old bars went with each new count.
    EXPECT_EQ(page.findChildren<QProgressBar*>().size(), 5);
}

TEST(ConnectionBars, SixOrMoreStandSideBySideUpright)
{
    quarn::testing::TestApplication();
    QWidget page;
    ConnectionBars bars(&page);
    bars.create(8);
    const int below = bars.place(4, 50, 300);
    EXPECT_EQ(below, 50 + 47);
    EXPECT_EQ(bars.areaHeight(), 65);
    const int each = (300 + 8 - (2 * 8 + 6)) / 8;
    for (int i = 0; i < 8; ++i) {
        const QProgressBar* bar = bars.bars()[static_cast<size_t>(i)];
        EXPECT_EQ(bar->geometry(), QRect(4 + i * (each + 2), 50, each, 45)) << i;
        EXPECT_EQ(bar->orientation(), Qt::Vertical);
    }
    // The last bar ends inside the box.
    EXPECT_LE(bars.bars().back()->geometry().right(), 4 + 300);
}

TEST(ConnectionBars, PercentIsHeldInRangeAndOnlyABarsConnectionCounts)
{
    quarn::testing::TestApplication();
    QWidget page;
    ConnectionBars bars(&page);
    bars.create(0);
    EXPECT_EQ(bars.count(), 1);
    bars.create(3);
    EXPECT_TRUE(bars.setPercent(0, 150));
    EXPECT_TRUE(bars.setPercent(1, -20));
    EXPECT_TRUE(bars.setPercent(2, 40));
    EXPECT_FALSE(bars.setPercent(3, 50));
    EXPECT_FALSE(bars.setPercent(-1, 50));
    EXPECT_EQ(bars.bars()[0]->value(), 100);
    EXPECT_EQ(bars.bars()[1]->value(), 0);
    EXPECT_EQ(bars.bars()[2]->value(), 40);
    bars.clear();
    for (const QProgressBar* bar : bars.bars())
        EXPECT_EQ(bar->value(), 0);
}

} // namespace
} // namespace quarn
