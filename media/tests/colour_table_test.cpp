/*
 * Checks ColourTable, which counts how often an indexed picture uses each of its colours and keeps
 * the entries sorted with the most used first. Each test builds small 8-bit pictures whose index
 * pattern fixes the counts, makes tables from them and then walks, searches, merges or remaps the
 * entries. Entry positions in the checks therefore mean rank by use, while an entry's index field
 * leads back to the picture's own colour table.
 */
#include "media/readers/colour_table.h"
#include "media/readers/dib_image.h"
#include "media/readers/palette.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Fills the pixels by repeating the index list across row ends: pixel (x, y) takes item (y x width
// + x) modulo the list's length, so a single item paints the whole picture. The list must not be
// empty, as the modulo would divide by zero. Indexes are not checked against the colours, which
// one test below uses on purpose.
std::unique_ptr<DibImage> indexedPicture(
    int width, int height, const std::vector<RgbQuad>& colours, const std::vector<std::uint8_t>& indexes)
{
    auto p = std::make_unique<DibImage>();
    p->create(width, height, 8, colours.data(), static_cast<int>(colours.size()));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p->rowPointer(y)[x] = indexes[static_cast<size_t>(y * width + x) % indexes.size()];
    return p;
}

TEST(ColourTable, TrueColourPictureGivesAnEmptyTable)
{
    DibImage picture(nullptr, 4, 4, 24, nullptr);
    ColourTable table(picture);
    EXPECT_EQ(table.entryCount(), 0);
    EXPECT_EQ(table.Move(kColourFirst), nullptr);
    EXPECT_EQ(table.Move(kColourLast), nullptr);
    // Nearest answers 0 even when there is no entry 0, so the result means something only after
    // entryCount() has been checked.
    EXPECT_EQ(table.Nearest(ColourEntry {}), 0);
}

TEST(ColourTable, CountsAndSortsByUse)
{
    std::vector<RgbQuad> colours = { { 0, 0, 255, 0 }, { 0, 255, 0, 0 }, { 255, 0, 0, 0 } };
    auto one = indexedPicture(5, 3, colours, { 2 });
    ColourTable single(*one);
    ASSERT_EQ(single.entryCount(), 3);
    // All 5 x 3 = 15 pixels use index 2, so that colour ranks first but still remembers its index.
    // The two unused colours stay in the table, which keeps 3 entries.
    EXPECT_EQ(single.entry(0).count, 15u);
    EXPECT_EQ(single.entry(0).index, 2);
    EXPECT_EQ(single.entry(0).blue, 255);

    // Rows are padded: the bytes past the width must not count.
    auto mixed = indexedPicture(3, 2, colours, { 1, 1, 0 });
    // Three pixels leave one padding byte in the 4-byte row. The pattern 1, 1, 0 runs twice over
    // the 6 pixels, giving 4 and 2; if the padding were counted, colour 2 would have 1 instead of
    // 0.
    mixed->rowPointer(0)[3] = 2;
    ColourTable table(*mixed);
    EXPECT_EQ(table.entry(0).index, 1);
    EXPECT_EQ(table.entry(0).count, 4u);
    EXPECT_EQ(table.entry(1).count, 2u);
    EXPECT_EQ(table.entry(2).count, 0u);
    EXPECT_EQ(table.colourCount(), 3);
    EXPECT_EQ(table.usableCount(), 3);
}

TEST(ColourTable, CursorMoves)
{
    std::vector<RgbQuad> colours(4);
    auto p = indexedPicture(4, 1, colours, { 0, 1, 2, 3 });
    ColourTable t(*p);
    EXPECT_EQ(t.Move(kColourPrevious), nullptr) << "cursor at 0";
    // The checks compare addresses: Move hands out the table's own entry, not a copy.
    EXPECT_EQ(t.Move(kColourLast), &t.entry(3));
    EXPECT_EQ(t.Move(kColourNext), nullptr);
    EXPECT_EQ(t.cursor(), 3) << "a refused next leaves the cursor";
    EXPECT_EQ(t.Move(kColourPrevious), &t.entry(2));
    EXPECT_EQ(t.Move(kColourCurrent), &t.entry(2));
    EXPECT_EQ(t.Move(kColourFirst), &t.entry(0));
    EXPECT_EQ(t.Move(kColourNext), &t.entry(1));
    // A plain number moves to that position; 4 is one past the last entry and gives null, as does
    // a negative number that is not one of the named moves.
    EXPECT_EQ(t.Move(3), &t.entry(3));
    EXPECT_EQ(t.Move(4), nullptr);
    EXPECT_EQ(t.Move(-9), nullptr);
}

TEST(ColourTable, NearestByDistanceLowerIndexOnATie)
{
    std::vector<RgbQuad> colours = { { 0, 0, 10, 0 }, { 0, 0, 30, 0 } };
    auto p = indexedPicture(2, 1, colours, { 0, 1 });
    ColourTable t(*p);
    // 20 lies 10 away from both colours, so the lower position wins. 25 is nearer to 30; both
    // colours are used once, so the check looks up which position 30 has instead of assuming an
    // order.
    EXPECT_EQ(t.Nearest(ColourEntry { 0, 0, 0, 0, 20 }), 0);
    EXPECT_EQ(t.Nearest(ColourEntry { 0, 0, 0, 0, 25 }), t.entry(0).red == 30 ? 0 : 1);
}

TEST(ColourTable, MergeKeepsTheMostUsedAndFoldsTheRest)
{
    std::vector<RgbQuad> a = { { 0, 0, 200, 0 }, { 0, 0, 100, 0 } };
    std::vector<RgbQuad> b = { { 0, 0, 190, 0 }, { 0, 0, 0, 0 } };
    auto pa = indexedPicture(10, 1, a, { 0, 0, 0, 0, 0, 0, 1, 1, 1, 1 }); // 200 x6, 100 x4
    auto pb = indexedPicture(10, 1, b, { 0, 0, 0, 0, 0, 1, 1, 1, 1, 1 }); // 190 x5, 0 x5
    ColourTable mine(*pa);
    ColourTable theirs(*pb);
    mine.Merge(theirs);
    ASSERT_EQ(mine.entryCount(), 2);
    // Kept: 200 (6) and one of the 5s; ties go to the other table, so 190 (5) is kept.
    // Folded: 100 (4) into its nearest kept colour, and 0 (5) likewise.
    std::uint32_t total = mine.entry(0).count + mine.entry(1).count;
    // Folding moves counts and loses none: the two pictures have 10 pixels each, so the two
    // remaining entries must add up to 20.
    EXPECT_EQ(total, 20u);
    EXPECT_EQ(mine.entry(0).red, 200);

    ColourTable empty;
    // An empty table takes over both entries of the other one, whereas the merge above held two
    // tables of two entries to two.
    empty.Merge(mine);
    EXPECT_EQ(empty.entryCount(), 2);
    EXPECT_EQ(empty.entry(0).red, 200);
}

TEST(ColourTable, FoldingUnusedIntoUnusedKeepsTheKeptColour)
{
    std::vector<RgbQuad> a = { { 0, 0, 10, 0 } };
    std::vector<RgbQuad> b = { { 0, 0, 90, 0 } };
    auto pa = indexedPicture(1, 1, a, { 5 }); // index past the table: nothing counted
    auto pb = indexedPicture(1, 1, b, { 5 });
    ColourTable mine(*pa), theirs(*pb);
    ASSERT_EQ(mine.entry(0).count, 0u);
    mine.Merge(theirs);
    ASSERT_EQ(mine.entryCount(), 1);
    // Both counts are 0, so any blend weighted by count would divide by zero. The kept 90 has to
    // come out untouched by the folded 10.
    EXPECT_EQ(mine.entry(0).red, 90) << "equal counts: the other table's entry is kept";
    EXPECT_EQ(mine.entry(0).count, 0u);
}

TEST(ColourTable, RemapReordersCountsAndColours)
{
    std::vector<RgbQuad> colours = { { 0, 0, 1, 0 }, { 0, 0, 2, 0 }, { 0, 0, 3, 0 } };
    auto p = indexedPicture(6, 1, colours, { 0, 1, 1, 2, 2, 2 });
    ColourTable t(*p);
    // Sorted: index 2 (3), index 1 (2), index 0 (1).
    const int order[3] = { 2, 0, 1 };
    RgbQuad newColours[3] = { { 0, 0, 30, 0 }, { 0, 0, 10, 0 }, { 0, 0, 20, 0 } };
    Palette palette(colours.data(), 3, false);
    t.Remap(order, newColours, &palette);
    // The table keeps the address it is given, so the palette has to live as long as anyone asks
    // the table for it.
    EXPECT_EQ(t.palette(), &palette);
    ASSERT_EQ(t.entryCount(), 3);
    // Entry k takes the count of old entry order[k] and colour k: (1, 30), (3, 10), (2, 20).
    EXPECT_EQ(t.entry(0).count, 3u);
    EXPECT_EQ(t.entry(0).red, 10);
    // The result is sorted by count again, so the colour that was at position 1 before sorting
    // comes first, and its index is 0, no longer the 2 it had in the picture.
    EXPECT_EQ(t.entry(0).index, 0);
    EXPECT_EQ(t.entry(1).count, 2u);
    EXPECT_EQ(t.entry(1).red, 20);
    EXPECT_EQ(t.entry(2).count, 1u);
    EXPECT_EQ(t.entry(2).red, 30);
}

} // namespace
} // namespace quarn
