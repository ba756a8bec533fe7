// A picture's colours as a user edits them: the picture clicked in the volume's list, "Color
// Edit" from its viewer's menu, a gamma typed into one channel of the linked Levels page. The
// other channels and every slider follow the keys at once (no Enter needed), and OK keeps the
// values with the file: read back from the volume with the engine once the program has ended. A
// channel's spin buttons step it likewise.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/show_user_steps.h"
#include "app/tests/user/user_session.h"

#include "catalogue/volume.h"
#include "media/colour/file_colour_values.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

const QString kSheet = QStringLiteral("Color Adjustment");

// The sheet's edits and sliders on the page shown, top to bottom.
std::vector<const Element*> shownOf(const Screen& s, const QString& className)
{
    const Element* sheet = s.window(kSheet);
    if (sheet == nullptr)
        return {};
    std::vector<const Element*> found = s.all([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.window == sheet->id && e.is(className)
            && !e.visible.isEmpty();
    });
    std::sort(found.begin(), found.end(),
        [](const Element* a, const Element* b) { return a->rect.top() < b->rect.top(); });
    return found;
}

// A volume of one picture, the program started on it, the picture shown in its viewer and
// "Color Edit" chosen from the viewer's menu.
void openColourEdit(UserSession& user)
{
    user.markSetUp();
    ASSERT_TRUE(addToVolume(user.defaultVolume(), "Slides", writeSlides(user.home() / "Slides", 1)));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Slides")));
    std::optional<Screen> listed = waitForTotal(user, 1);
    ASSERT_TRUE(listed);
    user.click(*listedFiles(*listed).front());
    std::optional<Screen> shown
        = user.waitUntil([](const Screen& s) { return !pictureWindows(s).empty(); }, "the picture's viewer");
    ASSERT_TRUE(shown);
    ASSERT_TRUE(
        user.chooseContextMenu(pictureWindows(*shown).front().centre(), { QStringLiteral("Color Edit") }));
}

// Whether every channel's edit comes to read text with its slider at value.
bool everyChannelShows(UserSession& user, const QString& text, int value, const char* what)
{
    return user
        .waitUntil(
            [&](const Screen& s) {
                const std::vector<const Element*> edits = shownOf(s, QStringLiteral("QLineEdit"));
                const std::vector<const Element*> sliders = shownOf(s, QStringLiteral("QSlider"));
                if (edits.size() != 3 || sliders.size() != 3)
                    return false;
                for (size_t i = 0; i < 3; ++i)
                    if (edits[i]->text != text || sliders[i]->value != value)
                        return false;
                return true;
            },
            what, 5s)
        .has_value();
}

// OK on the sheet, then File, Exit: the program ends having kept the values.
void keepAndEnd(UserSession& user)
{
    ASSERT_TRUE(user.clickButton(kSheet, QStringLiteral("OK")));
    ASSERT_TRUE(
        user.waitUntil([](const Screen& s) { return s.window(kSheet) == nullptr; }, "the sheet to close"));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_EQ(user.waitForExit(), 0);
}

// The colour values the volume keeps with its one file, read with the engine from outside.
void readColours(UserSession& user, AdjustValues& values)
{
    const VolumeContents contents = readVolume(user.defaultVolume());
    ASSERT_EQ(contents.files.size(), 1u);
    Volume volume(user.defaultVolume().string());
    ASSERT_TRUE(volume.loaded());
    ASSERT_TRUE(FileColourValues(volume.fileItem(contents.files.front().id), values));
}

TEST(ColourEditUser, AGammaTypedOnTheLinkedPageMovesEveryChannelAtOnceAndIsKeptWithTheFile)
{
    UserSession user;
    ASSERT_NO_FATAL_FAILURE(openColourEdit(user));
    std::optional<Screen> sheet
        = user.waitUntil([](const Screen& s) { return shownOf(s, QStringLiteral("QLineEdit")).size() == 3; },
            "the Levels page");
    ASSERT_TRUE(sheet);

    // "2.5" typed into Red, key by key; the page's link is on as it opens.
    const Element red = *shownOf(*sheet, QStringLiteral("QLineEdit")).front();
    user.click(red);
    user.press(QStringLiteral("ctrl+a"));
    user.type(QStringLiteral("2.5"));
    EXPECT_TRUE(everyChannelShows(
        user, QStringLiteral("2.5"), 250, "every channel at 2.5 while the edit still has the keys"))
        << "the other channels did not follow the typed value";
    ASSERT_NO_FATAL_FAILURE(keepAndEnd(user));

    // Read from outside: the file keeps a gamma of 2.5 (stored as 2.5 x 51) on each channel.
    AdjustValues values;
    ASSERT_NO_FATAL_FAILURE(readColours(user, values));
    EXPECT_EQ(values.redGamma, 128);
    EXPECT_EQ(values.greenGamma, 128);
    EXPECT_EQ(values.blueGamma, 128);
}

TEST(ColourEditUser, TheSpinButtonsStepAChannelByOneHundredthAndTheStepIsKeptWithTheFile)
{
    UserSession user;
    ASSERT_NO_FATAL_FAILURE(openColourEdit(user));
    auto spinButton = [](const Screen& s, const QString& name) -> const Element* {
        const Element* sheet = s.window(kSheet);
        if (sheet == nullptr)
            return nullptr;
        return s.find([&](const Element& e) {
            return e.kind == QLatin1String("widget") && e.window == sheet->id && e.name == name
                && !e.visible.isEmpty();
        });
    };
    std::optional<Screen> sheet = user.waitUntil(
        [&](const Screen& s) {
            return shownOf(s, QStringLiteral("QLineEdit")).size() == 3
                && spinButton(s, QStringLiteral("spinUp0")) != nullptr
                && spinButton(s, QStringLiteral("spinDown0")) != nullptr;
        },
        "the Levels page with its spin buttons");
    ASSERT_TRUE(sheet);

    // Red's up button three times, its down button once: 1.02 on every linked channel.
    const QPoint up = spinButton(*sheet, QStringLiteral("spinUp0"))->centre();
    const QPoint down = spinButton(*sheet, QStringLiteral("spinDown0"))->centre();
    for (int i = 0; i < 3; ++i) {
        user.click(up);
        user.settle();
    }
    user.click(down);
    EXPECT_TRUE(everyChannelShows(user, QStringLiteral("1.02"), 102, "every channel at 1.02"))
        << "the spin buttons did not step the channels";
    ASSERT_NO_FATAL_FAILURE(keepAndEnd(user));

    // Read from outside: a gamma of 1.02 is stored as 1.02 x 51, rounded: 52.
    AdjustValues values;
    ASSERT_NO_FATAL_FAILURE(readColours(user, values));
    EXPECT_EQ(values.redGamma, 52);
    EXPECT_EQ(values.greenGamma, 52);
    EXPECT_EQ(values.blueGamma, 52);
}

} // namespace
} // namespace quarn::user
