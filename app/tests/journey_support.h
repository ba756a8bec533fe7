// Helpers of the journeys: the program started on a fresh home as a user starts it, and the ways
// a user reaches its commands (the main window's menu entries by their command ids, the import
// dialog, a click on a category).
#pragma once

#include "catalogue/file_item.h"
#include "resources/resource_ids.h"
#include "shell/controls/import_files.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/tests/leftpane_test_support.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <set>

namespace quarn::testing {

// The menu entry of the main window that runs command id, null when the menu has none.
inline QAction* menuAction(CMainFrame* frame, int id)
{
    for (QAction* action : frame->menuBar()->findChildren<QAction*>())
        if (action->data().isValid() && action->data().toInt() == id)
            return action;
    return nullptr;
}

// The pane toolbar button (on any of the four toolbars) that runs command id, null when none has it.
inline QAction* toolbarButton(CMainFrame* frame, int id)
{
    for (int n = 1; n <= 4; ++n)
        if (MOToolBar* bar = frame->bars().paneToolbar(n))
            for (QAction* button : bar->actions())
                if (button->data().toInt() == id)
                    return button;
    return nullptr;
}

// Lets the program finish the idle work that follows a change of the catalogue (the category
// tree's deferred refresh), as a user's pause before the next click does.
inline bool settle(CQelApp& app)
{
    return PumpUntil([&] { return app.OnIdle(IdleBatcher::kSettleCalls) == IdleBatcher::Step::Done; });
}

// Clicks a category's label in the category tree, as the user chooses one category to look at.
inline void clickCategory(CMainFrame* frame, QTreeWidgetItem* item)
{
    CheckTreeWidget* tree = frame->categoryPage()->tree();
    tree->scrollToItem(item);
    const QRect text = tree->visualItemRect(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(text.right() - 4, text.center().y()));
}

// Imports a folder through the menu's "Import Files" and the import dialog: the method by its
// text, automatic categorisation switched off and the one category ticked. False when the dialog
// did not come up.
inline bool importFolder(CMainFrame* frame, const fs::path& folder, const QString& method, int categoryId)
{
    QAction* command = menuAction(frame, res::kImportFiles);
    if (command == nullptr || !command->isEnabled())
        return false;
    bool ticked = false;
    WhenModal<AddFilesOpenDlg> chooser([&](AddFilesOpenDlg* dialog) {
        dialog->methodCombo()->setCurrentIndex(dialog->methodCombo()->findText(method));
        dialog->automaticCheck()->click();
        if (QTreeWidgetItem* target = dialog->tree()->findCategory(categoryId)) {
            CheckTreeWidget::setChecked(target, true);
            ticked = true;
        }
        dialog->nameEdit()->setText(QString::fromStdString(folder.string()));
        dialog->importButton()->click();
    });
    command->trigger();
    return chooser.done() && ticked;
}

// True once the list holds `count` entries and its current page has been laid out for them. The
// entries arrive before the page is shown (a posted message shows it), so a test that selects or
// clicks items by their rectangles waits for both.
inline bool listPageShown(const ThumbnailListCtrl& list, int count)
{
    const int due = std::clamp(count - list.firstIndex(), 0, list.pageSize());
    return list.entryCount() == count && list.pageItemCount() == due;
}

// What the file view's volume list shows on its page: the ids of the catalogued files and how
// many of their cells the thumbnail engine has drawn.
struct ListedPage {
    std::set<int> fileIds;
    int cellsDrawn = 0;
    bool operator==(const ListedPage&) const = default;
};

inline ListedPage listedPage(CMainFrame* frame)
{
    ListedPage page;
    ThumbnailListCtrl* list = frame->fileView()->volumeList();
    for (int i = 0; i < list->pageItemCount(); ++i)
        if (const ThumbnailListEntry* entry = list->GetEntry(i)) {
            page.fileIds.insert(entry->file().fileId());
            page.cellsDrawn += entry->imageIndex != 0;
        }
    return page;
}

// The page that shows exactly these files, every cell drawn.
inline ListedPage pageOf(Volume* volume, const std::vector<std::string>& paths)
{
    ListedPage page;
    for (const std::string& path : paths) {
        FileItem item(volume, path.c_str());
        page.fileIds.insert(item.resolve() == 1 ? item.fileId() : -1);
    }
    page.cellsDrawn = static_cast<int>(paths.size());
    return page;
}

// The number of ticked categories in the category tree.
inline int tickedCategories(CMainFrame* frame)
{
    int ticked = 0;
    for (QTreeWidgetItemIterator it(frame->categoryPage()->tree()); *it != nullptr; ++it)
        ticked += CheckTreeWidget::isChecked(*it);
    return ticked;
}

} // namespace quarn::testing
