#include "core/files/memory_data_stream.h"
#include "media/readers/pcx_image.h"
#include "picture_test_support.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using testing_support::findingPath;
using testing_support::readBytes;

struct PcxHeader {
    int manufacturer = 10;
    int version = 5;
    int bits = 8;
    int xmin = 0, ymin = 0, xmax = 3, ymax = 1;
    int planes = 1;
    int bytesPerLine = 4;
};

std::vector<std::uint8_t> makePcx(const PcxHeader& h, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> b(128);
    b[0] = static_cast<std::uint8_t>(h.manufacturer);
    b[1] = static_cast<std::uint8_t>(h.version);
    b[2] = 1;
    b[3] = static_cast<std::uint8_t>(h.bits);
    storeLe16(&b[4], static_cast<std::uint16_t>(h.xmin));
    storeLe16(&b[6], static_cast<std::uint16_t>(h.ymin));
    storeLe16(&b[8], static_cast<std::uint16_t>(h.xmax));
    storeLe16(&b[10], static_cast<std::uint16_t>(h.ymax));
    for (int i = 0; i < 48; ++i)
        b[static_cast<size_t>(16 + i)] = static_cast<std::uint8_t>(i * 5);
    b[65] = static_cast<std::uint8_t>(h.planes);
    storeLe16(&b[66], static_cast<std::uint16_t>(h.bytesPerLine));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::unique_ptr<PcxImage> decode(const std::vector<std::uint8_t>& bytes)
{
    MemoryDataStream in(bytes);
    auto p = std::make_unique<PcxImage>(&in);
    EXPECT_FALSE(in.isOpen());
    return p;
}

TEST(PcxImage, HeadersThatFailTheChecksAreRefused)
{
    struct Case {
        const char* what;
        PcxHeader header;
    } cases[] = {
        { "manufacturer 11", { .manufacturer = 11 } },
        { "version 1", { .version = 1 } },
        { "version 6", { .version = 6 } },
        { "3 bits per pixel", { .bits = 3 } },
        { "5 planes", { .planes = 5 } },
        { "no planes", { .planes = 0 } },
        { "2 planes of 1 bit", { .bits = 1, .planes = 2 } },
        { "1 plane of 2 bits", { .bits = 2 } },
        { "x maximum below x minimum", { .xmin = 10, .xmax = 3 } },
        { "pixels past the limit", { .xmax = 65534, .ymax = 65534, .bytesPerLine = 65535 } },
        { "lines shorter than the width", { .xmax = 9, .bytesPerLine = 9 } },
        { "1-bit lines shorter than the width", { .bits = 1, .xmax = 16, .bytesPerLine = 2 } },
        { "planes shorter than the width", { .bits = 8, .xmax = 4, .planes = 3, .bytesPerLine = 4 } },
    };
    for (const Case& c : cases) {
        const auto picture = decode(makePcx(c.header, std::vector<std::uint8_t>(64, 0)));
        EXPECT_FALSE(picture->isValid()) << c.what;
        // Plane layouts that are PCX pictures of a kind the reader does not take say so.
        const std::string what = c.what;
        const bool kind = what == "2 planes of 1 bit" || what == "1 plane of 2 bits";
        EXPECT_EQ(picture->failure().error == PictureError::kKindNotRead, kind) << c.what;
    }
    EXPECT_FALSE(decode(std::vector<std::uint8_t>(100, 10))->isValid()) << "short header";
}

TEST(PcxImage, RunsRepeatAndCarryIntoTheNextLine)
{
    // 0xC5 7: five bytes of 7, four in the first 4-byte line and one in the next.
    auto p = decode(makePcx({}, { 0xC5, 7, 0xC2, 9, 3 }));
    ASSERT_TRUE(p->isValid());
    ASSERT_EQ(p->bitCount(), 8);
    const std::uint8_t* top = p->rowPointer(1);
    EXPECT_EQ(top[0], 7);
    EXPECT_EQ(top[3], 7);
    const std::uint8_t* bottom = p->rowPointer(0);
    EXPECT_EQ(bottom[0], 7);
    EXPECT_EQ(bottom[1], 9);
    EXPECT_EQ(bottom[2], 9);
    EXPECT_EQ(bottom[3], 3);
}

TEST(PcxImage, EightBitPaletteAtTheEndOfTheFile)
{
    std::vector<std::uint8_t> data = { 1, 2, 3, 4, 1, 2, 3, 4 };
    auto withPalette = data;
    withPalette.push_back(12);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            withPalette.push_back(static_cast<std::uint8_t>(i + c));
    auto p = decode(makePcx({}, withPalette));
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->colourCount(), 256);
    EXPECT_EQ(p->colours()[3].red, 3);
    EXPECT_EQ(p->colours()[3].blue, 5);

    auto other = withPalette;
    other[data.size()] = 11;
    auto q = decode(makePcx({}, other));
    ASSERT_TRUE(q->isValid());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(q->colours()[i].red + q->colours()[i].green + q->colours()[i].blue, 0) << "all black";
}

TEST(PcxImage, FourPlanesOfOneBitCombineIntoNibbles)
{
    // Width 8, one byte per plane line; plane p sets bit p of the pixel's colour.
    PcxHeader h { .version = 5, .bits = 1, .xmax = 7, .ymax = 0, .planes = 4, .bytesPerLine = 1 };
    auto p = decode(makePcx(h, { 0x80, 0x40, 0x20, 0x01 }));
    ASSERT_TRUE(p->isValid());
    ASSERT_EQ(p->bitCount(), 4);
    ASSERT_EQ(p->stride(), 4);
    const std::uint8_t* row = p->rowPointer(0);
    EXPECT_EQ(row[0], 0x12) << "pixel 0 plane 0, pixel 1 plane 1";
    EXPECT_EQ(row[1], 0x40) << "pixel 2 plane 2";
    EXPECT_EQ(row[3], 0x08) << "pixel 7 plane 3";
    EXPECT_EQ(p->colourCount(), 16);
    EXPECT_EQ(p->colours()[1].red, 15) << "from the header's palette";
}

TEST(PcxImage, VersionThreeUsesTheFixedColours)
{
    PcxHeader h { .version = 3, .bits = 4, .xmax = 1, .ymax = 0, .bytesPerLine = 1 };
    auto p = decode(makePcx(h, { 0x1F }));
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->colours()[15].red, 255);
    EXPECT_EQ(p->colours()[1].blue, 170);
}

TEST(PcxImage, DataEndingEarlyLeavesTheRestBlank)
{
    auto p = decode(makePcx({ .xmax = 3, .ymax = 3 }, { 0xC4, 9 }));
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->rowPointer(3)[2], 9);
    EXPECT_EQ(p->rowPointer(0)[2], 0);
}

// The 128-byte headers without pixel data that kept a reader busy for up to 81 seconds (every
// row of up to 65,536 bytes per line still worked through after the data ended): the decode
// stops at the end of the data, and a header alone is no picture. Bounded by the test's time-out.
TEST(PcxImage, AHeaderWithoutPixelDataIsRefusedAtOnce)
{
    const PcxHeader headers[] = {
        { .xmax = 9999, .ymax = 9999, .bytesPerLine = 65535 },
        { .bits = 8, .xmax = 8191, .ymax = 32767, .planes = 3, .bytesPerLine = 8192 },
        { .bits = 1, .xmax = 4095, .ymax = 65534, .planes = 4, .bytesPerLine = 65535 },
    };
    for (const PcxHeader& h : headers) {
        auto p = decode(makePcx(h, {}));
        EXPECT_FALSE(p->isValid()) << h.xmax << "x" << h.ymax;
        EXPECT_EQ(p->failure().error, PictureError::kUnreadable);
    }
    // Found by fuzzing: a header of 8229 x 41728 pixels (343 MB) and nothing else.
    auto found = decode(readBytes(findingPath("pcx_header_of_343mb_without_data.pcx")));
    EXPECT_FALSE(found->isValid());
    // One line of data: it stays, the other lines are blank.
    auto p = decode(makePcx({ .xmax = 9999, .ymax = 9999, .bytesPerLine = 65535 }, { 0xC3, 5 }));
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->rowPointer(9999)[2], 5);
    EXPECT_EQ(p->rowPointer(9999)[3], 0);
}

} // namespace
} // namespace quarn
