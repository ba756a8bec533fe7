// Index categories: a file lands in every index category that is switched on, with the bins,
// names and keys its values give; removing files empties and deletes categories; a reload
// rebuilds the same categories from the files.
#include "catalogue/file_query.h"
#include "catalogue/id_set.h"
#include "catalogue/index_categories.h"
#include "catalogue/tests/catman_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

using testing_support::CatalogueVolume;
using testing_support::FileSpec;
using testing_support::utcNoon;
using Path = std::vector<std::string>;

// Gives the tests a way to name an index category by its path of names, as a user sees it in the
// tree, instead of by an id that depends on the order of creation.
class IndexCategoriesTest : public testing_support::CatalogueTest {
protected:
    // Walks down from the index root one name at a time and returns the id of the last one, or -1
    // as soon as a name is missing. An empty path gives the root itself.
    int category(const Path& names)
    {
        // Held over the whole walk, so that no category changes between one step and the next.
        RecursiveLockGuard hold(volume->lock());
        int id = manager().kindRoot(CategoryKind::kIndex);
        // Once a step fails the id stays -1. It must not be handed on as a parent, because -1
        // stands for the top level there and a later name could be found in the wrong place.
        for (const std::string& name : names)
            id = id < 0 ? -1 : volume->categories->findExact(name.c_str(), id);
        return id;
    }

    // The file is counted in the category and belongs to it by the membership test.
    void expectFiled(const Path& names, FileRecord& file, int count = 1)
    {
        // The path as one text, such as "/Size/Pixel Width", to tell in a failure which category
        // was meant.
        std::string text;
        for (const std::string& n : names)
            text += "/" + n;
        const int id = category(names);
        // A failed ASSERT leaves this helper only; the calling test goes on with its next path.
        ASSERT_GE(id, 0) << text;
        // The count and the membership test are checked apart: a count can be right while the test
        // by the file's values says otherwise.
        EXPECT_EQ(manager().fileCount(id), count) << text;
        EXPECT_TRUE(manager().fileInIndexCategory(id, file, 0)) << text;
    }
};

// One picture with a value for each kind of index, then the full list of categories it must be
// found in.
TEST_F(IndexCategoriesTest, APictureLandsInEveryIndexThatIsOn)
{
    FileSpec spec;
    spec.path = "/pictures/Holiday 2.jpg";
    spec.width = 640;
    spec.height = 480;
    spec.depth = 24;
    spec.size = 51200;
    spec.created = utcNoon(2000, 3, 21);
    spec.modified = utcNoon(2001, 1, 2);
    spec.imported = utcNoon(2002, 12, 31);
    spec.author = "Jane Doe";
    spec.device = "Scanner";
    spec.disk = "MEDIA-01";
    spec.host = "file://darkroom/";
    spec.group = "alt.pictures";
    FileRecord* file = volume->add(spec);
    ASSERT_NE(file, nullptr);

    // Built from the program's own type name, so a change of that name does not break the test.
    const std::string type = std::string(fileTypeName(MediaType::kJpeg)) + " files";
    // The bins follow from the values above: 640 wide is in 600 - 699, 640 x 480 = 307200 pixels
    // in 300 - 349 thousand, and 51200 / 1024 = 50 KBytes opens the bin 50 - 99. The weeks agree
    // with the day of the year, counted from 0, divided by 7: 21 March 2000 is day 80, week 11; 2
    // January is day 1, week 0; 31 December 2002 is day 364, week 52.
    const std::vector<Path> expected = {
        { "First Letter", "'H' files" },
        { "File Type", type },
        { "File Type Group", "Image files" },
        { "File Count", "00000 - 00099 files" },
        { "File Sequences", "00000 - 00099 files" },
        { "Size", "Pixel Width", "0600 - 0699 pixels (W)" },
        { "Size", "Pixel Height", "0400 - 0499 pixels (H)" },
        { "Size", "Pixel Area", "00300 - 00349 KPixels (WxH)" },
        { "Size", "Pixel Depth", "24 Bits/Pixel" },
        { "Size", "Size KBytes", "00050 - 00099 KBytes" },
        { "Source - Author", "'J' Authors", "Jane Doe" },
        { "Source - Author", "'J' Authors" },
        { "Source - Device", "Scanner" },
        { "Source - Disk", "MEDIA-01" },
        { "Source - Host", "file://darkroom/" },
        { "Source - Group", "alt.pictures" },
        { "Date - Create", "year", "2000" },
        { "Date - Create", "month", "March, 2000" },
        { "Date - Create", "week", "Week 11, 2000" },
        { "Date - Create", "day", "21th March, 2000" },
        { "Date - Modify", "year", "2001" },
        { "Date - Modify", "month", "January, 2001" },
        { "Date - Modify", "week", "Week 0, 2001" },
        { "Date - Modify", "day", "02nd January, 2001" },
        { "Date - Import", "year", "2002" },
        { "Date - Import", "month", "December, 2002" },
        { "Date - Import", "week", "Week 52, 2002" },
        { "Date - Import", "day", "31th December, 2002" },
    };
    // Only one file has been added so far, so the default count of 1 holds for each path.
    for (const Path& path : expected)
        expectFiled(path, *file);

    // A category of another bin of the same kind does not hold the file.
    FileRecord* other
        = volume->add({ .path = "/pictures/Zebra.jpg", .width = 100, .height = 100, .depth = 8 });
    // Both categories exist by now, the 'Z' one through the second picture, so the false answers
    // come from the files' values and not from a missing id.
    EXPECT_FALSE(manager().fileInIndexCategory(category({ "First Letter", "'Z' files" }), *file, 0));
    EXPECT_FALSE(
        manager().fileInIndexCategory(category({ "Size", "Pixel Depth", "24 Bits/Pixel" }), *other, 0));
    // The fixed kinds hang where they belong.
    EXPECT_EQ(manager().kindRoot(CategoryKind::kPixelWidth), category({ "Size", "Pixel Width" }));
}

// Values on both sides of a bin's border: 51199 bytes is still 49 whole KBytes and 51200 is 50; 99
// pixels stays in the first hundred and 100 opens the next. The digits in "x2y" count although
// letters surround them.
TEST_F(IndexCategoriesTest, BinEdges)
{
    const struct {
        FileSpec spec;
        Path in; // a category the file lands in
        Path notIn; // a category it does not reach (empty: none to check)
    } cases[] = {
        { { .path = "/e/x2y.jpg" }, { "File Sequences", "00000 - 00099 files" }, {} },
        { { .path = "/e/file 100.jpg" }, { "File Sequences", "00100 - 00199 files" }, {} },
        { { .path = "/e/a.dat", .size = 51199 }, { "Size", "Size KBytes", "00000 - 00049 KBytes" }, {} },
        { { .path = "/e/b.dat", .size = 51200 }, { "Size", "Size KBytes", "00050 - 00099 KBytes" }, {} },
        { { .path = "/e/w.png", .width = 99, .height = 100, .depth = 1 },
            { "Size", "Pixel Width", "0000 - 0099 pixels (W)" }, {} },
        { { .path = "/e/h.png", .width = 100, .height = 100, .depth = 1 },
            { "Size", "Pixel Height", "0100 - 0199 pixels (H)" }, {} },
    };
    for (const auto& c : cases) {
        // The files pile up in one volume, so membership is checked here and not the count, which
        // other rows may raise.
        FileRecord* f = volume->add(c.spec);
        const int id = category(c.in);
        ASSERT_GE(id, 0) << c.spec.path;
        EXPECT_TRUE(manager().fileInIndexCategory(id, *f, 0)) << c.spec.path;
    }
    // No digit, no sequence bin; no pixel size, no pixel bins; depths above 64 are not binned.
    FileRecord* plain = volume->add({ .path = "/e/plain.txt", .type = MediaType::kText });
    FileRecord* deep = volume->add({ .path = "/e/deep.tif", .width = 10, .height = 10, .depth = 96 });
    // Files from the table made both categories, so the ids are valid and only the missing digit
    // and missing pixel size can keep the text file out.
    for (int id : { category({ "File Sequences", "00000 - 00099 files" }),
             category({ "Size", "Pixel Width", "0000 - 0099 pixels (W)" }) })
        EXPECT_FALSE(manager().fileInIndexCategory(id, *plain, 0));
    // Depth 96 makes no category, while depth 1 from the table has one, its number padded to two
    // digits.
    EXPECT_EQ(category({ "Size", "Pixel Depth", "96 Bits/Pixel" }), -1);
    EXPECT_GE(category({ "Size", "Pixel Depth", "01 Bits/Pixel" }), 0);
    (void)deep;
}

// A series gets its category at four files. Below that not even its letter category is made, and
// falling back below it takes the category away again.
TEST_F(IndexCategoriesTest, TheFourthFileOfASeriesMakesItsCategory)
{
    std::vector<FileRecord*> files;
    for (int i = 1; i <= 3; ++i)
        files.push_back(volume->add({ .path = "/s/Holiday " + std::to_string(i) + ".jpg" }));
    EXPECT_EQ(category({ "File Series", "Series - File Name", "'H' Series" }), -1);
    files.push_back(volume->add({ .path = "/s/Holiday 4.jpg" }));
    // The series is named by the file name without its number: "Holiday 1" to "Holiday 4" all give
    // "Holiday".
    const int series = category({ "File Series", "Series - File Name", "'H' Series", "Holiday" });
    ASSERT_GE(series, 0);
    const int letter = category({ "File Series", "Series - File Name", "'H' Series" });
    // The three files added before the category existed must be in it too, not just the fourth
    // that brought it about.
    for (FileRecord* f : files) {
        EXPECT_TRUE(manager().fileInIndexCategory(series, *f, 0));
        EXPECT_TRUE(manager().fileInIndexCategory(letter, *f, 0));
    }
    // Another series under the same letter is no member of this one.
    for (int i = 1; i <= 4; ++i)
        volume->add({ .path = "/s/Harbour " + std::to_string(i) + ".jpg" });
    // "Harbour" shares the letter 'H', so the two series differ by their names alone.
    const int harbour = category({ "File Series", "Series - File Name", "'H' Series", "Harbour" });
    ASSERT_GE(harbour, 0);
    EXPECT_FALSE(manager().fileInIndexCategory(harbour, *files[0], 0));

    // Three files are left, one too few for a series, so the category goes although it still had
    // members.
    manager().fileRemoved(*files[3]);
    EXPECT_EQ(manager().findCategory(series), nullptr);
    // Asking with the id of a deleted category is allowed and answers false.
    EXPECT_FALSE(manager().fileInIndexCategory(series, *files[0], 0));
    // The letter category stays, because the other series still hangs under it.
    EXPECT_GE(category({ "File Series", "Series - File Name", "'H' Series", "Harbour" }), 0);
}

// The reply mark and the part number are dropped: "Re: Harbour at night (1/4)" gives "Harbour at
// night", filed under 'H' and not under 'R'. The file names are "post1" and so on, so the series
// name can come from the title alone.
TEST_F(IndexCategoriesTest, TitleSeriesComeFromTheAnnotationTitle)
{
    for (int i = 1; i <= 4; ++i)
        volume->add({ .path = "/n/post" + std::to_string(i) + ".jpg",
            .title = "Re: Harbour at night (" + std::to_string(i) + "/4)" });
    EXPECT_GE(category({ "File Series", "Series - File Title", "'H' Series", "Harbour at night" }), 0);
}

TEST_F(IndexCategoriesTest, RemovingTheLastFileOfABinDeletesIt)
{
    FileRecord* a = volume->add({ .path = "/r/Apple.jpg" });
    const int bin = category({ "First Letter", "'A' files" });
    ASSERT_GE(bin, 0);
    manager().fileRemoved(*a);
    // Looked up by its old id and then by name, so neither way may still lead to the deleted
    // category.
    EXPECT_EQ(manager().findCategory(bin), nullptr);
    EXPECT_EQ(category({ "First Letter", "'A' files" }), -1);

    FileRecord* b = volume->add({ .path = "/r/Avocado.jpg" });
    // Looked up anew by name: the test does not count on the category getting its old id back.
    const int again = category({ "First Letter", "'A' files" });
    ASSERT_GE(again, 0);
    // A count of 1 shows that nothing of the removed file was carried over into the new category.
    EXPECT_EQ(manager().fileCount(again), 1);
    EXPECT_TRUE(manager().fileInIndexCategory(again, *b, 0));
}

TEST_F(IndexCategoriesTest, AControlCharacterInTheNameKeepsTheFileOutOfEveryIndex)
{
    FileRecord* bad = volume->add({ .path = "/c/bad\x01name.jpg" });
    ASSERT_NE(bad, nullptr);
    // It is the only file so far, so the missing parents show that no bin was made for it. The
    // file itself was added to the volume all the same.
    EXPECT_EQ(category({ "First Letter" }), -1);
    EXPECT_EQ(category({ "File Type" }), -1);
    // Letters of other scripts are names like any other.
    FileRecord* accented = volume->add({ .path = "/c/\xc3\xa9t\xc3\xa9.jpg" });
    // The letter is the whole character, two bytes in UTF-8, and not its first byte.
    const int e = category({ "First Letter", "'\xc3\xa9' files" });
    ASSERT_GE(e, 0);
    EXPECT_TRUE(manager().fileInIndexCategory(e, *accented, 0));
}

TEST_F(IndexCategoriesTest, BookmarksAndScreenDumps)
{
    FileRecord* bookmark = volume->add({ .path = "/b/site.url",
        .type = MediaType::kBookmarkFile,
        .source = "http://www.example.com/page",
        .bookmark = true });
    FileRecord* dump = volume->add({ .path = "/d/screen1.jpg", .screenDump = true });
    // The name depends on the version of the store, so it is asked for rather than written out.
    const char* favourites = indexKindName(CategoryKind::kBookmarkIndex, volume->store->versionNumber());
    expectFiled({ favourites, "COM" }, *bookmark);
    expectFiled({ favourites, "all" }, *bookmark);
    const int dumps = category({ "File Type Group", "Screen Dumps" });
    ASSERT_GE(dumps, 0);
    // The category hangs among the type groups but has a kind of its own, which its place in the
    // tree does not show.
    EXPECT_EQ(manager().categoryKind(dumps), CategoryKind::kScreenDumpIndex);
    EXPECT_EQ(manager().fileCount(dumps), 1);
    EXPECT_TRUE(manager().fileInIndexCategory(dumps, *dump, 0));
    EXPECT_FALSE(manager().fileInIndexCategory(dumps, *bookmark, 0));
    EXPECT_FALSE(manager().fileInIndexCategory(category({ favourites, "all" }), *dump, 0));
}

TEST_F(IndexCategoriesTest, SwitchedOffKindsStayEmpty)
{
    IndexSettings settings;
    settings.createDate = 0;
    settings.pixArea = 0;
    settings.author = 0;
    // The settings are saved before the volume is opened again, and the file is added after that,
    // so it is indexed under the new settings.
    settings.save();
    volume->reopen();
    // The file has an author and a pixel size, so it is the switch and not a missing value that
    // keeps those categories away.
    volume->add({ .path = "/o/Pic 1.jpg", .width = 50, .height = 50, .depth = 8, .author = "Someone" });
    EXPECT_EQ(category({ "Date - Create" }), -1);
    EXPECT_EQ(category({ "Size", "Pixel Area" }), -1);
    EXPECT_EQ(category({ "Source - Author" }), -1);
    // Pixel Area is off, but its neighbour under the same "Size" parent goes on working.
    EXPECT_GE(category({ "Size", "Pixel Height" }), 0);
    EXPECT_GE(category({ "Date - Import" }), 0);
}

TEST_F(IndexCategoriesTest, AReloadRebuildsTheSameCategoriesAndCounts)
{
    for (const char* name : { "/l/Alpha 1.jpg", "/l/Alpha 2.jpg", "/l/Beta.png", "/l/Gamma.gif" })
        volume->add({ .path = name, .width = 320, .height = 200, .depth = 8, .author = "Ann" });
    // One category each of a letter, a number range, a name under a letter and a file count,
    // because their keys are made in different ways.
    const Path checks[] = {
        { "First Letter", "'A' files" },
        { "Size", "Pixel Width", "0300 - 0399 pixels (W)" },
        { "Source - Author", "'A' Authors", "Ann" },
        { "File Count", "00000 - 00099 files" },
    };
    std::vector<int> counts;
    for (const Path& p : checks)
        counts.push_back(manager().fileCount(category(p)));
    // The number of categories in use must be the same after the reload: more would mean doubled
    // ones, fewer would mean lost ones.
    const int used = volume->heldCategories()->usedCount();

    volume->reopen();
    EXPECT_EQ(volume->heldCategories()->usedCount(), used);
    for (size_t i = 0; i < std::size(checks); ++i) {
        // Found by name again, since the reload may give a category another id.
        const int id = category(checks[i]);
        ASSERT_GE(id, 0);
        EXPECT_EQ(manager().fileCount(id), counts[i]);
        ASSERT_NE(manager().kindEntry(id), nullptr);
    }
    // Fixed numbers as well, because two equal but wrong counts would pass the comparison above.
    // Two names begin with 'A', and all four files share the first count bin.
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[3], 4);
}

// A listing after an open need not wait for the scan of the files the open leaves for later
// where its categories compare a file's own values with their key (a type, a pixel width): it
// lists at once what it lists after the scan, and the scan is still left. A category whose members
// the scan finds (an author's) has the scan finished first, and lists the same.
TEST_F(IndexCategoriesTest, AListingWaitsForTheScanOnlyWhereItsCategoriesNeedIt)
{
    // The sizes expected below follow from i: every third file is a PNG, which leaves 200 JPEGs;
    // widths 300 to 399 belong to i from 200 to 299, 100 files; every fourth file has the author,
    // 75 files.
    for (int i = 0; i < 300; ++i)
        volume->add({ .path = "/l/photo " + std::to_string(i) + (i % 3 == 0 ? ".png" : ".jpg"),
            .type = i % 3 == 0 ? MediaType::kPng : MediaType::kJpeg,
            .width = 100 + i,
            .height = 200,
            .author = i % 4 == 0 ? "Ann" : "" });
    const int type = category({ "File Type", std::string(fileTypeName(MediaType::kJpeg)) + " files" });
    const int width = category({ "Size", "Pixel Width", "0300 - 0399 pixels (W)" });
    const int author = category({ "Source - Author", "'A' Authors", "Ann" });
    ASSERT_GE(type, 0);
    ASSERT_GE(width, 0);
    ASSERT_GE(author, 0);
    // Lists one category the way the program does, through a selection query, and returns the ids
    // in the order the query gives them. A null record ends the walk.
    auto listing = [&](int id) {
        IdSet wanted;
        wanted.add(static_cast<uint16_t>(id));
        // The query walks the volume's tables: under the volume lock, as the volume's walk is.
        RecursiveLockGuard held(storeOf(*volume->store).lock());
        const std::unique_ptr<SelectionQuery> query
            = manager().makeSelectionQuery(wanted, FileQuery::kAny, nullptr, 0);
        std::vector<int> ids;
        for (FileRecord* r = query->record(); r != nullptr; query->next(), r = query->record())
            ids.push_back(r->id());
        return ids;
    };
    // Taken before the volume is opened again, to have something to compare with.
    const std::vector<int> types = listing(type), widths = listing(width), authors = listing(author);
    EXPECT_EQ(types.size(), 200u);
    EXPECT_EQ(widths.size(), 100u);
    EXPECT_EQ(authors.size(), 75u);

    volume->reopen(false);
    // Without a scan still waiting, the checks below would pass without showing anything.
    ASSERT_TRUE(manager().scanPending());
    // Whole vectors are compared, so the order of the files must be the same too, not just their
    // number.
    EXPECT_EQ(listing(type), types);
    EXPECT_EQ(listing(width), widths);
    EXPECT_TRUE(manager().scanPending());
    // The author comes last on purpose: this listing finishes the scan, and after it the other two
    // could no longer show that they do without it.
    EXPECT_EQ(listing(author), authors);
    EXPECT_FALSE(manager().scanPending());
}

// Reads the key of a category back from its name. A range gives its lower end divided by the width
// of the bin: 200 / 100 = 2 for the file count, 300 / 50 = 6 for the pixel area, 50 / 50 = 1 for
// the size. A month gives year * 100 + month, so March 2000 is 200003.
TEST(IndexKey, KeysReadBackFromNames)
{
    const struct {
        int kind;
        const char* name;
        // "COM" is packed with five bits a letter, counted from A = 0 and the first letter lowest:
        // 2 + 448 + 12288 = 12738. Names that fit no pattern still give a key, 7 for an unknown
        // type group and 0 for a broken size.
        int64_t key;
    } cases[] = {
        { CategoryKind::kLetter, "'Q' files", 'Q' },
        { CategoryKind::kTypeGroup, "Image files", MediaType::kClassImage },
        { CategoryKind::kTypeGroup, "Screen Dumps", -1 },
        { CategoryKind::kTypeGroup, "Bookmark things", -2 },
        { CategoryKind::kTypeGroup, "Whatever", 7 },
        { CategoryKind::kFileCount, "00200 - 00299 files", 2 },
        { CategoryKind::kPixelArea, "00300 - 00349 KPixels (WxH)", 6 },
        { CategoryKind::kFileSize, "00050 - 00099 KBytes", 1 },
        { CategoryKind::kFileSize, "broken", 0 },
        { CategoryKind::kPixelDepth, "24 Bits/Pixel", 24 },
        { 20, "March, 2000", 200003 },
        { CategoryKind::kBookmarkIndex, "all", -1 },
        { CategoryKind::kBookmarkIndex, "COM", 2 | (14 << 5) | (12 << 10) },
        { CategoryKind::kNameSeries, "Holiday", 77 },
        { CategoryKind::kSizes, "Size", 0 },
    };
    // The last argument, 77, comes back as the key for the series "Holiday", whose name holds no
    // number to read. The other kinds must not return it.
    for (const auto& c : cases)
        EXPECT_EQ(IndexKey::fromName(c.kind, c.name, nullptr, 77), c.key) << c.name;
}

} // namespace
} // namespace quarn
