// The picture viewers as a user meets them: pictures opened from the file list of a folder in the
// preview pane (a click) and in the full-screen viewer (a double click), stepped through with the
// keys, zoomed through the viewer's context menu, moved around in by dragging with Control held,
// and closed with Escape. What the user sees is read from grabs of the screen.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/user_session.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

namespace quarn::user {
namespace {

using Test = std::function<bool(QRgb)>;

bool isBright(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) > 200;
}
bool isDark(QRgb p)
{
    return qBlue(p) > 110 && qRed(p) < 80 && qGreen(p) < 80;
}
bool isRed(QRgb p)
{
    return qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90;
}
bool isGreen(QRgb p)
{
    return qGreen(p) > 120 && qRed(p) < 90 && qBlue(p) < 90;
}
bool isBlack(QRgb p)
{
    return qRed(p) < 20 && qGreen(p) < 20 && qBlue(p) < 20;
}
bool isNotBlack(QRgb p)
{
    return !isBlack(p);
}

// The bounding box of the pixels of the area that pass the test.
QRect boxOf(const QImage& image, const Test& test, QRect area = {})
{
    if (area.isEmpty())
        area = image.rect();
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!test(row[x]))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

int countOf(const QImage& image, const Test& test, QRect area = {})
{
    if (area.isEmpty())
        area = image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(row[x]) ? 1 : 0;
    }
    return n;
}

// How far the middle of the box lies from the middle of the area, the larger of the two axes
// (in half pixels rounded up: a box of odd spare space cannot sit closer than half a pixel).
int offCentre(const QRect& box, const QRect& area)
{
    const int dx = std::abs((box.left() + box.right()) - (area.left() + area.right()));
    const int dy = std::abs((box.top() + box.bottom()) - (area.top() + area.bottom()));
    return (std::max(dx, dy) + 1) / 2;
}

std::string describe(const QRect& r)
{
    return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ") " + std::to_string(r.width())
        + " x " + std::to_string(r.height());
}

// A photo of one colour, written as JPEG by an image library of its own.
void writePhoto(const fs::path& path, int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG", 92)) << path;
}

// The pattern of the large photo: cells of kCell pixels, the red level counting the cell's
// column and the green level its row, each from 30 in steps of 25 through eight levels; blue
// marks blocks of eight by eight cells. Flat cells that line up with the JPEG blocks come back
// from the file as they went in.
constexpr int kCell = 16;
constexpr int kLevels = 8;

int level(int n)
{
    return 30 + 25 * (n % kLevels);
}

QImage patternPhoto(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int cy = y / kCell;
        for (int x = 0; x < width; ++x) {
            const int cx = x / kCell;
            row[x] = qRgb(level(cx), level(cy), level(cx / kLevels + 3 * (cy / kLevels)));
        }
    }
    return image;
}

// Where, along a line of the screen, the pattern's level falls back from its highest to its
// lowest: once every eight cells of the picture, at any scale.
std::vector<int> wrapsAlong(const QImage& shot, bool horizontal, int at)
{
    const int length = horizontal ? shot.width() : shot.height();
    auto value = [&](int i) {
        const QRgb p = horizontal ? shot.pixel(i, at) : shot.pixel(at, i);
        return horizontal ? qRed(p) : qGreen(p);
    };
    std::vector<int> wraps;
    for (int i = 2; i < length; ++i)
        if (value(i - 2) - value(i) > 90 && (wraps.empty() || i - wraps.back() > 8))
            wraps.push_back(i);
    return wraps;
}

// The pattern's scale on the screen along a line: the mean distance of its wraps over the
// distance they have in the picture.
double scaleAlong(const QImage& shot, bool horizontal, int at)
{
    const std::vector<int> wraps = wrapsAlong(shot, horizontal, at);
    if (wraps.size() < 3)
        return 0.0;
    return static_cast<double>(wraps.back() - wraps.front()) / static_cast<double>(wraps.size() - 1)
        / (kCell * kLevels);
}

// Whether the line shows the pattern's pixels one to one: every level sits on one of the
// pattern's levels (no pixel blended from two), and every run of one level inside the line is
// exactly one cell long.
bool oneToOneAlong(const QImage& shot, bool horizontal, int at, std::string* why)
{
    const int length = horizontal ? shot.width() : shot.height();
    auto value = [&](int i) {
        const QRgb p = horizontal ? shot.pixel(i, at) : shot.pixel(at, i);
        return horizontal ? qRed(p) : qGreen(p);
    };
    std::vector<int> starts;
    for (int i = 0; i < length; ++i) {
        const int v = value(i);
        const int nearest = std::clamp((v - 30 + 12) / 25, 0, kLevels - 1);
        if (std::abs(v - (30 + 25 * nearest)) > 8) {
            *why = "a level between the pattern's levels at " + std::to_string(i) + ": " + std::to_string(v);
            return false;
        }
        if (i > 0 && std::abs(v - value(i - 1)) > 12)
            starts.push_back(i);
    }
    if (starts.size() < 10) {
        *why = "too few cells";
        return false;
    }
    for (size_t k = 1; k < starts.size(); ++k) {
        if (starts[k] - starts[k - 1] != kCell) {
            *why = "a cell " + std::to_string(starts[k] - starts[k - 1]) + " pixels long at "
                + std::to_string(starts[k - 1]);
            return false;
        }
    }
    return true;
}

// The share of sample points where the second grab shows what the first showed `shift` away.
double shareShiftedBy(const QImage& before, const QImage& after, QPoint shift, QRect area)
{
    int same = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 7) {
        for (int x = area.left(); x <= area.right(); x += 7) {
            const QPoint from = QPoint(x, y) - shift;
            if (!before.rect().contains(from))
                continue;
            const QRgb a = before.pixel(from), b = after.pixel(x, y);
            ++all;
            same += std::abs(qRed(a) - qRed(b)) < 12 && std::abs(qGreen(a) - qGreen(b)) < 12
                    && std::abs(qBlue(a) - qBlue(b)) < 12
                ? 1
                : 0;
        }
    }
    return all == 0 ? 0.0 : static_cast<double>(same) / all;
}

class PictureViewerUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        user.markSetUp();
        fs::create_directories(folder());
    }

    fs::path folder() const { return user.home() / "Pictures"; }

    // Starts the program and opens the folder of pictures in the file list (the Files tab shows
    // the home folder); the thumbnails of its `count` JPEG pictures, in order.
    std::vector<Element> openFolder(int count)
    {
        std::vector<Element> cells;
        if (!user.start() || !showFilesTab(user))
            return cells;
        const std::optional<Element> pictures = user.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("item") && e.text == QLatin1String("Pictures");
            },
            "the Pictures folder in the folder tree");
        if (!pictures)
            return cells;
        user.click(*pictures);
        user.waitUntil(
            [&](const Screen& s) {
                cells.clear();
                for (const Element* e : s.items(QStringLiteral("QListView")))
                    if (e->columns.size() > 1 && e->columns[1] == QLatin1String("JPEG"))
                        cells.push_back(*e);
                return static_cast<int>(cells.size()) == count;
            },
            "the folder's pictures in the file list");
        std::sort(
            cells.begin(), cells.end(), [](const Element& a, const Element& b) { return a.row < b.row; });
        user.settle();
        return cells;
    }

    // Grabs the screen until the grab passes the test; the grab (null when it never did: the
    // test has then failed with `what`, and the last grab is kept).
    QImage grabUntil(const std::function<bool(const QImage&)>& shown, const std::string& what,
        std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        QImage shot;
        for (;;) {
            shot = user.grab();
            if (!shot.isNull() && shown(shot)) {
                // The picture may still be being drawn: the same grab twice in a row.
                for (int i = 0; i < 50; ++i) {
                    std::this_thread::sleep_for(150ms);
                    QImage again = user.grab();
                    if (again == shot)
                        break;
                    shot = again;
                }
                if (shown(shot))
                    return shot;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(100ms);
        }
        user.keepScreen("grabbed-in-vain");
        ADD_FAILURE() << "waited in vain for the screen to show " << what;
        return {};
    }

    // The full-screen window, while the program shows it.
    std::optional<Element> fullScreen()
    {
        return user.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("window") && e.name == QLatin1String("FullScreen");
            },
            "the full-screen window");
    }

    void keep(const QImage& shot, const char* name) const
    {
        shot.save(QString::fromStdString((user.outputFolder() / name).string()));
    }

    UserSession user;
    const QRect screen { QPoint(0, 0), QSize(UserSession::kScreenWidth, UserSession::kScreenHeight) };
    const QPoint middle { UserSession::kScreenWidth / 2, UserSession::kScreenHeight / 2 };
};

TEST_F(PictureViewerUser, EachStepInTheFullScreenViewerShowsOnlyTheNewPictureCentredOnTheScreen)
{
    // A big bright photo and a small dark one of another shape.
    writePhoto(folder() / "a-bright.jpg", 1600, 1200, QColor(250, 250, 120));
    writePhoto(folder() / "b-dark.jpg", 300, 500, QColor(30, 30, 160));
    const std::vector<Element> cells = openFolder(2);
    ASSERT_EQ(cells.size(), 2u);

    // A double click opens the bright one in the full-screen viewer (the display settings of a
    // new user), in the middle of the black screen.
    user.doubleClick(cells[0]);
    ASSERT_TRUE(fullScreen());
    QImage shot = grabUntil(
        [](const QImage& s) { return countOf(s, isBright) > 100000; }, "the bright photo on the full screen");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "1-bright.png");
    QRect bright = boxOf(shot, isBright);
    EXPECT_LE(offCentre(bright, screen), 2) << describe(bright);
    EXPECT_EQ(countOf(shot, isNotBlack), countOf(shot, isNotBlack, bright.adjusted(-1, -1, 1, 1)))
        << "only the photo on black";

    // Right: the dark one in its place; nothing of the bright one is left anywhere.
    user.press(QStringLiteral("Right"));
    shot = grabUntil(
        [](const QImage& s) { return countOf(s, isDark) > 100000; }, "the dark photo on the full screen");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "2-dark.png");
    EXPECT_EQ(countOf(shot, isBright), 0) << "pixels of the bright photo left on the screen";
    const QRect dark = boxOf(shot, isDark);
    EXPECT_LE(offCentre(dark, screen), 2) << describe(dark);
    EXPECT_NEAR(dark.width(), 300, 2);
    EXPECT_NEAR(dark.height(), 500, 2);
    EXPECT_EQ(countOf(shot, isNotBlack), countOf(shot, isNotBlack, dark.adjusted(-1, -1, 1, 1)))
        << "only the photo on black";

    // Left: the bright one again, alone and in the middle.
    user.press(QStringLiteral("Left"));
    shot = grabUntil([](const QImage& s) { return countOf(s, isBright) > 100000; }, "the bright photo again");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "3-bright-again.png");
    EXPECT_EQ(countOf(shot, isDark), 0) << "pixels of the dark photo left on the screen";
    bright = boxOf(shot, isBright);
    EXPECT_LE(offCentre(bright, screen), 2) << describe(bright);

    // Escape ends the full-screen display; the main window is there as before.
    user.press(QStringLiteral("Escape"));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return s.find([](const Element& e) { return e.name == QLatin1String("FullScreen"); }) == nullptr;
        },
        "the full-screen window to go"));
    EXPECT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
}

TEST_F(PictureViewerUser, ALargePhotoIsShownAtItsOwnSizeAndZoomedMovedAroundInAndSizedToTheScreen)
{
    // A 24-megapixel photo, larger than the screen every way.
    const QImage photo = patternPhoto(6000, 4000);
    ASSERT_TRUE(photo.save(QString::fromStdString((folder() / "large.jpg").string()), "JPEG", 95));
    const std::vector<Element> cells = openFolder(1);
    ASSERT_EQ(cells.size(), 1u);
    user.doubleClick(cells[0]);
    ASSERT_TRUE(fullScreen());
    QImage shot = grabUntil([](const QImage& s) { return countOf(s, isNotBlack) > 500000; },
        "the large photo on the full screen");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "1-opened.png");

    // "Original Size": the photo's own pixels, one to one, over the whole screen.
    ASSERT_TRUE(user.chooseContextMenu(middle, { QStringLiteral("Original Size") }));
    shot = grabUntil(
        [](const QImage& s) { return countOf(s, isBlack) == 0 && scaleAlong(s, true, 512) > 0.9; },
        "the photo at its own size over the whole screen");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "2-original-size.png");
    std::string why;
    EXPECT_TRUE(oneToOneAlong(shot, true, 300, &why)) << "across: " << why;
    EXPECT_TRUE(oneToOneAlong(shot, false, 700, &why)) << "down: " << why;

    // A drag with Control held moves the photo with the pointer, one to one.
    const QImage before = shot;
    const QPoint from(900, 700), to(700, 550);
    user.drag(from, to, QStringLiteral("ctrl"));
    shot = grabUntil([&](const QImage& s) { return s != before; }, "the photo moved by the drag");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "3-moved.png");
    const QRect inside = screen.adjusted(300, 200, -300, -200);
    EXPECT_GT(shareShiftedBy(before, shot, to - from, inside), 0.97) << "the photo did not follow the drag";
    EXPECT_LT(shareShiftedBy(before, shot, QPoint(0, 0), inside), 0.5);
    std::string whyMoved;
    EXPECT_TRUE(oneToOneAlong(shot, true, 300, &whyMoved)) << whyMoved;

    // "75%": three quarters of its size, as much of it as the screen holds.
    ASSERT_TRUE(user.chooseContextMenu(middle, { QStringLiteral("Zoom"), QStringLiteral("75%") }));
    shot = grabUntil([](const QImage& s) { return std::abs(scaleAlong(s, true, 512) - 0.75) < 0.05; },
        "the photo at 75 %");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "4-zoom-75.png");
    EXPECT_EQ(countOf(shot, isBlack), 0) << "the photo at 75 % leaves the screen partly black";
    EXPECT_NEAR(scaleAlong(shot, true, 512), 0.75, 0.01);
    EXPECT_NEAR(scaleAlong(shot, false, 640), 0.75, 0.01);

    // "10%": a tenth of its size, whole, in the middle of the screen.
    ASSERT_TRUE(user.chooseContextMenu(middle, { QStringLiteral("Zoom"), QStringLiteral("10%") }));
    shot = grabUntil([](const QImage& s) { return countOf(s, isBlack) > 500000; }, "the photo at 10 %");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "5-zoom-10.png");
    const QRect tenth = boxOf(shot, isNotBlack);
    EXPECT_NEAR(tenth.width(), 600, 2) << describe(tenth);
    EXPECT_NEAR(tenth.height(), 400, 2) << describe(tenth);
    EXPECT_LE(offCentre(tenth, screen), 2) << describe(tenth);

    // "Full Size": as large as the screen allows, its shape kept, in the middle.
    ASSERT_TRUE(user.chooseContextMenu(middle, { QStringLiteral("Full Size") }));
    shot = grabUntil(
        [](const QImage& s) { return countOf(s, isNotBlack) > 1000000; }, "the photo at full size");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "6-full-size.png");
    const QRect full = boxOf(shot, isNotBlack);
    EXPECT_EQ(full.width(), UserSession::kScreenWidth) << describe(full);
    EXPECT_NEAR(full.height(), UserSession::kScreenWidth * 2 / 3, 2) << describe(full);
    EXPECT_LE(offCentre(full, screen), 2) << describe(full);
}

TEST_F(PictureViewerUser, PhotosOpenedFromTheFileListAreSteppedWithTheKeysAndZoomedFromTheirMenus)
{
    writePhoto(folder() / "a-red.jpg", 800, 600, QColor(210, 40, 40));
    writePhoto(folder() / "b-dark.jpg", 600, 800, QColor(30, 30, 160));
    writePhoto(folder() / "c-green.jpg", 640, 480, QColor(40, 180, 40));
    const std::vector<Element> cells = openFolder(3);
    ASSERT_EQ(cells.size(), 3u);

    // A click shows the red photo in the preview pane, beside the file list.
    user.click(cells[0]);
    std::optional<Element> viewer = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.name == QLatin1String("BitmapClassWin");
        },
        "a picture window in the preview pane");
    ASSERT_TRUE(viewer);
    Screen now = user.look();
    const Element* pane = now.byId(viewer->parent);
    ASSERT_NE(pane, nullptr);
    const QRect paneRect = pane->rect;
    QImage shot = grabUntil([&](const QImage& s) { return countOf(s, isRed, paneRect) > 20000; },
        "the red photo in the preview pane");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "1-preview-red.png");

    // Right, in the viewer: the dark photo in the red one's place.
    user.click(boxOf(shot, isRed, paneRect).center());
    user.press(QStringLiteral("Right"));
    shot = grabUntil([&](const QImage& s) { return countOf(s, isDark, paneRect) > 20000; },
        "the dark photo in the preview pane");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "2-preview-dark.png");
    EXPECT_EQ(countOf(shot, isRed, paneRect), 0) << "the red photo is still in the preview pane";
    now = user.look();
    EXPECT_EQ(now.all([](const Element& e) { return e.name == QLatin1String("BitmapClassWin"); }).size(), 1u);

    // "50%" from its context menu: half its size.
    const QRect darkBox = boxOf(shot, isDark, paneRect);
    ASSERT_TRUE(user.chooseContextMenu(darkBox.center(), { QStringLiteral("Zoom"), QStringLiteral("50%") }));
    shot = grabUntil(
        [&](const QImage& s) {
            const QRect b = boxOf(s, isDark, paneRect);
            return std::abs(b.height() - 400) <= 2;
        },
        "the dark photo at 50 % in the preview pane");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "3-preview-50.png");
    const QRect half = boxOf(shot, isDark, paneRect);
    EXPECT_NEAR(half.width(), 300, 2) << describe(half);

    // A double click on the dark photo's thumbnail opens it in the full-screen viewer; Right
    // steps to the green one, Left back.
    user.doubleClick(cells[1]);
    ASSERT_TRUE(fullScreen());
    shot = grabUntil(
        [](const QImage& s) { return countOf(s, isDark) > 300000; }, "the dark photo on the full screen");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "4-full-dark.png");
    user.press(QStringLiteral("Right"));
    shot = grabUntil(
        [](const QImage& s) { return countOf(s, isGreen) > 200000; }, "the green photo on the full screen");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "5-full-green.png");
    EXPECT_EQ(countOf(shot, isDark), 0);
    user.press(QStringLiteral("Left"));
    shot = grabUntil([](const QImage& s) { return countOf(s, isDark) > 300000; }, "the dark photo again");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(countOf(shot, isGreen), 0);

    // "200%" from its context menu: twice its size, as much as the screen holds.
    ASSERT_TRUE(user.chooseContextMenu(middle, { QStringLiteral("Zoom"), QStringLiteral("200%") }));
    shot = grabUntil(
        [](const QImage& s) { return boxOf(s, isDark).width() >= 1190; }, "the dark photo at 200 %");
    ASSERT_FALSE(shot.isNull());
    keep(shot, "6-full-200.png");
    const QRect twice = boxOf(shot, isDark);
    EXPECT_NEAR(twice.width(), 1200, 2) << describe(twice);
    EXPECT_EQ(twice.height(), UserSession::kScreenHeight) << describe(twice);

    // Escape ends the full-screen display; File, Exit ends the program.
    user.press(QStringLiteral("Escape"));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return s.find([](const Element& e) { return e.name == QLatin1String("FullScreen"); }) == nullptr;
        },
        "the full-screen window to go"));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    EXPECT_EQ(user.waitForExit(), 0);
}

} // namespace
} // namespace quarn::user
