// The file list's sort commands, run from the real main window's View menu and from the file
// view's own Sort menus: both thumbnail lists order their files by name (case ignored), size,
// type or date, ascending or descending, and the header marks the sorted column.
#include "app/tests/browse_journey_support.h"

#include "shell/frame/left_ctrl.h"
#include "shell/leftpane/left_file_pg.h"
#include "shell/leftpane/shell_folder_tree.h"

#include <QMenu>
#include <QTabBar>

#include <chrono>
#include <fstream>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

using Names = std::vector<std::string>;

// The names of the volume list's files in list order (all pages).
Names volumeOrder(ThumbnailListCtrl& list)
{
    Names names;
    for (int i = 0; i < list.entryCount(); ++i)
        names.push_back(list.entryAt(i)->file().pathFileName());
    return names;
}

// The names of the folder list's files in list order.
Names folderOrder(ThumbnailListCtrl& list)
{
    Names names;
    for (int i = 0; i < list.entryCount(); ++i)
        names.push_back(fs::path(list.entryAt(i)->path).filename().string());
    return names;
}

QAction* entryNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

struct SortFiles : ::testing::Test {
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    fs::path home = std::getenv("HOME");

    CMainFrame* frame() { return program.frame(); }
    ThumbnailView* view() { return frame()->fileView(); }

    // Runs a main-menu command; false when it was grey.
    bool runMenu(int id)
    {
        frame()->UpdateCommandStates();
        QAction* action = menuAction(frame(), id);
        if (action == nullptr || !action->isEnabled())
            return false;
        action->trigger();
        return true;
    }

    // An entry of the file view's Sort menu ("&Ascending By" or "D&escending By", then the key).
    QAction* sortMenuEntry(ThumbnailListCtrl& list, const QString& direction, const QString& key)
    {
        view()->ShowContextMenu(list.iconView()->viewport()->mapToGlobal(QPoint(5, 5)));
        view()->menus().menu()->close();
        QAction* sort = entryNamed(view()->menus().menu(), QStringLiteral("&Sort"));
        if (sort == nullptr || sort->menu() == nullptr)
            return nullptr;
        QAction* by = entryNamed(sort->menu(), direction);
        return by != nullptr && by->menu() != nullptr ? entryNamed(by->menu(), key) : nullptr;
    }

    void openTab(int index)
    {
        QTabBar* tabs = frame()->leftPane()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }

    // Three pictures of three sizes, catalogued with creation dates in a third order:
    // by name A, b, c; by size c, b, A; by date b, c, A.
    ThumbnailListCtrl& listPicturesInVolume()
    {
        const fs::path album = home / "album";
        writeBmp(album / "b.bmp", 40, 30, 1);
        writeBmp(album / "A.bmp", 80, 60, 2);
        writeBmp(album / "c.bmp", 20, 10, 3);
        EXPECT_TRUE(importInto(program, album, program.newAddition()));
        Volume* volume = program.app().volume().get();
        for (const auto& [name, created] : { std::pair { "A.bmp", 1'300'000'000u },
                 std::pair { "b.bmp", 1'100'000'000u }, std::pair { "c.bmp", 1'200'000'000u } }) {
            FileItem file(volume, (album / name).string().c_str());
            EXPECT_EQ(file.resolve(), 1) << name;
            file.values().setCreatedTime(created);
        }
        openTab(LeftCtrl::kCategoryPage);
        program.clickLabel(program.page()->itemForCategory(program.newAddition()));
        EXPECT_TRUE(listShows(program, 3));
        return volumeList(program);
    }
};

TEST_F(SortFiles, TheMainMenuSortsTheVolumeListByNameSizeAndDateEitherWay)
{
    ThumbnailListCtrl& list = listPicturesInVolume();
    struct Case {
        int command;
        Names order;
        int column;
        int direction;
    };
    const Case cases[] = {
        { res::kSortNameDescending, { "c.bmp", "b.bmp", "A.bmp" }, ThumbnailListCtrl::kSortName, -1 },
        { res::kSortNameAscending, { "A.bmp", "b.bmp", "c.bmp" }, ThumbnailListCtrl::kSortName, 1 },
        { res::kSortSizeAscending, { "c.bmp", "b.bmp", "A.bmp" }, ThumbnailListCtrl::kSortSize, 1 },
        { res::kSortSizeDescending, { "A.bmp", "b.bmp", "c.bmp" }, ThumbnailListCtrl::kSortSize, -1 },
        { res::kSortDateAscending, { "b.bmp", "c.bmp", "A.bmp" }, ThumbnailListCtrl::kSortDate, 1 },
        { res::kSortDateDescending, { "A.bmp", "c.bmp", "b.bmp" }, ThumbnailListCtrl::kSortDate, -1 },
        // The same command twice keeps its direction (a header click would flip it).
        { res::kSortDateDescending, { "A.bmp", "c.bmp", "b.bmp" }, ThumbnailListCtrl::kSortDate, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.command));
        ASSERT_TRUE(runMenu(c.command));
        EXPECT_EQ(volumeOrder(list), c.order);
        EXPECT_EQ(list.columns().sortedColumn(), c.column);
        EXPECT_EQ(list.columns().direction(c.column), c.direction);
        // The page shows the sorted files from the first one.
        EXPECT_EQ(list.CurrentPage(), 1);
        ASSERT_NE(list.GetEntry(0), nullptr);
        EXPECT_EQ(list.GetEntry(0)->file().pathFileName(), c.order.front());
    }

    // The view's own menu offers the same: descending by name.
    QAction* byName = sortMenuEntry(list, QStringLiteral("D&escending By"), QStringLiteral("&Name"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->data().toInt(), res::kSortNameDescending);
    byName->trigger();
    EXPECT_EQ(volumeOrder(list), (Names { "c.bmp", "b.bmp", "A.bmp" }));
    QAction* bySize = sortMenuEntry(list, QStringLiteral("&Ascending By"), QStringLiteral("&Size"));
    ASSERT_NE(bySize, nullptr);
    bySize->trigger();
    EXPECT_EQ(volumeOrder(list), (Names { "c.bmp", "b.bmp", "A.bmp" }));
    EXPECT_EQ(list.columns().sortedColumn(), ThumbnailListCtrl::kSortSize);
}

TEST_F(SortFiles, TheFolderListSortsTooAndTheVolumeListBehindItFollows)
{
    // Nothing listed yet: there is nothing to order and the entries are grey.
    frame()->UpdateCommandStates();
    for (int id = res::kSortNameAscending; id <= res::kSortDateDescending; ++id) {
        QAction* action = menuAction(frame(), id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_FALSE(action->isEnabled()) << id;
    }

    ThumbnailListCtrl& volume = listPicturesInVolume();
    // A folder on disk: sizes, modification times and types each in an order of their own.
    const fs::path disk = home / "disk";
    fs::create_directories(disk);
    std::ofstream(disk / "m.txt") << std::string(10, 'm');
    writeBmp(disk / "K.bmp", 60, 60, 4);
    std::ofstream(disk / "z.wav") << std::string(300, 'z');
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(disk / "m.txt", now - std::chrono::hours(48));
    fs::last_write_time(disk / "K.bmp", now - std::chrono::hours(1));
    fs::last_write_time(disk / "z.wav", now - std::chrono::hours(24));

    openTab(LeftCtrl::kFolderPage);
    ShellFolderTree* tree = frame()->folderPage()->tree();
    QTreeWidgetItem* row = tree->expandTo(disk.string());
    ASSERT_NE(row, nullptr);
    tree->scrollToItem(row);
    const QRect rect = tree->visualItemRect(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 20, rect.center().y()));
    ThumbnailListCtrl& folder = *view()->folderList();
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(folder, 3); }));

    ASSERT_TRUE(runMenu(res::kSortNameAscending));
    EXPECT_EQ(folderOrder(folder), (Names { "K.bmp", "m.txt", "z.wav" }));
    ASSERT_TRUE(runMenu(res::kSortNameDescending));
    EXPECT_EQ(folderOrder(folder), (Names { "z.wav", "m.txt", "K.bmp" }));
    ASSERT_TRUE(runMenu(res::kSortSizeAscending));
    EXPECT_EQ(folderOrder(folder), (Names { "m.txt", "z.wav", "K.bmp" }));
    // Both lists sort: the volume list behind the folder list is now smallest first too.
    EXPECT_EQ(volumeOrder(volume), (Names { "c.bmp", "b.bmp", "A.bmp" }));
    ASSERT_TRUE(runMenu(res::kSortDateDescending));
    EXPECT_EQ(folderOrder(folder), (Names { "K.bmp", "z.wav", "m.txt" }));
    EXPECT_EQ(volumeOrder(volume), (Names { "A.bmp", "c.bmp", "b.bmp" }));
    ASSERT_TRUE(runMenu(res::kSortDateAscending));
    EXPECT_EQ(folderOrder(folder), (Names { "m.txt", "z.wav", "K.bmp" }));

    // By type: picture, sound and text each keep to their own type, the directions mirror.
    ASSERT_TRUE(runMenu(res::kSortTypeAscending));
    const Names byType = folderOrder(folder);
    for (int i = 1; i < folder.entryCount(); ++i)
        EXPECT_LE(folder.entryAt(i - 1)->typeId, folder.entryAt(i)->typeId) << i;
    EXPECT_EQ(folder.columns().sortedColumn(), ThumbnailListCtrl::kSortType);
    ASSERT_TRUE(runMenu(res::kSortTypeDescending));
    EXPECT_EQ(folderOrder(folder), (Names(byType.rbegin(), byType.rend())));
}

} // namespace
} // namespace quarn
