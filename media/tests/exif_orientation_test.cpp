/*
 * Checks that the orientation tag of an Exif block is turned into the right upright turn, and that
 * a malformed block counts as having no tag. exifBlock builds a sound block from an ExifShape, and
 * the tests then vary the shape or overwrite single bytes before passing the result to
 * exifOrientation.
 */
#include "media/readers/exif_orientation.h"

#include "exif_test_support.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using namespace testing_support;

UprightTurn read(const std::vector<std::uint8_t>& block)
{
    return exifOrientation(block.data(), block.size());
}

TEST(ExifOrientation, EveryValueIsReadInBothByteOrders)
{
    // Indexed by the tag's value less one, since the values run from 1 to 8.
    const UprightTurn expected[] = { UprightTurn::kNone, UprightTurn::kMirror, UprightTurn::kHalfTurn,
        UprightTurn::kFlip, UprightTurn::kTranspose, UprightTurn::kQuarterRight, UprightTurn::kTransverse,
        UprightTurn::kQuarterLeft };
    for (bool bigEndian : { false, true })
        for (std::uint32_t value = 1; value <= 8; ++value) {
            ExifShape shape;
            shape.bigEndian = bigEndian;
            shape.orientation = value;
            EXPECT_EQ(read(exifBlock(shape)), expected[value - 1]) << value << (bigEndian ? " MM" : " II");
            // The tag as a LONG, and first in its directory, says the same.
            shape.type = 4;
            shape.entriesBefore = 0;
            EXPECT_EQ(read(exifBlock(shape)), expected[value - 1]) << value << " as a LONG";
        }
    ExifShape far;
    // exifBlock pads with zeros up to the offset, which counts from the TIFF header, so the
    // directory starts at byte 306.
    far.directoryOffset = 300;
    far.orientation = 6;
    EXPECT_EQ(read(exifBlock(far)), UprightTurn::kQuarterRight) << "a directory further into the block";
}

TEST(ExifOrientation, ABrokenOrHostileBlockCountsAsNoTag)
{
    ExifShape turned;
    turned.orientation = 8;
    turned.bigEndian = true;
    const std::vector<std::uint8_t> good = exifBlock(turned);
    ASSERT_EQ(read(good), UprightTurn::kQuarterLeft);

    // Every shorter block: the orientation entry is cut, so no tag (and nothing is read past the end).
    for (std::size_t size = 0; size + 4 < good.size(); ++size) {
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(size));
        EXPECT_EQ(read(cut), UprightTurn::kNone) << size << " bytes";
    }
    EXPECT_EQ(exifOrientation(nullptr, 100), UprightTurn::kNone);

    auto changed = [&](auto change) {
        std::vector<std::uint8_t> block = good;
        change(block);
        return read(block);
    };
    EXPECT_EQ(changed([](auto& b) { b[0] = 'e'; }), UprightTurn::kNone) << "not Exif";
    EXPECT_EQ(changed([](auto& b) { b[6] = 'I'; }), UprightTurn::kNone) << "mixed byte order marks";
    EXPECT_EQ(changed([](auto& b) { b[9] = 43; }), UprightTurn::kNone) << "not the TIFF number";
    EXPECT_EQ(changed([](auto& b) { b[13] = 0xFF; }), UprightTurn::kNone) << "directory past the end";
    EXPECT_EQ(changed([](auto& b) { b[10] = b[11] = b[12] = b[13] = 0xFF; }), UprightTurn::kNone)
        << "an offset that wraps round";
    // The TIFF header takes 8 bytes, so an offset of 2 points back into it.
    EXPECT_EQ(changed([](auto& b) { b[13] = 2; }), UprightTurn::kNone) << "directory inside the header";

    // The value 0x10006 has 6 in its low 16 bits, so a reader that dropped the upper half would
    // wrongly accept it.
    struct Case {
        const char* what;
        ExifShape shape;
    } cases[] = {
        { "value 0", { false, 0 } },
        { "value 9", { true, 9 } },
        { "value 0x10006", { false, 0x10006, 4 } },
        { "an ASCII type", { false, 6, 2 } },
        { "two values", { false, 6, 3, 2 } },
        { "no orientation entry", { false, 6, 3, 1, 3, 8, false } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(exifBlock(c.shape)), UprightTurn::kNone) << c.what;

    // A count of entries far beyond the block: only the entries inside are looked at.
    ExifShape many;
    many.orientation = 3;
    std::vector<std::uint8_t> block = exifBlock(many);
    // Both count bytes set make 65535 entries, while the block holds three.
    block[14] = 0xFF;
    block[15] = 0xFF;
    EXPECT_EQ(read(block), UprightTurn::kHalfTurn);
    // Takes off the 4-byte link and the last 4 bytes of the orientation entry, which hold its
    // value.
    block.resize(block.size() - 8);
    EXPECT_EQ(read(block), UprightTurn::kNone);
}

} // namespace
} // namespace quarn
