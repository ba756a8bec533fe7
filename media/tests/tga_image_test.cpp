/*
 * Builds small TGA files in memory and checks what the reader makes of them. A test names the
 * header fields it cares about, makeTga writes them out with the payload behind, and decode runs
 * the reader over the bytes and hands back the picture. The tests then look at validity, rows,
 * colour table or alpha flag. Row 0 of a decoded picture is its bottom row, and colours are stored
 * blue, green, red; the expected values rest on both.
 */
#include "core/files/memory_data_stream.h"
#include "media/readers/tga_image.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// The defaults describe an uncompressed 2 x 2 true-colour picture without a colour map, so a test
// states only what differs. Designated initialisers must follow the order of declaration, so the
// fields cannot be reordered without changing the tests.
struct TgaHeader {
    int idLength = 0;
    int mapType = 0;
    int imageType = 2;
    int mapFirst = 0;
    int mapLength = 0;
    int mapBits = 0;
    int width = 2;
    int height = 2;
    int depth = 24;
    // Bit 0x20 puts the first file row at the top, bit 0x10 runs the pixels right to left, and the
    // low four bits give the number of alpha bits.
    int descriptor = 0;
};

std::vector<std::uint8_t> makeTga(const TgaHeader& h, const std::vector<std::uint8_t>& rest)
{
    // The vector starts out zeroed; bytes 8 to 11, the picture's origin, are not set below and
    // stay 0.
    std::vector<std::uint8_t> b(18);
    b[0] = static_cast<std::uint8_t>(h.idLength);
    b[1] = static_cast<std::uint8_t>(h.mapType);
    b[2] = static_cast<std::uint8_t>(h.imageType);
    storeLe16(&b[3], static_cast<std::uint16_t>(h.mapFirst));
    storeLe16(&b[5], static_cast<std::uint16_t>(h.mapLength));
    b[7] = static_cast<std::uint8_t>(h.mapBits);
    storeLe16(&b[12], static_cast<std::uint16_t>(h.width));
    storeLe16(&b[14], static_cast<std::uint16_t>(h.height));
    b[16] = static_cast<std::uint8_t>(h.depth);
    b[17] = static_cast<std::uint8_t>(h.descriptor);
    for (std::uint8_t v : rest)
        b.push_back(v);
    return b;
}

// The stream is handed over unopened and must be closed again once the constructor is done, for
// refused files too. It is destroyed on return while the picture lives on, so tests may use only
// what the reader has already decoded.
std::unique_ptr<TgaImage> decode(const std::vector<std::uint8_t>& bytes)
{
    MemoryDataStream in(bytes);
    auto p = std::make_unique<TgaImage>(&in);
    EXPECT_FALSE(in.isOpen());
    return p;
}

TEST(TgaImage, HeadersThatFailTheChecksAreRefused)
{
    struct Case {
        const char* what;
        TgaHeader header;
    } cases[] = {
        { "image type 0", { .imageType = 0 } },
        { "image type 4", { .imageType = 4 } },
        { "depth 12", { .depth = 12 } },
        { "width 4097", { .width = 4097 } },
        { "height 4097", { .height = 4097 } },
        { "zero width", { .width = 0 } },
        { "first map index past the map", { .mapType = 1, .mapFirst = 5, .mapLength = 4, .mapBits = 24 } },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(decode(makeTga(c.header, std::vector<std::uint8_t>(64, 0)))->isValid()) << c.what;
    // One byte fewer than the 18 of a full header.
    EXPECT_FALSE(decode(std::vector<std::uint8_t>(17, 2))->isValid()) << "short header";
}

TEST(TgaImage, RowOrderFollowsTheDescriptor)
{
    // Each pixel has three equal bytes, so the first byte of a pixel tells which of the four it
    // was in the file.
    std::vector<std::uint8_t> rows = { 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4 };
    auto bottomUp = decode(makeTga({}, rows));
    ASSERT_TRUE(bottomUp->isValid());
    EXPECT_EQ(bottomUp->rowPointer(0)[0], 1) << "the first file row is the bottom row";
    auto topDown = decode(makeTga({ .descriptor = 0x20 }, rows));
    EXPECT_EQ(topDown->rowPointer(1)[0], 1) << "the first file row is the top row";
    auto mirrored = decode(makeTga({ .descriptor = 0x10 }, rows));
    EXPECT_EQ(mirrored->rowPointer(0)[0], 2) << "pixels of a row run right to left";
    EXPECT_EQ(mirrored->rowPointer(0)[3], 1);
}

TEST(TgaImage, RunPacketCarriesIntoTheNextRow)
{
    // A run of 128 grey pixels (0xFF) over 100-pixel rows: 28 of them start row two, then a raw
    // packet of 72 values ends it.
    std::vector<std::uint8_t> data = { 0xFF, 77, 0x00 | 71 };
    for (int i = 0; i < 72; ++i)
        data.push_back(static_cast<std::uint8_t>(i));
    // 0xFF is a run of 127 + 1 = 128 pixels and 71 a raw packet of 71 + 1 = 72; together they fill
    // the 100 x 2 = 200 pixels exactly.
    auto p = decode(makeTga({ .imageType = 11, .width = 100, .height = 2, .depth = 8 }, data));
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->rowPointer(0)[99], 77);
    EXPECT_EQ(p->rowPointer(1)[27], 77);
    // The run ends at column 27, so the raw values 0 to 71 lie in columns 28 to 99.
    EXPECT_EQ(p->rowPointer(1)[28], 0);
    EXPECT_EQ(p->rowPointer(1)[99], 71);
    EXPECT_EQ(p->colours()[200].red, 200) << "grey ramp";
}

TEST(TgaImage, SixteenBitColourMapEntries)
{
    // Entry 1 has bits 10 to 14 set: pure red.
    std::vector<std::uint8_t> data = { 0x00, 0x00, 0x00, 0x7C, 1, 0, 0, 1 };
    auto p
        = decode(makeTga({ .mapType = 1, .imageType = 1, .mapLength = 2, .mapBits = 16, .depth = 8 }, data));
    ASSERT_TRUE(p->isValid());
    // The five red bits are all set: 31 x 8 = 248, not stretched to 255.
    EXPECT_EQ(p->colours()[1].red, 248);
    EXPECT_EQ(p->colours()[1].green, 0);
    EXPECT_EQ(p->colours()[1].blue, 0);
    EXPECT_EQ(p->rowPointer(0)[0], 1);
}

TEST(TgaImage, ColourMapPlacedFromItsFirstIndex)
{
    // Three 24-bit entries placed from index 2; the identification field is skipped.
    std::vector<std::uint8_t> data = { 'i', 'd', 10, 20, 30, 40, 50, 60, 70, 80, 90, 2, 3, 4, 3 };
    // Behind the 2 identification bytes come 9 bytes of map and then the indexes 2, 3, 4 and 3.
    // These count from entry 0 of the whole table, not from mapFirst, so they are kept as they
    // are.
    TgaHeader h {
        .idLength = 2, .mapType = 1, .imageType = 1, .mapFirst = 2, .mapLength = 3, .mapBits = 24, .depth = 8
    };
    auto p = decode(makeTga(h, data));
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->colours()[2].blue, 10);
    EXPECT_EQ(p->colours()[2].red, 30);
    EXPECT_EQ(p->colours()[4].red, 90);
    // Entries below the first index are not in the file and stay black.
    EXPECT_EQ(p->colours()[1].red, 0);
    EXPECT_EQ(p->rowPointer(0)[1], 3);
}

TEST(TgaImage, SixteenBitPixelsStayFiveFiveFive)
{
    auto p = decode(makeTga({ .width = 1, .height = 1, .depth = 15 }, { 0x1F, 0x7C }));
    ASSERT_TRUE(p->isValid());
    // A depth of 15 is reported as 16, since each pixel takes two bytes; the value itself is not
    // converted.
    EXPECT_EQ(p->bitCount(), 16);
    EXPECT_EQ(loadLe16(p->rowPointer(0)), 0x7C1F);
}

TEST(TgaImage, ThirtyTwoBitPixelsKeepTheirAlpha)
{
    TgaHeader h;
    h.width = 2;
    h.height = 1;
    h.depth = 32;
    h.descriptor = 8; // eight alpha bits (not every writer says so)
    const std::vector<std::uint8_t> pixels = { 1, 2, 3, 0, 4, 5, 6, 200 };
    auto p = decode(makeTga(h, pixels));
    ASSERT_TRUE(p->isValid());
    EXPECT_TRUE(p->transparency().hasAlpha());
    EXPECT_EQ(p->rowPointer(0)[3], 0);
    EXPECT_EQ(p->rowPointer(0)[7], 200);

    // The header now claims no alpha bits, yet the 200 among the alpha bytes is enough for the
    // picture to have alpha.
    h.descriptor = 0;
    EXPECT_TRUE(decode(makeTga(h, pixels))->transparency().hasAlpha());

    // Writers that leave every alpha byte 0 mean no alpha; 24-bit pixels have none.
    auto zero = decode(makeTga(h, { 1, 2, 3, 0, 4, 5, 6, 0 }));
    ASSERT_TRUE(zero->isValid());
    EXPECT_FALSE(zero->transparency().hasAlpha());
    h.depth = 24;
    auto none = decode(makeTga(h, { 1, 2, 3, 4, 5, 6 }));
    ASSERT_TRUE(none->isValid());
    EXPECT_FALSE(none->transparency().hasAlpha());
}

} // namespace
} // namespace quarn
