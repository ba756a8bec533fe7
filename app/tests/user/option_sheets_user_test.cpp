// The display option sheets as a user opens them on a desktop with a window manager: "Display
// Options" from Tools, Slideshow, Settings (its SlideShow page first) and from Tools, Options,
// Display, and the "Color Adjustment" sheet of a picture from its viewer's Color Edit. Each is
// wide enough for all its tabs, whole and side by side (none behind scroll arrows), and the
// Display page's lists show what is set (a new user's single click: the preview window).
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/show_user_steps.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "core/settings/custom_colour_table.h"
#include "platform/registry.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

// Checks that every tab of the window's tab bars is shown whole inside the bar and the window,
// with no scroll arrows beside them.
void expectTabsWhole(const Screen& s, const Element& window, int tabs)
{
    SCOPED_TRACE(window.text.toStdString());
    const std::vector<const Element*> shown
        = s.all([&](const Element& e) { return e.kind == QLatin1String("tab") && e.window == window.id; });
    ASSERT_EQ(static_cast<int>(shown.size()), tabs);
    const Element* bar = s.byId(shown.front()->parent);
    ASSERT_NE(bar, nullptr);
    for (const Element* tab : shown) {
        EXPECT_TRUE(bar->visible.contains(tab->rect))
            << tab->text.toStdString() << " is cut by its bar: " << tab->rect.x() << "+" << tab->rect.width()
            << " in " << bar->visible.x() << "+" << bar->visible.width();
        EXPECT_TRUE(tab->showsWholeText()) << tab->text.toStdString() << " is shortened";
    }
    const Element* arrow = s.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.parent == bar->id && e.is(QStringLiteral("QToolButton"))
            && !e.visible.isEmpty();
    });
    EXPECT_EQ(arrow, nullptr) << "scroll arrows beside the tabs";
}

const Element* tabNamed(const Screen& s, const Element& window, const QString& text)
{
    return s.find([&](const Element& e) {
        return e.kind == QLatin1String("tab") && e.window == window.id && e.text == text;
    });
}

// The Display page's lists: each shows an entry.
void expectListsFilled(const Screen& s, const Element& window)
{
    const std::vector<const Element*> boxes = s.all([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.window == window.id && e.is(QStringLiteral("QComboBox"))
            && !e.visible.isEmpty();
    });
    EXPECT_GE(boxes.size(), 8u);
    for (const Element* box : boxes)
        EXPECT_GE(box->index, 0) << "an empty list among "
                                 << box->entries.join(QLatin1Char('|')).toStdString();
}

// Opens the Display page of the sheet and checks its lists; then Cancel.
void checkDisplayPageAndCancel(UserSession& user, const QString& title)
{
    std::optional<Screen> s
        = user.waitUntil([&](const Screen& s) { return s.window(title) != nullptr; }, "the sheet");
    ASSERT_TRUE(s);
    const Element* sheet = s->window(title);
    const Element* display = tabNamed(*s, *sheet, QStringLiteral("Display"));
    ASSERT_NE(display, nullptr);
    user.click(*display);
    std::optional<Screen> page = user.waitUntil(
        [&](const Screen& s) {
            const Element* w = s.window(title);
            const Element* t = w != nullptr ? tabNamed(s, *w, QStringLiteral("Display")) : nullptr;
            return t != nullptr && t->current;
        },
        "the Display page");
    ASSERT_TRUE(page);
    user.settle();
    const Screen now = user.look();
    expectListsFilled(now, *now.window(title));
    expectTabsWhole(now, *now.window(title), 10);
    ASSERT_TRUE(user.clickButton(title, QStringLiteral("Cancel")));
    ASSERT_TRUE(
        user.waitUntil([&](const Screen& s) { return s.window(title) == nullptr; }, "the sheet to close"));
}

TEST(OptionSheetsUser, TheDisplayOptionsShowAllTheirTabsAndTheirSettingsWhereverTheyOpen)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    const QString title = QStringLiteral("Display Options");

    // From the slide show's settings: the sheet opens at its SlideShow page.
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
        QStringLiteral("#") + QString::number(res::kSlideshowSettings) }));
    std::optional<Screen> opened = user.waitUntil(
        [&](const Screen& s) {
            const Element* w = s.window(title);
            const Element* t = w != nullptr ? tabNamed(s, *w, QStringLiteral("SlideShow")) : nullptr;
            return t != nullptr && t->current;
        },
        "the sheet at its SlideShow page");
    ASSERT_TRUE(opened);
    user.settle();
    Screen now = user.look();
    expectTabsWhole(now, *now.window(title), 10);
    checkDisplayPageAndCancel(user, title);

    // From Tools, Options, Display: the same.
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
        QStringLiteral("#") + QString::number(res::kOptionsDisplay) }));
    opened = user.waitUntil([&](const Screen& s) { return s.window(title) != nullptr; }, "the sheet");
    ASSERT_TRUE(opened);
    user.settle();
    now = user.look();
    expectTabsWhole(now, *now.window(title), 10);
    checkDisplayPageAndCancel(user, title);
}

TEST(OptionSheetsUser, ThePicturesColorAdjustmentSheetShowsAllItsTabs)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    ASSERT_TRUE(addToVolume(user.defaultVolume(), "Slides", writeSlides(user.home() / "Slides", 1)));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Slides")));
    std::optional<Screen> listed = waitForTotal(user, 1);
    ASSERT_TRUE(listed);

    // A click shows the picture in the preview pane; its menu's Color Edit opens the sheet.
    user.click(*listedFiles(*listed).front());
    std::optional<Screen> shown
        = user.waitUntil([](const Screen& s) { return !pictureWindows(s).empty(); }, "the picture's viewer");
    ASSERT_TRUE(shown);
    ASSERT_TRUE(
        user.chooseContextMenu(pictureWindows(*shown).front().centre(), { QStringLiteral("Color Edit") }));
    const QString title = QStringLiteral("Color Adjustment");
    std::optional<Screen> sheet
        = user.waitUntil([&](const Screen& s) { return s.window(title) != nullptr; }, "the sheet");
    ASSERT_TRUE(sheet);
    user.settle();
    const Screen now = user.look();
    expectTabsWhole(now, *now.window(title), 4);
    ASSERT_TRUE(user.clickButton(title, QStringLiteral("Cancel")));
}

// The user changes the tree's text colour on the Colors page: the button drops the grid of the
// program's custom colours below itself (20 swatches and "Other..."); the swatch picked becomes the
// grid's most recent colour, and after OK the settings hold the table with that entry ranked
// first and the ones that were more recent one rank down.
TEST(OptionSheetsUser, AColourButtonDropsTheCustomColourGridAndThePickedColourBecomesTheMostRecent)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    const QString title = QStringLiteral("Display Options");
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
        QStringLiteral("#") + QString::number(res::kOptionsDisplay) }));
    ASSERT_TRUE(user.waitForWindow(title));
    const std::optional<Element> tab = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("tab") && e.text == QLatin1String("Colors"); },
        "the Colors tab");
    ASSERT_TRUE(tab);
    user.click(*tab);
    // The first "Text Color" button from the top: the tree view's.
    const std::optional<Element> button = user.waitForSteady(
        [](const Screen& s) {
            const Element* top = nullptr;
            for (const Element* e : s.all([](const Element& e) {
                     return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QPushButton"))
                         && e.text == QLatin1String("Text Color") && !e.visible.isEmpty();
                 }))
                if (top == nullptr || e->rect.top() < top->rect.top())
                    top = e;
            return top;
        },
        "the tree view's text colour button");
    ASSERT_TRUE(button);
    user.click(*button);

    // The grid placed below its button (the first look may find it before it is moved there).
    const std::optional<Element> placed = user.waitForSteady(
        [](const Screen& s) {
            return s.find([](const Element& e) { return e.name == QLatin1String("5101"); });
        },
        "the grid of custom colours");
    ASSERT_TRUE(placed);
    const std::optional<Screen> grid = user.look();
    int swatches = 0;
    for (int id = 5101; id <= 5120; ++id)
        swatches
            += grid->find([&](const Element& e) { return e.name == QString::number(id); }) != nullptr ? 1 : 0;
    EXPECT_EQ(swatches, 20);
    const Element* other = grid->find([](const Element& e) { return e.name == QLatin1String("5121"); });
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->text.toStdString(), "Other...");
    const Element* first = grid->find([](const Element& e) { return e.name == QLatin1String("5101"); });
    ASSERT_NE(first, nullptr);
    EXPECT_LE(std::abs(first->rect.top() - button->rect.bottom()), 8) << "the grid drops below its button";

    // The 14th colour (pure red), fourteenth most recent in the defaults.
    const Element* red = grid->find([](const Element& e) { return e.name == QLatin1String("5114"); });
    ASSERT_NE(red, nullptr);
    user.click(*red);
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return s.find([](const Element& e) { return e.name == QLatin1String("5114"); }) == nullptr;
        },
        "the grid gone"));
    ASSERT_TRUE(user.clickButton(title, QStringLiteral("OK")));
    ASSERT_TRUE(
        user.waitUntil([&](const Screen& s) { return s.window(title) == nullptr; }, "the sheet closed"));

    Registry store(user.configFolder() / "quarn" / Registry::fileName(RegistryRoot::CurrentUser));
    CustomColourTable table;
    ASSERT_TRUE(table.load(Profile(store))) << "no custom colours in the settings";
    EXPECT_EQ(table.colours[13], 0x0000FFu);
    std::array<uint8_t, CustomColourTable::kEntries> expected = CustomColourTable::kDefaultRanks;
    for (uint8_t& rank : expected)
        if (rank < 14)
            ++rank;
    expected[13] = 1;
    EXPECT_EQ(table.ranks, expected);
}

} // namespace
} // namespace quarn::user
