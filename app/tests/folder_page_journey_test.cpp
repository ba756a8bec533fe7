// The folder page: browsing the computer's folders in the "Files " tab, taking files from a
// folder into the volume, dragging a file from the file view onto a folder on disk, and renaming
// and deleting a file from the file view's menu (the deleted file lands in the desktop's trash,
// which the test's own XDG_DATA_HOME holds).
#include "app/tests/browse_journey_support.h"

#include "shell/frame/left_ctrl.h"
#include "shell/leftpane/left_file_pg.h"
#include "shell/leftpane/shell_folder_tree.h"

#include <QInputDialog>
#include <QMenu>
#include <QTabBar>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The row of the child folder called name under row, reading the branch as a click on its
// expand button does.
QTreeWidgetItem* openChild(QTreeWidgetItem* row, const QString& name)
{
    row->setExpanded(true);
    for (int i = 0; i < row->childCount(); ++i)
        if (row->child(i)->text(0) == name)
            return row->child(i);
    return nullptr;
}

void clickRow(ShellFolderTree* tree, QTreeWidgetItem* row)
{
    tree->scrollToItem(row);
    const QRect rect = tree->visualItemRect(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 20, rect.center().y()));
}

std::set<std::string> folderListNames(ThumbnailListCtrl& list)
{
    std::set<std::string> names;
    for (int i = 0; i < list.entryCount(); ++i)
        names.insert(fs::path(list.entryAt(i)->path).filename().string());
    return names;
}

QAction* menuEntry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

struct FolderJourney : ::testing::Test {
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    fs::path home = std::getenv("HOME");
    LeftFilePg* page = nullptr;
    ShellFolderTree* tree = nullptr;

    void SetUp() override
    {
        writePictures(home / "Pictures" / "trip", 3);
        fs::create_directories(home / "Pictures" / "sorted");
        fs::create_directories(home / "Pictures" / "empty");
        fs::create_directories(home / "Pictures" / "trip" / ".hidden-folder-is-still-a-folder");
        writePictures(home / "Pictures" / "trip" / ".cache", 1);
        std::ofstream(home / "Pictures" / "trip" / ".hidden.bmp") << "h";
        // The user opens the "Files " tab.
        QTabBar* tabs = program.frame()->leftPane()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(LeftCtrl::kFolderPage).center());
        page = program.frame()->folderPage();
        ASSERT_NE(page, nullptr);
        tree = page->tree();
        // The tree was read when the program started: the folders made since show once their
        // change notice comes.
        ASSERT_TRUE(PumpUntil([&] { return tree->rowOf((home / "Pictures").string()) != nullptr; }));
    }

    // Browses Home > Pictures > trip and lists its files.
    ThumbnailListCtrl& openTrip()
    {
        QTreeWidgetItem* homeRow = tree->topLevelItem(0);
        EXPECT_NE(homeRow, nullptr);
        QTreeWidgetItem* pictures = openChild(homeRow, QStringLiteral("Pictures"));
        EXPECT_NE(pictures, nullptr);
        QTreeWidgetItem* trip = openChild(pictures, QStringLiteral("trip"));
        EXPECT_NE(trip, nullptr);
        clickRow(tree, trip);
        return *program.frame()->fileView()->folderList();
    }
};

TEST_F(FolderJourney, BrowsingTheFolderTreeListsAFoldersFilesInTheFileView)
{
    EXPECT_EQ(program.frame()->leftPane()->currentIndex(), LeftCtrl::kFolderPage);
    // The home folder comes first and is open; the drives follow it.
    ASSERT_GE(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* homeRow = tree->topLevelItem(0);
    EXPECT_EQ(homeRow->text(0), QStringLiteral("Home"));
    EXPECT_TRUE(homeRow->isExpanded());

    QTreeWidgetItem* pictures = openChild(homeRow, QStringLiteral("Pictures"));
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(pictures->childCount(), 1); // not read yet: the expand button's placeholder
    QTreeWidgetItem* empty = openChild(pictures, QStringLiteral("empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->childCount(), 0); // no subfolders, no expand button

    ThumbnailListCtrl& list = openTrip();
    EXPECT_EQ(program.frame()->fileView()->GetListMode(), ThumbnailView::kFolderMode);
    // Hidden files stay out unless asked for.
    EXPECT_EQ(
        folderListNames(list), (std::set<std::string> { "picture0.bmp", "picture1.bmp", "picture2.bmp" }));
    EXPECT_EQ(page->GetSelectedPath(), (home / "Pictures" / "trip").string());

    // A folder made on disk by another program appears in the opened branch.
    fs::create_directories(home / "Pictures" / "new-from-elsewhere");
    ASSERT_TRUE(PumpUntil(
        [&] { return tree->rowOf((home / "Pictures" / "new-from-elsewhere").string()) != nullptr; }));

    // A folder that vanished is reported by name and leaves the tree.
    QTreeWidgetItem* sorted = tree->rowOf((home / "Pictures" / "sorted").string());
    ASSERT_NE(sorted, nullptr);
    fs::remove(home / "Pictures" / "sorted");
    tree->SelectFolder(sorted, true);
    ASSERT_FALSE(panePrompts.messages.empty());
    EXPECT_NE(panePrompts.messages.back().text.find("sorted"), std::string::npos);
    EXPECT_EQ(tree->rowOf((home / "Pictures" / "sorted").string()), nullptr);
}

TEST_F(FolderJourney, TwoFilesFromTheFolderPageGoIntoTheVolume)
{
    ThumbnailListCtrl& list = openTrip();
    ASSERT_EQ(list.entryCount(), 3);
    QWidget* cells = list.iconView()->viewport();
    for (int item : { 0, 2 })
        QTest::mouseClick(cells, Qt::LeftButton, Qt::ControlModifier, list.itemRect(item).center());
    ASSERT_EQ(list.selectedItems(), (std::vector<int> { 0, 2 }));

    // Dragged onto "New Addition" in the category tree.
    CheckTreeWidget* categories = program.page()->tree();
    QTreeWidgetItem* target = program.page()->itemForCategory(program.newAddition());
    DragCarrier carrier;
    carrier.aimAt(categories->viewport(), categories->visualItemRect(target).center(), Qt::ControlModifier);
    dragItem(list, 2);
    ASSERT_TRUE(PumpUntil([&] { return carrier.drags() == 1; }));

    // The volume now holds them under "New Addition"; the originals stay in their folder.
    QTabBar* tabs = program.frame()->leftPane()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(LeftCtrl::kCategoryPage).center());
    program.clickLabel(program.page()->itemForCategory(program.newAddition()));
    ASSERT_TRUE(listShows(program, 2));
    EXPECT_EQ(listedNames(program), (std::set<std::string> { "picture0.bmp", "picture2.bmp" }));
    EXPECT_TRUE(fs::exists(home / "Pictures" / "trip" / "picture0.bmp"));
}

TEST_F(FolderJourney, AFileDraggedFromTheFileViewOntoAFolderMovesThere)
{
    ThumbnailListCtrl& list = openTrip();
    QTreeWidgetItem* sorted = tree->rowOf((home / "Pictures" / "sorted").string());
    ASSERT_NE(sorted, nullptr);
    tree->scrollToItem(sorted);
    DragCarrier carrier;
    carrier.aimAt(tree->viewport(), tree->visualItemRect(sorted).center());
    QTest::mouseClick(list.iconView()->viewport(), Qt::LeftButton, {}, list.itemRect(1).center());
    dragItem(list, 1);
    ASSERT_TRUE(PumpUntil([&] { return carrier.drags() == 1; }));

    EXPECT_TRUE(fs::exists(home / "Pictures" / "sorted" / "picture1.bmp"));
    EXPECT_FALSE(fs::exists(home / "Pictures" / "trip" / "picture1.bmp"));
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(list, 2); }));
    EXPECT_EQ(folderListNames(list), (std::set<std::string> { "picture0.bmp", "picture2.bmp" }));
}

TEST_F(FolderJourney, AFileIsRenamedAndDeletedToTheTrashFromTheFileView)
{
    ThumbnailListCtrl& list = openTrip();
    ThumbnailView* view = program.frame()->fileView();
    QWidget* cells = list.iconView()->viewport();

    // Rename: the one selected file, a new name typed into the box.
    QTest::mouseClick(cells, Qt::LeftButton, {}, list.itemRect(0).center());
    view->ShowContextMenu(cells->mapToGlobal(list.itemRect(0).center()));
    QAction* rename = menuEntry(view->menus().menu(), QStringLiteral("Rena&me"));
    ASSERT_NE(rename, nullptr);
    ASSERT_TRUE(rename->isEnabled());
    WhenModal<QInputDialog> typeName([](QInputDialog* box) {
        box->setTextValue(QStringLiteral("beach.bmp"));
        box->accept();
    });
    view->menus().menu()->close();
    rename->trigger();
    ASSERT_TRUE(typeName.done());
    EXPECT_TRUE(fs::exists(home / "Pictures" / "trip" / "beach.bmp"));
    EXPECT_FALSE(fs::exists(home / "Pictures" / "trip" / "picture0.bmp"));
    ASSERT_TRUE(PumpUntil([&] { return folderListNames(list).count("beach.bmp") == 1; }));

    // A name the file system refuses is refused by name; nothing changes.
    const int item = [&] {
        for (int i = 0; i < list.entryCount(); ++i)
            if (fs::path(list.entryAt(i)->path).filename() == "beach.bmp")
                return i;
        return -1;
    }();
    ASSERT_GE(item, 0);
    const auto refused
        = page->RenameFile((home / "Pictures" / "trip" / "beach.bmp").string(), "sea/side.bmp");
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->ok);
    EXPECT_NE(panePrompts.messages.back().text.find("beach.bmp"), std::string::npos);
    EXPECT_TRUE(fs::exists(home / "Pictures" / "trip" / "beach.bmp"));

    // Delete: asked first, then the file goes to the trash.
    list.SelectNone();
    QTest::mouseClick(cells, Qt::LeftButton, {}, list.itemRect(item).center());
    view->ShowContextMenu(cells->mapToGlobal(list.itemRect(item).center()));
    QAction* remove = menuEntry(view->menus().menu(), QStringLiteral("&Delete"));
    ASSERT_NE(remove, nullptr);
    view->menus().menu()->close();
    panePrompts.answers.push_back(true);
    remove->trigger();
    ASSERT_FALSE(panePrompts.questions.empty());
    EXPECT_EQ(panePrompts.questions.back().title, "Confirm File Delete");
    EXPECT_NE(panePrompts.questions.back().text.find("beach.bmp"), std::string::npos);
    EXPECT_FALSE(fs::exists(home / "Pictures" / "trip" / "beach.bmp"));
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files" / "beach.bmp";
    EXPECT_TRUE(fs::exists(trash)) << trash;
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(list, 2); }));
}

// A folder's menu offers the securing of its files first, then, past a separator, what changes
// the folder itself; the home folder, which is never deleted nor renamed, offers no more.
TEST_F(FolderJourney, AFoldersMenuListsSecuringFirstThenTheFoldersOwnCommands)
{
    openTrip();
    auto entries = [&](QTreeWidgetItem* row) {
        QMenu* menu
            = page->ShowContextMenu(row, tree->viewport()->mapToGlobal(tree->visualItemRect(row).center()));
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        menu->close();
        return texts;
    };
    QTreeWidgetItem* trip = tree->rowOf((home / "Pictures" / "trip").string());
    ASSERT_NE(trip, nullptr);
    EXPECT_EQ(entries(trip),
        (QStringList { QStringLiteral("Secure All ..."), QStringLiteral("Unsecure All ..."),
            QStringLiteral("-"), QStringLiteral("Create New &Folder"), QStringLiteral("&Delete"),
            QStringLiteral("&Rename") }));
    EXPECT_EQ(entries(tree->topLevelItem(0)),
        (QStringList { QStringLiteral("Secure All ..."), QStringLiteral("Unsecure All ..."),
            QStringLiteral("-"), QStringLiteral("Create New &Folder") }));
}

TEST_F(FolderJourney, DeletingAFolderAsksFirstAndSaysHowManyFilesItHolds)
{
    openTrip();
    QTreeWidgetItem* row = tree->rowOf((home / "Pictures" / "trip").string());
    ASSERT_NE(row, nullptr);
    tree->setCurrentItem(row);
    QMenu* menu
        = page->ShowContextMenu(row, tree->viewport()->mapToGlobal(tree->visualItemRect(row).center()));
    QAction* remove = menuEntry(menu, QStringLiteral("&Delete"));
    ASSERT_NE(remove, nullptr);
    menu->close();

    panePrompts.answers.push_back(false);
    remove->trigger();
    ASSERT_EQ(panePrompts.questions.size(), 1u);
    // Three pictures, the hidden file and the picture in the hidden folder.
    EXPECT_NE(panePrompts.questions.back().text.find("the 5 files it holds"), std::string::npos)
        << panePrompts.questions.back().text;
    EXPECT_TRUE(fs::exists(home / "Pictures" / "trip" / "picture0.bmp"));

    panePrompts.answers.push_back(true);
    tree->setCurrentItem(row);
    page->DeleteFolder();
    EXPECT_FALSE(fs::exists(home / "Pictures" / "trip"));
    EXPECT_TRUE(
        fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files" / "trip" / "picture2.bmp"));
    EXPECT_EQ(tree->rowOf((home / "Pictures" / "trip").string()), nullptr);
}

} // namespace
} // namespace quarn
