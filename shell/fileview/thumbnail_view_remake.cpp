// The file commands that run under a progress window or leave the program: thumbnails made afresh,
// downloads accepted or rejected, a collection defined, a web page opened.
#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/store/volume_store_flags.h"
#include "media/ui/viewer_host.h"
#include "shell/controls/pane_prompts.h"
#include "shell/engine/download_review.h"
#include "shell/engine/progress_state.h"
#include "shell/fileview/picture_collection.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/fileview/thumbnail_view_commands.h"
#include "shell/fileview/thumbnail_view_paging.h"
#include "shell/thumbnails/file_opener.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QTimer>

#include <optional>

namespace quarn {

namespace {

// The media type of a list entry: the catalogued file's, else the folder file's by its extension.
int entryType(const ThumbnailListEntry& entry)
{
    return entry.path.empty() ? entry.file().fileType() : fileTypeFromExtension(entry.path.c_str());
}

bool isPicture(const ThumbnailListEntry& entry)
{
    return fileTypeClass(entryType(entry)) == MediaType::kClassImage;
}

// Process-wide: it replaces the desktop's browser, which is the same for every view and is
// reached by web addresses opened without one.
std::function<bool(const QUrl&)>& desktopOpener()
{
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Thumbnails made afresh

bool ThumbnailFileCommands::canRemakeSelection() const
{
    ThumbnailListCtrl* list = view_.activeList();
    if (list == nullptr)
        return false;
    const std::vector<int> selected = list->selectedItems();
    if (view_.mode_ == ThumbnailView::kVolumeMode)
        return !selected.empty();
    Volume* volume = view_.services_.volume;
    if (volume == nullptr)
        return false;
    for (int item : selected)
        if (const ThumbnailListEntry* e = list->GetEntry(item); e != nullptr && !e->path.empty()) {
            FileItem file(volume, e->path.c_str());
            if (file.resolve() == 1)
                return true;
        }
    return false;
}

bool ThumbnailFileCommands::remakeSelection(bool store)
{
    if (!canRemakeSelection())
        return false;
    ThumbnailListCtrl* list = view_.activeList();
    return remakeCells(*list, list->selectedItems(), store, store ? kUpdateTitle : kRecalculateTitle);
}

bool ThumbnailFileCommands::remakePage()
{
    ThumbnailListCtrl* list = view_.activeList();
    if (list == nullptr || list->pageItemCount() == 0)
        return false;
    std::vector<int> items(static_cast<size_t>(list->pageItemCount()));
    for (size_t i = 0; i < items.size(); ++i)
        items[i] = static_cast<int>(i);
    return remakeCells(*list, items, false, kUpdateTitle);
}

bool ThumbnailFileCommands::remakeCells(
    ThumbnailListCtrl& list, const std::vector<int>& items, bool store, const char* title)
{
    Volume* volume = view_.services_.volume;
    std::vector<ThumbnailListCtrl::CellRemake> cells;
    for (int item : items) {
        const ThumbnailListEntry* e = list.GetEntry(item);
        if (e == nullptr)
            continue;
        ThumbnailListCtrl::CellRemake cell;
        cell.item = item;
        // Only pictures have a thumbnail made from their contents; the other cells are redrawn.
        if (isPicture(*e)) {
            cell.remake = ThumbnailRemake::kFresh;
            if (store && e->path.empty()) {
                cell.remake = ThumbnailRemake::kStore;
            } else if (store && volume != nullptr) {
                // A folder file stores the thumbnail of its catalogued file, when it has one.
                FileItem file(volume, e->path.c_str());
                if (file.resolve() == 1) {
                    cell.remake = ThumbnailRemake::kStore;
                    cell.catalogued = file;
                }
            }
        }
        cells.push_back(std::move(cell));
    }
    if (cells.empty())
        return false;
    // The work is the engine's: its workers decode, store and draw while this thread only keeps
    // the progress window up to date, until the last cell is back or the user cancels.
    ProgressState progress(title);
    progress.SetRange(static_cast<int32_t>(cells.size()));
    progress.Start();
    const int changes = list.changeCounter();
    bool cancelled = false;
    if (list.cells().RemakeCells(cells) > 0) {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(20);
        bool polling = false;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            // The progress window lets events through while it repaints: no second look meanwhile.
            if (polling)
                return;
            const QScopedValueRollback<bool> busy(polling, true);
            if (list.changeCounter() != changes) {
                loop.quit(); // the list was filled afresh meanwhile
                return;
            }
            int drawn = 0;
            for (const ThumbnailListCtrl::CellRemake& cell : cells)
                if (const ThumbnailListEntry* e = list.GetEntry(cell.item);
                    e != nullptr && e->imageIndex != 0)
                    ++drawn;
            progress.SetPos(drawn);
            cancelled = progress.IsCancelled();
            if (list.allDone() || cancelled)
                loop.quit();
        });
        poll.start();
        loop.exec();
    }
    progress.Stop();
    // What was not drawn when the user cancelled is drawn as usual.
    if (cancelled && list.changeCounter() == changes)
        list.Refresh(false);
    if (store && volume != nullptr)
        volume->flush(-1);
    std::string failed;
    for (int index : list.cells().takeRemakeFailures())
        if (const ThumbnailListEntry* e = list.entryAt(index))
            failed += "\n" + (e->path.empty() ? e->file().recordText() : e->path);
    if (!failed.empty())
        GetPanePrompts().Message(title,
            std::string(store ? "These pictures could not be read; their stored thumbnails are kept:"
                              : "These pictures could not be read:")
                + failed,
            PanePrompts::Icon::Exclamation);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Downloads and collections

bool ThumbnailFileCommands::hasSelectedDownload() const
{
    if (view_.mode_ != ThumbnailView::kVolumeMode)
        return false;
    ThumbnailListCtrl* files = view_.files_;
    for (int item : files->selectedItems())
        if (const ThumbnailListEntry* e = files->GetEntry(item);
            e != nullptr && e->path.empty() && IsDownloadFile(e->file()))
            return true;
    return false;
}

void ThumbnailFileCommands::reviewDownloads(bool accept)
{
    Volume* volume = view_.services_.volume;
    if (view_.mode_ != ThumbnailView::kVolumeMode || volume == nullptr)
        return;
    PanePrompts& prompts = GetPanePrompts();
    ThumbnailListCtrl* list = view_.files_;
    // The volume is held for the whole run: the category tree waits with its refresh.
    const int hold = volume->flags().exchangeFlag(1);
    const std::vector<int> selected = list->selectedItems();
    std::vector<ReviewedFile> downloads;
    for (int item : selected)
        if (const ThumbnailListEntry* e = list->GetEntry(item);
            e != nullptr && e->path.empty() && IsDownloadFile(e->file()))
            downloads.push_back({ item, e->file() });
    if (!accept && selected.empty()) {
        prompts.Message("", "No files selected.", PanePrompts::Icon::Information);
        volume->flags().exchangeFlag(hold);
        return;
    }
    if (downloads.empty()) {
        prompts.Message("", "No download files selected.",
            accept ? PanePrompts::Icon::Information : PanePrompts::Icon::Stop);
        volume->flags().exchangeFlag(hold);
        return;
    }
    if (!accept
        && !prompts.AskYesNo("Confirm Delete",
            selected.size() == 1 ? "Are you sure you want to remove the selected file?"
                                 : "Are you sure you want to remove the selected files?")) {
        volume->flags().exchangeFlag(hold);
        return;
    }
    // No cell of these files may be drawn while they change or leave the volume.
    list->StopThumbnails();
    const int changes = list->changeCounter();
    std::vector<int> handled;
    {
        ProgressState progress(accept ? "Accept Downloads" : "Reject Downloads");
        progress.SetRange(static_cast<int32_t>(downloads.size()));
        progress.Start();
        handled = RunDownloadReview(
            accept ? DownloadReview::Accept : DownloadReview::Reject, downloads, progress);
        progress.Stop();
    }
    volume->flush(-1);
    // Only the files handled leave the list (unless it was filled afresh meanwhile).
    if (list->changeCounter() == changes) {
        list->RemoveItems(handled);
        view_.paging_->volumeFilesRemoved();
    } else {
        view_.paging_->updateLabel(list);
    }
    volume->flags().exchangeFlag(hold);
}

void ThumbnailFileCommands::defineCollection()
{
    Volume* volume = view_.services_.volume;
    const ThumbnailViewHooks& hooks = view_.services_.hooks;
    if (volume == nullptr || !hooks.chooseCollection)
        return;
    std::optional<CollectionChoice> choice;
    for (;;) {
        choice = hooks.chooseCollection();
        if (!choice)
            return;
        if (!choice->name.empty())
            break;
        GetPanePrompts().Message("", "No name entered", PanePrompts::Icon::Exclamation);
    }
    // The pictures open in the preview pane or on the desktop, whichever shows the collection.
    QWidget* preview = ViewerHost::Get().GetPreviewCurrentItem();
    FileItem made;
    StoreOpenPicturesAsCollection(*volume, choice->name, choice->categories, preview, made);
}

// ---------------------------------------------------------------------------------------------
// Web addresses

std::string ThumbnailFileCommands::webAddressToOpen() const
{
    const ThumbnailViewHooks& hooks = view_.services_.hooks;
    if (view_.mode_ == ThumbnailView::kWebMode)
        return hooks.selectedWebAddress ? hooks.selectedWebAddress() : std::string();
    if (view_.mode_ != ThumbnailView::kVolumeMode)
        return {};
    // The first selected catalogued file that came from the web.
    ThumbnailListCtrl* files = view_.files_;
    for (int item : files->selectedItems()) {
        const ThumbnailListEntry* entry = files->GetEntry(item);
        if (entry == nullptr || !entry->path.empty() || entry->file().fileId() < 0)
            continue;
        std::string address = entry->file().properties().sourceUrl();
        if (!address.empty())
            return address;
    }
    return {};
}

bool ThumbnailFileCommands::openWebAddress(const std::string& address)
{
    // Only web pages go to the desktop: never a local file or a program.
    if (!DesktopFileOpener::mayOpenAddress(address))
        return false;
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    return desktopOpener() ? desktopOpener()(url) : QDesktopServices::openUrl(url);
}

void ThumbnailFileCommands::setDesktopOpener(std::function<bool(const QUrl&)> opener)
{
    desktopOpener() = std::move(opener);
}

void ThumbnailFileCommands::DisplaySelected(ThumbnailListCtrl* list)
{
    if (list == view_.folders_ || list == view_.files_)
        openItems(*list, list->selectedItems());
}

bool ThumbnailFileCommands::CanGotoWebPage() const
{
    return DesktopFileOpener::mayOpenAddress(webAddressToOpen());
}

bool ThumbnailFileCommands::GotoWebPage()
{
    return openWebAddress(webAddressToOpen());
}

} // namespace quarn
