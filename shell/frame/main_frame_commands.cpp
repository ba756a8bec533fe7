// The main window's commands: the one table that says, for each command id, whether it can run
// now and what running it does. Menu entries, toolbar buttons, drop-down entries and the panes'
// routed commands all enable and run through it; ids it lacks belong to the exchange with other
// programs or to the commands other subsystems install (frame_commands.h).
#include "shell/frame/main_frame.h"

#include "shell/frame/frame_commands.h"
#include "shell/frame/main_frame_parts.h"

#include "catalogue/volume.h"
#include "core/settings/app_settings.h"
#include "media/ui/magnify_pic_object.h"
#include "media/ui/slide_show_player.h"
#include "resources/menu_tables.h"
#include "resources/resource_ids.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/drop_data_qt.h"
#include "shell/engine/drop_data.h"
#include "shell/exchange/exchange_commands.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/frame_host.h"
#include "shell/frame/help_page.h"
#include "shell/frame/left_ctrl.h"
#include "shell/leftpane/left_cat.h"
#include "shell/leftpane/left_file_pg.h"
#include "shell/leftpane/shell_folder_tree.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QToolBar>

#include <algorithm>
#include <initializer_list>
#include <unordered_map>

namespace quarn {

using namespace main_frame_parts;

namespace {

// The media commands and the slide show's buttons they press.
int slideShowOperation(int id)
{
    switch (id) {
    case res::kMediaPlay:
        return SlideShow::kOpPlay;
    case res::kMediaPause:
        return SlideShow::kOpPause;
    case res::kMediaNext:
        return SlideShow::kOpNext;
    case res::kMediaPrevious:
        return SlideShow::kOpPrevious;
    case res::kMediaStop:
        return SlideShow::kOpStop;
    default:
        return -1;
    }
}

bool always(const CMainFrame&, int)
{
    return true;
}

// The open volume can be changed (open, writable, not damaged).
bool VolumeWritable(FrameHost& host)
{
    Volume* volume = host.openVolume();
    return volume != nullptr && volume->canWrite();
}

} // namespace

// One row per command id. A row's functions take the id, so that one row serves a group of ids
// (the same button on each pane toolbar); a row without run leaves the running to the exchange or
// to the installed commands. Built once, on first use, on the user-interface thread.
class CMainFrame::CommandTable {
public:
    struct Row {
        bool (*enabled)(const CMainFrame& frame, int id);
        void (*run)(CMainFrame& frame, int id);
    };

    // The row of an id, null when the table has none.
    static const Row* find(int id)
    {
        static const CommandTable table;
        auto found = table.rows_.find(id);
        return found != table.rows_.end() ? &found->second : nullptr;
    }

private:
    CommandTable()
    {
        addVolumeRows();
        addViewRows();
        addPaneRows();
        addSlideShowRows();
    }
    // Every id of ids gets the row; an id already in the table keeps its first row.
    void add(std::initializer_list<int> ids, Row row)
    {
        for (int id : ids)
            rows_.emplace(id, row);
    }
    template <size_t N> void add(const std::array<int, N>& ids, Row row)
    {
        for (int id : ids)
            rows_.emplace(id, row);
    }
    void addVolumeRows();
    void addViewRows();
    void addPaneRows();
    void addSlideShowRows();

    std::unordered_map<int, Row> rows_;
};

// The volume files, the program's own commands and the Volume buttons.
void CMainFrame::CommandTable::addVolumeRows()
{
    for (int recent = res::kRecentFile1; recent < res::kRecentFile1 + res::kRecentFileCount; ++recent)
        add({ recent },
            { [](const CMainFrame& f, int id) {
                 return !f.host_.settings()
                             .framework.recentFiles[static_cast<size_t>(id - res::kRecentFile1)]
                             .empty()
                     && f.host_.handlesCommand(id);
             },
                [](CMainFrame& f, int id) { f.host_.runCommand(id); } });
    add({ res::kNewVolume, res::kOpenVolume, res::kRepairVolume },
        { [](const CMainFrame& f, int id) { return f.host_.handlesCommand(id); },
            [](CMainFrame& f, int id) { f.host_.runCommand(id); } });
    add({ res::kImportFiles },
        { [](const CMainFrame& f, int) { return f.host_.openVolume() != nullptr; },
            [](CMainFrame& f, int) { f.OnImportFiles(); } });
    // The Volume buttons only drop their menu; the web toolbar's runs the web page's command, which
    // answers for itself.
    add({ kVolumeButtons[0], kVolumeButtons[1], kVolumeButtons[2] }, { always, nullptr });
    add({ res::kAppExit }, { always, [](CMainFrame& f, int) { f.close(); } });
    add({ res::kAppAbout }, { always, [](CMainFrame& f, int) { f.ShowAbout(); } });
    add({ res::kHelpTopics },
        { always, [](CMainFrame& f, int) { ShowHelpTopics(f.host_.settings().installationFolder); } });
}

// The look of the window: view styles, layouts, arrangements of the picture windows, the
// magnifier, the toolbars' labels.
void CMainFrame::CommandTable::addViewRows()
{
    const Row nextViewStyle
        = { always, [](CMainFrame& f, int id) { f.bars_.nextViewStyle(f.bars_.commandToolbar(id), id); } };
    add(kViewsButtons, nextViewStyle);
    add({ res::kViewStyleList, res::kViewStyleThumbnails2, res::kViewStyleThumbnails, res::kViewStyleReport },
        nextViewStyle);
    add(kLayoutButtons, { always, [](CMainFrame& f, int) {
                             f.placement_.UseLayout(
                                 f.placement_.currentLayout() >= 2 ? 0 : f.placement_.currentLayout() + 1);
                         } });
    add({ res::kUseLayout1, res::kUseLayout2, res::kUseLayout3 },
        { always, [](CMainFrame& f, int id) { f.placement_.UseLayout(id - res::kUseLayout1); } });
    add({ res::kDefineLayout1, res::kDefineLayout2, res::kDefineLayout3 },
        { always, [](CMainFrame& f, int id) { f.placement_.DefineLayout(id - res::kDefineLayout1); } });
    add(kMagnifyButtons, { always, [](CMainFrame&, int) { MagnifyPicObject::Toggle(); } });
    // The arrangements act on the picture and video windows open where pictures are shown.
    const Row arrange = { [](const CMainFrame& f, int) { return f.canArrange(); },
        [](CMainFrame& f, int id) { f.nextArrangement(id); } };
    add(kTileButtons, arrange);
    add({ res::kTileSingleImage, res::kTileCascade, res::kTileMosaic, res::kTileFixed, res::kTileDynamic },
        arrange);
    add({ res::kToggleLabels }, { always, [](CMainFrame& f, int) { f.bars_.OnToggleLabels(); } });
}

// The panes: refreshing the trees, the folder page's buttons, the edit commands, the file view's
// selection and order.
void CMainFrame::CommandTable::addPaneRows()
{
    // The active left page: the category tree or the folder tree.
    add({ res::kViewRefresh },
        { [](const CMainFrame& f, int) {
             if (f.left_ != nullptr && f.left_->currentIndex() == LeftCtrl::kFolderPage)
                 return f.folderPage_ != nullptr;
             return f.categories_ != nullptr && f.host_.openVolume() != nullptr;
         },
            [](CMainFrame& f, int) {
                if (f.left_ != nullptr && f.left_->currentIndex() == LeftCtrl::kFolderPage)
                    f.folderPage_->RefreshBranch(nullptr);
                else
                    f.categories_->RefreshKeepingExpansion(true);
            } });
    add({ kCategoryRefreshButton },
        { [](const CMainFrame& f, int) {
             return f.categories_ != nullptr && f.host_.openVolume() != nullptr;
         },
            [](CMainFrame& f, int) { f.categories_->RefreshKeepingExpansion(true); } });
    add({ res::kUpdateThumbnails },
        { [](const CMainFrame& f, int) { return f.files_ != nullptr && f.files_->ItemCount() > 0; },
            [](CMainFrame& f, int) { f.files_->commands().remakePage(); } });
    add({ res::kButtonFolderRefresh },
        { [](const CMainFrame& f, int) { return f.folderPage_ != nullptr; },
            [](CMainFrame& f, int) { f.folderPage_->RefreshBranch(nullptr); } });
    add({ res::kButtonUpOneLevel },
        { [](const CMainFrame& f, int) { return f.folderPage_ != nullptr && f.upEnabled_; },
            [](CMainFrame& f, int) { f.folderPage_->tree()->GoUp(); } });
    // The folder list's selection; in another list there is none to add.
    add({ res::kButtonAddToVolume },
        { [](const CMainFrame& f, int) { return f.files_ != nullptr && f.host_.openVolume() != nullptr; },
            [](CMainFrame& f, int) { f.files_->AddSelectedToVolume(); } });
    add({ res::kEditCopy, res::kEditCut, res::kEditPaste, res::kEditDelete },
        { [](const CMainFrame& f, int id) { return f.EditCommandEnabled(id); },
            [](CMainFrame& f, int id) { f.OnEditCommand(id); } });
    add({ res::kEditSelectAll },
        { [](const CMainFrame& f, int) { return f.files_ != nullptr || f.categories_ != nullptr; },
            [](CMainFrame& f, int) { f.SelectAllInFocus(); } });
    add({ res::kGotoWebPage },
        { [](const CMainFrame& f, int) {
             return f.files_ != nullptr && f.files_->commands().CanGotoWebPage();
         },
            [](CMainFrame& f, int) {
                if (f.files_ != nullptr)
                    // The command is enabled only while there is an address to open.
                    (void)f.files_->commands().GotoWebPage();
            } });
    // Both thumbnail lists sort; with nothing listed there is nothing to order.
    add({ res::kSortNameAscending, res::kSortDateAscending, res::kSortSizeAscending, res::kSortTypeAscending,
            res::kSortNameDescending, res::kSortSizeDescending, res::kSortTypeDescending,
            res::kSortDateDescending },
        { [](const CMainFrame& f, int) { return f.files_ != nullptr && f.files_->commands().canSort(); },
            // Only the sort commands reach SortFiles, which takes each of them.
            [](CMainFrame& f, int id) { (void)f.files_->commands().sort(id); } });
}

// The slide show and the media buttons that steer it.
void CMainFrame::CommandTable::addSlideShowRows()
{
    const auto hasFileView = [](const CMainFrame& f, int) { return f.files_ != nullptr; };
    add({ res::kSlideShowFiles }, { hasFileView, [](CMainFrame& f, int) { f.StartSlideShowOfSelection(); } });
    add({ res::kButtonSlideshow }, { hasFileView, [](CMainFrame& f, int) { f.PlaySlideShow(false); } });
    add({ res::kRandomPlay, res::kSequentialPlay },
        { hasFileView, [](CMainFrame& f, int id) { f.PlaySlideShow(id == res::kRandomPlay); } });
    const auto pressButton = [](CMainFrame& f, int id) {
        // A button the show does not take now is not enabled; nothing to tell.
        (void)f.slideShow_->RunButton(slideShowOperation(id));
        f.UpdateMediaPanel();
    };
    // Play goes on with a paused show; the others act on a show that runs or pauses.
    add({ res::kMediaPlay },
        { [](const CMainFrame& f, int) {
             return f.slideShow_ != nullptr && f.slideShow_->State() == SlideShow::kPaused;
         },
            pressButton });
    add({ res::kMediaPause, res::kMediaNext, res::kMediaPrevious, res::kMediaStop },
        { [](const CMainFrame& f, int) {
             return f.slideShow_ != nullptr && f.slideShow_->State() != SlideShow::kStopped;
         },
            pressButton });
}

bool CMainFrame::CommandEnabled(int id) const
{
    if (isOneOf(id, kVolumeChangingCommands) && host_.openVolume() != nullptr && !VolumeWritable(host_))
        return false;
    if (const CommandTable::Row* row = CommandTable::find(id))
        return row->enabled(*this, id);
    // The exchange with other programs and the frame's installed commands answer for themselves;
    // every other command comes with the part it calls: until then it is grey.
    if (ExchangeCommands::handles(id))
        return exchange_->enabled(id);
    if (const FrameCommand* installed = FindFrameCommand(id))
        return !installed->enabled || installed->enabled();
    return false;
}

void CMainFrame::OnCommand(int id)
{
    if (!CommandEnabled(id))
        return;
    if (const CommandTable::Row* row = CommandTable::find(id); row != nullptr && row->run != nullptr)
        row->run(*this, id);
    else if (ExchangeCommands::handles(id))
        exchange_->run(id);
    else if (const FrameCommand* command = FindFrameCommand(id))
        command->run(*this);
    if (!closing_)
        UpdateCommandStates();
}

void CMainFrame::UpdateCommandStates()
{
    for (QAction* action : menuBar()->findChildren<QAction*>())
        if (action->data().isValid())
            action->setEnabled(CommandEnabled(action->data().toInt()));
    for (QToolBar* bar : bars_.toolbars())
        if (bar != nullptr)
            for (QAction* action : bar->actions())
                if (action->data().isValid())
                    action->setEnabled(CommandEnabled(action->data().toInt()));
}

void CMainFrame::SelectAllInFocus()
{
    // The pane with the focus selects all: the category tree ticks every category, the file view
    // selects every item of its list.
    QWidget* focus = QApplication::focusWidget();
    if (categories_ != nullptr && focus != nullptr && categories_->tree()->isAncestorOf(focus))
        categories_->edit().SelectAll();
    else if (categories_ != nullptr && focus == categories_->tree())
        categories_->edit().SelectAll();
    else if (files_ != nullptr)
        files_->selection().selectAll();
}

CMainFrame::Pane CMainFrame::ActivePane() const
{
    const QWidget* focus = focusWidget();
    auto holds = [focus](const QWidget* pane) {
        return pane != nullptr && focus != nullptr && (focus == pane || pane->isAncestorOf(focus));
    };
    if (holds(folderPage_))
        return Pane::Folders;
    if (holds(categories_))
        return Pane::Categories;
    if (holds(files_))
        return Pane::Files;
    return lastPane_;
}

bool CMainFrame::EditCommandEnabled(int id) const
{
    const Pane pane = ActivePane();
    const bool folderChosen = folderPage_ != nullptr && !folderPage_->GetSelectedPath().empty();
    // Cutting, pasting and deleting in the volume's list or its categories change the volume.
    const bool inVolume = pane == Pane::Categories
        || (pane == Pane::Files && files_ != nullptr && files_->GetListMode() == ThumbnailView::kVolumeMode);
    if (id != res::kEditCopy && inVolume && !VolumeWritable(host_))
        return false;
    switch (id) {
    case res::kEditCopy:
    case res::kEditCut:
        if (pane == Pane::Folders)
            return folderChosen;
        return pane == Pane::Files && files_ != nullptr && files_->selection().hasSelection();
    case res::kEditPaste: {
        if (pane == Pane::Files)
            return files_ != nullptr && files_->commands().canPaste();
        if (pane != Pane::Folders || !folderChosen)
            return false;
        DropData received;
        AttachClipboard(received, host_.openVolume());
        return received.HasFiles();
    }
    case res::kEditDelete:
        if (pane == Pane::Folders) {
            // Drives and the home folder are never deleted from the tree.
            const ShellItem* item = folderPage_->tree()->itemOf(folderPage_->tree()->currentItem());
            return item != nullptr && item->canDelete();
        }
        if (pane == Pane::Categories)
            return categories_ != nullptr && host_.openVolume() != nullptr;
        return pane == Pane::Files && files_ != nullptr && files_->selection().hasSelection();
    default:
        return false;
    }
}

void CMainFrame::OnEditCommand(int id)
{
    const Pane pane = ActivePane();
    if (pane == Pane::Folders && folderPage_ != nullptr) {
        if (id == res::kEditCopy)
            folderPage_->CopyFolder();
        else if (id == res::kEditCut)
            folderPage_->CutFolder();
        else if (id == res::kEditPaste)
            // The folder page tells the outcome of each file itself.
            (void)folderPage_->PasteFiles();
        else if (id == res::kEditDelete)
            folderPage_->DeleteFolder();
    } else if (pane == Pane::Categories && categories_ != nullptr) {
        if (id == res::kEditDelete)
            categories_->edit().DeleteCategory();
    } else if (pane == Pane::Files && files_ != nullptr) {
        if (id == res::kEditCopy || id == res::kEditCut)
            // False only when nothing was selected: there is nothing to copy.
            (void)files_->commands().copySelection(id == res::kEditCut);
        else if (id == res::kEditPaste)
            // The view tells what could not be pasted itself.
            (void)files_->PasteFiles();
        else if (id == res::kEditDelete)
            // The view tells what could not be deleted itself.
            (void)files_->commands().deleteSelection();
    }
}

} // namespace quarn
