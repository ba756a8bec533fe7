// Journeys through the file list's "Update" and "Recalculate": a user edits photos that the
// volume lists (the volume links to the originals on disk), selects some and has their thumbnails
// made afresh. Update stores the new thumbnails in the volume and redraws them; Recalculate only
// redraws them. Files not selected keep theirs; a photo that is gone is told by name and keeps
// what was stored. Both stay grey until a file of the volume is selected.
#include "app/tests/browse_journey_support.h"

#include "catalogue/file_item.h"
#include "catalogue/file_item_thumbnail.h"
#include "shell/frame/left_ctrl.h"
#include "shell/leftpane/left_file_pg.h"
#include "shell/leftpane/shell_folder_tree.h"

#include <QMenu>
#include <QTabBar>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

using Bytes = std::vector<std::uint8_t>;

struct UpdateThumbnails : ::testing::Test {
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    fs::path album = fs::path(std::getenv("HOME")) / "album";

    ThumbnailView* view() { return program.frame()->fileView(); }

    // Links three pictures into "New Addition" and lists them, every cell drawn.
    ThumbnailListCtrl& listAlbum()
    {
        writePictures(album, 3);
        EXPECT_TRUE(
            importFolder(program.frame(), album, QStringLiteral("Link to original"), program.newAddition()));
        program.clickLabel(program.page()->itemForCategory(program.newAddition()));
        EXPECT_TRUE(listShows(program, 3));
        ThumbnailListCtrl& list = volumeList(program);
        EXPECT_TRUE(PumpUntil([&] { return list.allDone() && listedPage(program.frame()).cellsDrawn == 3; }));
        return list;
    }

    int itemOf(ThumbnailListCtrl& list, const std::string& name)
    {
        for (int i = 0; i < list.pageItemCount(); ++i)
            if (const ThumbnailListEntry* e = list.GetEntry(i))
                if ((e->path.empty() ? e->file().pathFileName() : fs::path(e->path).filename().string())
                    == name)
                    return i;
        return -1;
    }

    void select(ThumbnailListCtrl& list, std::initializer_list<int> items)
    {
        list.SelectNone();
        for (int item : items) {
            ASSERT_GE(item, 0);
            QTest::mouseClick(list.iconView()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                list.itemRect(item).center());
        }
    }

    // The context menu's entry with that text (the menu closed again); null when there is none.
    QAction* menuEntry(ThumbnailListCtrl& list, const QString& text)
    {
        view()->ShowContextMenu(list.iconView()->viewport()->mapToGlobal(QPoint(5, 5)));
        view()->menus().menu()->close();
        for (QAction* action : view()->menus().menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    bool run(ThumbnailListCtrl& list, const QString& text)
    {
        QAction* entry = menuEntry(list, text);
        if (entry == nullptr || !entry->isEnabled())
            return false;
        entry->trigger();
        return true;
    }

    // The thumbnail stored in the volume with the file at path.
    Bytes stored(const fs::path& path)
    {
        FileItem item(program.volume(), path.c_str());
        if (item.resolve() != 1)
            return {};
        std::uint32_t info[2] = { 0, 0 };
        item.values().readStoredThumbnail(nullptr, 0, info);
        const PackedSize size { info[0], info[1] };
        Bytes bytes(storedByteSize(size));
        if (bytes.empty()
            || !item.values().readStoredThumbnail(
                bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr))
            return {};
        return bytes;
    }

    static QImage cell(ThumbnailListCtrl& list, int item) { return list.cells().cellPixmap(item).toImage(); }
};

TEST_F(UpdateThumbnails, UpdateStoresTheEditedPhotosThumbnailAndRedrawsOnlyTheSelection)
{
    ThumbnailListCtrl& list = listAlbum();
    const fs::path edited = album / "picture1.bmp";
    const fs::path untouched = album / "picture2.bmp";
    const int item = itemOf(list, "picture1.bmp");
    const int other = itemOf(list, "picture2.bmp");
    ASSERT_GE(item, 0);
    ASSERT_GE(other, 0);

    // Nothing selected: both entries are grey.
    list.SelectNone();
    ASSERT_NE(menuEntry(list, "Update"), nullptr);
    EXPECT_FALSE(menuEntry(list, "Update")->isEnabled());
    EXPECT_FALSE(menuEntry(list, "Recalculate")->isEnabled());

    // The user edits two photos on disk; the list still shows what the volume stored.
    const Bytes before = stored(edited);
    const Bytes otherBefore = stored(untouched);
    const QImage cellBefore = cell(list, item);
    const QImage otherCellBefore = cell(list, other);
    ASSERT_FALSE(before.empty());
    writeBmp(edited, 48, 32, 77);
    writeBmp(untouched, 48, 32, 78);

    select(list, { item });
    ASSERT_TRUE(run(list, "Update"));
    EXPECT_TRUE(panePrompts.messages.empty());
    // The selected photo's thumbnail is stored anew and its cell shows it; the other photo is as
    // it was, in the volume and on the screen.
    const Bytes after = stored(edited);
    EXPECT_FALSE(after.empty());
    EXPECT_NE(after, before);
    EXPECT_NE(cell(list, item), cellBefore);
    EXPECT_EQ(stored(untouched), otherBefore);
    EXPECT_EQ(cell(list, other), otherCellBefore);
    EXPECT_TRUE(list.allDone());
    EXPECT_EQ(listedPage(program.frame()).cellsDrawn, 3);

    // The new thumbnail is what the volume keeps: a later look at the list shows it again.
    const QImage updatedCell = cell(list, item);
    list.Reload();
    ASSERT_TRUE(PumpUntil([&] { return list.allDone(); }));
    EXPECT_EQ(cell(list, item), updatedCell);
}

TEST_F(UpdateThumbnails, RecalculateRedrawsFromThePhotoAndStoresNothing)
{
    ThumbnailListCtrl& list = listAlbum();
    const fs::path edited = album / "picture0.bmp";
    const int item = itemOf(list, "picture0.bmp");
    ASSERT_GE(item, 0);
    const Bytes before = stored(edited);
    const QImage cellBefore = cell(list, item);
    writeBmp(edited, 48, 32, 91);

    select(list, { item });
    ASSERT_TRUE(run(list, "Recalculate"));
    EXPECT_TRUE(panePrompts.messages.empty());
    const QImage recalculated = cell(list, item);
    EXPECT_NE(recalculated, cellBefore);
    EXPECT_EQ(stored(edited), before);
    // Drawn again from what the volume keeps, the cell is the old one.
    list.Reload();
    ASSERT_TRUE(PumpUntil([&] { return list.allDone(); }));
    EXPECT_EQ(cell(list, item), cellBefore);
}

TEST_F(UpdateThumbnails, APhotoThatIsGoneIsNamedAndKeepsItsStoredThumbnail)
{
    ThumbnailListCtrl& list = listAlbum();
    const fs::path gone = album / "picture2.bmp";
    const fs::path edited = album / "picture0.bmp";
    const Bytes goneBefore = stored(gone);
    const Bytes editedBefore = stored(edited);
    fs::remove(gone);
    writeBmp(edited, 48, 32, 55);

    select(list, { itemOf(list, "picture0.bmp"), itemOf(list, "picture2.bmp") });
    ASSERT_TRUE(run(list, "Update"));
    // The photo still there is updated; the one gone is told by its name and keeps its thumbnail.
    EXPECT_NE(stored(edited), editedBefore);
    EXPECT_EQ(stored(gone), goneBefore);
    ASSERT_EQ(panePrompts.messages.size(), 1u);
    EXPECT_EQ(panePrompts.messages[0].title, "Update Thumbnails");
    EXPECT_NE(panePrompts.messages[0].text.find(gone.string()), std::string::npos)
        << panePrompts.messages[0].text;
    EXPECT_EQ(panePrompts.messages[0].text.find(edited.string()), std::string::npos);
}

TEST_F(UpdateThumbnails, InTheFolderListOnlyAPhotoOfTheVolumeCanBeUpdated)
{
    listAlbum();
    writePictures(fs::path(std::getenv("HOME")) / "loose", 1);
    QTabBar* tabs = program.frame()->leftPane()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(LeftCtrl::kFolderPage).center());
    ShellFolderTree* tree = program.frame()->folderPage()->tree();
    ThumbnailListCtrl& folder = *view()->folderList();

    // A folder whose photo is not in the volume: nothing to update.
    QTreeWidgetItem* loose = tree->expandTo((fs::path(std::getenv("HOME")) / "loose").string());
    ASSERT_NE(loose, nullptr);
    tree->SelectFolder(loose, true);
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(folder, 1); }));
    select(folder, { 0 });
    EXPECT_FALSE(menuEntry(folder, "Update")->isEnabled());

    // The album's photos are in the volume: the edited one is stored anew from here too.
    QTreeWidgetItem* row = tree->expandTo(album.string());
    ASSERT_NE(row, nullptr);
    tree->SelectFolder(row, true);
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(folder, 3) && folder.allDone(); }));
    const fs::path edited = album / "picture1.bmp";
    const Bytes before = stored(edited);
    writeBmp(edited, 48, 32, 33);
    select(folder, { itemOf(folder, "picture1.bmp") });
    ASSERT_TRUE(run(folder, "Update"));
    EXPECT_NE(stored(edited), before);
    EXPECT_TRUE(panePrompts.messages.empty());
}

} // namespace
} // namespace quarn
