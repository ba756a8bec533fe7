// The Thumbnails page of "Display Options" as a user sets the thumbnails with it: its picture of
// the displayed cells shows cells the thumbnail painter draws at the chosen size, border, spacing
// and style, a cell and the spacing apart as the file list lays them (measured on the screen as
// the step from one cell to the next); choosing "Bevel" raises a small border to 12; the picture
// of the stored size shows a square of that size; OK lays the file list out again with the new
// cells and keeps every value.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/show_user_steps.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

const QString kSheet = QStringLiteral("Display Options");

// The page's controls by their ids (their object names).
const QString kDisplayedPicture = QStringLiteral("1009");
const QString kStoredPicture = QStringLiteral("1011");
const QString kDisplayedSize = QStringLiteral("1010");
const QString kStoredSize = QStringLiteral("1012");
const QString kBorder = QStringLiteral("1528");
const QString kSpacing = QStringLiteral("1531");
const QString kStyle = QStringLiteral("2114");

const Element* named(const Screen& s, const QString& name)
{
    return s.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == name && !e.visible.isEmpty();
    });
}

// The cell width the painter gives a size and border (rectangle and bevel styles), one pixel
// more than its cell rectangle.
int cellWidth(int size, int border)
{
    return size + 2 * border + 3;
}

// The step from one cell to the next along a row of the picture: the smallest shift that lays
// the row over itself (the cells of a row are drawn alike there; the frame's edge left out).
int rowStep(const QImage& picture, int y)
{
    const int w = picture.width();
    for (int d = 20; d < w / 2; ++d) {
        bool same = true;
        for (int x = 1; same && x + d < w - 1; ++x)
            same = picture.pixel(x, y) == picture.pixel(x + d, y);
        if (same)
            return d;
    }
    return -1;
}

class ThumbnailSettingsUser : public ::testing::Test {
protected:
    // Waits until the displayed cells' picture steps `step` pixels from cell to cell.
    bool cellsStep(int step, const std::string& after)
    {
        int seen = -1;
        const bool shown = user_
                               .waitUntil(
                                   [&](const Screen& s) {
                                       const Element* picture = named(s, kDisplayedPicture);
                                       if (picture == nullptr)
                                           return false;
                                       const QImage grab = user_.grab(picture->rect);
                                       seen = rowStep(grab, 25);
                                       return seen == step;
                                   },
                                   after + ": cells " + std::to_string(step) + " pixels apart", 10s)
                               .has_value();
        if (!shown)
            ADD_FAILURE() << after << ": the cells step " << seen << " pixels";
        return shown;
    }

    // The side of the square the stored size's picture shows: from its left edge to its right one
    // along the middle row.
    int storedSquare()
    {
        const Screen s = user_.look();
        const Element* picture = named(s, kStoredPicture);
        if (picture == nullptr)
            return -1;
        const QImage grab = user_.grab(picture->rect);
        const QRgb around = grab.pixel(1, 1);
        const int y = grab.height() / 2;
        int left = -1, right = -1;
        for (int x = 0; x < grab.width(); ++x)
            if (grab.pixel(x, y) != around) {
                if (left < 0)
                    left = x;
                right = x;
            }
        return left < 0 ? -1 : right - left - 1;
    }

    // A slider, clicked and moved to its end or start by the keyboard.
    void slide(const QString& slider, const QString& key)
    {
        const std::optional<Element> e = user_.waitFor(
            [&](const Element& e) { return e.kind == QLatin1String("widget") && e.name == slider; },
            "the slider " + slider.toStdString());
        ASSERT_TRUE(e);
        user_.click(*e);
        user_.press(key);
    }

    UserSession user_;
};

TEST_F(ThumbnailSettingsUser, ThePagePicturesTheCellsAsChosenAndOkLaysTheListOutSo)
{
    WindowManager desktop(user_);
    user_.markSetUp();
    ASSERT_TRUE(makeVolume(user_, user_.defaultVolume(), { { "Shelf", { "a.bmp", "b.bmp" } } }));
    writeSettings(user_,
        { { "ThumbnailSizeX", 64 }, { "ThumbnailSizeY", 64 }, { "ThumbnailBorder", 5 },
            { "ThumbnailSpacing", 5 }, { "ThumbnailStyle", 3 }, { "ThumbnailEdge", 1 },
            { "DefaultThumbnailSizeX", 64 }, { "DefaultThumbnailSizeY", 64 } });
    ASSERT_TRUE(user_.start());
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user_, QStringLiteral("Shelf")));
    ASSERT_TRUE(waitForTotal(user_, 2));

    ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
        QStringLiteral("#") + QString::number(res::kOptionsDisplay) }));
    ASSERT_TRUE(user_.waitForWindow(kSheet));
    const std::optional<Element> tab = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("tab") && e.text == QLatin1String("Thumbnails");
        },
        "the Thumbnails tab");
    ASSERT_TRUE(tab);
    user_.click(*tab);
    ASSERT_TRUE(
        user_.waitFor([](const Element& e) { return e.name == kDisplayedPicture && !e.visible.isEmpty(); },
            "the cells' picture"));
    user_.settle();

    // As the settings stand: 64 pixels, a border of 5, 5 apart.
    ASSERT_TRUE(cellsStep(cellWidth(64, 5) + 5, "at the start"));
    EXPECT_EQ(storedSquare(), 64);
    user_.keepScreen("the page at the start");

    // Each slider the user moves shows in the cells at once.
    slide(kDisplayedSize, QStringLiteral("End"));
    ASSERT_TRUE(cellsStep(cellWidth(128, 5) + 5, "the displayed size at 128"));
    slide(kBorder, QStringLiteral("Home"));
    ASSERT_TRUE(cellsStep(cellWidth(128, 0) + 5, "the border at 0"));

    // "Bevel" raises the border to 12 (its text follows) and the cells take it.
    const std::optional<Element> style = user_.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("widget") && e.name == kStyle; },
        "the style list");
    ASSERT_TRUE(style);
    user_.click(*style);
    const std::optional<Element> bevel = user_.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("item") && e.text == QLatin1String("Bevel"); },
        "the style Bevel");
    ASSERT_TRUE(bevel);
    user_.click(*bevel);
    ASSERT_TRUE(cellsStep(cellWidth(128, 12) + 5, "Bevel"));
    EXPECT_TRUE(user_.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("widget") && e.text == QLatin1String(" 12"); },
        "the border's text at 12"));
    slide(kSpacing, QStringLiteral("Home"));
    ASSERT_TRUE(cellsStep(cellWidth(128, 12), "no spacing"));

    // The stored size's square follows its slider.
    slide(kStoredSize, QStringLiteral("Home"));
    EXPECT_TRUE(user_.waitUntil([&](const Screen&) { return storedSquare() == 32; }, "a square of 32"));
    user_.settle();
    user_.keepScreen("the page as chosen");

    ASSERT_TRUE(user_.clickButton(kSheet, QStringLiteral("OK")));
    ASSERT_TRUE(
        user_.waitUntil([](const Screen& s) { return s.window(kSheet) == nullptr; }, "the sheet to close"));
    // The list is laid out again: a cell of 128 pixels with a border of 12 each side, and its
    // caption, per file.
    EXPECT_TRUE(user_.waitUntil(
        [](const Screen& s) {
            const std::vector<const Element*> files = listedFiles(s);
            return files.size() == 2 && files.front()->rect.width() >= cellWidth(128, 12)
                && files.front()->rect.height() >= 128 + 24 + 29;
        },
        "the list's cells at the new size"));
    user_.keepScreen("the list after OK");

    ASSERT_TRUE(
        user_.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_EQ(user_.waitForExit(), 0);
    const std::pair<const char*, int> kept[] = { { "ThumbnailSizeX", 128 }, { "ThumbnailSizeY", 128 },
        { "ThumbnailBorder", 12 }, { "ThumbnailSpacing", 0 }, { "ThumbnailStyle", 10 },
        { "DefaultThumbnailSizeX", 32 }, { "DefaultThumbnailSizeY", 32 } };
    for (const auto& [name, value] : kept)
        EXPECT_EQ(user_.settingNumber("Settings", name), value) << name;
}

} // namespace
} // namespace quarn::user
