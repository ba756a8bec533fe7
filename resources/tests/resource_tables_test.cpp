#include "resources/icons.h"
#include "resources/menu_tables.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

#include <QImage>

#include <gtest/gtest.h>

#include <set>

namespace quarn {
namespace {

TEST(StringTable, SplitsPromptTipAndLabel)
{
    EXPECT_EQ(LoadResourceString(17104), "Change Views\nViews\nViews");
    EXPECT_EQ(ResourceStringPart(17100, 0), "Volume");
    EXPECT_EQ(ResourceStringPart(17100, 2), "   Volume   ");
    EXPECT_EQ(ResourceStringPart(res::kAppExit, 1), "Exit");
    EXPECT_EQ(ResourceStringPart(res::kAppExit, 2), "");
    EXPECT_EQ(LoadResourceString(1), "");
    EXPECT_EQ(ResourceStringPart(1, 0), "");
    EXPECT_EQ(LoadResourceString(res::kMainFrame), kApplicationName);
}

TEST(PaneToolbars, EveryButtonHasItsTextsAndADrawnGlyph)
{
    InitResources();
    ASSERT_EQ(PaneToolbars().size(), 4u);
    std::set<int> resourceIds;
    for (const ToolbarTable& bar : PaneToolbars()) {
        EXPECT_EQ(FindPaneToolbar(bar.number), &bar);
        EXPECT_EQ(bar.shownAtStart, bar.number == 1);
        resourceIds.insert(bar.resourceId);
        for (int id : bar.buttons) {
            if (id == 0)
                continue;
            EXPECT_FALSE(ResourceStringPart(id, 2).empty()) << id;
            std::string_view glyph = CommandGlyph(id);
            ASSERT_FALSE(glyph.empty()) << id;
            QImage image(
                QStringLiteral(":/icons/") + QString::fromLatin1(glyph.data(), glyph.size()) + ".png");
            EXPECT_EQ(image.size(), QSize(16, 16)) << id;
        }
        for (int drop : bar.dropDowns)
            EXPECT_NE(std::find(bar.buttons.begin(), bar.buttons.end(), drop), bar.buttons.end()) << drop;
    }
    EXPECT_EQ(resourceIds, (std::set<int> { 415, 416, 417, 418 }));
    EXPECT_EQ(FindPaneToolbar(0), nullptr);
    EXPECT_EQ(FindPaneToolbar(5), nullptr);
}

TEST(MainMenu, EveryCommandHasAPromptAndPopUpsNestByOneLevel)
{
    int previousLevel = -1;
    for (const MenuEntry& entry : MainMenu()) {
        EXPECT_LE(entry.level, previousLevel + 1);
        previousLevel = entry.level;
        if (entry.id != 0) {
            EXPECT_FALSE(ResourceStringPart(entry.id, 0).empty()) << entry.id;
        }
    }
    EXPECT_EQ(MainMenu().front().level, 0);
}

TEST(Icons, ApplicationAndCaptureIconsAreDrawn)
{
    InitResources();
    EXPECT_FALSE(QImage(QStringLiteral(":/icons/app.png")).isNull());
    EXPECT_FALSE(QImage(QStringLiteral(":/icons/capture.png")).isNull());
}

} // namespace
} // namespace quarn
