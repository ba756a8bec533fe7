// The commands of the file view and of the folder page, run from the real main window: the main
// menu's Cut, Copy, Paste and Delete acting on the pane that has the focus (folders on disk,
// the files listed, a category), the folder toolbar's Refresh and Up One Level and Add Files To
// Volume, the file view's menus (display, rename and delete of catalogued files, the folder
// filter and hidden files), and what the category page asks of the rest of the program (showing
// a category's first file, filing a dropped web address).
#include "app/tests/browse_journey_support.h"

#include "catalogue/capture_store.h"
#include "core/store/short_list.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "shell/controls/add_files_to_volume_dlg.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/drop_data_qt.h"
#include "shell/controls/recategorize_dlg.h"
#include "shell/engine/drop_data.h"
#include "shell/frame/left_ctrl.h"
#include "shell/leftpane/left_file_pg.h"
#include "shell/leftpane/shell_folder_tree.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTabBar>
#include <QToolBar>

#include <fstream>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

QAction* menuEntry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> folderListNames(ThumbnailListCtrl& list)
{
    std::set<std::string> names;
    for (int i = 0; i < list.entryCount(); ++i)
        names.insert(fs::path(list.entryAt(i)->path).filename().string());
    return names;
}

struct FileCommands : ::testing::Test {
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    fs::path home = std::getenv("HOME");
    fs::path pictures = home / "Pictures";
    LeftFilePg* page = nullptr;
    ShellFolderTree* tree = nullptr;

    void SetUp() override
    {
        ViewerList::CloseAllFor(nullptr, nullptr);
        writePictures(pictures / "trip", 3);
        writePictures(pictures / "cover", 1);
        fs::rename(pictures / "cover" / "picture0.bmp", pictures / "cover.bmp");
        fs::remove(pictures / "cover");
        fs::create_directories(pictures / "sorted");
        fs::create_directories(pictures / "empty");
        std::ofstream(pictures / "trip" / "notes.txt") << "not a picture";
        std::ofstream(pictures / "trip" / ".hidden.bmp") << "h";
    }

    void TearDown() override { ViewerList::CloseAllFor(nullptr, nullptr); }

    CMainFrame* frame() { return program.frame(); }
    ThumbnailView* view() { return frame()->fileView(); }

    void openTab(int index)
    {
        QTabBar* tabs = frame()->leftPane()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        page = frame()->folderPage();
        tree = page->tree();
    }

    // The folder's row, the branches above it opened; clicked as the user chooses it.
    QTreeWidgetItem* choose(const fs::path& folder)
    {
        QTreeWidgetItem* row = tree->expandTo(folder.string());
        EXPECT_NE(row, nullptr) << folder;
        if (row == nullptr)
            return nullptr;
        tree->scrollToItem(row);
        const QRect rect = tree->visualItemRect(row);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 20, rect.center().y()));
        EXPECT_EQ(page->GetSelectedPath(), folder.string());
        return row;
    }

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

    bool runButton(int id)
    {
        frame()->UpdateCommandStates();
        QAction* button = toolbarButton(frame(), id);
        if (button == nullptr || !button->isEnabled())
            return false;
        button->trigger();
        return true;
    }

    void selectItems(ThumbnailListCtrl& list, std::initializer_list<int> items)
    {
        list.SelectNone();
        QWidget* cells = list.iconView()->viewport();
        for (int item : items) {
            EXPECT_GE(item, 0) << listedNamesOf(list);
            QTest::mouseClick(cells, Qt::LeftButton, Qt::ControlModifier, list.itemRect(item).center());
        }
        list.iconView()->setFocus();
    }

    static std::string listedNamesOf(ThumbnailListCtrl& list)
    {
        std::string names;
        for (int i = 0; i < list.pageItemCount(); ++i)
            if (const ThumbnailListEntry* e = list.GetEntry(i))
                names += (e->path.empty() ? e->file().name() : e->path) + "; ";
        return names;
    }

    int itemNamed(ThumbnailListCtrl& list, const std::string& name)
    {
        for (int i = 0; i < list.pageItemCount(); ++i)
            if (const ThumbnailListEntry* e = list.GetEntry(i); e != nullptr
                && (e->path.empty() ? e->file().name() : fs::path(e->path).filename().string()) == name)
                return i;
        return -1;
    }

    // The view's context menu entry, the menu closed again.
    QAction* viewMenuEntry(ThumbnailListCtrl& list, const QString& text)
    {
        view()->ShowContextMenu(list.iconView()->viewport()->mapToGlobal(QPoint(5, 5)));
        view()->menus().menu()->close();
        return menuEntry(view()->menus().menu(), text);
    }

    // Imports three pictures into "New Addition" and lists that category.
    ThumbnailListCtrl& listAlbumInVolume()
    {
        writePictures(home / "album", 3);
        EXPECT_TRUE(importInto(program, home / "album", program.newAddition()));
        openTab(LeftCtrl::kCategoryPage);
        program.clickLabel(program.page()->itemForCategory(program.newAddition()));
        EXPECT_TRUE(listShows(program, 3));
        return volumeList(program);
    }
};

TEST_F(FileCommands, TheMainMenusEditCommandsCopyCutPasteAndDeleteFoldersWhileTheFolderPaneHasTheFocus)
{
    openTab(LeftCtrl::kFolderPage);
    // Nothing on the clipboard yet: Paste stays grey.
    QGuiApplication::clipboard()->clear();
    choose(pictures / "trip");
    tree->setFocus();
    EXPECT_FALSE(runMenu(res::kEditPaste));

    // Copy the trip folder and paste it into "sorted": both hold it afterwards.
    ASSERT_TRUE(runMenu(res::kEditCopy));
    choose(pictures / "sorted");
    tree->setFocus();
    ASSERT_TRUE(runMenu(res::kEditPaste));
    EXPECT_EQ(namesIn(pictures / "sorted" / "trip"),
        (std::set<std::string> {
            "picture0.bmp", "picture1.bmp", "picture2.bmp", "notes.txt", ".hidden.bmp" }));
    EXPECT_TRUE(fs::exists(pictures / "trip" / "picture0.bmp"));

    // Cut "empty" and paste it into "sorted": it moves.
    choose(pictures / "empty");
    tree->setFocus();
    ASSERT_TRUE(runMenu(res::kEditCut));
    choose(pictures / "sorted");
    tree->setFocus();
    ASSERT_TRUE(runMenu(res::kEditPaste));
    EXPECT_TRUE(fs::is_directory(pictures / "sorted" / "empty"));
    EXPECT_FALSE(fs::exists(pictures / "empty"));

    // Delete asks first, saying what the folder holds; No keeps it, Yes sends it to the trash.
    choose(pictures / "sorted");
    tree->setFocus();
    panePrompts.answers.push_back(false);
    ASSERT_TRUE(runMenu(res::kEditDelete));
    ASSERT_EQ(panePrompts.questions.size(), 1u);
    EXPECT_NE(panePrompts.questions.back().text.find("sorted"), std::string::npos);
    EXPECT_TRUE(fs::exists(pictures / "sorted"));
    panePrompts.answers.push_back(true);
    ASSERT_TRUE(runMenu(res::kEditDelete));
    EXPECT_FALSE(fs::exists(pictures / "sorted"));
    EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files" / "sorted" / "trip"));
}

TEST_F(FileCommands, TheFolderToolbarGoesUpOneLevelAndRefreshesTheTree)
{
    openTab(LeftCtrl::kFolderPage);
    EXPECT_EQ(frame()->bars().toolbarMode(), 2);
    QTreeWidgetItem* homeRow = tree->topLevelItem(0);
    ASSERT_NE(homeRow, nullptr);
    choose(home);
    // The home folder is a top row: there is nothing above it.
    EXPECT_FALSE(runButton(res::kButtonUpOneLevel));

    choose(pictures / "trip");
    ThumbnailListCtrl& list = *view()->folderList();
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(list, 4); }));
    ASSERT_TRUE(runButton(res::kButtonUpOneLevel));
    EXPECT_EQ(page->GetSelectedPath(), pictures.string());
    ASSERT_TRUE(PumpUntil([&] { return folderListNames(list) == std::set<std::string> { "cover.bmp" }; }));

    // A folder made by another program shows at once on Refresh.
    fs::create_directories(pictures / "fresh");
    ASSERT_TRUE(runButton(res::kButtonFolderRefresh));
    EXPECT_NE(tree->rowOf((pictures / "fresh").string()), nullptr);
    // F5 refreshes the folder tree while its page is the active one.
    fs::create_directories(pictures / "fresher");
    ASSERT_TRUE(runMenu(res::kViewRefresh));
    EXPECT_NE(tree->rowOf((pictures / "fresher").string()), nullptr);
}

TEST_F(FileCommands, TheFolderListFiltersKindsShowsHiddenFilesAndItsFilesGoToTheVolumeAndTheClipboard)
{
    openTab(LeftCtrl::kFolderPage);
    choose(pictures / "trip");
    ThumbnailListCtrl& list = *view()->folderList();
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(list, 4); }));

    // "Graphics" lists the pictures alone; "Show hidden files" adds the hidden one.
    view()->filters().folderFilter()->setCurrentIndex(1);
    emit view()->filters().folderFilter()->activated(1);
    ASSERT_TRUE(PumpUntil([&] {
        return folderListNames(list)
            == std::set<std::string> { "picture0.bmp", "picture1.bmp", "picture2.bmp" };
    }));
    view()->filters().showHiddenBox()->setChecked(true);
    ASSERT_TRUE(PumpUntil([&] { return folderListNames(list).count(".hidden.bmp") == 1; }));
    view()->filters().showHiddenBox()->setChecked(false);
    view()->filters().folderFilter()->setCurrentIndex(0);
    emit view()->filters().folderFilter()->activated(0);
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(list, 4); }));

    // "Display" opens the selected picture.
    selectItems(list, { itemNamed(list, "picture1.bmp") });
    QAction* display = viewMenuEntry(list, QStringLiteral("Display"));
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(display->isEnabled());
    display->trigger();
    ASSERT_TRUE(PumpUntil([] { return ViewerList::CountFor(nullptr) >= 1; }));
    ViewerList::CloseAllFor(nullptr, nullptr);

    // Copy from the file view, paste into another folder's list.
    selectItems(list, { itemNamed(list, "picture0.bmp"), itemNamed(list, "notes.txt") });
    ASSERT_TRUE(runMenu(res::kEditCopy));
    choose(pictures / "sorted");
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(list, 0); }));
    list.iconView()->setFocus();
    ASSERT_TRUE(runMenu(res::kEditPaste));
    EXPECT_EQ(namesIn(pictures / "sorted"), (std::set<std::string> { "picture0.bmp", "notes.txt" }));
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(list, 2); }));

    // Delete from the main menu: asked, then to the trash; nothing selected is refused by name.
    selectItems(list, { itemNamed(list, "notes.txt") });
    panePrompts.answers.push_back(true);
    ASSERT_TRUE(runMenu(res::kEditDelete));
    EXPECT_FALSE(fs::exists(pictures / "sorted" / "notes.txt"));
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(list, 1); }));
    list.SelectNone();
    list.iconView()->setFocus();
    EXPECT_FALSE(runMenu(res::kEditDelete));

    // A label edited in the folder list renames the file on disk; a new extension is asked
    // about first, and No keeps the file as it was.
    choose(pictures / "sorted");
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(list, 1); }));
    const std::string newExtension = "picture0.png";
    panePrompts.answers.push_back(false);
    view()->messageTarget().send(kMsgLabelEdited, toWParam(newExtension.c_str()), toLParam(0));
    ASSERT_FALSE(panePrompts.questions.empty());
    EXPECT_EQ(panePrompts.questions.back().text, "File extension will be changed");
    EXPECT_TRUE(fs::exists(pictures / "sorted" / "picture0.bmp"));
    const size_t asked = panePrompts.questions.size();
    const std::string sameExtension = "first.bmp";
    view()->messageTarget().send(kMsgLabelEdited, toWParam(sameExtension.c_str()), toLParam(0));
    EXPECT_EQ(panePrompts.questions.size(), asked);
    EXPECT_EQ(namesIn(pictures / "sorted"), std::set<std::string> { "first.bmp" });

    // Add Files To Volume: the selection goes in under the category chosen in the dialog.
    choose(pictures / "trip");
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(list, 4); }));
    selectItems(list, { itemNamed(list, "picture0.bmp"), itemNamed(list, "picture2.bmp") });
    WhenModal<AddFilesToVolumeDlg> ask([&](AddFilesToVolumeDlg* dialog) {
        if (dialog->automaticCheck()->isChecked())
            dialog->automaticCheck()->click();
        CheckTreeWidget::setChecked(dialog->tree()->findCategory(program.newAddition()), true);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_TRUE(runButton(res::kButtonAddToVolume));
    ASSERT_TRUE(ask.done());
    openTab(LeftCtrl::kCategoryPage);
    program.clickLabel(program.page()->itemForCategory(program.newAddition()));
    ASSERT_TRUE(listShows(program, 2));
    EXPECT_EQ(listedNames(program), (std::set<std::string> { "picture0.bmp", "picture2.bmp" }));
}

TEST_F(FileCommands, CataloguedFilesAreDisplayedRenamedDeletedAndPastedFromTheVolumeList)
{
    ThumbnailListCtrl& list = listAlbumInVolume();
    // Display.
    selectItems(list, { itemNamed(list, "picture2") });
    QAction* display = viewMenuEntry(list, QStringLiteral("Display"));
    ASSERT_NE(display, nullptr);
    display->trigger();
    ASSERT_TRUE(PumpUntil([] { return ViewerList::CountFor(nullptr) >= 1; }));
    ViewerList::CloseAllFor(nullptr, nullptr);

    // Rename: a 200-character name is kept as its first 128 characters, and the file keeps its
    // extension.
    selectItems(list, { itemNamed(list, "picture1") });
    QAction* rename = viewMenuEntry(list, QStringLiteral("Rena&me"));
    ASSERT_NE(rename, nullptr);
    ASSERT_TRUE(rename->isEnabled());
    const std::string longName(200, 'n');
    WhenModal<QDialog> typeName([&](QDialog* shown) {
        auto* box = dynamic_cast<RenameFileDlg*>(shown);
        ASSERT_NE(box, nullptr) << shown->windowTitle().toStdString();
        EXPECT_EQ(box->nameEdit()->text().toStdString(), "picture1");
        box->nameEdit()->setText(QString::fromStdString(longName));
        box->accept();
    });
    rename->trigger();
    ASSERT_TRUE(typeName.done());
    // The list shows the record's short name; the file's name is the long one, cut.
    const ThumbnailListEntry* renamed = list.GetEntry(itemNamed(list, longName.substr(0, 20)));
    ASSERT_NE(renamed, nullptr) << listedNamesOf(list);
    EXPECT_EQ(renamed->file().pathFileName(), longName.substr(0, ThumbnailView::kMaxFileName) + ".bmp");

    // Delete two: one question for both, then they leave the list and the volume.
    selectItems(list, { itemNamed(list, "picture0"), itemNamed(list, "picture2") });
    QAction* remove = viewMenuEntry(list, QStringLiteral("&Delete"));
    ASSERT_NE(remove, nullptr);
    panePrompts.answers.push_back(true);
    remove->trigger();
    ASSERT_EQ(panePrompts.questions.size(), 1u);
    EXPECT_EQ(panePrompts.questions.back().title, "Confirm Multiple File Delete");
    EXPECT_EQ(panePrompts.questions.back().text,
        "Are you sure you want to delete these 2 items?\n\n"
        "2 of them are kept inside the volume: their copies go too.");
    EXPECT_EQ(list.entryCount(), 1);
    program.clickLabel(program.page()->itemForCategory(program.newAddition()));
    ASSERT_TRUE(listShows(program, 1));
    EXPECT_EQ(itemNamed(list, "picture0"), -1);

    // Paste: a file copied elsewhere goes into the volume under the ticked category.
    writePictures(home / "elsewhere", 1);
    DropData data;
    data.AddPath((home / "elsewhere" / "picture0.bmp").string());
    CopyToClipboard(data);
    list.iconView()->setFocus();
    ASSERT_TRUE(runMenu(res::kEditPaste));
    ASSERT_TRUE(listShows(program, 2));
    EXPECT_EQ(listedNames(program).count("picture0.bmp"), 1u);
}

TEST_F(FileCommands, TheCategoryPageShowsACategorysFirstFileDeletesCategoriesAndFilesDroppedAddresses)
{
    ThumbnailListCtrl& list = listAlbumInVolume();
    LeftCat* categories = program.page();
    CheckTreeWidget* tree = categories->tree();

    // A double click on a category's label shows its first file once the search is done.
    QTreeWidgetItem* item = categories->itemForCategory(program.newAddition());
    tree->scrollToItem(item);
    const QRect text = tree->visualItemRect(item);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, QPoint(text.right() - 4, text.center().y()));
    ASSERT_TRUE(PumpUntil([] { return ViewerList::CountFor(nullptr) >= 1; }));
    EXPECT_FALSE(list.selectedItems().empty());
    ViewerList::CloseAllFor(nullptr, nullptr);

    // A web address dropped on the category becomes a bookmark filed there.
    item = categories->itemForCategory(program.newAddition());
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    QMimeData address;
    address.setUrls({ QUrl(QStringLiteral("https://example.org/trip.html")) });
    const QPoint at = tree->visualItemRect(item).center();
    ASSERT_NE(categories->drops().OnDragOver(&address, at, true), Qt::IgnoreAction);
    ASSERT_TRUE(categories->drops().OnDrop(&address, Qt::CopyAction));
    ASSERT_FALSE(panePrompts.messages.empty());
    EXPECT_NE(panePrompts.messages.back().text.find("New Addition"), std::string::npos)
        << panePrompts.messages.back().text;
    const int bookmark = CaptureStore::findBookmark(*program.volume(), "https://example.org/trip.html");
    ASSERT_NE(bookmark, CaptureStore::kNoBookmark);
    ShortList filed;
    program.volume()->fileItem(bookmark).categories(filed);
    EXPECT_GE(filed.find(static_cast<uint16_t>(program.newAddition())), 0);

    // The alias editor is not offered while nothing provides it (the tree was built afresh
    // with the bookmark).
    item = categories->itemForCategory(program.newAddition());
    ASSERT_NE(item, nullptr);
    categories->setContextItem(item);
    std::unique_ptr<QMenu> menu(categories->edit().buildContextMenu());
    QAction* aliases = menuEntry(menu.get(), QStringLiteral("Edit &Alias List ..."));
    ASSERT_NE(aliases, nullptr);
    EXPECT_FALSE(aliases->isEnabled());

    // The main menu's Delete acts on the category tree while it has the focus.
    tree->setCurrentItem(item);
    tree->setFocus();
    panePrompts.answers.push_back(true);
    ASSERT_TRUE(runMenu(res::kEditDelete));
    ASSERT_FALSE(panePrompts.questions.empty());
    EXPECT_EQ(
        panePrompts.questions.back().text, "Are you sure you want to remove the category \"New Addition\"?");
    EXPECT_EQ(categories->itemForCategory(program.newAddition()), nullptr);
}

} // namespace
} // namespace quarn
