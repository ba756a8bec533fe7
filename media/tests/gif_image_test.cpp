#include "core/files/memory_data_stream.h"
#include "media/readers/decode_hints.h"
#include "media/readers/gif_image.h"
#include "picture_test_support.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace quarn {
namespace {

using namespace testing_support;
using Colour = std::array<std::uint8_t, 3>;

// Writes GIF files block by block. Pixel data is LZW coded with a clear code before every
// pixel, so that codes keep their first size: plain, valid and easy to damage on purpose.
class GifBuilder {
public:
    GifBuilder(int width, int height, const std::vector<Colour>& global, int background = 0)
    {
        put("GIF89a");
        put16(width);
        put16(height);
        bytes.push_back(global.empty() ? 0 : static_cast<std::uint8_t>(0x80 | tableBits(global.size())));
        bytes.push_back(static_cast<std::uint8_t>(background));
        bytes.push_back(0);
        putTable(global);
    }

    void control(int disposal, int delay, int transparent = -1)
    {
        const std::uint8_t head[] = { '!', 0xF9, 4 };
        bytes.insert(bytes.end(), head, head + 3);
        bytes.push_back(static_cast<std::uint8_t>((disposal << 2) | (transparent >= 0 ? 1 : 0)));
        put16(delay);
        bytes.push_back(static_cast<std::uint8_t>(transparent >= 0 ? transparent : 0));
        bytes.push_back(0);
    }

    void netscape()
    {
        const std::uint8_t head[] = { '!', 0xFF, 11 };
        bytes.insert(bytes.end(), head, head + 3);
        put("NETSCAPE2.0");
        const std::uint8_t loop[] = { 3, 1, 0, 0, 0 };
        bytes.insert(bytes.end(), loop, loop + 5);
    }

    // Pixels row by row from the top; they are written in interlaced order when asked.
    void image(int left, int top, int width, int height, const std::vector<std::uint8_t>& pixels,
        const std::vector<Colour>& local = {}, bool interlaced = false, int codeSize = 8)
    {
        bytes.push_back(',');
        put16(left);
        put16(top);
        put16(width);
        put16(height);
        std::uint8_t packed = static_cast<std::uint8_t>(
            (interlaced ? 0x40 : 0) | (local.empty() ? 0 : 0x80 | tableBits(local.size())));
        bytes.push_back(packed);
        putTable(local);
        std::vector<int> order;
        if (interlaced) {
            const int start[4] = { 0, 4, 2, 1 }, step[4] = { 8, 8, 4, 2 };
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < height; y += step[pass])
                    order.push_back(y);
        } else {
            for (int y = 0; y < height; ++y)
                order.push_back(y);
        }
        std::vector<int> codes;
        const int clear = 1 << codeSize;
        for (int y : order)
            for (int x = 0; x < width; ++x) {
                codes.push_back(clear);
                codes.push_back(pixels[static_cast<size_t>(y * width + x)]);
            }
        codes.push_back(clear + 1);
        putCodes(codes, codeSize);
    }

    // Writes the minimum code size and the given codes, each codeSize + 1 bits wide.
    void putCodes(const std::vector<int>& codes, int codeSize, size_t keep = SIZE_MAX)
    {
        bytes.push_back(static_cast<std::uint8_t>(codeSize));
        std::vector<std::uint8_t> data;
        std::uint32_t acc = 0;
        int bits = 0;
        for (int code : codes) {
            acc |= static_cast<std::uint32_t>(code) << bits;
            bits += codeSize + 1;
            while (bits >= 8) {
                data.push_back(static_cast<std::uint8_t>(acc));
                acc >>= 8;
                bits -= 8;
            }
        }
        if (bits > 0)
            data.push_back(static_cast<std::uint8_t>(acc));
        if (data.size() > keep)
            data.resize(keep);
        for (size_t at = 0; at < data.size(); at += 255) {
            size_t n = std::min<size_t>(255, data.size() - at);
            bytes.push_back(static_cast<std::uint8_t>(n));
            bytes.insert(
                bytes.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
        }
        bytes.push_back(0);
    }

    std::vector<std::uint8_t> finish()
    {
        bytes.push_back(';');
        return bytes;
    }

    std::vector<std::uint8_t> bytes;

private:
    static int tableBits(size_t n)
    {
        int bits = 0;
        while ((2u << bits) < n)
            ++bits;
        return bits;
    }
    void put(const char* text)
    {
        while (*text != '\0')
            bytes.push_back(static_cast<std::uint8_t>(*text++));
    }
    void put16(int v)
    {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void putTable(const std::vector<Colour>& table)
    {
        if (table.empty())
            return;
        size_t n = 2u << tableBits(table.size());
        for (size_t i = 0; i < n; ++i) {
            Colour c = i < table.size() ? table[i] : Colour { 0, 0, 0 };
            bytes.insert(bytes.end(), c.begin(), c.end());
        }
    }
};

std::vector<Colour> palette8()
{
    std::vector<Colour> p;
    for (int i = 0; i < 8; ++i)
        p.push_back(Colour { static_cast<std::uint8_t>(i * 30), static_cast<std::uint8_t>(i * 20), 7 });
    return p;
}

std::unique_ptr<GifImage> decode(const std::vector<std::uint8_t>& bytes, int quality)
{
    DecodeHintsScope hints(quality, -1, -1);
    MemoryDataStream in(bytes);
    auto p = std::make_unique<GifImage>(&in);
    EXPECT_FALSE(in.isOpen());
    return p;
}

// Canvas index at (x, y) counted from the top.
int at(const DibImage& p, int x, int y)
{
    return p.rowPointer(p.height() - 1 - y)[x];
}

std::vector<std::uint8_t> threeFrames()
{
    GifBuilder g(4, 2, palette8());
    for (int frame = 1; frame <= 3; ++frame) {
        g.control(1, frame * 5);
        g.image(0, 0, 4, 2, std::vector<std::uint8_t>(8, static_cast<std::uint8_t>(frame)));
    }
    return g.finish();
}

TEST(GifImage, ThumbnailsTakeOnlyTheFirstImageViewersAllFrames)
{
    for (int quality : { 0, 1 }) {
        auto p = decode(threeFrames(), quality);
        ASSERT_TRUE(p->isValid());
        EXPECT_EQ(p->frameCount(), 1) << quality;
        EXPECT_EQ(at(*p, 3, 1), 1);
    }
    for (int quality : { 2, 3, 4, -1 }) {
        auto p = decode(threeFrames(), quality);
        ASSERT_TRUE(p->isValid());
        ASSERT_EQ(p->frameCount(), 3) << quality;
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(at(*p->frame(f), 2, 0), f + 1);
            EXPECT_EQ(p->frame(f)->frameDelay(), (f + 1) * 50);
        }
        EXPECT_EQ(p->delayMilliseconds(), 150);
    }
}

TEST(GifImage, TransparentPixelsLeaveTheCanvasShowing)
{
    GifBuilder g(3, 1, palette8());
    g.image(0, 0, 3, 1, { 1, 1, 1 });
    g.control(1, 0, 5);
    g.image(0, 0, 3, 1, { 2, 5, 3 });
    auto p = decode(g.finish(), 2);
    ASSERT_EQ(p->frameCount(), 2);
    const DibImage& second = *p->frame(1);
    EXPECT_EQ(at(second, 0, 0), 2);
    EXPECT_EQ(at(second, 1, 0), 1) << "index 5 is not stored: the previous frame shows";
    EXPECT_EQ(at(second, 2, 0), 3);
}

TEST(GifImage, AFrameDrawnWithATransparentIndexNamesIt)
{
    GifBuilder g(3, 1, palette8());
    g.control(0, 0, 5);
    g.image(0, 0, 2, 1, { 5, 2 });
    auto first = decode(g.finish(), 0);
    ASSERT_TRUE(first->isValid());
    EXPECT_EQ(first->transparency().transparentIndex(), 5);
    EXPECT_EQ(at(*first, 0, 0), 5) << "the canvas shows through: the transparent index";
    EXPECT_EQ(at(*first, 2, 0), 5);
    EXPECT_EQ(at(*first, 1, 0), 2);

    // Every later frame drawn while it is in effect names it too.
    GifBuilder animated(3, 1, palette8());
    animated.control(1, 0, 4);
    animated.image(0, 0, 3, 1, { 1, 4, 1 });
    animated.image(0, 0, 3, 1, { 4, 2, 4 });
    auto frames = decode(animated.finish(), 2);
    ASSERT_EQ(frames->frameCount(), 2);
    EXPECT_EQ(frames->frame(0)->transparency().transparentIndex(), 4);
    EXPECT_EQ(frames->frame(1)->transparency().transparentIndex(), 4);

    // No control block, or an index past the colour table: nothing is see-through.
    GifBuilder plain(2, 1, palette8());
    plain.image(0, 0, 2, 1, { 1, 2 });
    EXPECT_EQ(decode(plain.finish(), 0)->transparency().transparentIndex(), -1);
    GifBuilder beyond(2, 1, { { 1, 2, 3 }, { 4, 5, 6 } });
    beyond.control(0, 0, 9);
    beyond.image(0, 0, 2, 1, { 1, 0 });
    EXPECT_EQ(decode(beyond.finish(), 0)->transparency().transparentIndex(), -1);
}

TEST(GifImage, WithoutAGlobalTableTheBackgroundIsGrey)
{
    GifBuilder g(4, 1, {});
    g.image(0, 0, 2, 1, { 0, 1 });
    auto plain = decode(g.finish(), 0);
    ASSERT_TRUE(plain->isValid());
    EXPECT_EQ(at(*plain, 3, 0), 2) << "background index 2";
    EXPECT_EQ(plain->colours()[2].red, 200);
    EXPECT_EQ(plain->colours()[2].blue, 200);
    EXPECT_EQ(plain->colourCount(), 3);

    GifBuilder local(4, 1, {});
    std::vector<Colour> own = { { 1, 1, 1 }, { 2, 2, 2 }, { 250, 0, 0 }, { 3, 3, 3 } };
    local.image(0, 0, 2, 1, { 0, 1 }, own);
    auto p = decode(local.finish(), 0);
    EXPECT_EQ(at(*p, 3, 0), 2);
    EXPECT_EQ(p->colours()[2].red, 250) << "the frame's own entry 2";
}

TEST(GifImage, NetscapeBlockBeforeAnyControlGivesEveryFrameATenthOfASecond)
{
    GifBuilder g(2, 1, palette8());
    g.netscape();
    g.image(0, 0, 2, 1, { 1, 1 });
    g.image(0, 0, 2, 1, { 2, 2 });
    auto p = decode(g.finish(), 2);
    ASSERT_EQ(p->frameCount(), 2);
    EXPECT_EQ(p->frame(0)->frameDelay(), 100);
    EXPECT_EQ(p->frame(1)->frameDelay(), 100);

    GifBuilder none(2, 1, palette8());
    none.image(0, 0, 2, 1, { 1, 1 });
    EXPECT_EQ(decode(none.finish(), 2)->frameDelay(), -10);
}

TEST(GifImage, InterlacedImagesOfEveryHeight)
{
    for (int height = 1; height <= 17; ++height) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < height; ++y)
            pixels.push_back(static_cast<std::uint8_t>(y % 8));
        GifBuilder g(1, height, palette8());
        g.image(0, 0, 1, height, pixels, {}, true);
        auto p = decode(g.finish(), 0);
        ASSERT_TRUE(p->isValid()) << height;
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(at(*p, 0, y), y % 8) << "height " << height << " row " << y;
    }
}

TEST(GifImage, DamagedDataKeepsWhatWasPainted)
{
    std::vector<std::uint8_t> ones(16, 1);
    // Codes cut short after four pixels: the rest of the canvas keeps the background.
    GifBuilder cut(4, 4, palette8(), 6);
    cut.bytes.push_back(',');
    for (int v : { 0, 0, 0, 0, 4, 0, 4, 0 })
        cut.bytes.push_back(static_cast<std::uint8_t>(v));
    cut.bytes.push_back(0);
    std::vector<int> codes;
    for (int i = 0; i < 16; ++i) {
        codes.push_back(8);
        codes.push_back(1);
    }
    cut.putCodes(codes, 3, 4); // 4 bytes hold 8 codes of 4 bits: four pixels
    auto p = decode(cut.finish(), 0);
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(at(*p, 3, 0), 1);
    EXPECT_EQ(at(*p, 0, 1), 6);

    // A first code past the end code is bad data: the image ends there.
    GifBuilder bad(2, 1, palette8(), 6);
    bad.bytes.push_back(',');
    for (int v : { 0, 0, 0, 0, 2, 0, 1, 0 })
        bad.bytes.push_back(static_cast<std::uint8_t>(v));
    bad.bytes.push_back(0);
    bad.putCodes({ 8, 1, 8, 14, 9 }, 3);
    auto q = decode(bad.finish(), 0);
    ASSERT_TRUE(q->isValid());
    EXPECT_EQ(at(*q, 0, 0), 1);
    EXPECT_EQ(at(*q, 1, 0), 6);
}

TEST(GifImage, BadFilesAndSizes)
{
    GifBuilder wide(10, 10, palette8());
    wide.image(0, 0, 4097, 1, std::vector<std::uint8_t>(4097, 1));
    GifBuilder empty(0, 0, palette8());
    empty.image(0, 0, 0, 0, {});
    GifBuilder zeroImage(4, 4, palette8());
    zeroImage.image(0, 0, 0, 3, {});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        { "no data", {} },
        { "wrong magic", { 'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0, ';' } },
        { "short screen", { 'G', 'I', 'F', '8', '9', 'a', 1, 0 } },
        { "short global table", { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x87, 0, 0, 1, 2, 3 } },
        { "image 4097 wide", wide.finish() },
        { "zero-sized screen and image", empty.finish() },
        { "zero-width image", zeroImage.finish() },
    };
    for (auto& c : cases) {
        auto p = decode(c.bytes, 2);
        EXPECT_FALSE(p->isValid()) << c.what;
        EXPECT_EQ(p->frameCount(), 1) << c.what;
    }
}

TEST(GifImage, ImageBelowTheCanvasEndsTheRead)
{
    GifBuilder g(2, 2, palette8());
    g.image(0, 0, 2, 2, { 1, 1, 1, 1 });
    g.image(0, 1, 2, 2, { 3, 3, 4, 4 }); // the second row falls below the canvas
    g.image(0, 0, 2, 2, { 5, 5, 5, 5 });
    auto p = decode(g.finish(), 2);
    ASSERT_TRUE(p->isValid());
    ASSERT_EQ(p->frameCount(), 2) << "the read ends with the broken frame";
    EXPECT_EQ(at(*p->frame(1), 0, 1), 3) << "its painted row stays";
}

TEST(GifImage, AnimationFramesMatchTheIndependentDecoder)
{
    auto p = decode(readBytes(dataPath("gif_animated.gif")), 2);
    ASSERT_EQ(p->frameCount(), 3);
    const int delays[3] = { 200, 350, 500 };
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(p->frame(f)->frameDelay(), delays[f]);
        if (f > 0) {
            Rgba reference = loadPam(dataPath("gif_animated.gif.frame" + std::to_string(f + 1) + ".ref.pam"));
            EXPECT_EQ(maxDifference(toRgba(*p->frame(f)), reference), 0) << f;
        }
    }
}

// The same bytes with the logical screen stated as width x height.
std::vector<std::uint8_t> withScreen(std::vector<std::uint8_t> bytes, int width, int height)
{
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("GIF8");
    EXPECT_NE(at, std::string::npos);
    bytes[at + 6] = static_cast<std::uint8_t>(width);
    bytes[at + 7] = static_cast<std::uint8_t>(width >> 8);
    bytes[at + 8] = static_cast<std::uint8_t>(height);
    bytes[at + 9] = static_cast<std::uint8_t>(height >> 8);
    return bytes;
}

void expectSamePictures(const DibImage& got, const DibImage& expected, const std::string& what)
{
    ASSERT_EQ(got.isValid(), expected.isValid()) << what;
    ASSERT_EQ(got.frameCount(), expected.frameCount()) << what;
    for (int f = 0; f < got.frameCount(); ++f) {
        const DibImage& a = *got.frame(f);
        const DibImage& b = *expected.frame(f);
        ASSERT_EQ(a.width(), b.width()) << what << " frame " << f;
        ASSERT_EQ(a.height(), b.height()) << what << " frame " << f;
        ASSERT_EQ(a.colourCount(), b.colourCount()) << what << " frame " << f;
        EXPECT_EQ(0, std::memcmp(a.colours(), b.colours(), sizeof(RgbQuad) * 256)) << what << " frame " << f;
        const size_t size = static_cast<size_t>(a.stride()) * static_cast<size_t>(a.height());
        EXPECT_EQ(0, std::memcmp(a.pixels(), b.pixels(), size)) << what << " frame " << f;
    }
}

// Found by fuzzing: small files whose logical screen is far larger than any image can reach
// (39881 x 11485: 458 MB; 20517 x 11601, cut to 8192 x 8192 a frame, still seconds of filling
// for the viewer's three frames). The canvas ends where the file's images reach, and every
// frame is what the same file with that screen gives.
TEST(GifImage, AScreenLargerThanImagesCanReachEndsWhereTheFilesImagesReach)
{
    for (const char* name : { "gif_screen_of_39881x11485.gif", "gif_screen_of_20517x11601.gif" }) {
        const auto bytes = readBytes(findingPath(name));
        for (int quality : { 2, 0 }) {
            const std::string what = std::string(name) + " quality " + std::to_string(quality);
            auto p = decode(bytes, quality);
            ASSERT_TRUE(p->isValid()) << what;
            EXPECT_EQ(p->width(), 37) << what;
            EXPECT_EQ(p->height(), 23) << what;
            expectSamePictures(*p, *decode(withScreen(bytes, 37, 23), quality), what);
        }
    }
    EXPECT_EQ(decode(readBytes(findingPath("gif_screen_of_20517x11601.gif")), 2)->frameCount(), 11);

    // Background shows where the images do not reach, up to their furthest edge; a screen
    // within reach stays whole in the other direction.
    GifBuilder wide(20000, 100, palette8(), 6);
    wide.image(5, 3, 4, 2, { 1, 2, 3, 4, 5, 4, 3, 2 });
    wide.control(1, 0);
    wide.image(2, 1, 1, 1, { 7 });
    auto w = decode(wide.finish(), 2);
    ASSERT_TRUE(w->isValid());
    ASSERT_EQ(w->frameCount(), 2);
    EXPECT_EQ(w->width(), 9);
    EXPECT_EQ(w->height(), 100);
    EXPECT_EQ(at(*w, 0, 0), 6);
    EXPECT_EQ(at(*w, 5, 3), 1);
    EXPECT_EQ(at(*w, 8, 4), 2);
    EXPECT_EQ(at(*w, 8, 99), 6);
    EXPECT_EQ(at(*w->frame(1), 2, 1), 7);
    EXPECT_EQ(at(*w->frame(1), 5, 3), 1) << "the second frame is drawn over the first";

    // The largest screen a file can state, with one pixel in its far corner of reach.
    GifBuilder huge(65535, 65535, palette8());
    huge.image(4096, 4096, 4096, 4096, std::vector<std::uint8_t>(4096 * 4096, 3));
    auto q = decode(huge.finish(), 2);
    ASSERT_TRUE(q->isValid());
    EXPECT_EQ(q->width(), 8192);
    EXPECT_EQ(q->height(), 8192);
    EXPECT_EQ(at(*q, 8191, 8191), 3);
    EXPECT_EQ(at(*q, 0, 0), 0);
}

// Found by fuzzing: 3.9 KB whose every image is a tiny patch on a 2570 x 5140 screen, so each
// of its 82 frames was a 13 MB copy of the one before (1 GiB, six seconds). Past a floor the
// frames may only grow with the file that backs them: the animation ends with the frames read
// so far, each still what the file paints.
TEST(GifImage, ASmallFileCannotClaimMoreFramesThanItsSizeCanBack)
{
    const auto bytes = readBytes(findingPath("gif_82_frames_of_2570x5140.gif"));
    auto p = decode(bytes, 2);
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->width(), 2570);
    EXPECT_EQ(p->height(), 5140);
    const std::int64_t frameBytes = std::int64_t { p->stride() } * p->height();
    EXPECT_GT(p->frameCount(), 1);
    EXPECT_LE(p->frameCount() * frameBytes, GifDecoder::kAnimationBytesFloor);
    EXPECT_EQ(decode(bytes, 0)->frameCount(), 1);

    // A built animation on a 2048 x 2048 screen (4 MiB a frame), each frame one pixel: a file
    // of a few KB keeps frames up to the floor, the first frame and its pixels untouched.
    auto build = [](int frames) {
        GifBuilder g(2048, 2048, palette8(), 6);
        for (int f = 0; f < frames; ++f) {
            g.control(1, 5);
            g.image(f, f, 1, 1, { static_cast<std::uint8_t>(1 + f % 7) });
        }
        return g.finish();
    };
    const int perFloor = static_cast<int>(GifDecoder::kAnimationBytesFloor / (2048 * 2048));
    auto few = decode(build(perFloor - 2), 2);
    ASSERT_TRUE(few->isValid());
    EXPECT_EQ(few->frameCount(), perFloor - 2) << "an animation within the floor is whole";
    auto many = decode(build(3 * perFloor), 2);
    ASSERT_TRUE(many->isValid());
    EXPECT_EQ(many->frameCount(), perFloor);
    EXPECT_EQ(at(*many, 0, 0), 1);
    const DibImage& last = *many->frame(perFloor - 1);
    EXPECT_EQ(at(last, perFloor - 1, perFloor - 1), 1 + (perFloor - 1) % 7);
    EXPECT_EQ(at(last, 0, 0), 1) << "each frame is drawn over the one before";
}

} // namespace
} // namespace quarn
