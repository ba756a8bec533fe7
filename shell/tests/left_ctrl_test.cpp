#include "shell_test_support.h"

#include "shell/frame/left_ctrl.h"
#include "shell/frame/left_tab_pictures.h"

#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// A tab shows its picture alone once its right edge plus 34 pixels for each tab to its right
// reaches the pane's width.
TEST(LeftCtrlNarrowRule, PictureAloneWhenTheTabsToTheRightNoLongerFit)
{
    struct Case {
        int tab;
        int rightEdge;
        int width;
        bool pictureOnly;
    };
    const Case cases[] = {
        { 0, 60, 300, false }, // wide pane: every tab has room for its text
        { 3, 200, 300, false }, { 0, 60, 163, false }, // 60 + 3 x 34 = 162: one pixel to spare
        { 0, 60, 162, true }, //  exactly reached
        { 1, 110, 179, false }, // 110 + 2 x 34 = 178
        { 1, 110, 178, true }, { 2, 150, 185, false }, // 150 + 34 = 184
        { 2, 150, 184, true }, { 3, 195, 196, false }, // the last tab needs only its own edge
        { 3, 195, 195, true }, { 0, 0, 0, true }, // a pane of no width shows pictures alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeftCtrl::ShowsPictureOnly(c.tab, c.rightEdge, c.width), c.pictureOnly)
            << "tab " << c.tab << " edge " << c.rightEdge << " width " << c.width;
}

class LeftCtrlSheet : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }
};

TEST_F(LeftCtrlSheet, SetUpActivatesEveryPageAndEndsOnFiles)
{
    LeftCtrl sheet;
    sheet.resize(600, 400);
    QSignalSpy changes(&sheet, &QTabWidget::currentChanged);
    sheet.SetUp();
    QList<int> order;
    for (const QList<QVariant>& change : changes)
        order.push_back(change.at(0).toInt());
    EXPECT_EQ(order,
        (QList<int> {
            LeftCtrl::kWebPage, LeftCtrl::kNewsPage, LeftCtrl::kCategoryPage, LeftCtrl::kFolderPage }));
    EXPECT_EQ(sheet.currentIndex(), LeftCtrl::kFolderPage);
    EXPECT_TRUE(sheet.ready());
    // The edges lie left to right, each tab as wide as its picture and text.
    const auto& edges = sheet.tabRightEdges();
    for (int i = 1; i < LeftCtrl::kPageCount; ++i)
        EXPECT_GT(edges[static_cast<size_t>(i)], edges[static_cast<size_t>(i - 1)]) << i;
}

TEST_F(LeftCtrlSheet, TabsShowPicturesAloneWhenNarrowAndTextsWhenWide)
{
    LeftCtrl sheet;
    sheet.resize(600, 400);
    sheet.show();
    sheet.SetUp();
    const int pictures[] = { tabbmp::kVolume, tabbmp::kFiles, tabbmp::kNews, tabbmp::kWeb };
    for (int i = 0; i < LeftCtrl::kPageCount; ++i) {
        EXPECT_EQ(sheet.tabText(i).toStdString(), LeftCtrl::kResizedTexts[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(sheet.tabToolTip(i).toStdString(), LeftCtrl::kToolTips[static_cast<size_t>(i)]) << i;
        EXPECT_FALSE(sheet.tabIcon(i).isNull()) << i;
        EXPECT_EQ(LeftTabPicture(pictures[i]).size(), QSize(tabbmp::kWidth, tabbmp::kHeight));
    }
    EXPECT_TRUE(LeftTabPicture(1).isNull());

    // Narrower than the first tab's edge: every tab shows its picture alone, and the tabs fit.
    sheet.resize(sheet.NarrowestWidth(sheet.currentIndex()), 400);
    ASSERT_LT(sheet.width(), sheet.tabRightEdges()[0] + 3 * LeftCtrl::kPictureTabRoom);
    for (int i = 0; i < LeftCtrl::kPageCount; ++i) {
        EXPECT_TRUE(sheet.tabText(i).isEmpty()) << i;
        EXPECT_FALSE(sheet.tabIcon(i).isNull()) << i;
        EXPECT_TRUE(sheet.tabBar()->rect().contains(sheet.tabBar()->tabRect(i))) << i;
    }
    // Between: the tabs on the left keep their texts, those on the right show pictures; all fit.
    const int between = sheet.tabRightEdges()[1] + 2 * LeftCtrl::kPictureTabRoom + 1;
    sheet.resize(between, 400);
    EXPECT_FALSE(sheet.tabText(0).isEmpty());
    EXPECT_FALSE(sheet.tabText(1).isEmpty());
    EXPECT_TRUE(sheet.tabText(3).isEmpty());
    for (int i = 0; i < LeftCtrl::kPageCount; ++i)
        EXPECT_TRUE(sheet.tabBar()->rect().contains(sheet.tabBar()->tabRect(i))) << i;

    sheet.resize(600, 400);
    for (int i = 0; i < LeftCtrl::kPageCount; ++i)
        EXPECT_EQ(sheet.tabText(i).toStdString(), LeftCtrl::kResizedTexts[static_cast<size_t>(i)]) << i;
}

TEST_F(LeftCtrlSheet, WheelOverTheTabsLeavesThePage)
{
    LeftCtrl sheet;
    sheet.resize(600, 400);
    sheet.show();
    sheet.SetUp();
    QTabBar* tabs = sheet.tabBar();
    for (int delta : { 120, -120, 120 }) {
        const QPointF at = tabs->tabRect(LeftCtrl::kFolderPage).center();
        QWheelEvent wheel(at, tabs->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(tabs, &wheel);
        EXPECT_EQ(sheet.currentIndex(), LeftCtrl::kFolderPage);
    }
}

TEST_F(LeftCtrlSheet, APageTakesTheTabsPlaceKeepingItsLookAndTheCurrentTab)
{
    LeftCtrl sheet;
    sheet.SetUp();
    QSignalSpy changes(&sheet, &QTabWidget::currentChanged);
    auto* page = new QTreeWidget;
    sheet.SetPage(LeftCtrl::kNewsPage, page);
    EXPECT_EQ(sheet.widget(LeftCtrl::kNewsPage), page);
    EXPECT_EQ(sheet.currentIndex(), LeftCtrl::kFolderPage);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(sheet.tabToolTip(LeftCtrl::kNewsPage), QStringLiteral("News "));
    EXPECT_FALSE(sheet.tabIcon(LeftCtrl::kNewsPage).isNull());
    EXPECT_FALSE(sheet.tabText(LeftCtrl::kNewsPage).isEmpty());
    sheet.SetPage(LeftCtrl::kCategoryPage, new QTreeWidget);
    EXPECT_EQ(sheet.currentIndex(), LeftCtrl::kFolderPage);
    EXPECT_EQ(sheet.tree(LeftCtrl::kNewsPage), page);
}

} // namespace
} // namespace quarn
