#include "resources/icons.h"
#include "resources/menu_tables.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <vector>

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

// Two entries of one menu with the same mnemonic make the key cycle between them instead of
// choosing: Alt+F, X must reach Exit at once.
TEST(MainMenu, NoTwoEntriesOfAMenuShareAMnemonic)
{
    // The keys taken so far in each open pop-up, by level; a pop-up line opens a fresh set below it.
    std::vector<std::set<char>> taken(1);
    for (const MenuEntry& entry : MainMenu()) {
        taken.resize(static_cast<size_t>(entry.level) + 1);
        const size_t amp = entry.text.find('&');
        if (amp != std::string_view::npos && amp + 1 < entry.text.size() && entry.text[amp + 1] != '&') {
            const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(entry.text[amp + 1])));
            EXPECT_TRUE(taken.back().insert(key).second) << "'" << key << "' again at " << entry.text;
        }
        if (entry.id == 0 && !entry.text.empty())
            taken.emplace_back();
    }
}

// Each key of the accelerator table runs a command of the menu, and the menu line says the key
// after a tab, as the user reads it there; the edit keys are Ctrl+X, Ctrl+C and Ctrl+V.
TEST(MainMenu, EveryAcceleratorRunsAMenuCommandThatShowsItsKey)
{
    std::set<std::string_view> keys;
    for (const Accelerator& key : MainAccelerators()) {
        EXPECT_TRUE(keys.insert(key.keys).second) << key.keys << " twice";
        const MenuEntry* line = nullptr;
        for (const MenuEntry& entry : MainMenu())
            if (entry.id == key.id)
                line = &entry;
        ASSERT_NE(line, nullptr) << key.keys;
        const size_t tab = line->text.find('\t');
        ASSERT_NE(tab, std::string_view::npos) << line->text;
        EXPECT_EQ(line->text.substr(tab + 1), key.keys);
    }
    const struct {
        std::string_view keys;
        int id;
    } edits[] = { { "Ctrl+X", res::kEditCut }, { "Ctrl+C", res::kEditCopy }, { "Ctrl+V", res::kEditPaste } };
    for (const auto& edit : edits) {
        bool found = false;
        for (const Accelerator& key : MainAccelerators())
            found = found || (key.keys == edit.keys && key.id == edit.id);
        EXPECT_TRUE(found) << edit.keys;
    }
}

TEST(Icons, ApplicationAndCaptureIconsAreDrawn)
{
    InitResources();
    EXPECT_FALSE(QImage(QStringLiteral(":/icons/app.png")).isNull());
    EXPECT_FALSE(QImage(QStringLiteral(":/icons/capture.png")).isNull());
}

} // namespace
} // namespace quarn
