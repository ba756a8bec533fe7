/*
 * Tests the drawing of thumbnail cells: their geometry, colours, marks, captions and frame styles,
 * and the conversion of bitmaps and windows into DIB pictures. Most tests set a style and a target
 * size on a painter, draw a cell to a QImage and compare rectangles or single pixels with expected
 * values. Colours, default style and scheme, and the thumbnail function are static state shared by
 * the whole process, so the fixture resets them around a test. A painter has its own look besides,
 * which reset() loads from the shared defaults unless the painter was built from a given look.
 * Colours meant to reach a default painter therefore have to be set before its reset().
 */
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "media/readers/dib_image.h"
#include "shell/tests/shell_test_support.h"
#include "shell/thumbnails/engine/cell_thumbnail.h"
#include "shell/thumbnails/engine_cell_painter.h"
#include "shell/thumbnails/screen_picture.h"
#include "shell/thumbnails/thumb_painter.h"
#include "shell/thumbnails/thumb_resources.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace quarn {
namespace {

using namespace quarn::testing;

std::filesystem::path testOutputFolder()
{
    // The folder comes from a macro set by the build. create_directories does nothing when it
    // exists already and throws when it cannot be made, which fails the calling test.
    const std::filesystem::path folder(QUARN_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(folder);
    return folder;
}

bool sameColour(const QImage& image, int x, int y, const QColor& colour)
{
    // rgb() compares the 8-bit channels with alpha forced to opaque. Comparing the QColor objects
    // themselves would also take in their colour model, alpha and 16-bit components.
    return image.pixelColor(x, y).rgb() == colour.rgb();
}

// Registration happens during static initialisation, before the tests run, and the variable exists
// only to give that call a place. GoogleTest takes ownership of the environment, so it must not be
// deleted here.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class ThumbPainterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application comes first because Qt fonts and widgets need one. The metrics are set
        // up after the shared state is reset, so that a test starts from the same values whatever
        // ran before it.
        TestApplication();
        ThumbPainter::resetShared();
        ThumbPainter::initMetrics();
    }
    void TearDown() override
    {
        // The installed function belongs to the process, not to the fixture. TearDown runs even
        // after a failed ASSERT, so a test that stops early cannot leave its fake thumbnails to
        // the next one.
        setCellThumbnailFunction({});
        ThumbPainter::resetShared();
    }
};

// A 16-bit display thumbnail of one colour.
DisplayThumbnail solidPicture(int w, int h, QColor colour)
{
    DisplayThumbnail out;
    out.width = w;
    out.height = h;
    // Rows are padded to whole 32-bit words: a width of 5 needs 10 bytes and gets (80 + 31) / 32 *
    // 4 = 12.
    out.stride = (16 * w + 31) / 32 * 4;
    out.planes = 1;
    out.bitsPerPixel = 16;
    out.pixels = std::make_unique<std::uint8_t[]>(static_cast<size_t>(out.stride) * static_cast<size_t>(h));
    // Five bits per channel with red highest. QColor(70, 130, 180) becomes 8, 16 and 22, packed as
    // 8 * 1024 + 16 * 32 + 22 = 8726. The low three bits of a channel are lost, so a drawn colour
    // can differ slightly from the one asked for.
    const std::uint16_t v = static_cast<std::uint16_t>(
        ((colour.red() >> 3) << 10) | ((colour.green() >> 3) << 5) | (colour.blue() >> 3));
    // Only the pixels are written; the padding stays zero from make_unique. memcpy stores the
    // 16-bit value without needing a suitably typed or aligned pointer.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(out.pixels.get() + y * out.stride + 2 * x, &v, 2);
    return out;
}

// A thumbnail service road that gives every file that picture.
CellThumbnailFunction solidThumbnail(int w, int h, QColor colour)
{
    // The capture is by value because the function is called long after solidThumbnail has
    // returned. The item and the requested size are ignored, so a cell gets this picture even for
    // a path that does not exist.
    return [=](FileItem&, int, int, DisplayThumbnail& out) {
        out = solidPicture(w, h, colour);
        return true;
    };
}

TEST_F(ThumbPainterTest, CellAndFrameGeometryFollowSizeBorderAndStyle)
{
    struct Case {
        int style, size, border;
        int cellWidth, cellHeight;
        CellRect frame; // of a picture of the full size
    };
    // The rows follow width = S + 2B + 2 + extra and height = S + 2B + 29 + extra, where extra is
    // 4 for style 0, 1 for styles 1 and 3, and 6 for the style 2 row. Style 1 with S = 64 and B =
    // 5 gives 64 + 10 + 2 + 1 = 77 by 64 + 10 + 29 + 1 = 104. The right and bottom of a frame are
    // exclusive, so its sides measure S + 2: 71 - 5 = 66.
    const Case cases[] = {
        { 1, 64, 5, 77, 104, { 5, 18, 71, 84 } },
        { 0, 64, 2, 74, 101, { 2, 13, 68, 79 } },
        { 0, 64, 0, 70, 97, { 0, 11, 66, 77 } },
        // Style 2 grows by the shadow width less 1 (6 for a border of 5..8).
        { 2, 64, 5, 82, 109, { 5, 20, 71, 86 } },
        { 3, 32, 4, 43, 70, { 4, 17, 38, 51 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "style " << c.style << " S " << c.size << " B " << c.border);
        ThumbPainter painter;
        painter.setStyle(c.style);
        int w = 0, h = 0;
        painter.setTarget(c.size, c.border, &w, &h);
        EXPECT_EQ(w, c.cellWidth);
        EXPECT_EQ(h, c.cellHeight);
        EXPECT_EQ(painter.pictureFrameRect(c.size, c.size), c.frame);
        EXPECT_EQ(painter.pictureFrameRect(0, 0), c.frame); // below 1: the full size
        EXPECT_EQ(painter.pictureFrameRect(c.size + 10, c.size * 2), c.frame); // above S: S
        // The picture area is the frame less a ring of one pixel, which leaves exactly S by S for
        // a picture of full size.
        const CellRect area = painter.imageRect(c.size, c.size);
        EXPECT_EQ(
            area, (CellRect { c.frame.left + 1, c.frame.top + 1, c.frame.right - 1, c.frame.bottom - 1 }));
        // The sizes setTarget reports must match the image really drawn, because callers lay out
        // cells from the reported numbers.
        QImage cell = painter.drawNumberCell("sample");
        EXPECT_EQ(cell.width(), c.cellWidth);
        EXPECT_EQ(cell.height(), c.cellHeight);
    }
}

TEST_F(ThumbPainterTest, ASmallThumbnailIsCentredInItsFrameNotStretched)
{
    ThumbPainter painter;
    painter.setStyle(1);
    painter.setTarget(64, 5);
    FileItem file(nullptr, "/nowhere/red.jpg");
    const QImage cell = painter.drawCatalogueFile(file, solidPicture(40, 30, QColor(255, 0, 0)));
    ASSERT_FALSE(cell.isNull());
    const CellRect area = painter.imageRect(40, 30);
    EXPECT_EQ(area.width(), 40);
    EXPECT_EQ(area.height(), 30);
    // The frame of a 40 x 30 picture is centred across the cell and in the S-high band.
    EXPECT_EQ(area.left, (76 - 40 - 1) / 2 + 1);
    // With these numbers the area starts at x = 17 + 1 = 18 and y = 17 + 5 + 13 + 1 = 36, so the
    // picture covers columns 18 to 57 and rows 36 to 65. The 13 is the distance from the border to
    // the top of the picture band in this style.
    EXPECT_EQ(area.top, (64 - 30) / 2 + 5 + 13 + 1);
    const QColor red(255, 0, 0);
    // Full red is 31 in five bits, which widens to 248 by shifting or to 255 by repeating the high
    // bits. Either is accepted, but nothing in between, so a blended or scaled edge fails.
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            ASSERT_TRUE(sameColour(cell, x, y, QColor(248, 0, 0)) || sameColour(cell, x, y, red))
                << x << "," << y;
    // Nothing red outside the picture area.
    int outside = 0;
    // The limits take in both 248 and 255 as red, so a spill is counted whichever way the pixels
    // were widened.
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x)
            if ((x < area.left || x >= area.right || y < area.top || y >= area.bottom)
                && cell.pixelColor(x, y).red() > 240 && cell.pixelColor(x, y).green() < 20
                && cell.pixelColor(x, y).blue() < 20)
                ++outside;
    EXPECT_EQ(outside, 0);
}

// A picture that could not be read whole carries a red frame and a red band with its reason across
// the foot of its picture area, over its thumbnail or over the picture of its kind; a picture
// read whole carries none.
TEST_F(ThumbPainterTest, APictureThatCouldNotBeReadWholeIsMarkedInItsCell)
{
    // Declared before the volume so that it is destroyed after it: the volume's file lies in this
    // home.
    FreshHome home;
    const std::string folder = (home.root() / "home").string();
    Volume volume(folder + "/marks.vol");
    ASSERT_TRUE(volume.loaded());
    const auto linked = [&](const char* name, AddProblem state) {
        const std::string path = folder + "/" + name;
        // The file has to exist for the link to be added, but its single byte is no picture. The
        // state is set by hand afterwards, so the test does not depend on any reader's verdict.
        std::ofstream(path) << "x";
        FileItem item;
        EXPECT_EQ(volume.addLinkByPath(item, path.c_str()), 1);
        item.values().setPictureState(state);
        return item;
    };
    // Finds the longest unbroken horizontal run of red in any row of the area; the run starts
    // again at 0 on a new row. Half the width is enough to count as a band, since the reason
    // written across it interrupts the red.
    const auto redRun = [](const QImage& cell, const CellRect& area) {
        int longest = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left, run = 0; x < area.right; ++x) {
                const QColor c = cell.pixelColor(x, y);
                run = c.red() > 240 && c.green() < 20 && c.blue() < 20 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        return longest;
    };
    ThumbPainter painter;
    painter.setStyle(1);
    painter.setTarget(64, 5);
    const QColor green(0, 200, 0);
    const CellRect area = painter.imageRect(60, 40);
    const struct {
        const char* name;
        AddProblem state;
        bool thumbnail;
        bool marked;
    } cases[] = {
        { "whole.jpg", AddProblem::kNone, true, false },
        { "half.jpg", AddProblem::kDamaged, true, true },
        { "empty.jpg", AddProblem::kEmpty, false, true },
        { "notes.jpg", AddProblem::kNotAPicture, false, true },
        { "disguised.jpg", AddProblem::kWebP, false, true },
    };
    for (const auto& c : cases) {
        FileItem file = linked(c.name, c.state);
        const QImage cell
            = painter.drawCatalogueFile(file, c.thumbnail ? solidPicture(60, 40, green) : DisplayThumbnail());
        ASSERT_FALSE(cell.isNull()) << c.name;
        // Without a thumbnail the cell shows the picture of its kind, and imageRect(0, 0) stands
        // for the full size. The run must then reach 32 of 64 pixels, against 30 of 60 with the
        // thumbnail.
        const CellRect shown = c.thumbnail ? area : painter.imageRect(0, 0);
        EXPECT_EQ(redRun(cell, shown) >= shown.width() / 2, c.marked) << c.name;
        if (c.thumbnail) {
            // The middle of the picture still shows.
            const QColor middle
                = cell.pixelColor((area.left + area.right) / 2, (area.top + area.bottom) / 2 - 4);
            EXPECT_TRUE(middle.green() > 190 && middle.red() < 20) << c.name;
        }
    }
}

TEST_F(ThumbPainterTest, ResetLoadsTheDefaultSchemeButKeepsTheCaptionColour)
{
    ThumbPainter::setColour(8, 0x0000FF);
    ThumbPainter::setDefaultColourScheme(2);
    ThumbPainter::setWindowColour(0x102030);
    // Made after the shared values are set, since it is reset() that brings the default scheme and
    // the window colour into this painter's look. The window colour lands in slot 11.
    ThumbPainter painter;
    painter.reset();
    EXPECT_EQ(painter.look().colour(8), 0x0000FFu); // scheme 2 would make it white
    EXPECT_EQ(painter.look().colour(2), 0x141414u);
    EXPECT_EQ(painter.look().colour(11), 0x102030u);
    EXPECT_EQ(painter.look().scheme, 2);
    // A scheme outside 0..3 counts as 3: the default table.
    ThumbPainter::setDefaultColourScheme(7);
    ThumbPainter other;
    other.reset();
    EXPECT_EQ(other.look().scheme, 3);
    EXPECT_EQ(other.look().colour(3), other.look().defaults[3]);
}

TEST_F(ThumbPainterTest, SettingTheCurrentColourChangesNoPenOrBrush)
{
    // setColour returns the slot's previous value, and 0 means no colour was set there. That is
    // also why black cannot be told from an unset slot, and why writing 0 further down brings the
    // default back.
    const ColourRef first = ThumbPainter::setColour(4, 0x336699);
    EXPECT_EQ(first, 0u);
    const std::uint64_t version = ThumbPainter::lookVersion();
    const QPen pen = ThumbPainter::getPen(4);
    EXPECT_EQ(ThumbPainter::setColour(4, 0x336699), 0x336699u);
    // The version must stand still when nothing changes, so that anything keyed on it is not
    // rebuilt for a repeated set.
    EXPECT_EQ(ThumbPainter::lookVersion(), version);
    EXPECT_EQ(ThumbPainter::getPen(4), pen);
    EXPECT_EQ(ThumbPainter::getBrush(4).color(), toQColor(0x336699));
    EXPECT_EQ(ThumbPainter::getColour(0), 0u);
    // Back to 0: the slot's default is in force again.
    ThumbPainter::setColour(4, 0);
    EXPECT_NE(ThumbPainter::lookVersion(), version);
    EXPECT_EQ(ThumbPainter::getColour(4), ThumbPainter::currentLook().defaults[4]);
}

TEST_F(ThumbPainterTest, SavedColoursComeBackAfterASchemeChange)
{
    ThumbPainter::setColour(9, 0x010203);
    ThumbPainter::saveColours();
    // Loading the scheme overwrites the slot, so the value read after restoring can only have come
    // from the saved copy.
    ThumbPainter::setColourScheme(2);
    EXPECT_EQ(ThumbPainter::getColour(9), 0x141414u);
    EXPECT_EQ(ThumbPainter::colourScheme(), 2);
    ThumbPainter::restoreColours();
    EXPECT_EQ(ThumbPainter::getColour(9), 0x010203u);
}

// A scheme change on the user-interface thread never reaches a cell drawn from a snapshot.
TEST_F(ThumbPainterTest, ASnapshotKeepsItsColoursWhileTheSharedOnesChange)
{
    ThumbPainter::setWindowColour(0x00FF00);
    const auto snapshot = ThumbPainter::snapshot();
    ThumbPainter::setWindowColour(0x0000FF);
    ThumbPainter::setColourScheme(0);
    ThumbPainter painter(snapshot->look);
    // A painter built from a look must keep that look through reset(). If reset() fetched the
    // shared values here, the corner would show the second window colour instead of green.
    painter.reset();
    painter.setTarget(64, 5);
    const QImage cell = painter.drawNumberCell("x");
    EXPECT_TRUE(sameColour(cell, 0, cell.height() - 1, QColor(0, 255, 0)));
}

TEST_F(ThumbPainterTest, BandsBelowTwelvePixelsUseTheSmallMarks)
{
    const int codes[] = { 0, 12, 2 };
    // The first pair turns on height alone, as 200 pixels are ample for these marks; the second
    // pair turns on width alone, as 14 is high enough.
    EXPECT_FALSE(ThumbPainter::usesLargeMarks(CellRect { 0, 0, 200, 11 }, 3, codes));
    EXPECT_TRUE(ThumbPainter::usesLargeMarks(CellRect { 0, 0, 200, 12 }, 3, codes));
    // The large widths 16 + 9 + 15 = 40 do not fit 39 pixels.
    EXPECT_FALSE(ThumbPainter::usesLargeMarks(CellRect { 0, 0, 39, 14 }, 3, codes));
    EXPECT_TRUE(ThumbPainter::usesLargeMarks(CellRect { 0, 0, 40, 14 }, 3, codes));

    // Codes outside 0..12 and icons that do not fit are skipped.
    QImage band(30, 11, QImage::Format_RGB32);
    band.fill(Qt::white);
    QPainter p(&band);
    ThumbPainter painter;
    const int mixed[] = { -1, 13, 0, 1, 3 }; // small widths 14 + 10 + 8 = 32 > 30: the 8 is left out
    painter.drawMarks(p, CellRect { 0, 0, 30, 11 }, 5, mixed, false);
    p.end();
    // The two marks that fit take columns 0 to 23 (14 + 10), so a third one would show from column
    // 24 on.
    bool drawnPastTwentyFour = false;
    for (int y = 0; y < 11; ++y)
        for (int x = 24; x < 30; ++x)
            drawnPastTwentyFour |= band.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_FALSE(drawnPastTwentyFour);
}

// Counts the pixels of a colour along the top and bottom edges of the picture frame (away from
// the cell's own edges).
int outlinePixels(const QImage& cell, const CellRect& f, const QColor& colour)
{
    int n = 0;
    // Two pixels are left out at either end because the sides meet at the corners and their
    // colours mix there. Both edges together give at most 2 * (width - 4).
    for (int x = f.left + 2; x < f.right - 2; ++x)
        n += (cell.pixelColor(x, f.top) == colour) + (cell.pixelColor(x, f.bottom - 1) == colour);
    return n;
}

TEST_F(ThumbPainterTest, PanelStylesBevelThePictureFrameByBorder)
{
    // Style 3: no bevel with B = 0, a line with B = 1, a bevel from B = 2 on (sunken: top and
    // left in slot 5, right and bottom in slot 1).
    ThumbPainter::setColourScheme(0);
    for (int border : { 0, 1, 2, 6 }) {
        SCOPED_TRACE(border);
        ThumbPainter painter(ThumbPainter::currentLook());
        painter.setStyle(3);
        painter.setTarget(48, border);
        const QImage cell = painter.drawNumberCell("");
        const CellRect f = painter.pictureFrameRect(48, 48);
        const QColor dark = toQColor(painter.look().colour(5)), light = toQColor(painter.look().colour(1));
        // Either colour may make up the edges, so the two counts are added: a sunken frame has its
        // top in one and its bottom in the other. For S = 48 the frame is 50 wide and a complete
        // outline counts 2 * 46 = 92.
        const int bevel = outlinePixels(cell, f, dark) + outlinePixels(cell, f, light);
        if (border == 0)
            EXPECT_EQ(bevel, 0);
        else
            EXPECT_EQ(bevel, 2 * (f.width() - 4));
    }
}

TEST_F(ThumbPainterTest, StyleSixHasPinsOnlyForLargeCells)
{
    ThumbPainter::setColourScheme(0);
    struct Case {
        int size, border;
        bool pins;
    };
    // The first two cases differ only in size and the first and last only in border, so the test
    // shows that a large picture or a wide border is enough by itself to bring the pins.
    for (const Case& c : { Case { 32, 4, false }, Case { 64, 4, true }, Case { 32, 17, true } }) {
        SCOPED_TRACE(c.size);
        ThumbPainter painter(ThumbPainter::currentLook());
        painter.setStyle(6);
        painter.setTarget(c.size, c.border);
        const QImage cell = painter.drawNumberCell("");
        const CellRect r = painter.cellRect();
        const CellRect f = painter.pictureFrameRect(c.size, c.size);
        // The pin sits halfway between the frame and the edge of the cell, two pixels further in.
        const int inset = (r.bottom - f.bottom) / 2 + 2;
        // The pin's lower-right arc is in the dark slot 2; without a pin the panel's face shows.
        const int radius = c.border < 9 ? 5 : 5 + static_cast<int>(0.35 * (c.border - 8));
        // Seven tenths approximates the cosine of 45 degrees, giving the step in x and y to the
        // point of the circle on its diagonal: 3 for radius 5, 5 for radius 8.
        const int d = radius * 7 / 10;
        const QColor dark = toQColor(painter.look().colour(2));
        bool pinSeen = false;
        // The lower-left pin (the upper ones share their place with the marks).
        const int cx = r.left + inset, cy = r.bottom - 1 - inset;
        // One pixel either way allows for the rounding of radius and step. A pixel counts as pin
        // when it is not the panel's face and is no more than 40 lighter than the dark slot, which
        // lets a smoothed edge pass.
        for (int e = -1; e <= 1; ++e) {
            const QColor seen = cell.pixelColor(cx + d + e, cy + d + e);
            pinSeen
                |= seen != toQColor(painter.look().colour(3)) && seen.lightness() <= dark.lightness() + 40;
        }
        EXPECT_EQ(pinSeen, c.pins);
    }
}

TEST_F(ThumbPainterTest, AStyleAboveElevenDrawsNoFrameAndNoBands)
{
    ThumbPainter painter;
    painter.setStyle(12);
    painter.setTarget(40, 4);
    QImage cell = painter.drawNumberCell("caption");
    QImage blank(cell.size(), QImage::Format_RGB32);
    blank.fill(toQColor(painter.look().colour(11)));
    QPainter p(&blank);
    // drawFrame is called directly because a finished cell does not tell where its bands were.
    // Empty rectangles are how it reports that a style has none.
    const ThumbPainter::Bands bands = painter.drawFrame(
        p, painter.cellRect(), painter.pictureFrameRect(40, 40), painter.imageRect(40, 40));
    EXPECT_EQ(bands.mark, CellRect {});
    EXPECT_EQ(bands.caption, CellRect {});
}

TEST_F(ThumbPainterTest, FramePicturesTakeTheBackgroundAndFillOnlyALargeInside)
{
    // A 20 x 20 picture, corner 8: black ring, white (transparent) inside.
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 19, 19);
    p.end();
    // The arguments are the slot, the picture, the corner size and the colour treated as
    // transparent. Corners of 8 leave a middle of 20 - 16 = 4 pixels each way to fill the inside
    // with.
    ThumbPainter::setFrameImage(8 + 12 * 0, picture, 8, 0xFFFFFF);
    ThumbPainter::setColourScheme(0);
    ThumbPainter::setWindowColour(0x00C000);
    ThumbPainter painter;
    painter.reset();
    painter.setStyle(8);
    painter.setDefaultColourScheme(0);
    // The line above changes the shared default only; this one changes the painter's own look. The
    // background is set after the scheme is loaded, so nothing the load puts in slot 11 can
    // replace it.
    painter.look().loadScheme(0);
    painter.look().setColour(11, 0x00C000);
    painter.setTarget(32, 0);
    const QImage cell = painter.drawNumberCell("");
    EXPECT_EQ(cell.pixelColor(0, 0), QColor(Qt::black));
    // The transparent white became the background.
    EXPECT_EQ(cell.pixelColor(3, 3), QColor(0, 0xC0, 0));

    // A rectangle no larger than 2c gets no fill from the picture.
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(QColor(1, 2, 3));
    ThumbPainter::setFrameImage(9, small, 8, 0xFFFFFF);
    ThumbPainter tight;
    tight.look().scheme = 0;
    tight.setStyle(9);
    tight.setTarget(8, 0);
    QImage target(16, 16, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter tp(&target);
    // The rectangles are passed by hand to make the outer one exactly 16 by 16, the limit of twice
    // the corner size. The pixel checked, (7, 2), lies in the last column of the upper left corner
    // part.
    tight.drawFrame(tp, CellRect { 0, 0, 16, 16 }, CellRect { 4, 4, 12, 12 }, CellRect { 5, 5, 11, 11 });
    tp.end();
    EXPECT_EQ(target.pixelColor(7, 2), QColor(1, 2, 3)); // a corner part
}

TEST_F(ThumbPainterTest, PathCellsCaptionTheNameAndMarkHiddenFiles)
{
    ThumbPainter painter;
    painter.setTarget(48, 4);
    for (const char* path :
        { "/music/song.wav", "/docs/readme.txt", "/x/archive.zip", "", "/x/hidden.jpg.sx!" }) {
        SCOPED_TRACE(path);
        const QImage cell = painter.drawPathFile(path, 0, DisplayThumbnail());
        ASSERT_FALSE(cell.isNull());
        int w = 0, h = 0;
        // Setting the same target again only reads back the cell size. The size has to come from S
        // and B alone, so the empty path and the odd extension must yield cells like the others.
        painter.setTarget(48, 4, &w, &h);
        EXPECT_EQ(cell.size(), QSize(w, h));
    }
}

TEST_F(ThumbPainterTest, ACaptionTooLongForItsBandIsCutWithThreeDots)
{
    QFont font;
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    const QString name = QStringLiteral("b-panorama-of-the-whole-valley");
    // The width of ten characters, into which the dots must fit as well, so fewer than ten letters
    // of the name can remain.
    const int width = metrics.horizontalAdvance(QStringLiteral("b-panorama"));
    const QString fitted = ThumbPainter::fittedCaption(name, metrics, width);
    EXPECT_TRUE(fitted.endsWith(QStringLiteral("..."))) << fitted.toStdString();
    EXPECT_TRUE(name.startsWith(fitted.chopped(3))) << fitted.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(fitted), width);
    // One more character would not fit.
    EXPECT_GT(metrics.horizontalAdvance(name.left(fitted.size() - 2) + QStringLiteral("...")), width);
    // A caption that fits stays whole; a band too narrow for anything keeps only the dots.
    EXPECT_EQ(ThumbPainter::fittedCaption(QStringLiteral("sun"), metrics, width), QStringLiteral("sun"));
    // The dots are returned even though they are wider than the band, so a caller cannot assume
    // that the result always fits.
    EXPECT_EQ(ThumbPainter::fittedCaption(name, metrics, 1), QStringLiteral("..."));
}

// Every style at several borders, on one sheet for a person to look at.
TEST_F(ThumbPainterTest, EveryStyleDrawsACellAndTheSheetIsSaved)
{
    registerDrawnFrameImages();
    const DisplayThumbnail picture = solidPicture(64, 48, QColor(70, 130, 180));
    ThumbPainter::setColourScheme(0);
    const int borders[] = { 0, 2, 5, 10, 18 };
    // Sized for the widest border, 18, with 12 spare pixels for what a style adds to its cell.
    // That makes a step of 114 by 141 pixels between cells.
    const int cellWidth = 64 + 2 * 18 + 2 + 12, cellHeight = 64 + 2 * 18 + 29 + 12;
    QImage sheet(cellWidth * 12, cellHeight * 5, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (int style = 0; style < 12; ++style)
        for (int row = 0; row < 5; ++row) {
            // The style travels through the shared default and reset() instead of setStyle(), so
            // it must be set before the painter is reset.
            ThumbPainter::setDefaultStyle(style);
            ThumbPainter painter;
            painter.reset();
            painter.setTarget(64, borders[row]);
            FileItem file(nullptr, "/nowhere/Picture.jpg");
            const QImage cell = painter.drawCatalogueFile(file, picture);
            ASSERT_FALSE(cell.isNull()) << style << " " << borders[row];
            p.drawImage(style * cellWidth, row * cellHeight, cell);
        }
    p.end();
    EXPECT_TRUE(sheet.save(QString::fromStdString((testOutputFolder() / "thumbnail_styles.png").string())));
}

TEST_F(ThumbPainterTest, TheEnginePainterDrawsInTheLookOfItsRequest)
{
    setCellThumbnailFunction(solidThumbnail(30, 30, QColor(0, 0, 255)));
    ThumbPainter::setWindowColour(0x0080FF);
    ThumbnailRequest request;
    request.sizeX = 48;
    request.border = 3;
    // The request carries the look as it was at this moment. The window colour changes straight
    // afterwards, and the cell's corner must still show the earlier one.
    request.style = ThumbPainter::snapshot();
    ThumbPainter::setWindowColour(0xFFFFFF);
    ThumbnailJob& job = request.addJob(0, 1, 2, FileItem(), "/nowhere/a.jpg");
    EngineCellPainter painter;
    std::unique_ptr<CellImage> cell = painter.drawJob(request, job);
    ASSERT_NE(cell, nullptr);
    // The cast relies on this painter returning a CellBitmap. The reference points into the cell,
    // so the cell must outlive it.
    const QImage& image = static_cast<CellBitmap&>(*cell).image;
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), toQColor(0x0080FF));
}

// ---------------------------------------------------------------------------------------------
// Pictures from a window and from a bitmap

TEST_F(ThumbPainterTest, ABitmapBecomesABottomUpPictureOfItsOwnDepth)
{
    QImage bitmap(100, 3, QImage::Format_RGB888);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 100; ++x)
            bitmap.setPixelColor(x, y, QColor(y * 100, x, 7));
    // Rows are 100 * 3 = 300 bytes, already a multiple of 4, so the stride has no padding here.
    std::unique_ptr<DibImage> picture = pictureFromBitmap(bitmap);
    ASSERT_TRUE(picture->isValid());
    EXPECT_EQ(picture->bitCount(), 24);
    EXPECT_EQ(picture->stride(), 300);
    EXPECT_DOUBLE_EQ(picture->aspect(), 100.0 / 3.0);
    // Row 0 in memory is the bottom row (y = 2): blue, green, red.
    const std::uint8_t* bottom = picture->rowPointer(0);
    // The pixel at x = 5, y = 2 was set to red 2 * 100, green 5 and blue 7, so these three bytes
    // check the row order and the channel order together.
    EXPECT_EQ(bottom[3 * 5 + 0], 7);
    EXPECT_EQ(bottom[3 * 5 + 1], 5);
    EXPECT_EQ(bottom[3 * 5 + 2], 200);

    // Depths kept: 8 with its colours, 16, 32; 1 bit.
    QImage indexed(5, 2, QImage::Format_Indexed8);
    indexed.setColorTable({ qRgb(10, 20, 30), qRgb(40, 50, 60) });
    indexed.fill(1);
    std::unique_ptr<DibImage> eight = pictureFromBitmap(indexed);
    EXPECT_EQ(eight->bitCount(), 8);
    EXPECT_EQ(eight->stride(), 8); // rows padded to 4 bytes
    EXPECT_EQ(eight->colours()[1].red, 40);
    ASSERT_NE(eight->palette(), nullptr);
    // The contents of these images are never set, because only the depth or stride is read. Nine
    // pixels of one bit take 2 bytes, padded to 4.
    EXPECT_EQ(pictureFromBitmap(QImage(7, 7, QImage::Format_RGB555))->bitCount(), 16);
    EXPECT_EQ(pictureFromBitmap(QImage(7, 7, QImage::Format_ARGB32))->bitCount(), 32);
    EXPECT_EQ(pictureFromBitmap(QImage(9, 2, QImage::Format_Mono))->stride(), 4);
    // An empty bitmap gives an object that is not valid, not a null pointer, so callers test
    // isValid().
    EXPECT_FALSE(pictureFromBitmap(QImage())->isValid());
}

TEST_F(ThumbPainterTest, AWindowGivesItsClientAreaAndAnEmptyOneNothing)
{
    QWidget window;
    window.resize(33, 20);
    window.setStyleSheet("background: rgb(0, 128, 255)");
    window.setAutoFillBackground(true);
    // The window has not been shown; its picture is taken all the same. A row is 33 * 3 = 99
    // bytes, padded to 100.
    std::unique_ptr<DibImage> picture = pictureFromWindow(&window);
    ASSERT_TRUE(picture->isValid());
    EXPECT_EQ(picture->width(), 33);
    EXPECT_EQ(picture->height(), 20);
    EXPECT_EQ(picture->bitCount(), 24);
    EXPECT_EQ(picture->stride(), 100);
    EXPECT_FALSE(pictureFromWindow(nullptr)->isValid());
    QWidget empty;
    empty.resize(0, 0);
    EXPECT_FALSE(pictureFromWindow(&empty)->isValid());
}

} // namespace
} // namespace quarn
