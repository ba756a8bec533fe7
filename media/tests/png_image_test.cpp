#include "core/files/memory_data_stream.h"
#include "media/readers/png_image.h"
#include "picture_test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <zlib.h>

namespace quarn {
namespace {

using namespace testing_support;

std::unique_ptr<PngImage> decode(const std::vector<std::uint8_t>& bytes)
{
    MemoryDataStream in(bytes);
    auto p = std::make_unique<PngImage>(&in);
    EXPECT_FALSE(in.isOpen());
    return p;
}

// Rewrites the IHDR chunk's width and height and its checksum.
std::vector<std::uint8_t> withSize(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height)
{
    auto be32 = [](std::uint8_t* p, std::uint32_t v) {
        p[0] = static_cast<std::uint8_t>(v >> 24);
        p[1] = static_cast<std::uint8_t>(v >> 16);
        p[2] = static_cast<std::uint8_t>(v >> 8);
        p[3] = static_cast<std::uint8_t>(v);
    };
    be32(&png[16], width);
    be32(&png[20], height);
    uLong crc = crc32(0, &png[12], 17);
    be32(&png[29], static_cast<std::uint32_t>(crc));
    return png;
}

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, size_t size)
{
    putBe32(out, static_cast<std::uint32_t>(size));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    putBe32(out, static_cast<std::uint32_t>(crc32(0, &out[start], static_cast<uInt>(size + 4))));
}

// An 8-bit RGB PNG whose compressed data is cut into IDAT chunks of chunkSize bytes; pixel
// (x, y) is (x, y, x + y).
std::vector<std::uint8_t> makeRgbPng(int width, int height, size_t chunkSize)
{
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            raw.push_back(static_cast<std::uint8_t>(x));
            raw.push_back(static_cast<std::uint8_t>(y));
            raw.push_back(static_cast<std::uint8_t>(x + y));
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 0);
    packed.resize(packedSize);
    std::vector<std::uint8_t> png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    std::vector<std::uint8_t> ihdr;
    putBe32(ihdr, static_cast<std::uint32_t>(width));
    putBe32(ihdr, static_cast<std::uint32_t>(height));
    for (std::uint8_t b : { 8, 2, 0, 0, 0 })
        ihdr.push_back(b);
    putChunk(png, "IHDR", ihdr.data(), ihdr.size());
    const std::uint8_t gamma[4] = { 0, 0, 0xB1, 0x8F }; // 45455: no correction
    putChunk(png, "gAMA", gamma, 4);
    for (size_t at = 0; at < packed.size(); at += chunkSize)
        putChunk(png, "IDAT", packed.data() + at, std::min(chunkSize, packed.size() - at));
    putChunk(png, "IEND", nullptr, 0);
    return png;
}

TEST(PngImage, TwoBitGreyBecomesEightBitsWithFourGreys)
{
    auto p = decode(readBytes(dataPath("png_grey2.png")));
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->bitCount(), 8);
    ASSERT_EQ(p->colourCount(), 4);
    const int greys[4] = { 0, 85, 170, 255 };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p->colours()[i].red, greys[i]);
        EXPECT_EQ(p->colours()[i].blue, greys[i]);
    }
}

TEST(PngImage, AlphaIsKeptWhenTheFileSuggestsABackground)
{
    // The background chunk is not composited in: the clear pixels stay clear, for the picture to
    // be blended against what it is painted on.
    auto p = decode(readBytes(dataPath("png_rgba8_background.png")));
    ASSERT_TRUE(p->isValid());
    ASSERT_EQ(p->bitCount(), 32);
    Rgba reference = loadPam(dataPath("png_rgba8_background.png.ref.pam"));
    Rgba decoded = toRgba(*p, true);
    int clear = 0;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            const std::uint8_t* r = reference.at(x, y);
            const std::uint8_t* d = decoded.at(x, y);
            EXPECT_EQ(d[3], r[3]) << x << "," << y;
            if (r[3] == 255) {
                EXPECT_EQ(d[0], r[0]);
                EXPECT_EQ(d[2], r[2]);
            }
            clear += r[3] == 0;
        }
    EXPECT_GT(clear, 0) << "the fixture has clear pixels";
}

TEST(PngImage, FileWithoutGammaIsCorrectedAsGammaOneHalf)
{
    auto p = decode(readBytes(dataPath("png_grey8_no_gamma.png")));
    ASSERT_TRUE(p->isValid());
    Rgba reference = loadPam(dataPath("png_grey8_no_gamma.png.ref.pam"));
    Rgba decoded = toRgba(*p);
    int changed = 0;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            int v = reference.at(x, y)[0];
            double expected = 255.0 * std::pow(v / 255.0, 1.0 / (2.3 * 0.5));
            EXPECT_NEAR(decoded.at(x, y)[0], expected, 1.0) << v;
            changed += decoded.at(x, y)[0] != v;
        }
    EXPECT_GT(changed, 0);
}

TEST(PngImage, DamageDuringThePixelsKeepsTheRowsReadSoFar)
{
    const int width = 60, height = 50;
    auto whole = makeRgbPng(width, height, 200);
    auto complete = decode(whole);
    ASSERT_TRUE(complete->isValid());
    EXPECT_EQ(toRgba(*complete).at(59, 49)[2], 108);

    // Cut inside the compressed data: the decoder is already valid then.
    auto cut = std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    auto p = decode(cut);
    ASSERT_TRUE(p->isValid());
    Rgba decoded = toRgba(*p);
    for (int x = 0; x < width; ++x) {
        EXPECT_EQ(decoded.at(x, 0)[0], x) << "the first row was decoded";
        EXPECT_EQ(decoded.at(x, height - 1)[0] + decoded.at(x, height - 1)[1], 0)
            << "rows not reached stay black";
    }
}

TEST(PngImage, BadFilesAreInvalid)
{
    auto good = readBytes(dataPath("png_rgba8.png"));
    auto badSignature = good;
    badSignature[1] = 'Q';
    auto badCrc = good;
    badCrc[30] ^= 0xFF;
    auto bigger = withSize(good, 20000, 20000); // 1,200,000,000 bytes of pixels
    auto wide = withSize(good, 0x7FFFFFFF, 1);
    auto zero = withSize(good, 0, 5);
    auto headerOnly = std::vector<std::uint8_t>(good.begin(), good.begin() + 33);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        { "empty", {} },
        { "three bytes", { 0x89, 'P', 'N' } },
        { "signature", badSignature },
        { "header checksum", badCrc },
        { "pixels past the limit", bigger },
        { "width past the limit", wide },
        { "zero width", zero },
        { "header only", headerOnly },
    };
    for (auto& c : cases)
        EXPECT_FALSE(decode(c.bytes)->isValid()) << c.what;
}

// Found by fuzzing: 116 bytes whose zTXt chunk claims 2,051,890,291 bytes. The library
// allocated and cleared that much (27 seconds, 2 GB); chunks the picture does not need are now
// passed over, and no chunk may claim more than a colour profile needs.
TEST(PngImage, AChunkClaimingGigabytesIsPassedOverNotAllocated)
{
    const double before = peakResidentMegabytes();
    auto p = decode(readBytes(findingPath("png_text_chunk_of_2gb.png")));
    EXPECT_FALSE(p->isValid());
    EXPECT_LT(peakResidentMegabytes() - before, 256.0);
}

// Found by fuzzing: 41 bytes whose header claims 393253 x 2071 grey pixels, followed by the
// head of an image data chunk and nothing more (the header's checksum is mended here: fuzz
// builds ignore checksums). The first row cannot be read, so the picture is refused with the
// library's error before its 400 MB of pixels are allocated and walked.
TEST(PngImage, AHugeHeaderWithoutDataIsRefusedBeforeItsPixelsAreTaken)
{
    const auto bytes = readBytes(findingPath("png_header_of_393253x2071_without_data.png"));
    {
        MemoryDataStream in(bytes);
        PngDecoder decoder(&in);
        EXPECT_FALSE(decoder.isValid());
        EXPECT_EQ(decoder.width(), 393253);
        EXPECT_EQ(decoder.height(), 2071);
        EXPECT_EQ(decoder.takePixels(), nullptr);
        EXPECT_EQ(decoder.error(), "Read Error");
    }
    auto p = decode(bytes);
    EXPECT_FALSE(p->isValid());
    EXPECT_EQ(p->failure().error, PictureError::kUnreadable);
    EXPECT_EQ(p->pixels(), nullptr);
}

// A picture cut after its first row keeps it; cut before its first row it is refused, never
// shown as a black picture.
TEST(PngImage, APictureCutAfterItsFirstRowKeepsItAndOneCutBeforeIsRefused)
{
    const int width = 40, height = 30;
    auto whole = makeRgbPng(width, height, 64);
    // The data is stored as it is, in chunks of 64 bytes (12 more with the chunk's length,
    // type and checksum) after the signature, the header and the gamma chunk: the first two
    // hold the 2-byte zlib header, the 5-byte block header and the first row (a filter byte
    // and 120 bytes).
    const auto chunksEnd = [](int n) { return static_cast<long>(8 + 25 + 16 + n * (64 + 12)); };
    auto cutAfter = std::vector<std::uint8_t>(whole.begin(), whole.begin() + chunksEnd(3));
    auto p = decode(cutAfter);
    ASSERT_TRUE(p->isValid());
    ASSERT_EQ(p->height(), height);
    Rgba decoded = toRgba(*p);
    for (int x = 0; x < width; ++x) {
        EXPECT_EQ(decoded.at(x, 0)[0], x);
        EXPECT_EQ(decoded.at(x, 0)[2], x);
        EXPECT_EQ(decoded.at(x, height - 1)[0] + decoded.at(x, height - 1)[2], 0);
    }
    auto cutBefore = std::vector<std::uint8_t>(whole.begin(), whole.begin() + chunksEnd(1) + 20);
    auto q = decode(cutBefore);
    EXPECT_FALSE(q->isValid());
    EXPECT_EQ(q->failure().error, PictureError::kUnreadable);
}

} // namespace
} // namespace quarn
