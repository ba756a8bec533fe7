// The open volume's own state and services: the selected categories and the selection, the
// thumbnail size and security options kept in the header, the category manager's view of
// every file and category change, files leaving the download categories, picture
// collections, and the repairs of linked paths.
#include "catalogue/download_dirs.h"
#include "catalogue/file_item.h"
#include "catalogue/path_access.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "catalogue/volume_categories.h"
#include "core/files/file_util.h"
#include "core/store/category_table.h"
#include "core/store/file_record.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace quarn {
namespace {

using namespace catalogue_testing;
namespace fs = std::filesystem;

// A category manager that counts what the volume tells it.
class CountingCategories : public VolumeCategories {
public:
    // Keeps a reference to the volume that will own this manager, so it must not be used once that
    // volume is gone.
    explicit CountingCategories(Volume& volume)
        : volume_(volume)
    { }

    // Answers from what the test put in roots. A kind the test did not register gives -1, so a
    // test switches a root on simply by entering it there.
    int kindRoot(int kind) override
    {
        auto it = roots.find(kind);
        return it == roots.end() ? -1 : it->second;
    }
    // Hands the lookup to the volume's own store, so the ids are real ones that the category table
    // knows. The parent is narrowed to 16 bits to fit the record; -1, the parent the tests give
    // for the top level, survives that.
    int findOrAddCategory(const char* name, int parent) override
    {
        CategoryRecord r;
        r.setName(name);
        r.parent = static_cast<int16_t>(parent);
        return storeOf(volume_).files().categoryIdByName(r);
    }
    // The map is keyed by kind, so asking by id means going through the values.
    bool isKindRoot(int id) override
    {
        for (const auto& [kind, root] : roots)
            if (root == id)
                return true;
        return false;
    }
    void categoryErased(int id) override { erased.push_back(id); }
    // Counts the difference of the two lists: an id only in before loses one, an id only in after
    // gains one, and an id in both is left alone. From {holiday, beach} to {beach}, holiday drops
    // by one and beach keeps its count. An id met for the first time starts at zero, so a removal
    // without an earlier addition would show as a negative count.
    void applyCategoryDiff(const ShortList& before, const ShortList& after) override
    {
        for (int i = 0; i < before.count(); ++i)
            if (after.find(static_cast<uint16_t>(before.getAt(i))) < 0)
                --counts[before.getAt(i)];
        for (int i = 0; i < after.count(); ++i)
            if (before.find(static_cast<uint16_t>(after.getAt(i))) < 0)
                ++counts[after.getAt(i)];
    }
    void autoCategorizeFile(FileItem&) override { ++autoCategorised; }
    // A later path for the same file replaces the earlier one, which is how a test sees that the
    // manager was told of a move.
    void addPathCategories(FileItem& file, const char* path) override { pathsSeen[file.fileId()] = path; }
    void addIndexCategories(FileItem&) override { ++indexed; }
    // Takes one off the same counter that adding raises, so indexed is the net number and not the
    // number of calls.
    void removeIndexCategories(FileItem&) override { --indexed; }
    // The tests that install this manager do not walk the selection, so it has no query to offer.
    std::unique_ptr<SelectionQuery> makeSelectionQuery(const IdSet&, int, const char*, int) override
    {
        return nullptr;
    }
    // Swaps the value in and returns the old one, so that the caller can put it back with a second
    // call. Selector 0 is the suffix option and any other selector the sequence option. Both the
    // change and the restoring are appended to optionsDuringAdd, so its first entry is the value
    // set first.
    int exchangeSourceOption(int selector, int value) override
    {
        int& option = selector == 0 ? suffixOption : sequenceOption;
        const int old = option;
        option = value;
        optionsDuringAdd.push_back(value);
        return old;
    }
    // Import and export give different fixed answers without touching a file, so a test can tell
    // that the volume passes the manager's own result on.
    int importCategoryFile(const char*) override { return 1; }
    int exportCategoryFile(const char*) override { return 0; }

    std::map<int, int> roots;
    std::map<int, int> counts;
    std::map<int, std::string> pathsSeen;
    std::vector<int> erased;
    int autoCategorised = 0;
    int indexed = 0;
    // The two options start at different values, neither of them zero, so an option left switched
    // off or restored into the wrong place is noticed.
    int suffixOption = 2;
    int sequenceOption = 1;
    std::vector<int> optionsDuringAdd;

private:
    Volume& volume_;
};

struct VolumeTest : ::testing::Test {
    // The folder and the volume carry the running test's name, so the tests do not share files.
    // The fatal check matters here: when it fails in SetUp, GoogleTest does not run the test body,
    // which would otherwise work on a volume that did not load.
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = freshFolder("volume-" + name);
        path = freshVolumePath("volume-" + name + ".vol");
        volume = std::make_unique<Volume>(path);
        ASSERT_TRUE(volume->loaded());
    }

    // The name may contain a subfolder, as in old/one.txt. The path is returned by value, and
    // callers that take c_str() from it inside a call rely on the temporary living until that call
    // has ended.
    std::string file(const std::string& name, const Bytes& bytes)
    {
        const std::string p = folder + "/" + name;
        writeFile(p, bytes);
        return p;
    }

    // The reference is taken before the move because the local pointer is empty afterwards. The
    // object itself stays where it is, so the reference holds as long as the volume keeps this
    // manager. Tests call this before adding categories and files, so that nothing goes uncounted.
    CountingCategories& useCounter()
    {
        auto manager = std::make_unique<CountingCategories>(*volume);
        CountingCategories& counter = *manager;
        volume->setCategoryManager(std::move(manager));
        return counter;
    }

    std::string folder;
    std::string path;
    // A pointer, so that a test can end the volume early and open the same path again. Declared
    // last, it is also destroyed before the two strings.
    std::unique_ptr<Volume> volume;
};

TEST_F(VolumeTest, TheSelectedCategoriesHoldTwentyIdsAndTheSelectionResets)
{
    // A negative id is not taken into the list.
    volume->selectCategory(-1);
    EXPECT_EQ(volume->selectedCategories().count(), 0);
    // Twenty-one ids are offered. The list is full at twenty, so 21 is not found afterwards, and
    // selecting 3 again leaves the count where it was.
    for (int id = 1; id <= 21; ++id)
        volume->selectCategory(id);
    volume->selectCategory(3);
    EXPECT_EQ(volume->selectedCategories().count(), 20);
    EXPECT_EQ(volume->selectedCategories().find(21), -1);
    volume->clearSelectedCategories();
    EXPECT_EQ(volume->selectedCategories().count(), 0);

    EXPECT_EQ(volume->selection().selectionMode(), 3);
    // Three calls leave one mark: the repeated 4 is not entered twice and the negative id is
    // ignored.
    volume->selection().markCategory(4);
    volume->selection().markCategory(4);
    volume->selection().markCategory(-2);
    EXPECT_EQ(volume->selection().markedCategories().count(), 1);
    volume->selection().setSelectionPatterns("sun|sea", 1);
    EXPECT_EQ(volume->selection().selectionPatterns(), "sun|sea");
    EXPECT_EQ(volume->selection().selectionPatternFields(), 1);
    // An empty pattern clears the fields too: they read 0 although 4 was passed.
    volume->selection().setSelectionPatterns("", 4);
    EXPECT_EQ(volume->selection().selectionPatternFields(), 0);
    // Puts a pattern back so that the reset below has something to clear besides the mark.
    volume->selection().setSelectionPatterns("x", 2);
    volume->selection().resetSelection();
    EXPECT_EQ(volume->selection().markedCategories().count(), 0);
    EXPECT_EQ(volume->selection().selectionPatterns(), "");
    EXPECT_EQ(volume->selection().visitedCount(), 0);
}

TEST_F(VolumeTest, TheSelectionIsWalkedByCategoriesModeAndNamePatternsKeepingTwentyVisitedFiles)
{
    const int red = volume->addCategory("Red", -1);
    const int blue = volume->addCategory("Blue", -1);
    std::vector<int> redOnly, both, blueSea;
    // All thirty files go into Red and the fifteen with an even i into Blue as well. The name
    // starts with sea when i is a multiple of three, which the pattern walk below uses.
    for (int i = 0; i < 30; ++i) {
        volume->clearSelectedCategories();
        volume->selectCategory(red);
        if (i % 2 == 0)
            volume->selectCategory(blue);
        const std::string name = (i % 3 == 0 ? "sea" : "sun") + std::to_string(i) + ".txt";
        FileItem item;
        ASSERT_EQ(volume->addFileByPath(item, file(name, textBytes(10, i)).c_str()), 1);
        (i % 2 == 0 ? both : redOnly).push_back(item.fileId());
    }
    // The reset comes first because it drops the marks and patterns of the walk before; set
    // earlier, they would be lost. True starts the walk, false goes on with it, and a null pointer
    // ends it. The id is copied at once, before the next file is asked for.
    auto walk = [&](int mode, const char* patterns) {
        volume->selection().resetSelection();
        volume->selection().markCategory(red);
        volume->selection().markCategory(blue);
        volume->selection().setSelectionMode(mode);
        volume->selection().setSelectionPatterns(patterns, 1);
        std::vector<int> ids;
        for (FileItem* f = volume->selection().nextSelectedFile(true); f;
             f = volume->selection().nextSelectedFile(false))
            ids.push_back(f->fileId());
        return ids;
    };
    // With both categories marked, modes 3 and 2 give the fifteen files that are in both, while
    // mode 1 is content with either and gives all thirty.
    EXPECT_EQ(walk(3, nullptr), both);
    EXPECT_EQ(walk(2, nullptr), both);
    EXPECT_EQ(walk(1, nullptr).size(), 30u);
    EXPECT_EQ(volume->selection().visitedCount(), 20);
    // Ids run from 0 in the order of adding. Of the thirty files walked, the first one is still at
    // place 0, so the list stops taking files at twenty and does not push out the oldest.
    EXPECT_EQ(volume->selection().visitedAt(0).fileId(), 0);
    std::vector<int> seaBoth;
    // The names were chosen by i, but the test here is on the id; that works only because the two
    // are equal in a fresh volume. Five files remain: 0, 6, 12, 18 and 24.
    for (int id : both)
        if (id % 3 == 0)
            seaBoth.push_back(id);
    // Case does not matter, and the blank alternatives on both sides of the bar must be dropped:
    // taken as empty patterns that match everything, they would let the sun files through.
    EXPECT_EQ(walk(3, " |SEA| "), seaBoth);
    // The query outlives the walk, but once the walk has run to its end it no longer stands on a
    // record.
    ASSERT_NE(volume->selection().selectionQuery(), nullptr);
    EXPECT_EQ(volume->selection().selectionQuery()->record(), nullptr);
}

TEST_F(VolumeTest, ThumbnailSizeAndSecurityOptionsKeepTheirValuesAcrossAReopen)
{
    int w = 0, h = 0;
    volume->options().thumbnailSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    // A size of zero or below is refused and the earlier 64 by 64 stays.
    volume->options().setThumbnailSize(0, -5);
    volume->options().thumbnailSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    volume->options().setThumbnailSize(120, 90);
    // Either output may be null when only the other is wanted.
    volume->options().thumbnailSize(&w, nullptr);
    EXPECT_EQ(w, 120);

    // What the eight option words hold in a new volume. Word 8 lies past the last one and reads as
    // 0.
    const int fresh[8] = { 1, 3, 1, 0, 0, 0, 1, 0 };
    for (int word = 0; word < 8; ++word)
        EXPECT_EQ(volume->options().securityOption(word), fresh[word]) << word;
    EXPECT_EQ(volume->options().securityOption(8), 0);
    // The three bits add up to 19, the number expected after the reopen.
    volume->options().setAccessMode(1 | 2 | 16);
    volume->options().setSecuredFilesMode(2);
    volume->options().setLinkedFileOption(4);
    volume->options().setExternalFileOption(5);
    volume->options().setWipeLevel(3);
    volume->options().setDeletionOption(1);
    volume->options().setWipePattern(2);
    volume->options().setSecuredFilesOption(15);
    // 300 does not fit in one byte; cut to eight bits it would come back as 44.
    volume->options().setAccessLevel(300);
    // Destroying the volume has to bring the options into the file, since nothing here flushes or
    // closes it. The path is opened again only after this, and the fixture's pointer is null from
    // here on.
    volume.reset();

    Volume reopened(path);
    EXPECT_EQ(reopened.options().accessMode(), 19);
    EXPECT_EQ(reopened.options().securedFilesMode(), 2);
    EXPECT_EQ(reopened.options().linkedFileOption(), 4);
    EXPECT_EQ(reopened.options().externalFileOption(), 5);
    EXPECT_EQ(reopened.options().wipeLevel(), 3);
    EXPECT_EQ(reopened.options().deletionOption(), 1);
    EXPECT_EQ(reopened.options().wipePattern(), 2);
    EXPECT_EQ(reopened.options().securedFilesOption(), 15);
    EXPECT_EQ(reopened.options().accessFlags(), 300);
}

TEST_F(VolumeTest, TheCategoryManagerSeesEveryNewFileAndEveryCategoryChange)
{
    CountingCategories& counter = useCounter();
    const int uncategorised = volume->addCategory("Uncategorized", -1);
    const int holiday = volume->addCategory("Holiday", -1);
    const int beach = volume->addCategory("Beach", holiday);
    counter.roots[VolumeCategories::kNotCategorisedKind] = uncategorised;
    // Files added from here on go into every selected category, so each of the three below counts
    // once for Holiday and once for Beach.
    volume->selectCategory(holiday);
    volume->selectCategory(beach);

    FileItem a, b, c;
    ASSERT_EQ(volume->addFileByPath(a, file("a.png", withHeader(kPngHeader, 100, 1)).c_str()), 1);
    ASSERT_EQ(volume->addLinkByPath(b, file("b.gif", withHeader(kGifHeader, 100, 2)).c_str()), 1);
    ASSERT_EQ(volume->moveFileByPath(c, file("c.txt", textBytes(100, 3)).c_str()), 1);
    EXPECT_EQ(counter.autoCategorised, 3);
    EXPECT_EQ(counter.indexed, 3);
    EXPECT_EQ(counter.pathsSeen[b.fileId()], folder + "/b.gif");
    EXPECT_EQ(counter.counts[holiday], 3);
    EXPECT_EQ(counter.counts[beach], 3);

    // The root for uncategorised files is passed along with a real category and is left out: the
    // call answers 1, that root's count stays 0, and only Holiday falls, from 3 to 2.
    ShortList onlyBeach;
    onlyBeach.add(static_cast<uint16_t>(beach));
    onlyBeach.add(static_cast<uint16_t>(uncategorised));
    EXPECT_EQ(a.setCategories(onlyBeach), 1);
    EXPECT_EQ(counter.counts[holiday], 2);
    EXPECT_EQ(counter.counts[uncategorised], 0);
    // An empty list takes b out of both categories and leaves it with none: Beach falls from 3 to
    // 2 and Holiday from 2 to 1.
    EXPECT_EQ(b.recategorize(ShortList()), 0);
    EXPECT_EQ(counter.counts[beach], 2);

    // A root of the manager is never erased; a plain category goes with its subtree.
    EXPECT_FALSE(volume->deleteCategory(uncategorised));
    // At this point Beach holds a and c, and Holiday holds c. Both counts must reach 0, because
    // the files are also taken out of the erased subtree, yet the manager is told of one erased
    // category, the one named in the call.
    EXPECT_TRUE(volume->deleteCategory(holiday));
    EXPECT_EQ(counter.erased, std::vector<int> { holiday });
    EXPECT_EQ(counter.counts[holiday], 0);
    EXPECT_EQ(counter.counts[beach], 0);
    ShortList left;
    EXPECT_EQ(c.categories(left), 0);
    EXPECT_EQ(volume->collections().importCategoryFile("any.cat"), 1);
    EXPECT_EQ(volume->collections().exportCategoryFile("any.cat"), 0);
}

TEST_F(VolumeTest, ALinkedFileLeavingTheDownloadCategoriesMovesToTheTargetFolder)
{
    CountingCategories& counter = useCounter();
    const int downloads = volume->addCategory("Downloads", -1);
    const int pictures = volume->addCategory("Pictures", downloads);
    counter.roots[VolumeCategories::kDownloadsKind] = downloads;
    // The target folder is reached through a static call and not through the volume, so its base
    // is remembered here and put back below for the tests that follow.
    DownloadDirs* target = DownloadDirs::get(DownloadDirs::kTarget);
    const std::string base = target->base();
    target->setBase((folder + "/target").c_str());

    // Pictures lies below the registered root, so the file counts as a download although it is not
    // in the root itself.
    volume->selectCategory(pictures);
    FileItem item;
    const std::string source = file("fresh.jpg", withHeader(kJpegHeader, 2000, 4));
    ASSERT_EQ(volume->addLinkByPath(item, source.c_str()), 1);
    EXPECT_TRUE(item.isInCategorySubtree());
    EXPECT_EQ(item.recategorize(ShortList()), 0);
    target->setBase(base.c_str());

    // The path is built from the target's base, the name of the category left below the root, and
    // the file's own name.
    const std::string moved = folder + "/target/Pictures/fresh.jpg";
    EXPECT_EQ(item.recordText(), moved);
    EXPECT_FALSE(FileUtil::exists(source.c_str()));
    EXPECT_EQ(readFile(moved), withHeader(kJpegHeader, 2000, 4));
    EXPECT_EQ(counter.pathsSeen[item.fileId()], moved);
    EXPECT_FALSE(item.isInCategorySubtree());
}

TEST_F(VolumeTest, ADownloadedFileIsLinkedUnderItsSourceCategoryWithItsHostGroupSubjectAndSender)
{
    CountingCategories& counter = useCounter();
    const int downloads = volume->addCategory("Downloads", -1);
    counter.roots[VolumeCategories::kDownloadsKind] = downloads;
    // This selection must play no part in a download: the file ends up in one category, that of
    // its host, and the selection still holds one entry afterwards.
    const int chosen = volume->addCategory("Chosen", -1);
    volume->selectCategory(chosen);

    FileItem web;
    const std::string page = file("page.gif", withHeader(kGifHeader, 900, 1));
    ASSERT_EQ(volume->addDownloadedFile(web, page.c_str(), "www.example.org", nullptr, "Sunset over the sea",
                  "Ann <ann@example.org>", Volume::kSourceWeb),
        1);
    EXPECT_TRUE(web.isLinked());
    EXPECT_EQ(web.properties().host(), "http://www.example.org/");
    EXPECT_EQ(web.properties().group(), "");
    EXPECT_EQ(web.properties().annotationTitle(), "Sunset over the sea");
    EXPECT_EQ(web.properties().author(), "Ann (ann@example.org)");
    ShortList list;
    ASSERT_EQ(web.categories(list), 1);
    {
        // The records are read in place in the table, so the lock is held while the pointers are
        // in use. The inner block releases it before the next file is added.
        RecursiveLockGuard hold(storeOf(*volume).lock());
        CategoryTable* table = categoryTableOf(*volume);
        const CategoryRecord* host = table->get(list.getAt(0));
        ASSERT_NE(host, nullptr);
        EXPECT_STREQ(host->name, "www.example.org");
        EXPECT_STREQ(table->get(host->parent)->name, "Web");
        EXPECT_EQ(table->get(host->parent)->parent, downloads);
    }
    EXPECT_TRUE(web.isInCategorySubtree());
    // The automatic options were off during the add and are back afterwards.
    EXPECT_EQ(counter.optionsDuringAdd.front(), 0);
    EXPECT_EQ(counter.suffixOption, 2);
    EXPECT_EQ(counter.sequenceOption, 1);
    EXPECT_EQ(volume->selectedCategories().count(), 1);

    FileItem news;
    const std::string post = file("post.jpg", withHeader(kJpegHeader, 900, 2));
    ASSERT_EQ(
        volume->addDownloadedFile(news, post.c_str(), nullptr, "alt.pictures", "", "", Volume::kSourceNews),
        1);
    // Without a host, the address is made from this computer's name. The group then names the
    // category, and an empty sender is stored as unknown.
    EXPECT_EQ(news.properties().host(), "news://" + Volume::computerName() + "/");
    EXPECT_EQ(news.properties().group(), "alt.pictures");
    EXPECT_EQ(news.properties().author(), "unknown");
    ASSERT_EQ(news.categories(list), 1);
    {
        RecursiveLockGuard hold(storeOf(*volume).lock());
        EXPECT_STREQ(categoryTableOf(*volume)->get(list.getAt(0))->name, "alt.pictures");
    }

    FileItem again;
    ASSERT_EQ(
        volume->addDownloadedFile(again, post.c_str(), nullptr, "other", "", "", Volume::kSourceNews), 1);
    // The path is already linked, so the add succeeds but answers with the existing record, even
    // though another group was given. The volume still has two files.
    EXPECT_EQ(again.fileId(), news.fileId());
    EXPECT_EQ(volume->findFileIndex(), 2);
}

TEST_F(VolumeTest, SecurityBitsAndTheLinkedKeyModeNeedAPassword)
{
    // 7 sets all three bits (1 + 2 + 4), yet they read as off until the volume has a password.
    volume->options().setAccessMode(7);
    EXPECT_FALSE(volume->options().GetSecurityBit0());
    EXPECT_FALSE(volume->options().SecurityModeApplies());
    ASSERT_TRUE(volume->password().SetPassword("pass", 0, nullptr));
    EXPECT_TRUE(volume->options().GetSecurityBit0());
    EXPECT_TRUE(volume->options().GetSecurityBit1());
    EXPECT_TRUE(volume->options().GetSecurityBit2());
    volume->options().setAccessMode(1);
    EXPECT_FALSE(volume->options().GetSecurityBit1());
    EXPECT_FALSE(volume->options().SecurityModeApplies());
    // Brings the second bit back (1 + 2), so that in the loop below the result depends on the
    // linked file option alone: 2, 3 and 4 apply, and 0, 1 and 5 do not.
    volume->options().setAccessMode(3);
    struct Case {
        int option;
        bool applies;
    };
    const Case cases[] = { { 0, false }, { 1, false }, { 2, true }, { 3, true }, { 4, true }, { 5, false } };
    for (const Case& c : cases) {
        volume->options().setLinkedFileOption(c.option);
        EXPECT_EQ(volume->options().SecurityModeApplies(), c.applies) << c.option;
    }
    EXPECT_EQ(volume->options().PlainNameOfSecuredFile("/a/plain.jpg"), "/a/plain.jpg");
}

TEST_F(VolumeTest, APictureCollectionIsStoredAsAnItemWithOneMemberPerPicture)
{
    FileItem a, b;
    ASSERT_EQ(volume->addFileByPath(a, file("a.png", withHeader(kPngHeader, 100, 1)).c_str()), 1);
    ASSERT_EQ(volume->addFileByPath(b, file("b.png", withHeader(kPngHeader, 100, 2)).c_str()), 1);
    // Within each member the two rectangles differ in all four numbers, so storing one in the
    // place of the other would show in the checks below.
    const std::vector<CollectionMember> members = {
        { a.fileId(), { 0, 0, 100, 80 }, { 5, 5, 95, 75 } },
        { b.fileId(), { 100, 0, 300, 150 }, { 110, 10, 290, 140 } },
    };
    FileItem collection;
    ASSERT_EQ(volume->collections().storeCollection(collection, "Summer", members, 77), 1);
    EXPECT_EQ(collection.fileType(), Volume::kCollectionType);
    EXPECT_EQ(collection.name(), "Summer");
    for (const CollectionMember& m : members) {
        int index = -1;
        // Entry 0 for a picture exists and entry 1 does not, so each picture is linked exactly
        // once. The 77 given for the whole collection is found in each entry.
        std::optional<PictureCollection> entry = collection.properties().collectionEntry(m.fileId, 0, &index);
        ASSERT_TRUE(entry);
        EXPECT_GE(index, 0);
        EXPECT_EQ(entry->word0, 77u);
        EXPECT_EQ(entry->rect1().right, m.windowRect.right);
        EXPECT_EQ(entry->rect2().left, m.pictureRect.left);
        EXPECT_FALSE(collection.properties().collectionEntry(m.fileId, 1));
    }
    // The members come back in the order they were listed (they are linked in reverse).
    EXPECT_EQ(collection.properties().collectionMembers(), (std::vector<int> { a.fileId(), b.fileId() }));
    EXPECT_TRUE(a.properties().collectionMembers().empty());
    FileItem second;
    // A name already in use does not replace the earlier collection; a second item with its own id
    // is made. An empty member list, below, stores nothing and answers 0.
    ASSERT_EQ(volume->collections().storeCollection(second, "Summer", members, 0), 1);
    EXPECT_NE(second.fileId(), collection.fileId());
    FileItem none;
    EXPECT_EQ(volume->collections().storeCollection(none, "Empty", {}, 0), 0);

    struct Owners {
        int first, second, chosen;
    };
    // The larger value wins, as with 3 against 2. A tie at 2 goes to the first, a tie at 1 to the
    // second, and two zeros give no owner.
    const Owners owners[] = { { 3, 2, 1 }, { 2, 3, 2 }, { 2, 2, 1 }, { 1, 2, 2 }, { 2, 1, 1 }, { 1, 1, 2 },
        { 1, 0, 1 }, { 0, 0, 0 } };
    for (const Owners& o : owners)
        EXPECT_EQ(VolumeCollections::collectionOwner(o.first, o.second), o.chosen)
            << o.first << " " << o.second;
}

TEST_F(VolumeTest, LinkedPathsAreRepairedAfterAFolderMovesAndMissingLinksAreRemoved)
{
    fs::create_directories(folder + "/old");
    FileItem linked, stored, lost;
    ASSERT_EQ(volume->addLinkByPath(linked, file("old/one.txt", textBytes(300, 1)).c_str()), 1);
    ASSERT_EQ(volume->addFileByPath(stored, file("old/two.txt", textBytes(300, 2)).c_str()), 1);
    ASSERT_EQ(volume->addLinkByPath(lost, file("three.txt", textBytes(300, 3)).c_str()), 1);
    // Reuses the same item, which now stands for four.txt. The record of three.txt stays in the
    // volume and is reached by its path further down.
    ASSERT_EQ(volume->addLinkByPath(lost, file("four.txt", textBytes(300, 4)).c_str()), 1);
    fs::rename(folder + "/old", folder + "/new");
    fs::remove(folder + "/three.txt");

    // Two paths change: the linked file's, and that of the copied file, which also remembers where
    // it came from. The old folder is given with a closing slash and the new one without, and the
    // joined path still comes out right.
    EXPECT_EQ(volume->links().repairLinkPaths((folder + "/old/").c_str(), (folder + "/new").c_str()), 2);
    EXPECT_EQ(linked.recordText(), folder + "/new/one.txt");
    EXPECT_EQ(readThroughStream(linked), textBytes(300, 1));
    EXPECT_EQ(readThroughStream(stored), textBytes(300, 2));

    // Of the four records only three.txt has lost its disk file, so one is removed and three
    // remain.
    EXPECT_EQ(volume->links().removeMissingLinks(), 1);
    EXPECT_EQ(volume->findFileIndex(), 3);
    FileItem gone(volume.get(), (folder + "/three.txt").c_str());
    EXPECT_EQ(gone.resolve(), 0);
}

// The file-access callback: asked on its own thread when a linked file's disk file is missing,
// with the path and its status; a path it names is tried next, nothing gives up, and other
// threads are never asked.
TEST_F(VolumeTest, AMissingLinkedFileAsksTheFileAccessCallbackOnItsThreadOnly)
{
    FileItem linked;
    ASSERT_EQ(volume->addLinkByPath(linked, file("away/one.txt", textBytes(300, 1)).c_str()), 1);
    const std::string old = linked.recordText();
    fs::create_directories(folder + "/moved");
    fs::rename(old, folder + "/moved/one.txt");

    std::vector<std::pair<std::string, int>> asked;
    std::vector<std::optional<std::string>> answers;
    // Each call uses up one prepared answer, so a test step must provide at least as many answers
    // as there will be questions. The function refers to locals of this test, while the volume
    // belongs to the fixture and outlives them; it is taken out again before the end.
    volume->links().setFileAccessCallback([&](FileItem& file, const std::string& path, int status) {
        asked.emplace_back(path, status);
        EXPECT_EQ(file.fileId(), linked.fileId());
        std::optional<std::string> answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });

    // Given up at once: the open fails, the record stays as it was: its stored size, time and
    // path are what the disk file gave when it was linked, whatever else reads the missing file
    // meanwhile (its size, its bytes through a stream). (A journey reads the volume the program
    // kept after such a Cancel from outside.)
    FileRecord& record = *linked.record();
    const uint32_t storedSize = record.size();
    const uint32_t storedTime = record.modified();
    ASSERT_EQ(storedSize, 300u);
    // One answer is for the open and one for the stream read. The two size questions in between do
    // not ask at all, which is why the count ends at 2.
    answers = { std::nullopt, std::nullopt };
    EXPECT_FALSE(linked.openData("rb"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (std::pair<std::string, int>(old, kFileMissing)));
    EXPECT_EQ(linked.dataSize(), 0);
    EXPECT_EQ(linked.fileSize(), 0u); // the disk file is out of reach
    EXPECT_TRUE(readThroughStream(linked).empty());
    EXPECT_EQ(asked.size(), 2u);
    linked.closeData();
    EXPECT_EQ(record.size(), storedSize);
    EXPECT_EQ(record.modified(), storedTime);
    EXPECT_EQ(linked.recordText(), old);

    // The same path again (still missing), then the new one: read from there.
    asked.clear();
    answers = { old, folder + "/moved/one.txt" };
    ASSERT_TRUE(linked.openData("rb"));
    linked.closeData();
    EXPECT_EQ(asked.size(), 2u);

    // Another thread is never asked: its open simply fails.
    asked.clear();
    // Starts as true so that the thread has to store the failure itself. The value is read only
    // after the join.
    bool opened = true;
    std::thread other([&] {
        FileItem copy(linked);
        opened = copy.openData("rb");
    });
    other.join();
    EXPECT_FALSE(opened);
    EXPECT_TRUE(asked.empty());

    volume->links().setFileAccessCallback(nullptr);
    EXPECT_FALSE(linked.openData("rb"));
    EXPECT_TRUE(asked.empty());
}

// A window has the chains an open left for later walked through the volume alone, and learns from
// the answer and the volume's state whether they were whole: a thumbnail chain bent into a loop
// past the chains the open walks is found then, told, and holds every later write back.
TEST_F(VolumeTest, TheChainsLeftForLaterAreWalkedThroughTheVolumeAndABrokenOneIsFound)
{
    struct Case {
        const char* name;
        bool bendOne;
    };
    for (const Case& c : { Case { "whole", false }, Case { "one chain loops", true } }) {
        SCOPED_TRACE(c.name);
        const std::string at
            = freshVolumePath(std::string("later-") + (c.bendOne ? "bent" : "whole") + ".vol");
        // Declared outside the block because the position is needed after the volume has been
        // closed.
        uint32_t bent = 0;
        {
            Volume made(at);
            ASSERT_TRUE(made.loaded());
            VolumeStore& store = storeOf(made);
            RecursiveLockGuard guard(store.lock());
            const std::vector<uint8_t> thumbnail(2100, 0x5A); // three blocks
            const uint32_t info[2] = { 0x00200020u, static_cast<uint32_t>(thumbnail.size()) << 8 };
            // The chains stored last are walked at the open; the one bent here has more after it.
            for (int n = 0; n < 3 + VolumeStoreRepair::kTailChains + 8; ++n) {
                FileRecord* record
                    = store.files().addPathRecord("/nowhere/picture " + std::to_string(n) + ".jpg");
                ASSERT_NE(record, nullptr);
                ASSERT_TRUE(FileRecordThumbnail(*record).storeThumbnail(store, info, thumbnail.data()));
                if (n == 1)
                    bent = record->thumbBlock();
            }
            ASSERT_TRUE(made.close());
        }
        if (c.bendOne) {
            // The chain's first block links to itself.
            std::fstream f(at, std::ios::in | std::ios::out | std::ios::binary);
            // The link is written lowest byte first. The block number serves directly as a
            // position in the file, and the link sits four bytes past kThumbBlockData. The stream
            // closes at the end of this block, so the bytes are in the file before the volume is
            // opened again.
            const uint8_t self[4] = { static_cast<uint8_t>(bent), static_cast<uint8_t>(bent >> 8),
                static_cast<uint8_t>(bent >> 16), static_cast<uint8_t>(bent >> 24) };
            f.seekp(bent + FileRecord::kThumbBlockData + 4);
            f.write(reinterpret_cast<const char*>(self), 4);
        }
        Volume later(at, Volume::kCheckThumbnailsLater);
        ASSERT_TRUE(later.loaded());
        EXPECT_FALSE(later.damaged()) << later.damage();
        EXPECT_TRUE(storeOf(later).thumbnailChainsUnchecked());
        // True means that the walk was carried through, not that the chains were whole: it is
        // expected for the bent chain as well. Whether something was broken is told by damaged()
        // and canWrite().
        EXPECT_TRUE(later.checkChainsLeftForLater([] { return false; }));
        EXPECT_FALSE(storeOf(later).thumbnailChainsUnchecked());
        EXPECT_FALSE(storeOf(later).dataChainsUnchecked());
        EXPECT_EQ(later.damaged(), c.bendOne) << later.damage();
        EXPECT_EQ(later.canWrite(), !c.bendOne);
        // Nothing is left: a second walk answers at once.
        EXPECT_TRUE(later.checkChainsLeftForLater());
        if (!c.bendOne) {
            EXPECT_TRUE(later.close());
        }
    }
}

} // namespace
} // namespace quarn
