// Importing a browser's bookmark file as a user does it: "Import Favorites, From Netscape
// Bookmarks" and the open dialog add every link of a file of 1,000 bookmarks to the volume, each
// filed in the bookmark category of its folder; a click on that category lists them all.
#include "app/tests/journey_support.h"

#include "catalogue/capture_store.h"
#include "catalogue/store_access/volume_store_access.h"
#include "core/store/category_table.h"
#include "core/store/short_list.h"

#include <QFileDialog>

#include <fstream>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

constexpr int kLinks = 1000;

std::string address(int i)
{
    return "https://site" + std::to_string(i % 37) + ".example.org/page/" + std::to_string(i);
}

// A bookmark file as browsers export it: the links in one folder "Travel".
void writeBookmarkFile(const fs::path& file)
{
    std::ofstream out(file, std::ios::binary);
    out << "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
           "charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
           "    <DT><H3 ADD_DATE=\"1700000000\">Travel</H3>\n    <DL><p>\n";
    for (int i = 0; i < kLinks; ++i)
        out << "        <DT><A HREF=\"" << address(i) << "\" ADD_DATE=\"1700000000\">Page " << i << "</A>\n";
    out << "    </DL><p>\n</DL><p>\n";
}

// The id of the category called name among the categories of a file, -1 when none.
int categoryNamed(Volume* volume, const FileItem& file, const std::string& name)
{
    // The categories are read as the program reads them: with the volume lock held.
    RecursiveLockGuard hold(storeOf(*volume).lock());
    ShortList list;
    file.categories(list);
    for (int i = 0; i < list.count(); ++i) {
        const CategoryRecord* record = categoryTableOf(*volume)->get(list.getAt(i));
        if (record != nullptr && name == record->name)
            return list.getAt(i);
    }
    return -1;
}

TEST(BookmarkImportJourney, AThousandBookmarksImportedFromAFileAreListedUnderTheirFolder)
{
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    Volume* volume = program.volume();
    const fs::path file = fs::path(std::getenv("HOME")) / "bookmarks.html";
    writeBookmarkFile(file);

    QAction* import = menuAction(program.frame(), res::kImportNetscapeBookmarks);
    ASSERT_NE(import, nullptr);
    ASSERT_TRUE(import->isEnabled());
    WhenModal<QFileDialog> chooser([&](QFileDialog* dialog) {
        dialog->selectFile(QString::fromStdString(file.string()));
        static_cast<QDialog*>(dialog)->accept();
    });
    import->trigger();
    ASSERT_TRUE(chooser.done());

    // Every link is a bookmark of its address, all filed under "Travel".
    std::set<int> ids;
    int travel = -1;
    for (int i = 0; i < kLinks; ++i) {
        const int id = CaptureStore::findBookmark(*volume, address(i));
        ASSERT_NE(id, CaptureStore::kNoBookmark) << address(i);
        ids.insert(id);
        if (travel < 0)
            travel = categoryNamed(volume, volume->fileItem(id), "Travel");
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(kLinks));
    ASSERT_GE(travel, 0);

    // A click on "Travel" lists the thousand bookmarks (a page at a time).
    ASSERT_TRUE(settle(program.app()));
    QTreeWidgetItem* item = program.page()->itemForCategory(travel);
    ASSERT_NE(item, nullptr);
    clickCategory(program.frame(), item);
    ThumbnailListCtrl* list = program.frame()->fileView()->volumeList();
    ASSERT_TRUE(PumpUntil([&] { return list->entryCount() == kLinks && list->pageItemCount() > 0; }))
        << list->entryCount() << " listed";
    std::set<int> listed;
    for (int i = 0; i < list->entryCount(); ++i)
        listed.insert(list->entryAt(i)->file().fileId());
    EXPECT_EQ(listed, ids);
}

} // namespace
} // namespace quarn
