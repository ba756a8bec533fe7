// File queries: category sets in the three match modes, automatic categories, the uncategorised
// rule, "|"-separated patterns, file-count bins at their edges, and progress messages.
#include "catalogue/file_item.h"
#include "catalogue/file_query.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catman_test_support.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quarn {
namespace {

using testing_support::CatalogueVolume;
using testing_support::FileSpec;

// Builds a small tree of user categories for the tests: Red and Blue stand side by side under the
// root, and Navy lies below Blue, so that a file in Navy belongs to Blue only when subcategories
// are asked for.
class FileQueryTest : public testing_support::CatalogueTest {
protected:
    void SetUp() override
    {
        // The base class must be set up first, since the manager asked for in the next lines
        // belongs to the volume it prepares.
        CatalogueTest::SetUp();
        subject = manager().kindRoot(CategoryKind::kUser);
        red = manager().findOrAddCategory("Red", subject);
        blue = manager().findOrAddCategory("Blue", subject);
        navy = manager().findOrAddCategory("Navy", blue);
    }

    // Adds a file record and files it under the given user categories; an empty list leaves it
    // uncategorised. The record returned belongs to the volume.
    FileRecord* add(const std::string& path, std::initializer_list<int> categories)
    {
        FileRecord* f = volume->add({ .path = path });
        volume->setCategories(*f, categories);
        return f;
    }

    // The names (titles) of every file the query steps through.
    static std::set<std::string> names(FileQuery& query)
    {
        // Walks from where the query stands to its end, so a query whose settings were changed
        // must be rewound first, and one already walked gives nothing more. The set drops the
        // order and any duplicates; tests that care about order collect into a vector instead.
        // Titles come without the extension: "/q/r.jpg" gives "r".
        std::set<std::string> found;
        for (; query.record(); query.next())
            found.insert(query.record()->title());
        return found;
    }

    // Runs one category search from start to end and returns the titles found. No keyword is
    // passed, so the categories alone decide.
    std::set<std::string> run(std::initializer_list<int> ids, int mode, bool subcategories = false)
    {
        ShortList wanted;
        for (int id : ids)
            wanted.add(static_cast<uint16_t>(id));
        // Taken before the query is built and, being declared first, released after the query is
        // destroyed, so the records cannot change under the walk.
        RecursiveLockGuard held(storeOf(*volume->store).lock());
        FileQuery query(*volume->store);
        query.setCategoryMatch(mode);
        query.setIncludeSubcategories(subcategories);
        query.setCategories(wanted, nullptr, 0);
        // Moves to the first file that matches the settings made above; without it the walk would
        // start from a position found before they were made.
        query.rewind();
        return names(query);
    }

    // -1 stands for no category until SetUp() has found or made the real ones.
    int subject = -1;
    int red = -1;
    int blue = -1;
    int navy = -1;
};

using Names = std::set<std::string>;

TEST_F(FileQueryTest, CategorySetsInEachMode)
{
    // One file for each way of belonging: Red alone, both, Blue alone, the subcategory alone and
    // nothing at all.
    add("/q/r.jpg", { red });
    add("/q/rb.jpg", { red, blue });
    add("/q/b.jpg", { blue });
    add("/q/n.jpg", { navy });
    add("/q/none.jpg", {});

    // "Exactly" compares the whole list of a file, so { red } leaves out "rb", and an empty set
    // finds the file without categories. With subcategories, Navy counts as Blue even in kAll,
    // which brings in "n". 4 and 0 are no match modes and find nothing.
    const struct {
        std::vector<int> ids;
        int mode;
        bool subcategories;
        Names expected;
    } cases[] = {
        { { red }, FileQuery::kAny, false, { "r", "rb" } },
        { { red }, FileQuery::kAll, false, { "r", "rb" } },
        { { red }, FileQuery::kExactly, false, { "r" } },
        { { red, blue }, FileQuery::kAny, false, { "r", "rb", "b" } },
        { { red, blue }, FileQuery::kAll, false, { "rb" } },
        { { red, blue }, FileQuery::kExactly, false, { "rb" } },
        { { blue }, FileQuery::kAny, true, { "rb", "b", "n" } },
        { { blue }, FileQuery::kAll, true, { "rb", "b", "n" } },
        { { blue }, FileQuery::kAny, false, { "rb", "b" } },
        { {}, FileQuery::kExactly, false, { "none" } },
        { { red }, 4, false, {} },
        { { red }, 0, false, {} },
    };
    // Repeats the steps of run(), which takes an initializer list and so cannot be handed the
    // vector of a case.
    for (const auto& c : cases) {
        ShortList wanted;
        for (int id : c.ids)
            wanted.add(static_cast<uint16_t>(id));
        RecursiveLockGuard held(storeOf(*volume->store).lock());
        FileQuery query(*volume->store);
        query.setCategoryMatch(c.mode);
        query.setIncludeSubcategories(c.subcategories);
        query.setCategories(wanted, nullptr, 0);
        query.rewind();
        EXPECT_EQ(names(query), c.expected)
            << "mode " << c.mode << " first id " << (c.ids.empty() ? -1 : c.ids[0]);
    }
}

TEST_F(FileQueryTest, WithoutAFilterEveryFileComesInStorageOrder)
{
    // A vector and not a set, because the order of the files is what is being compared.
    std::vector<std::string> added;
    for (int i = 0; i < 120; ++i) // two record pages
        added.push_back(add("/all/f" + std::to_string(i) + ".jpg", {})->title());
    std::vector<std::string> seen;
    RecursiveLockGuard held(storeOf(*volume->store).lock());
    // No rewind is needed here: a newly built query already stands on its first file. A null
    // manager is enough as long as no category has to be looked up.
    for (FileQuery query(storeOf(*volume->store), nullptr); query.record(); query.next())
        seen.push_back(query.record()->title());
    EXPECT_EQ(seen, added);
}

// A selection mixes three kinds of category that are matched differently. The query must sort them
// into user categories, automatic categories and a flag for "Uncategorized", whatever their order
// in the selection.
TEST_F(FileQueryTest, UncategorisedLeavesTheSelectionByValue)
{
    add("/u/Hat.jpg", {});
    add("/u/Hood.jpg", { blue });
    add("/u/Red.jpg", { red });
    add("/u/Rose.jpg", { blue });
    add("/u/Sky.jpg", { navy });
    const int letterH = volume->indexCategory({ "First Letter", "'H' files" });
    const int uncategorised = manager().kindRoot(CategoryKind::kUncategorised);
    ASSERT_GE(letterH, 0);
    ASSERT_GE(uncategorised, 0);

    // The automatic category stands first, "Uncategorized" between two user categories: only
    // "Uncategorized" itself may leave the sets.
    IdSet selection;
    for (int id : { letterH, blue, uncategorised, red })
        selection.add(static_cast<uint16_t>(id));
    RecursiveLockGuard held(storeOf(*volume->store).lock());
    // This constructor takes the selection and the mode together and divides the ids at once, so
    // the sets can be checked before the walk and no rewind is needed.
    FileQuery query(*volume->store, selection, FileQuery::kAny);
    EXPECT_TRUE(query.matchesUncategorised());
    EXPECT_EQ(query.userCategories().count(), 2);
    EXPECT_TRUE(query.userCategories().contains(blue));
    EXPECT_TRUE(query.userCategories().contains(red));
    EXPECT_EQ(query.automaticCategories().count(), 1);
    EXPECT_TRUE(query.automaticCategories().contains(letterH));
    // Hat comes in both as an H file and as uncategorised, Hood by its letter and by Blue, Red and
    // Rose by their user categories. Sky lies in Navy alone, and subcategories were not asked for,
    // so it stays out.
    EXPECT_EQ(names(query), (Names { "Hat", "Hood", "Red", "Rose" }));

    // The same rule holds when the ids arrive through setCategories(). Hat counts as uncategorised
    // although it has index categories, since user categories alone matter here.
    EXPECT_EQ(run({ uncategorised }, FileQuery::kAny), Names { "Hat" });
    EXPECT_EQ(run({ uncategorised, red }, FileQuery::kAny), (Names { "Hat", "Red" }));
}

// The test never files anything under 'H' itself: membership in an index category follows from the
// file's name, and the query has to combine it with the user categories set on the record.
TEST_F(FileQueryTest, AutomaticCategoriesAreCheckedThroughTheManager)
{
    add("/a/Hat.jpg", { red });
    add("/a/Hood.jpg", { blue });
    add("/a/Sock.jpg", { red });
    const int letterH = volume->indexCategory({ "First Letter", "'H' files" });
    ASSERT_GE(letterH, 0);
    EXPECT_EQ(run({ letterH }, FileQuery::kAny), (Names { "Hat", "Hood" }));
    // Hood fails on Red and Sock on the letter, so a file must satisfy both kinds of category to
    // remain.
    EXPECT_EQ(run({ letterH, red }, FileQuery::kAll), Names { "Hat" });
    EXPECT_EQ(run({ letterH, red }, FileQuery::kAny), (Names { "Hat", "Hood", "Sock" }));
    // Exactly: the file's own list must equal the user set as well.
    EXPECT_EQ(run({ letterH, red }, FileQuery::kExactly), Names { "Hat" });
    // With no user category wanted, the file's own list would have to be empty. Hat is in Red and
    // Hood in Blue, so neither matches.
    EXPECT_EQ(run({ letterH }, FileQuery::kExactly), Names {});
}

TEST_F(FileQueryTest, TheVolumesSelectionWalksThroughTheManagersQuery)
{
    add("/v/Hat.jpg", { red });
    add("/v/Hood.jpg", { blue });
    add("/v/Sock.jpg", { red });
    Volume& v = *volume->store;
    // Categories, mode and patterns are all set before the walk begins. The letter leaves Hat and
    // Hood, and "hoo" then leaves Hood, whatever the case of its letters.
    v.selection().markCategory(volume->indexCategory({ "First Letter", "'H' files" }));
    v.selection().setSelectionMode(FileQuery::kAny);
    v.selection().setSelectionPatterns("hoo", FileQuery::kFieldName);
    ASSERT_NE(dynamic_cast<FileQuery*>(v.selection().selectionQuery()), nullptr);
    Names seen;
    // true starts the walk afresh and false goes on from the last file; a null pointer ends it.
    for (FileItem* f = v.selection().nextSelectedFile(true); f; f = v.selection().nextSelectedFile(false))
        seen.insert(f->name());
    EXPECT_EQ(seen, Names { "Hood" });
}

TEST_F(FileQueryTest, TheSelectionWalkedInStepsFindsWhatTheSingleWalkFinds)
{
    // Matching and other names alternate, so a step has to pass over files that do not match
    // without counting them.
    for (const char* name : { "a", "b1", "c", "b2", "d", "b3", "b4", "e", "b5" })
        add(std::string("/w/") + name + ".jpg", {});
    Volume& v = *volume->store;
    v.selection().setSelectionMode(FileQuery::kAny);
    v.selection().setSelectionPatterns("b", FileQuery::kFieldName);
    std::vector<std::string> single;
    for (FileItem* f = v.selection().nextSelectedFile(true); f; f = v.selection().nextSelectedFile(false))
        single.push_back(f->name());
    ASSERT_EQ(single.size(), 5u);

    // Steps shorter than the walk, one that ends it exactly, and one longer than it.
    for (int step : { 1, 2, 5, 100 }) {
        std::vector<FileItem> items;
        // Each call appends to items and returns how many it added; fewer than asked for means the
        // walk is over. With five matches, steps of 2 give 2, 2 and 1, while a step of 5 gives 5
        // and needs one more call, which gives 0.
        int taken = v.selection().nextSelectedFiles(items, step, true);
        while (taken == step)
            taken = v.selection().nextSelectedFiles(items, step, false);
        std::vector<std::string> stepped;
        for (const FileItem& f : items)
            stepped.push_back(f.name());
        EXPECT_EQ(stepped, single) << step;
        // The walk is over: a further step finds nothing.
        EXPECT_EQ(v.selection().nextSelectedFiles(items, step, false), 0) << step;
    }
}

TEST_F(FileQueryTest, DirectoryCategoriesHoldTheFilesOfTheirFolder)
{
    add("/d/pics/one.jpg", {});
    add("/d/pics/two.jpg", {});
    add("/d/pics/deeper/three.jpg", {});
    add("/d/other/four.jpg", {});
    // The folder is registered after the files were added and still holds them. Without
    // subcategories it has just the files directly in it, so "three" from the deeper folder is
    // missing.
    const int pics = manager().folders().addDirectory("/d/pics");
    ASSERT_GE(pics, 0);
    EXPECT_EQ(run({ pics }, FileQuery::kAny), (Names { "one", "two" }));
}

// A folder wanted with its sub-folders (the selection of ticked categories always asks so) holds
// the files of its whole branch; "Directories" every file that lies in a folder.
TEST_F(FileQueryTest, AFolderWithItsSubfoldersHoldsItsWholeBranch)
{
    add("/d/pics/one.jpg", {});
    add("/d/pics/deeper/two.jpg", {});
    add("/d/pics/deeper/still/three.jpg", {});
    add("/d/other/four.jpg", {});
    const int pics = manager().folders().addDirectory("/d/pics");
    const int deeper = manager().folders().addDirectory("/d/pics/deeper");
    const int folders = manager().kindRoot(CategoryKind::kDirectories);
    ASSERT_TRUE(pics >= 0 && deeper >= 0 && folders >= 0);
    // Unlike run(), this asks for sub-folders alone and hands the ids over as a selection, so the
    // branch is found without asking for the subcategories of every kind. The names are copied out
    // before the lock is released.
    const auto withSubfolders = [&](int id) {
        IdSet wanted;
        wanted.add(static_cast<uint16_t>(id));
        RecursiveLockGuard held(storeOf(*volume->store).lock());
        FileQuery query(storeOf(*volume->store), &manager());
        query.setCategoryMatch(FileQuery::kAny);
        query.setIncludeSubfolders(true);
        query.setSelection(wanted, nullptr, 0);
        query.rewind();
        return names(query);
    };
    // The test registers two folders only, yet "three" from the folder "still" and "four" from
    // "other" are found under the folders above them.
    EXPECT_EQ(withSubfolders(pics), (Names { "one", "two", "three" }));
    EXPECT_EQ(withSubfolders(deeper), (Names { "two", "three" }));
    EXPECT_EQ(withSubfolders(folders), (Names { "one", "two", "three", "four" }));
    // Without its sub-folders the root of the directories has no file directly in it.
    EXPECT_EQ(run({ folders }, FileQuery::kAny), Names {});
    // Asked for every subcategory, a folder holds its branch as well.
    EXPECT_EQ(run({ pics }, FileQuery::kAny, true), (Names { "one", "two", "three" }));

    // The volume's selection of ticked categories: a ticked folder lists its branch.
    Volume& v = *volume->store;
    // Clears what was ticked before, so that the folder marked below is the whole selection.
    // Nothing here asks for sub-folders: the selection does so by itself.
    v.selection().resetSelection();
    v.selection().setSelectionMode(FileQuery::kAny);
    v.selection().markCategory(deeper);
    Names seen;
    for (FileItem* f = v.selection().nextSelectedFile(true); f; f = v.selection().nextSelectedFile(false))
        seen.insert(f->name());
    EXPECT_EQ(seen, (Names { "two", "three" }));
}

// An index parent asked for with its subcategories holds the files of the index categories below.
TEST_F(FileQueryTest, AnIndexParentWithItsSubcategoriesHoldsTheFilesOfItsIndexCategories)
{
    add("/i/Hat.jpg", {});
    add("/i/Sock.jpg", {});
    // A path of one name gives the parent of the letter categories, not a letter. Files are filed
    // under the letters, so the parent has none of its own.
    const int letters = volume->indexCategory({ "First Letter" });
    const int index = manager().kindRoot(CategoryKind::kIndex);
    ASSERT_TRUE(letters >= 0 && index >= 0);
    EXPECT_EQ(run({ letters }, FileQuery::kAny), Names {});
    EXPECT_EQ(run({ letters }, FileQuery::kAny, true), (Names { "Hat", "Sock" }));
    // The root of the index lies two levels above the letters, so the search has to descend the
    // whole branch and not just one level.
    EXPECT_EQ(run({ index }, FileQuery::kAny, true), (Names { "Hat", "Sock" }));
}

TEST_F(FileQueryTest, PatternsAreSplitAtBarsAndTrimmed)
{
    RecursiveLockGuard held(storeOf(*volume->store).lock());
    FileQuery query(storeOf(*volume->store), nullptr);
    // Splitting gives five parts, of which three are empty once trimmed. They must be dropped,
    // because an empty pattern occurs in every name and would let every file through.
    query.setPatterns("|  beach |   | sea|", FileQuery::kFieldName);
    EXPECT_EQ(query.patterns(), (std::vector<std::string> { "beach", "sea" }));
    EXPECT_EQ(query.flags(), FileQuery::kPatternName);
    // The field bits choose which texts are searched, and each turns up as a flag of its own; the
    // flags of the former call are replaced, not added to.
    query.setPatterns("x", FileQuery::kFieldFirstText | FileQuery::kFieldSecondText);
    EXPECT_EQ(query.flags(), FileQuery::kPatternFirstText | FileQuery::kPatternSecondText);
    // Without a pattern the flags go back to 0 even though a field was named, so the query does
    // not filter by name at all.
    query.setPatterns("", FileQuery::kFieldName);
    EXPECT_TRUE(query.patterns().empty());
    EXPECT_EQ(query.flags(), 0u);
}

TEST_F(FileQueryTest, NamePatternsSelectFiles)
{
    add("/p/Beach day.jpg", { red });
    add("/p/SEASIDE.jpg", {});
    add("/p/Mountain.jpg", { red });
    // Its name holds none of the keywords, so it can be found through its annotation alone, and a
    // name search must not return it.
    FileRecord* noted = add("/p/untitled.jpg", {});
    RecursiveLockGuard held(storeOf(*volume->store).lock());
    storeOf(*volume->store).attributes()->setAnnotation(noted->id(), "At the beach", "windy");

    FileQuery query(*volume->store);
    // Either pattern is enough and case is ignored: "beach" finds "Beach day" and "sea" finds
    // "SEASIDE".
    query.setPatterns("beach|sea", FileQuery::kFieldName);
    query.rewind();
    EXPECT_EQ(names(query), (Names { "Beach day", "SEASIDE" }));

    // The new pattern and field replace the old ones. Were the name still searched, "Beach day"
    // would turn up here too.
    query.setPatterns("beach", FileQuery::kFieldFirstText);
    query.rewind();
    EXPECT_EQ(names(query), Names { "untitled" });
    query.setPatterns("WINDY", FileQuery::kFieldSecondText);
    query.rewind();
    EXPECT_EQ(names(query), Names { "untitled" });

    // In every mode a keyword narrows the files of the wanted categories.
    ShortList reds;
    reds.add(static_cast<uint16_t>(red));
    // Red holds Beach day and Mountain, and the keyword leaves the first. SEASIDE fits the keyword
    // but is not in Red, so the two conditions are joined and not added up.
    for (int mode : { FileQuery::kAny, FileQuery::kAll }) {
        query.setCategoryMatch(mode);
        query.setCategories(reds, "beach|sea", FileQuery::kFieldName);
        query.rewind();
        EXPECT_EQ(names(query), Names { "Beach day" }) << mode;
    }
    // With no category wanted a keyword searches every file.
    query.setCategoryMatch(FileQuery::kAny);
    // An empty list under kAny puts no condition on categories, unlike under kExactly, where it
    // asks for files that have none.
    query.setCategories(ShortList(), "sea", FileQuery::kFieldName);
    query.rewind();
    EXPECT_EQ(names(query), Names { "SEASIDE" });
}

TEST_F(FileQueryTest, NamesMatchWithTheirExtensionAndWildcards)
{
    add("/z/Elephants.jpg", {});
    add("/z/elephant calf.png", {});
    add("/z/Giraffe.jpg", {});
    add("/z/Zebra.png", {});
    // A pattern may match anywhere in the name, so stars around it change nothing. ? stands for
    // one character and * for any run: "e*t c" fits "elephant calf", but in "Elephants.jpg" no t
    // is followed by a space. The extension is searched as well, though titles come without it.
    const struct {
        const char* keyword;
        Names found;
    } cases[] = {
        { "Elephant", { "Elephants", "elephant calf" } },
        { "*Elephant*", { "Elephants", "elephant calf" } },
        { "Elephants.jpg", { "Elephants" } },
        { "*.png", { "elephant calf", "Zebra" } },
        { "g?raffe", { "Giraffe" } },
        { "e*t c", { "elephant calf" } },
        { "rhino", {} },
        { "zebra|giraffe", { "Giraffe", "Zebra" } },
    };
    for (const auto& c : cases) {
        RecursiveLockGuard held(storeOf(*volume->store).lock());
        FileQuery query(*volume->store);
        query.setCategoryMatch(FileQuery::kAny);
        query.setCategories(ShortList(), c.keyword, FileQuery::kFieldName);
        query.rewind();
        EXPECT_EQ(names(query), c.found) << c.keyword;
    }
    // The edges of the matcher: an empty pattern occurs in any text, a letter does not occur in an
    // empty one, and stars can stand for nothing at all.
    EXPECT_TRUE(FileQuery::patternOccursIn("", "anything"));
    EXPECT_FALSE(FileQuery::patternOccursIn("a", ""));
    EXPECT_TRUE(FileQuery::patternOccursIn("**", ""));
    // A long run of stars against a long text still ends quickly (no backtracking blow-up).
    EXPECT_FALSE(FileQuery::patternOccursIn(std::string(40, '*') + "b", std::string(5000, 'a')));
}

TEST_F(FileQueryTest, TheNamesAVolumeKeepsFollowItsPathTexts)
{
    add("/k/Apple.jpg", {});
    // The id is kept, not the record, because the file is removed further down.
    const int orangeId = add("/k/Orange.jpg", {})->id();
    // Builds a new query for each search, so whatever is carried over from one search to the next
    // is kept by the volume and not by the query.
    auto found = [&](const char* keyword) {
        RecursiveLockGuard held(storeOf(*volume->store).lock());
        FileQuery query(*volume->store);
        query.setCategoryMatch(FileQuery::kAny);
        query.setCategories(ShortList(), keyword, FileQuery::kFieldName);
        query.rewind();
        return names(query);
    };
    // The second search reads the names the first one kept.
    EXPECT_EQ(found("apple.JPG"), Names { "Apple" });
    EXPECT_EQ(found("orange.jpg"), Names { "Orange" });
    TextTable* paths = storeOf(*volume->store).textTable(VolumeStore::kPathTexts);
    ASSERT_NE(paths, nullptr);
    // Remembers the state of the path texts. Names kept from them are valid only while this mark
    // stays the same, so a removal has to change it.
    const uint64_t mark = paths->textsMark();
    // A removed file's path text may give its index to the next one added: the kept names go.
    ASSERT_TRUE(storeOf(*volume->store).files().removeFile(orangeId));
    EXPECT_NE(paths->textsMark(), mark);
    add("/k/Pear.jpg", {});
    // The earlier search had kept this name, so finding it now, or Pear under it, would mean that
    // stale names were used.
    EXPECT_EQ(found("orange.jpg"), Names {});
    EXPECT_EQ(found("pear.jpg"), Names { "Pear" });
    EXPECT_EQ(found(".jpg"), (Names { "Apple", "Pear" }));
}

TEST_F(FileQueryTest, NamesReadAheadPageByPageAreKeptForTheSearch)
{
    // 150 files fill more than one record page, which the check on pageCount() below confirms;
    // with a single page the stepping would not be tried out.
    for (int i = 0; i < 150; ++i)
        add("/r/Name" + std::to_string(i) + ".JPG", {});
    FileTable* files = storeOf(*volume->store).fileTable();
    TextTable* paths = storeOf(*volume->store).textTable(VolumeStore::kPathTexts);
    ASSERT_NE(files, nullptr);
    ASSERT_NE(paths, nullptr);
    ASSERT_GE(files->pageCount(), 2);
    // The folds and the query are used under the volume lock, as the volume's own walks do.
    RecursiveLockGuard held(storeOf(*volume->store).lock());
    // This is the volume's own store of folded names, the same one that the query below reads, and
    // not a copy.
    FileNameFolds& folds = fileNameFoldsOf(*volume->store);
    // One page a step, each step going on where the last one stopped, to the table's end.
    int steps = 0;
    // readAhead() returns the page to go on with, or -1 when the table is done, which ends the
    // loop. steps counts the calls, so it must come to the number of pages.
    for (int page = 0; page >= 0; ++steps) {
        const int next = folds.readAhead(*files, *paths, page, 1);
        EXPECT_TRUE(next == -1 || next == page + 1) << page;
        page = next;
    }
    EXPECT_EQ(steps, files->pageCount());
    EXPECT_EQ(folds.kept(), 150u);
    // The search reads what was kept, folded.
    FileQuery query(*volume->store);
    query.setCategoryMatch(FileQuery::kAny);
    // The files end in ".JPG" and the keyword is in lower case, so the match depends on the kept
    // names being folded.
    query.setCategories(ShortList(), "name149.jpg", FileQuery::kFieldName);
    query.rewind();
    EXPECT_EQ(names(query), Names { "Name149" });
    // The count is unchanged: the search neither added a name a second time nor threw the kept
    // ones away.
    EXPECT_EQ(folds.kept(), 150u);
}

TEST_F(FileQueryTest, FileCountBinsMatchWhereTheFilesWereFiled)
{
    // With bins of 10 files, the first bin holds files 0 to 9 of the walk: ten files, not nine.
    IndexSettings settings = manager().settings().indexSettings();
    // The bin size is changed in a copy of the settings, then saved and applied before any file is
    // added, so that all 25 files are filed in bins of ten from the start.
    settings.binCount = 10;
    settings.save();
    manager().settings().applyIndexSettings(settings);
    std::vector<FileRecord*> files;
    for (int i = 0; i < 25; ++i)
        files.push_back(add("/c/n" + std::to_string(i) + ".jpg", {}));
    // A file re-indexed after a change keeps its bin.
    FileItem reindexed(volume->store.get(), files[12]);
    manager().removeIndexCategories(reindexed);
    manager().addIndexCategories(reindexed);
    const struct {
        const char* bin;
        int first;
        int count;
    } bins[] = { { "00000 - 00009 files", 0, 10 }, { "00010 - 00019 files", 10, 10 },
        { "00020 - 00029 files", 20, 5 } };
    // Checks two things that must agree: the count the manager keeps for a bin, and the files a
    // query finds in it. For the last bin these are files 20 to 24.
    for (const auto& b : bins) {
        const int id = volume->indexCategory({ "File Count", b.bin });
        ASSERT_GE(id, 0) << b.bin;
        EXPECT_EQ(manager().fileCount(id), b.count) << b.bin;
        Names expected;
        for (int i = b.first; i < b.first + b.count; ++i)
            expected.insert(files[static_cast<size_t>(i)]->title());
        EXPECT_EQ(run({ id }, FileQuery::kAny), expected) << b.bin;
    }
    // A reload files them the same way.
    volume->reopen();
    EXPECT_EQ(volume->manager->fileCount(volume->indexCategory({ "File Count", "00000 - 00009 files" })), 10);
}

TEST_F(FileQueryTest, AFileLeftOutOfTheIndexStillTakesItsPlaceInTheCount)
{
    IndexSettings settings = manager().settings().indexSettings();
    settings.binCount = 10;
    settings.save();
    manager().settings().applyIndexSettings(settings);
    Names second;
    for (int i = 0; i < 12; ++i) {
        // The control character keeps file 3 out of the index. It still uses up place 3, so the
        // first bin ends up with 9 files, and m10 and m11 open the second. If the place were given
        // away, m10 would slip into the first bin.
        FileRecord* f = add(i == 3 ? "/c/bad\x01name.jpg" : "/c/m" + std::to_string(i) + ".jpg", {});
        if (i >= 10)
            second.insert(f->title());
    }
    const int first = volume->indexCategory({ "File Count", "00000 - 00009 files" });
    const int next = volume->indexCategory({ "File Count", "00010 - 00019 files" });
    ASSERT_GE(next, 0);
    EXPECT_EQ(manager().fileCount(first), 9);
    EXPECT_EQ(run({ next }, FileQuery::kAny), second);
}

TEST_F(FileQueryTest, ProgressIsPostedEveryStepAndAtTheEnd)
{
    for (int i = 0; i < 25; ++i)
        add("/m/f" + std::to_string(i) + ".jpg", {});
    QueueMessageTarget target;
    RecursiveLockGuard held(storeOf(*volume->store).lock());
    FileQuery query(storeOf(*volume->store), nullptr);
    // The arguments are the target, the message id, the wParam sent with each message, the
    // position reported at the end and the number of files between messages. It is set before
    // rewind(), which posts the first position.
    query.setProgress(&target, 1234, 7, 100, 10);
    query.rewind();
    while (query.record())
        query.next();
    std::vector<LParam> positions;
    Message m;
    // Posted messages wait in the queue until taken, so they can be checked after the walk, in the
    // order they were sent.
    while (target.take(m)) {
        EXPECT_EQ(m.id, 1234u);
        EXPECT_EQ(m.wParam, 7u);
        positions.push_back(m.lParam);
    }
    // 25 files in steps of 10 give 0, 10 and 20. The last message carries the end position 100 and
    // not the number of files, so a progress bar can finish at its full width.
    EXPECT_EQ(positions, (std::vector<LParam> { 0, 10, 20, 100 }));
}

TEST_F(FileQueryTest, AnEmptyVolumeEndsAtOnce)
{
    QueueMessageTarget target;
    RecursiveLockGuard held(storeOf(*volume->store).lock());
    FileQuery query(*volume->store);
    query.setProgress(&target, 9, 0, 55, 10);
    // With no file to stand on, the rewind alone posts both the start and the end position, so
    // whoever waits for the final message gets it even though next() is never called.
    query.rewind();
    EXPECT_EQ(query.record(), nullptr);
    // At the end of a walk there is no record, and the file id is -1 to say so.
    EXPECT_EQ(query.fileId(), -1);
    Message m;
    ASSERT_TRUE(target.take(m));
    EXPECT_EQ(m.lParam, 0);
    ASSERT_TRUE(target.take(m));
    EXPECT_EQ(m.lParam, 55);
    EXPECT_FALSE(target.take(m));
}

} // namespace
} // namespace quarn
