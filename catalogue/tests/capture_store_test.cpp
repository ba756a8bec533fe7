// Captured bookmarks and screen dumps entering the volume, and the two bookmark imports:
// entries, their categories and picture files, duplicates, cancel, and shortcut files that name
// pictures the import must not load.
#include "catalogue/capture_store.h"
#include "catalogue/category_file_lists.h"
#include "catalogue/category_kind.h"
#include "catalogue/catman.h"
#include "catalogue/download_dirs.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace quarn {
namespace {

using namespace catalogue_testing;
namespace fs = std::filesystem;

// A picture as the picture code would hand it: writes a small JPEG-headed file.
class TestPicture : public CapturePicture {
public:
    // The two flags pick the failure a test wants: pixels false makes a picture with nothing to
    // show, writes false makes every save fail. The defaults give a picture that saves.
    explicit TestPicture(bool pixels = true, bool writes = true)
        : pixels_(pixels)
        , writes_(writes)
    { }
    bool hasPixels() const override { return pixels_; }
    bool writeJpeg(const std::string& path, int quality) override
    {
        // Noted before the failure check, so the quality asked for is known even when the save
        // fails; the capture test reads it back as 80.
        quality_ = quality;
        if (!writes_)
            return false;
        writeFile(path, withHeader(kJpegHeader, 600, 7));
        // Only saved paths are listed, in order, so the size of the list counts the successful
        // saves and not the attempts.
        written.push_back(path);
        return true;
    }
    // Makes no thumbnail. It notes the entry's id, so a test can tell which entry was asked for
    // one and how often.
    bool storeThumbnail(FileItem& entry) override
    {
        thumbnails.push_back(entry.fileId());
        return true;
    }
    std::vector<std::string> written;
    std::vector<int> thumbnails;
    int quality_ = 0;

private:
    bool pixels_;
    bool writes_;
};

// "Root/Child/..." of each category of a file, from the top.
std::string categoryPath(Volume& volume, int id)
{
    // Held over the whole walk, because the records are pointers into the table. The lock is
    // recursive, so indexCategories may call this while holding it already.
    RecursiveLockGuard hold(storeOf(volume).lock());
    std::string path;
    // Climbs from the category to its root and puts each name in front: "org", then "Domain/org",
    // then "<root>/Domain/org". A negative id ends the climb, so an id that is negative at the
    // start gives an empty path. A missing or freed record also ends it, with the names gathered
    // so far.
    while (id >= 0) {
        const CategoryRecord* record = categoryTableOf(volume)->get(id);
        if (!record || !record->inUse())
            break;
        path = std::string(record->name) + (path.empty() ? "" : "/" + path);
        id = record->parent;
    }
    return path;
}

// A set, so the order in which the entry's categories are listed does not matter and tests can ask
// for one path without knowing the others.
std::set<std::string> categoryPaths(Volume& volume, const FileItem& item)
{
    std::set<std::string> paths;
    ShortList list;
    item.categories(list);
    for (int i = 0; i < list.count(); ++i)
        paths.insert(categoryPath(volume, list.getAt(i)));
    return paths;
}

// The root's name is asked of the volume instead of being written into the tests, so the expected
// paths hold whatever the root is called.
std::string bookmarkRootName(Volume& volume)
{
    return categoryPath(volume, volume.idArrayAt(CategoryKind::kBookmarks));
}

// Gives each test an empty work folder, an empty download root and a new volume. The tests count
// entries and expect exact file names, so nothing may carry over from one to the next.
class CaptureStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = freshFolder("capture_store");
        // The download root is not cleared by freshFolder above. Pictures left there by an earlier
        // test would shift the numbering, so that a first "Holiday.jpg" would come out as
        // "Holiday2.jpg".
        fs::remove_all(DownloadDirs::downloadRoot());
        volume_ = std::make_unique<Volume>(freshVolumePath("capture.vol"));
        ASSERT_TRUE(volume_->loaded());
        // Needs the loaded volume, so it stays after the assertion, which leaves SetUp when
        // loading failed.
        root_ = bookmarkRootName(*volume_);
    }
    // Walks all files of the volume and keeps the bookmarks, so its size shows whether a call
    // added an entry or left one behind after being refused.
    std::vector<FileItem> bookmarks()
    {
        std::vector<FileItem> items;
        for (FileItem& item : AllFiles(*volume_))
            if (item.values().isBookmark())
                items.push_back(item);
        return items;
    }
    std::string folder_;
    std::unique_ptr<Volume> volume_;
    std::string root_;
};

TEST_F(CaptureStoreTest, CapturingAPageTwiceKeepsOneEntryAndRefreshesItsPicture)
{
    TestPicture picture;
    CaptureOptions options;
    options.imageQuality = 80;
    bool added = false;
    FileItem first = CaptureStore::addItem(
        *volume_, "The gallery", "http://www.Example.org:8080/gallery/", &picture, options, &added);
    ASSERT_TRUE(added);
    ASSERT_NE(first.record(), nullptr);
    EXPECT_TRUE(first.values().isBookmark());
    EXPECT_EQ(first.properties().sourceUrl(), "http://www.Example.org:8080/gallery/");
    EXPECT_EQ(first.properties().annotationTitle(), "www.example.org");
    EXPECT_EQ(first.properties().annotationDescription(), "The gallery");
    EXPECT_EQ(first.properties().group(), "org");
    const std::string picturePath = DownloadDirs::downloadRoot() + "/Bookmarks/org/www-example-org.jpg";
    EXPECT_EQ(picture.written, std::vector<std::string> { picturePath });
    EXPECT_EQ(picture.quality_, 80);
    EXPECT_EQ(first.recordText(), picturePath);
    EXPECT_EQ(picture.thumbnails, std::vector<int> { first.fileId() });
    EXPECT_TRUE(categoryPaths(*volume_, first).count(root_ + "/Domain/org"))
        << *categoryPaths(*volume_, first).begin();
    // The address is matched as it was stored, letter case included: the same address with a
    // lower-case host finds nothing, although the title was made lower case.
    EXPECT_EQ(CaptureStore::findBookmark(*volume_, "http://www.Example.org:8080/gallery/"), first.fileId());
    EXPECT_EQ(CaptureStore::findBookmark(*volume_, "http://www.example.org:8080/gallery/"),
        CaptureStore::kNoBookmark);

    // The second capture finds the entry by its address and returns it with added set to false.
    // The first picture file is still there, so the new one takes the next name, ending in "2",
    // instead of writing over it.
    FileItem again = CaptureStore::addItem(
        *volume_, "The gallery", "http://www.Example.org:8080/gallery/", &picture, options, &added);
    EXPECT_FALSE(added);
    EXPECT_EQ(again.fileId(), first.fileId());
    ASSERT_EQ(picture.written.size(), 2u);
    EXPECT_EQ(picture.written[1], DownloadDirs::downloadRoot() + "/Bookmarks/org/www-example-org2.jpg");
    EXPECT_EQ(bookmarks().size(), 1u);
    // Without a picture an existing bookmark is neither added nor refreshed.
    EXPECT_EQ(
        CaptureStore::addItem(*volume_, "x", "http://www.Example.org:8080/gallery/", nullptr, options, &added)
            .record(),
        nullptr);
    EXPECT_FALSE(added);
}

// With storeImage off no picture file is made, and the entry has the bookmark type instead of a
// picture's. The host "intranet" has no dot and so no last part to group by, which puts it under
// "other".
TEST_F(CaptureStoreTest, AnIntranetBookmarkWithoutKeptImageLeavesNoPictureFile)
{
    TestPicture picture;
    CaptureOptions options;
    options.storeImage = false;
    bool added = false;
    FileItem item
        = CaptureStore::addItem(*volume_, "Wiki", "http://intranet/wiki/Main", &picture, options, &added);
    ASSERT_TRUE(added);
    EXPECT_TRUE(picture.written.empty());
    EXPECT_FALSE(fs::exists(DownloadDirs::downloadRoot() + "/Bookmarks/other/intranet.jpg"));
    EXPECT_EQ(item.properties().group(), "other");
    EXPECT_EQ(item.fileType(), FileItem::kBookmarkType);
    EXPECT_EQ(picture.thumbnails.size(), 1u); // the thumbnail is made from the picture in memory
    // Nothing without an address or a host.
    EXPECT_EQ(CaptureStore::addItem(*volume_, "x", "", &picture, options, &added).record(), nullptr);
    EXPECT_EQ(
        CaptureStore::addItem(*volume_, "x", "http:///path", &picture, options, &added).record(), nullptr);
    // Still the one entry from above: neither the empty address nor the one without a host left
    // anything in the volume.
    EXPECT_EQ(bookmarks().size(), 1u);
}

TEST_F(CaptureStoreTest, ScreenDumpsAreNamedByTheirFirstWord)
{
    struct Case {
        const char* name;
        const char* file;
    };
    // The order matters, since all cases share one folder and one volume. Leading blanks are
    // passed over and the word ends at a blank or slash, so "x/y" gives "x". An empty name and
    // "../../etc/passwd" yield no usable word and fall back to "scrdump"; the second of them is
    // numbered because the first took the plain name.
    const Case cases[] = {
        { "  Holiday snaps of 2024", "Holiday.jpg" },
        { "Holiday again", "Holiday2.jpg" },
        { "", "scrdump.jpg" },
        { "../../etc/passwd", "scrdump2.jpg" },
        { "x/y", "x.jpg" },
    };
    for (const Case& c : cases) {
        // A new picture for each case, so that its thumbnail list holds this entry's id and
        // nothing from the case before.
        TestPicture picture;
        FileItem item = CaptureStore::addScreenDump(*volume_, c.name, picture, CaptureOptions());
        ASSERT_NE(item.record(), nullptr) << c.name;
        const std::string expected = DownloadDirs::downloadRoot() + "/Screendumps/ScreenDumps/" + c.file;
        EXPECT_EQ(item.recordText(), expected);
        EXPECT_TRUE(fs::is_regular_file(expected));
        EXPECT_TRUE(item.values().isScreenDump());
        EXPECT_FALSE(item.values().isBookmark());
        EXPECT_EQ(item.properties().group(), "ScreenDumps");
        EXPECT_EQ(item.fileType(), MediaType::kJpeg);
        EXPECT_EQ(picture.thumbnails, std::vector<int> { item.fileId() });
    }
    // A picture without pixels or one that cannot be written adds nothing.
    TestPicture empty(false);
    EXPECT_EQ(CaptureStore::addScreenDump(*volume_, "Empty", empty, CaptureOptions()).record(), nullptr);
    TestPicture failing(true, false);
    EXPECT_EQ(CaptureStore::addScreenDump(*volume_, "Failing", failing, CaptureOptions()).record(), nullptr);
    // A failed save must leave no file under the name it would have had, besides adding no entry.
    EXPECT_FALSE(fs::exists(DownloadDirs::downloadRoot() + "/Screendumps/ScreenDumps/Failing.jpg"));
}

// Every index category that holds files (its path below "Index") with the number of files the
// manager counts in it. (An index root left empty stays until the next rebuild.)
std::map<std::string, int> indexCategories(Volume& volume)
{
    auto* manager = dynamic_cast<CATMAN*>(volume.categoryManager());
    // Held from here to the return, so that parents, names and counts all belong to one state of
    // the table; categoryPath takes it again inside.
    RecursiveLockGuard hold(storeOf(volume).lock());
    const CategoryTable* table = categoryTableOf(volume);
    std::map<std::string, int> found;
    if (!manager || !table)
        return found;
    const int index = manager->kindRoot(CategoryKind::kIndex);
    // Goes over every slot by number. Slots may be empty or freed, hence the checks, and the index
    // root is passed over because only what lies below it is wanted.
    for (int id = 0; id < table->slotCount(); ++id) {
        const CategoryRecord* record = table->get(id);
        if (!record || !record->inUse() || id == index)
            continue;
        bool below = false;
        // Climbs the parents until the index root is met or there is no parent left. For "First
        // Letter/'H' files" the first step meets "First Letter" and the second the index root,
        // which sets below and ends the loop. A parent without a record counts as the top.
        for (int up = record->parent; up >= 0 && !below; up = table->get(up) ? table->get(up)->parent : -1)
            below = up == index;
        if (below && manager->fileCount(id) > 0)
            found[categoryPath(volume, id)] = manager->fileCount(id);
    }
    return found;
}

// A captured screen dump and an imported bookmark are renamed by their titles after they were
// indexed under their file names; the index categories that hang on the name (first letter,
// sequence number, series) must then be those a rebuild of the index makes from the titles, not
// those of the names they had before.
TEST_F(CaptureStoreTest, RenamedCapturesSitInTheIndexCategoriesARebuildGivesThem)
{
    TestPicture picture;
    // The same word three times gives numbered file names, which is what could put the dumps in a
    // sequence category if they were indexed by file name.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(CaptureStore::addScreenDump(*volume_, "Harbour view", picture, CaptureOptions()).record(),
            nullptr);
    const std::string file = folder_ + "/bookmarks.html";
    const std::string text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
                             "<DT><A HREF=\"https://shop7.example.org/\">Market stall</A>\n"
                             "</DL><p>\n";
    writeFile(file, Bytes(text.begin(), text.end()));
    ASSERT_EQ(CaptureStore::importNetscapeBookmarks(file.c_str(), *volume_, {}).added, 1);

    // Taken before the rebuild, as it must show what capture and import left behind by themselves.
    const std::map<std::string, int> made = indexCategories(*volume_);
    auto* manager = dynamic_cast<CATMAN*>(volume_->categoryManager());
    ASSERT_NE(manager, nullptr);
    // The manager gets its own settings back, which rebuilds the index with nothing else changed.
    // Any difference between the two maps, in a path or in a count, then comes from how the
    // entries were indexed the first time.
    manager->settings().applyIndexSettings(manager->settings().indexSettings());
    const std::map<std::string, int> rebuilt = indexCategories(*volume_);
    EXPECT_EQ(made, rebuilt);
    // The screen dumps "Harbour2.jpg" and "Harbour3.jpg" and the bookmark of "shop7" are known by
    // titles without digits: no sequence category, and the letters are those of the titles.
    for (const auto& [path, count] : made) {
        EXPECT_EQ(path.find("/File Sequences/"), std::string::npos) << path << " " << count;
        // An 'S' category could only come from "shop7", the host's name, since the titles start
        // with "H" and "M".
        EXPECT_EQ(path.find("'S' files"), std::string::npos) << path << " " << count;
    }
    EXPECT_EQ(made.count(categoryPath(*volume_, manager->kindRoot(CategoryKind::kIndex))
                  + "/First Letter/'H' files"),
        1u);
    EXPECT_EQ(made.count(categoryPath(*volume_, manager->kindRoot(CategoryKind::kIndex))
                  + "/First Letter/'M' files"),
        1u);
}

TEST_F(CaptureStoreTest, ANetscapeFileImportsIntoItsFolderCategories)
{
    const std::string file = folder_ + "/bookmarks.html";
    // Five anchors: one has no address and one repeats the first link's address. So four are found
    // and three added, while the total told to the callback stays five and the last call reads
    // "4/5".
    const std::string text
        = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
          "<DT><H3>Tools</H3>\n<DL><p>\n"
          "<DT><A HREF=\"https://tools.example.org/\">Tools &amp; more</A>\n"
          "<DT><H3>Deep</H3>\n<DL><p>\n<DT><A HREF=\"https://deep.example.net/\">Deep</A>\n</DL><p>\n"
          "</DL><p>\n"
          "<DT><A HREF=\"https://top.example.com/\"></A>\n"
          "<DT><A HREF=\"https://tools.example.org/\">Twice</A>\n"
          "<DT><A>no address</A>\n"
          "</DL><p>\n";
    writeFile(file, Bytes(text.begin(), text.end()));
    std::vector<std::string> seen;
    const ImportReport report = CaptureStore::importNetscapeBookmarks(
        file.c_str(), *volume_, [&](const std::string& name, int done, int total) {
            seen.push_back(name + " " + std::to_string(done) + "/" + std::to_string(total));
            return true;
        });
    EXPECT_TRUE(report.opened);
    EXPECT_FALSE(report.cancelled);
    EXPECT_EQ(report.found, 4);
    EXPECT_EQ(report.added, 3);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back().substr(seen.back().size() - 4), " 4/5");
    // Keyed by address, so three keys together with three added entries show that the repeated
    // link made no second bookmark.
    std::map<std::string, std::set<std::string>> filed;
    for (const FileItem& item : bookmarks())
        filed[item.properties().sourceUrl()] = categoryPaths(*volume_, item);
    ASSERT_EQ(filed.size(), 3u);
    EXPECT_TRUE(filed["https://tools.example.org/"].count(root_ + "/Tools"));
    EXPECT_TRUE(filed["https://deep.example.net/"].count(root_ + "/Tools/Deep"));
    // A link outside any folder goes to "Unassigned". It is also in the automatic "Domain" group,
    // which is why the checks look for one path and do not compare whole sets.
    EXPECT_TRUE(filed["https://top.example.com/"].count(root_ + "/Unassigned"));
    EXPECT_TRUE(filed["https://top.example.com/"].count(root_ + "/Domain/com"));
    FileItem unknown = volume_->fileItem(CaptureStore::findBookmark(*volume_, "https://top.example.com/"));
    EXPECT_EQ(unknown.properties().annotationDescription(), "Unknown");
    // Each is known by its link's text, not by the tail of its address.
    for (const auto& [address, title] :
        std::map<std::string, std::string> { { "https://tools.example.org/", "Tools & more" },
            { "https://deep.example.net/", "Deep" }, { "https://top.example.com/", "Unknown" } }) {
        FileItem item = volume_->fileItem(CaptureStore::findBookmark(*volume_, address));
        ASSERT_NE(item.record(), nullptr) << address;
        EXPECT_STREQ(item.record()->title(), title.c_str()) << address;
    }

    // Importing again adds nothing; a callback that says stop ends the import.
    int calls = 0;
    // The callback agrees to the first link and stops at the second. The link at which it stops
    // still counts as found, and nothing is added because these addresses are in the volume
    // already.
    const ImportReport stopped = CaptureStore::importNetscapeBookmarks(
        file.c_str(), *volume_, [&](const std::string&, int, int) { return ++calls < 2; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.found, 2);
    EXPECT_EQ(stopped.added, 0);
    EXPECT_EQ(bookmarks().size(), 3u);
    // What is no readable file is reported, and nothing is added.
    EXPECT_FALSE(
        CaptureStore::importNetscapeBookmarks((folder_ + "/missing.htm").c_str(), *volume_, {}).opened);
    // A folder can be named but not read as a bookmark file, so it is reported like a missing one.
    EXPECT_FALSE(CaptureStore::importNetscapeBookmarks(folder_.c_str(), *volume_, {}).opened);
}

// An import on a worker files its entries under the category manager while the program's idle
// step and the category tree read the manager on their own thread, each taking the volume lock
// first: the two never wait for each other's lock in the opposite order (in builds with
// assertions on, a wait out of that order stops the test at once). The caller hears of each link
// with no lock held, so that it may hand the news to a thread that takes them.
TEST_F(CaptureStoreTest, AnImportOnAWorkerAndTheCategoryReadersBesideItNeverWaitOutOfOrder)
{
    const std::string file = folder_ + "/many.html";
    std::string text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    constexpr int kLinks = 120;
    // Every tenth link opens a folder and the one nine later closes it, so 120 links make "Folder
    // 0" to "Folder 11" with ten links each. Keep kLinks a multiple of ten, or the last list stays
    // open.
    for (int i = 0; i < kLinks; ++i) {
        if (i % 10 == 0)
            text += "<DT><H3>Folder " + std::to_string(i / 10) + "</H3>\n<DL><p>\n";
        text += "<DT><A HREF=\"https://host" + std::to_string(i) + ".example.org/\">Link " + std::to_string(i)
            + "</A>\n";
        if (i % 10 == 9)
            text += "</DL><p>\n";
    }
    text += "</DL><p>\n";
    writeFile(file, Bytes(text.begin(), text.end()));

    // The flag and the counter are atomic because both threads use them. The report is a plain
    // value: the worker writes it, and it may be read only after the join.
    std::atomic<bool> done { false };
    std::atomic<int> calledHolding { 0 };
    ImportReport report;
    std::thread worker([&] {
        report = CaptureStore::importNetscapeBookmarks(
            file.c_str(), *volume_, [&](const std::string&, int, int) {
                // Asked inside the callback, on the worker's own thread, because the lock can only
                // tell whether the calling thread holds it. The failures are counted here and
                // checked after the join.
                if (storeOf(*volume_).lock().heldByCurrentThread())
                    ++calledHolding;
                return true;
            });
        done = true;
    });
    int reads = 0;
    // The answers are thrown away; the calls are made for the locks they take while the import
    // runs. Nothing between the start of the worker and its join may leave the test early, since
    // destroying a thread that was not joined ends the program.
    while (!done) {
        (void)volume_->settleCategories(std::chrono::microseconds(200));
        (void)volume_->idArrayAt(CategoryKind::kBookmarks);
        if (VolumeCategories* manager = volume_->categoryManager())
            (void)manager->scanPending();
        ++reads;
    }
    worker.join();
    // At least one round of reading must have run before the import was done, otherwise the two
    // threads never met and the test would show nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(report.found, kLinks);
    EXPECT_EQ(report.added, kLinks);
    EXPECT_EQ(calledHolding, 0) << "the caller was told of a link with the volume lock held";
    // Every link has a host of its own, so none is dropped as a duplicate and the count must match
    // exactly.
    EXPECT_EQ(bookmarks().size(), static_cast<size_t>(kLinks));
    std::set<std::string> paths;
    for (const FileItem& item : bookmarks())
        for (const std::string& path : categoryPaths(*volume_, item))
            paths.insert(path);
    EXPECT_TRUE(paths.count(root_ + "/Folder 0"));
    EXPECT_TRUE(paths.count(root_ + "/Folder 11"));
}

TEST_F(CaptureStoreTest, AFavouritesFolderImportsEachShortcut)
{
    const std::string favourites = folder_ + "/Favorites";
    auto shortcut = [&](const std::string& path, const std::string& text) {
        writeFile(favourites + "/" + path, Bytes(text.begin(), text.end()));
    };
    shortcut("Top.url", "[InternetShortcut]\r\nURL=http://top.example.org/\r\n");
    shortcut("News/Daily paper.url",
        "[InternetShortcut]\r\nURL=http://news.example.com/\r\n[TrellisMarks]\r\nDescription=Every day\r\n"
        "Keywords=news paper\r\n");
    // Has the shortcut ending but no address: it counts as found and is then skipped, so three
    // found are two added and one skipped.
    shortcut("News/No address.url", "[InternetShortcut]\r\nIconIndex=0\r\n");
    // Holds a valid shortcut text under another ending. It must not even enter the total of three,
    // so files are chosen by their ending and not by their content.
    shortcut("News/notes.txt", "[InternetShortcut]\r\nURL=http://not.a.shortcut/\r\n");
    std::vector<std::string> names;
    const ImportReport report = CaptureStore::importFavorites(
        favourites.c_str(), *volume_, [&](const std::string& name, int, int total) {
            names.push_back(name);
            EXPECT_EQ(total, 3);
            return true;
        });
    EXPECT_EQ(report.found, 3);
    EXPECT_EQ(report.added, 2);
    EXPECT_EQ(report.skipped, 1);
    FileItem top = volume_->fileItem(CaptureStore::findBookmark(*volume_, "http://top.example.org/"));
    ASSERT_NE(top.record(), nullptr);
    EXPECT_EQ(top.properties().annotationDescription(), "Top");
    EXPECT_TRUE(categoryPaths(*volume_, top).count(root_ + "/Unassigned"));
    FileItem daily = volume_->fileItem(CaptureStore::findBookmark(*volume_, "http://news.example.com/"));
    ASSERT_NE(daily.record(), nullptr);
    EXPECT_TRUE(categoryPaths(*volume_, daily).count(root_ + "/News"));
    EXPECT_EQ(daily.properties().annotationTitle(), "news.example.com");
    // The description joins the shortcut's name, its Description and its Keywords with a blank
    // line between them. "Top" has neither of the last two and so gets its bare name, without
    // trailing line breaks.
    EXPECT_EQ(daily.properties().annotationDescription(), "Daily paper\r\n\r\nEvery day\r\n\r\nnews paper");
    // Known by the shortcuts' names.
    EXPECT_STREQ(top.record()->title(), "Top");
    EXPECT_STREQ(daily.record()->title(), "Daily paper");
    EXPECT_FALSE(CaptureStore::importFavorites((folder_ + "/none").c_str(), *volume_, {}).opened);
}

TEST_F(CaptureStoreTest, AShortcutsPictureIsLoadedOnlyFromInsideTheFolder)
{
    const std::string favourites = folder_ + "/Favorites";
    const std::string outside = folder_ + "/outside";
    // The picture inside is 900 bytes long and the one outside 700, so the entry's size tells
    // which of them was loaded.
    writeFile(favourites + "/pictures/inside.jpg", withHeader(kJpegHeader, 900, 3));
    writeFile(favourites + "/pictures/notes.txt", textBytes(300, 1));
    writeFile(outside + "/secret.jpg", withHeader(kJpegHeader, 700, 4));
    // By its path this file lies in the favourites folder, but its content lies outside, so
    // comparing the path as written would not be enough to refuse it.
    fs::create_symlink(outside + "/secret.jpg", favourites + "/pictures/link.jpg");
    struct Case {
        const char* name;
        std::string imagePath;
        bool loaded;
    };
    // The first case leaves out the ending, and "inside.jpg" is still found. The "climbing out"
    // path begins with the favourites folder and leaves it through "..", so it must be resolved
    // before it is compared. The last case names a picture that would be loaded as a plain path,
    // but is refused as an address.
    const Case cases[] = {
        { "inside", favourites + "/pictures/inside", true },
        { "inside with jpg", favourites + "/pictures/inside.jpg", true },
        { "system file", "/etc/passwd", false },
        { "outside the folder", outside + "/secret", false },
        { "climbing out", favourites + "/pictures/../../outside/secret.jpg", false },
        { "a link leading out", favourites + "/pictures/link.jpg", false },
        { "relative", "pictures/inside.jpg", false },
        { "no picture", favourites + "/pictures/notes.txt", false },
        { "web address", "http://example.org/picture.jpg", false },
        { "file address", "file://" + favourites + "/pictures/inside.jpg", false },
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string url = "http://site" + std::to_string(++n) + ".example.org/";
        const std::string text
            = "[InternetShortcut]\r\nURL=" + url + "\r\n[TrellisMarks]\r\nImagePath=" + c.imagePath + "\r\n";
        writeFile(favourites + "/" + c.name + ".url", Bytes(text.begin(), text.end()));
    }
    CaptureStore::importFavorites(favourites.c_str(), *volume_, {});
    // Starts again from zero so that this loop builds the same addresses in the same order: the
    // first case is "site1" both times.
    n = 0;
    for (const Case& c : cases) {
        const std::string url = "http://site" + std::to_string(++n) + ".example.org/";
        FileItem item = volume_->fileItem(CaptureStore::findBookmark(*volume_, url));
        // A refused picture does not refuse the bookmark: the entry must exist in every case, with
        // or without its image.
        ASSERT_NE(item.record(), nullptr) << c.name;
        // Compares two truth values, so it checks both ways: a picture that may be loaded must
        // make the entry a JPEG, and a refused one must not.
        EXPECT_EQ(item.fileType() == MediaType::kJpeg, c.loaded) << c.name;
        EXPECT_EQ(item.fileSize() == 900, c.loaded) << c.name;
    }
}

} // namespace
} // namespace quarn
