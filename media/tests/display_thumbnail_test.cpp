/*
 * Checks how a catalogued file's stored thumbnail becomes the bottom-up pixel record that a
 * browser cell shows, and what takes its place when there is none. The tests fill a fake source
 * with a packed size and matching bits, pass it to makeDisplayThumbnail and inspect the record's
 * size, stride and pixels. Placeholder drawing is routed through a factory to one plain canvas
 * owned by the fixture, so its text calls can be read back afterwards. The factory and the file
 * action settings are shared state, so the fixture sets them before each of its tests and clears
 * them after it.
 */
#include "catalogue/file_action_settings.h"
#include "media/readers/bitmap_headers.h"
#include "media/readers/dib_image.h"
#include "media/thumbnails/display_thumbnail.h"
#include "media/thumbnails/placeholder_canvas.h"
#include "media/thumbnails/thumbnail.h"
#include "media/thumbnails/thumbnail_maker.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quarn {
namespace {

// A catalogued file as the display thumbnail sees it.
class FakeSource : public ThumbnailSource {
public:
    // Must describe the same thumbnail as bits: the low 12 bits of the packed word hold the width,
    // the next 12 the height and the top 8 the depth, while the second word holds the byte count
    // shifted left by 8.
    PackedSize size;
    std::vector<std::uint8_t> bits;
    bool bookmark = false;
    std::string annotationBytes;
    bool readFails = false;
    int staleChecks = 0;

    void refreshStaleThumbnail() override { ++staleChecks; }
    PackedSize storedThumbnailSize() override { return size; }
    // Copies the whole thumbnail or nothing: a buffer smaller than the stored bits is refused, so
    // the caller has to size it from storedThumbnailSize first.
    bool readStoredThumbnail(std::uint8_t* buffer, std::uint32_t capacity) override
    {
        if (readFails || capacity < bits.size())
            return false;
        std::memcpy(buffer, bits.data(), bits.size());
        return true;
    }
    bool isBookmark() override { return bookmark; }
    std::string annotation() override { return annotationBytes; }

    // Stores a thumbnail made from the picture at width x height.
    void store(const DibImage& picture, int width, int height)
    {
        // A failed ASSERT leaves only this helper, with size and bits as they were, so a test has
        // to check size itself to stop there.
        Thumbnail t;
        ASSERT_TRUE(makeStoredThumbnail(picture, width, height, t));
        size = storedThumbnailInfo(t);
        bits.assign(t.bits(), t.bits() + t.byteSize());
    }
};

// Canvases handed out to the placeholder code forward to one plain canvas the test can read.
class ForwardingCanvas : public PlaceholderCanvas {
public:
    // The placeholder code owns the canvas it is handed, while the drawing lands in the shared
    // target, which outlives it and keeps texts and pixels for the test.
    explicit ForwardingCanvas(std::shared_ptr<PlainPlaceholderCanvas> target)
        : target_(std::move(target))
    { }
    bool begin(int w, int h) override { return target_->begin(w, h); }
    void fillRect(int l, int t, int r, int b, CanvasColour c) override { target_->fillRect(l, t, r, b, c); }
    void setPixel(int x, int y, CanvasColour c) override { target_->setPixel(x, y, c); }
    void polygon(const std::vector<CanvasPoint>& p, CanvasColour pen, CanvasColour fill) override
    {
        target_->polygon(p, pen, fill);
    }
    void polyline(const std::vector<CanvasPoint>& p, CanvasColour pen) override { target_->polyline(p, pen); }
    void drawText(
        const std::string& text, int l, int t, int r, int b, int h, bool bold, CanvasColour c) override
    {
        target_->drawText(text, l, t, r, b, h, bold, c);
    }
    bool copyTo(std::uint8_t* pixels, int stride, int bits) override
    {
        return target_->copyTo(pixels, stride, bits);
    }

private:
    std::shared_ptr<PlainPlaceholderCanvas> target_;
};

// Gives each test a fresh canvas, built together with the fixture and so ready before SetUp
// installs the factory that forwards to it.
class DisplayThumbnailTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The lambda holds this, so the factory must not outlive the fixture; TearDown replaces it
        // with an empty one.
        setPlaceholderCanvasFactory([this] { return std::make_unique<ForwardingCanvas>(canvas); });
        FileActionSettings::shared().setActions(0);
    }
    void TearDown() override
    {
        setPlaceholderCanvasFactory({});
        // Actions left switched on would make later tests run the stale check as well.
        FileActionSettings::shared().setActions(0);
    }

    std::shared_ptr<PlainPlaceholderCanvas> canvas = std::make_shared<PlainPlaceholderCanvas>();
};

// A 24-bit picture whose pixel (x, y) from the bottom has blue 8x, green 8y, red 200.
std::unique_ptr<DibImage> pattern(int width, int height)
{
    auto p = std::make_unique<DibImage>(nullptr, width, height, 24, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = p->rowPointer(y) + 3 * x;
            // The cast keeps the low 8 bits, so blue repeats every 32 columns: x = 40 gives 320,
            // stored as 64. Green does the same by rows.
            px[0] = static_cast<std::uint8_t>(8 * x);
            px[1] = static_cast<std::uint8_t>(8 * y);
            // A constant red keeps every pixel from being black, even where blue and green wrap to
            // 0, so a zero pixel in a scaled result would stand out.
            px[2] = 200;
        }
    return p;
}

// Reads a 24-bit record by distance from its top. Rows are stored bottom up, so with a height of
// 63, row 30 from the top is row 32 of the buffer. The bytes lie as blue, green, red and are
// turned round for the colour.
CanvasColour recordPixel24(const DisplayThumbnail& r, int x, int yFromTop)
{
    const std::uint8_t* p
        = r.pixels.get() + static_cast<std::int64_t>(r.stride) * (r.height - 1 - yFromTop) + 3 * x;
    return CanvasColour { p[2], p[1], p[0] };
}

TEST(DisplayThumbnailFit, FitsTheStoredProportionsIntoTheRequestedSize)
{
    struct Case {
        double r;
        int width, height;
        int outWidth, outHeight;
    };
    // The first number is width divided by height. At 2.0, a 100 x 80 cell is limited by its width
    // (100 / 2 = 50 rows), a 100 x 40 cell by its height (40 x 2 = 80 columns). A height of 0 or
    // less makes the width the longer side, so 0.75 with 128 gives 96 x 128. A proportion of 0
    // leaves the requested size alone.
    const Case cases[] = {
        { 4.0 / 3.0, 64, 64, 64, 48 },
        { 0.75, 64, 64, 48, 64 },
        { 1.0, 64, 64, 64, 64 },
        { 2.0, 100, 80, 100, 50 },
        { 2.0, 100, 40, 80, 40 },
        { 0.5, 100, 100, 50, 100 },
        { 4.0 / 3.0, 128, 0, 128, 96 },
        { 0.75, 128, -1, 96, 128 },
        { 1.0, 40, 0, 40, 40 },
        { 0.0, 30, 20, 30, 20 },
        { 3.0, 10, 100, 10, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "r " << c.r << ", " << c.width << " x " << c.height);
        // Starting values that no case expects, so an output left unset fails the comparison.
        int w = -5, h = -5;
        fitToAspect(c.r, c.width, c.height, w, h);
        EXPECT_EQ(w, c.outWidth);
        EXPECT_EQ(h, c.outHeight);
    }
}

TEST_F(DisplayThumbnailTest, StoredThumbnailIsFittedAndScaledToSixteenBits)
{
    FakeSource source;
    auto picture = pattern(640, 480);
    source.store(*picture, 64, 64);
    // 640 x 480 put into 64 x 64 gives 64 x 48, and two bytes a pixel make rows of 128 bytes. The
    // comparisons below rest on these numbers.
    ASSERT_EQ(source.size.low(), 64);
    ASSERT_EQ(source.size.high(), 48);
    ASSERT_EQ(storedDepth(source.size), 16);
    ASSERT_EQ(storedByteSize(source.size), 128u * 48);

    // At the stored size the stored pixels come back as they are.
    DisplayThumbnail same;
    // Asks for 24 bits, yet the record must come out with 16: a stored thumbnail keeps its own
    // depth and the requested one is not applied.
    makeDisplayThumbnail(source, same, 24, 64, 64);
    ASSERT_FALSE(same.empty());
    EXPECT_EQ(same.type, 0);
    EXPECT_EQ(same.width, 64);
    EXPECT_EQ(same.height, 48);
    EXPECT_EQ(same.stride, 128);
    EXPECT_EQ(same.planes, 1);
    EXPECT_EQ(same.bitsPerPixel, 16);
    EXPECT_EQ(std::memcmp(same.pixels.get(), source.bits.data(), source.bits.size()), 0);

    // A smaller cell: proportions kept, width made even, every pixel one of the stored ones.
    DisplayThumbnail small;
    // At 4:3 a width of 33 gives 24.75 rows, cut to 24, and the odd width then goes up to 34. An
    // even width at two bytes a pixel needs no row padding: 34 x 2 = 68.
    makeDisplayThumbnail(source, small, 16, 33, 33);
    ASSERT_FALSE(small.empty());
    EXPECT_EQ(small.width, 34);
    EXPECT_EQ(small.height, 24);
    EXPECT_EQ(small.stride, 68);
    // This is the middle pixel, column 17 of row 12, which lies 12 x 68 + 34 = 850 bytes into the
    // buffer.
    const std::uint16_t corner
        = loadLe16(small.pixels.get() + static_cast<std::int64_t>(small.stride) * 12 + 2 * 17);
    EXPECT_NE(corner, 0);
    EXPECT_EQ(source.staleChecks, 0);
}

TEST_F(DisplayThumbnailTest, StaleCheckRunsOnlyWhenTheFileActionAsksForIt)
{
    FakeSource source;
    DisplayThumbnail out;
    // The source has neither a thumbnail nor a bookmark, so the later count of 1 also shows that
    // the check does not depend on a stored thumbnail.
    makeDisplayThumbnail(source, out, 16, 64, 64);
    EXPECT_EQ(source.staleChecks, 0);
    FileActionSettings::shared().setActions(FileActionSettings::kUpdateThumbnails);
    makeDisplayThumbnail(source, out, 16, 64, 64);
    EXPECT_EQ(source.staleChecks, 1);
}

TEST_F(DisplayThumbnailTest, UnusableStoredThumbnailsGiveAnEmptyRecord)
{
    auto picture = pattern(40, 40);
    FakeSource good;
    good.store(*picture, 32, 32);

    struct Case {
        const char* name;
        void (*spoil)(FakeSource&);
    };
    // Each case breaks one property of a sound 32 x 32 thumbnail, which needs 32 x 2 x 32 = 2048
    // bytes. The first claims only 100 bytes; the second puts 8 in the depth byte; the last clears
    // the 12 height bits and leaves width and depth alone.
    const Case cases[] = {
        { "size word smaller than the pixels", [](FakeSource& s) { s.size.second = 100u << 8; } },
        { "eight-bit depth", [](FakeSource& s) { s.size.packed = (s.size.packed & 0xFFFFFF) | (8u << 24); } },
        { "unreadable bits", [](FakeSource& s) { s.readFails = true; } },
        { "no height", [](FakeSource& s) { s.size.packed &= ~(0xFFFu << 12); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so the damage of one case does not carry over into the next.
        FakeSource source = good;
        c.spoil(source);
        DisplayThumbnail out;
        // A leftover value shows that a failed call clears the record as well as giving no pixels.
        out.width = 99;
        makeDisplayThumbnail(source, out, 16, 64, 64);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(out.width, 0);
        EXPECT_EQ(out.height, 0);
        EXPECT_EQ(out.stride, 0);
        EXPECT_EQ(out.bitsPerPixel, 0);
    }
    // A requested size of nothing gives nothing.
    DisplayThumbnail none;
    makeDisplayThumbnail(good, none, 16, 0, 0);
    EXPECT_TRUE(none.empty());
}

TEST_F(DisplayThumbnailTest, FileWithoutThumbnailThatIsNoBookmarkGivesAnEmptyRecord)
{
    FakeSource source;
    // An annotation alone must not bring up a placeholder; only the bookmark mark does.
    source.annotationBytes = "title";
    DisplayThumbnail out;
    makeDisplayThumbnail(source, out, 16, 64, 64);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(out.width, 0);
    EXPECT_EQ(out.planes, 0);
    EXPECT_TRUE(canvas->texts().empty());
}

TEST_F(DisplayThumbnailTest, BookmarkWithoutThumbnailGetsAPlaceholderWithItsText)
{
    FakeSource source;
    source.bookmark = true;
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one.
    source.annotationBytes = std::string("a\x01"
                                         "b",
        3);
    DisplayThumbnail out;
    // With no height the requested width serves for both sides. Only the width is then made even,
    // hence 64 x 63, and rows of 64 x 3 = 192 bytes.
    makeDisplayThumbnail(source, out, 24, 63, 0);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.width, 64);
    EXPECT_EQ(out.height, 63);
    EXPECT_EQ(out.bitsPerPixel, 24);
    EXPECT_EQ(out.stride, 192);
    ASSERT_EQ(canvas->texts().size(), 1u);
    const auto& text = canvas->texts()[0];
    EXPECT_EQ(text.text, "b");
    // Margin width / 20 on every side; a box 58 wide takes 14-pixel normal type.
    EXPECT_EQ(text.left, 3);
    EXPECT_EQ(text.top, 3);
    EXPECT_EQ(text.right, 61);
    EXPECT_EQ(text.bottom, 60);
    EXPECT_EQ(text.fontHeight, 14);
    EXPECT_FALSE(text.bold);
    EXPECT_EQ(text.colour, (CanvasColour { 247, 226, 111 }));

    // The record holds what was drawn: the spine of the book on the left, a bar on the right.
    EXPECT_EQ(recordPixel24(out, 8, 30), (CanvasColour { 10, 0, 120 }));
    EXPECT_EQ(recordPixel24(out, 63, 4), (CanvasColour { 10, 5, 108 }));
    EXPECT_EQ(recordPixel24(out, 6, 31), (CanvasColour { 10, 0, 210 }));
}

TEST_F(DisplayThumbnailTest, PlaceholderTextSizesFollowTheTextBox)
{
    struct Case {
        int width;
        int fontHeight;
        bool bold;
    };
    // Box width = width - 2 x (width / 20).
    const Case cases[] = { { 120, 20, true }, { 112, 20, true }, { 110, 18, true }, { 84, 18, true },
        { 82, 16, false }, { 80, 16, false }, { 66, 16, false }, { 64, 14, false }, { 56, 14, false },
        { 54, 14, false }, { 52, 12, false }, { 44, 12, false }, { 42, 11, false }, { 2, 11, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        DisplayThumbnail record;
        record.width = c.width;
        record.height = 20;
        record.bitsPerPixel = 16;
        record.stride = ((c.width * 16 + 31) / 32) * 4;
        record.pixels = std::make_unique<std::uint8_t[]>(static_cast<size_t>(record.stride) * 20);
        // The record's size, depth, stride and buffer have to be set beforehand, as
        // drawPlaceholder is given nothing else to draw into.
        ASSERT_TRUE(drawPlaceholder(record, "x"));
        // All passes share one canvas, so a count of 1 also requires each new drawing to drop the
        // texts of the last.
        ASSERT_EQ(canvas->texts().size(), 1u);
        const int box = canvas->texts()[0].right - canvas->texts()[0].left;
        EXPECT_EQ(canvas->texts()[0].fontHeight, c.fontHeight) << "box " << box;
        EXPECT_EQ(canvas->texts()[0].bold, c.bold) << "box " << box;
    }
}

TEST_F(DisplayThumbnailTest, TwoPlaceholdersInARowDifferInTheirDots)
{
    FakeSource source;
    source.bookmark = true;
    DisplayThumbnail first, second;
    makeDisplayThumbnail(source, first, 16, 64, 48);
    makeDisplayThumbnail(source, second, 16, 64, 48);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // Without an annotation no text is drawn, so the difference between the two records cannot
    // come from the text.
    EXPECT_TRUE(canvas->texts().empty());
    const size_t bytes = static_cast<size_t>(first.stride) * first.height;
    EXPECT_NE(std::memcmp(first.pixels.get(), second.pixels.get(), bytes), 0);
    // Without a requested width or at a depth the canvas cannot copy to, nothing is drawn.
    DisplayThumbnail none;
    makeDisplayThumbnail(source, none, 16, 0, 48);
    EXPECT_TRUE(none.empty());
    makeDisplayThumbnail(source, none, 8, 64, 48);
    EXPECT_TRUE(none.empty());
    makeDisplayThumbnail(source, none, 16, 100000, 48);
    EXPECT_TRUE(none.empty());
}

TEST(PlaceholderText, TakesWhatFollowsTheFirstSeparator)
{
    // Only the first separator cuts; later ones stay in the text.
    EXPECT_EQ(placeholderText(std::string("a\x01"
                                          "b\x01"
                                          "c",
                  5)),
        std::string("b\x01"
                    "c"));
    EXPECT_EQ(placeholderText("plain"), "plain");
    // The explicit length carries the zero byte and what follows it into the string; the result
    // has to end before that byte.
    EXPECT_EQ(placeholderText(std::string("t\x01"
                                          "d\0rest",
                  8)),
        "d");
    EXPECT_EQ(placeholderText(""), "");
}

TEST(PlainPlaceholderCanvas, FillsPolygonsAndCopiesBottomUp)
{
    PlainPlaceholderCanvas c;
    ASSERT_TRUE(c.begin(10, 6));
    // A refused size is followed by a new begin, so the drawing below starts from a valid canvas.
    EXPECT_FALSE(c.begin(0, 6));
    ASSERT_TRUE(c.begin(10, 6));
    // The rectangle reaches past all four edges and has to be clipped to the canvas.
    c.fillRect(-5, -5, 100, 100, CanvasColour { 1, 2, 3 });
    c.polygon(
        { { 2, 1 }, { 8, 1 }, { 8, 5 }, { 2, 5 } }, CanvasColour { 9, 9, 9 }, CanvasColour { 200, 0, 0 });
    EXPECT_EQ(c.pixel(0, 0), (CanvasColour { 1, 2, 3 }));
    EXPECT_EQ(c.pixel(2, 1), (CanvasColour { 9, 9, 9 }));
    EXPECT_EQ(c.pixel(5, 3), (CanvasColour { 200, 0, 0 }));
    EXPECT_EQ(c.pixel(9, 3), (CanvasColour { 1, 2, 3 }));
    c.setPixel(0, 0, CanvasColour { 255, 128, 8 });
    std::vector<std::uint8_t> out16(20 * 6), out32(40 * 6);
    ASSERT_TRUE(c.copyTo(out16.data(), 20, 16));
    ASSERT_TRUE(c.copyTo(out32.data(), 40, 32));
    EXPECT_FALSE(c.copyTo(out16.data(), 20, 8));
    // Ten pixels at 16 bits need 20 bytes a row, so a stride of 19 is refused.
    EXPECT_FALSE(c.copyTo(out16.data(), 19, 16));
    // The top-left pixel is in the last row of the buffer.
    EXPECT_EQ(loadLe16(out16.data() + 20 * 5), (31u << 10) | (16u << 5) | 1u);
    EXPECT_EQ(out32[40 * 5 + 0], 8);
    EXPECT_EQ(out32[40 * 5 + 1], 128);
    EXPECT_EQ(out32[40 * 5 + 2], 255);
}

} // namespace
} // namespace quarn
