/*
 * Fills a single QMenu anew for each showing and opens it at the given point. The list mode picks
 * a menu id, and the id decides which helpers append their entries, in a fixed order. The popup
 * does not block, so a chosen entry runs after show has returned. Triggered entries go to the
 * view's RunCommand, apart from the two download entries, which call the view's command object
 * directly.
 */
#include "shell/fileview/thumbnail_view_menu.h"

#include "resources/resource_ids.h"
#include "resources/string_table.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/fileview/thumbnail_view_commands.h"
#include "shell/fileview/thumbnail_view_sort.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QMenu>

#include <string_view>
#include <utility>

namespace quarn {

namespace {

// The size is passed along because a string_view need not end in a null character. An empty prompt
// gives an empty string, which add uses to leave the status tip unset.
QString statusText(int command)
{
    const std::string_view prompt = ResourceStringPart(command, 0);
    return QString::fromUtf8(prompt.data(), static_cast<int>(prompt.size()));
}

} // namespace

ThumbnailContextMenu::ThumbnailContextMenu(ThumbnailView& view)
    : view_(view)
    , menu_(new QMenu(&view))
{ }

// Appends to the top-level menu and returns the action, so that callers can chain setEnabled. An
// entry stays enabled unless the caller does so.
QAction* ThumbnailContextMenu::add(const char* text, int command)
{
    QAction* action = menu_->addAction(QString::fromLatin1(text));
    action->setData(command);
    // The message line's prompt of the command, as the main menu's entries show theirs.
    if (const QString prompt = statusText(command); !prompt.isEmpty())
        action->setStatusTip(prompt);
    // The lambda holds this object and a copy of the id. The connection goes when the action is
    // deleted, which happens at the next clear().
    QObject::connect(action, &QAction::triggered, &view_, [this, command] { view_.RunCommand(command); });
    return action;
}

// onTabs matters in volume mode only, where it swaps the volume menu for the workspace one. In a
// mode without a menu the early return leaves the old entries and lastMenu_ as they were.
int ThumbnailContextMenu::show(const QPoint& globalPoint, bool onTabs)
{
    int id = 0;
    switch (view_.mode_) {
    case ThumbnailView::kFolderMode:
        id = ThumbnailView::kFolderMenu;
        break;
    case ThumbnailView::kVolumeMode:
        id = onTabs ? ThumbnailView::kWorkspaceMenu : ThumbnailView::kVolumeMenu;
        break;
    case ThumbnailView::kTransferMode:
        id = ThumbnailView::kTransferMenu;
        break;
    case ThumbnailView::kWebMode:
        id = ThumbnailView::kWebMenu;
        break;
    default:
        return 0; // the news list brings its own menu
    }
    // The sort submenus of the last menu go with it.
    qDeleteAll(menu_->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
    // clear() deletes the actions the menu owns but not its submenus, which are child widgets and
    // would pile up with each showing. The search above takes direct children only, since the
    // nested ones are deleted with their parent and would otherwise be deleted twice.
    menu_->clear();
    const bool fileMenu = id == ThumbnailView::kFolderMenu || id == ThumbnailView::kVolumeMenu;
    if (id == ThumbnailView::kWebMenu)
        addWebEntries();
    else if (id == ThumbnailView::kWorkspaceMenu)
        add("Save Here", 0);
    else if (fileMenu)
        addFileEntries(id);
    if (fileMenu) {
        addRemakeEntries();
        // An empty list gets no sort menu.
        if (view_.activeList()->entryCount() > 0)
            addSortMenu();
        if (view_.services_.hooks.command)
            addSettingsEntry();
    }
    if (id == ThumbnailView::kVolumeMenu)
        addVolumeEntries();
    // The id is recorded and returned even if no entry was added and nothing pops up, as for the
    // transfer list, or for the web list without a command hook.
    lastMenu_ = id;
    if (!menu_->isEmpty())
        menu_->popup(globalPoint);
    return id;
}

void ThumbnailContextMenu::addWebEntries()
{
    // The web scan page's commands on the listed files, through the command hook.
    if (!view_.services_.hooks.command)
        return;
    add("&Display File", ThumbnailView::kWebDisplayFile);
    menu_->addSeparator();
    add("&Mark", ThumbnailView::kWebMarkFiles);
    add("&Unmark", ThumbnailView::kWebUnmarkFiles);
    add("Ma&rk All", ThumbnailView::kWebMarkAllFiles);
    add("U&nmark All", ThumbnailView::kWebUnmarkAllFiles);
    menu_->addSeparator();
    add("D&ownload Marked", ThumbnailView::kWebDownloadMarked);
    add("Download &All", ThumbnailView::kWebDownloadAll);
    add("&Reset Download", ThumbnailView::kWebResetDownload);
    add("R&eset All Downloads", ThumbnailView::kWebResetAllDownloads);
    menu_->addSeparator();
    add("Web &Downloader", ThumbnailView::kWebDownloader);
    add("&Properties", ThumbnailView::kWebFileProperties);
}

// Called with the folder or the volume menu id only. The two lists share labels but not ids, so
// the command id alone tells which list is meant.
void ThumbnailContextMenu::addFileEntries(int id)
{
    add("Select All", ThumbnailView::kSelectAllFiles);
    add("Clear All", ThumbnailView::kUnselectAllFiles);
    // Counted once, while the menu is built. With three files selected, Display and Delete are
    // enabled and Rename is grey, as it needs exactly one; with none selected, all three are grey.
    const size_t selected = view_.activeList()->selectedItems().size();
    const bool folder = id == ThumbnailView::kFolderMenu;
    add("Display", folder ? ThumbnailView::kDisplayFolderFiles : ThumbnailView::kDisplayVolumeFiles)
        ->setEnabled(selected > 0);
    menu_->addSeparator();
    add("Secure", folder ? ThumbnailView::kSecureBrowsedFiles : ThumbnailView::kSecureVolumeFiles);
    add("Unsecure", folder ? ThumbnailView::kUnsecureBrowsedFiles : ThumbnailView::kUnsecureVolumeFiles);
    add("Security Tool ...",
        folder ? ThumbnailView::kSecurityToolBrowsedFiles : ThumbnailView::kSecurityToolVolumeFiles);
    menu_->addSeparator();
    if (folder) {
        // The folder list's files on disk: to the volume, delete (to the trash) and rename.
        if (view_.services_.hooks.addToVolume && view_.services_.volume != nullptr)
            add("Add File(s) to volume...", ThumbnailView::kAddToVolume)->setEnabled(selected > 0);
        // A missing hook leaves the entries out, whereas an unsuitable selection only greys them.
        // The volume list's Delete and Rename below do not depend on the hook.
        if (view_.services_.hooks.command) {
            add("&Delete", ThumbnailView::kDeleteFromDisk)->setEnabled(selected > 0);
            add("Rena&me", ThumbnailView::kRenameFolderFile)->setEnabled(selected == 1);
        }
    } else {
        add("&Delete", ThumbnailView::kDeleteFromVolume)->setEnabled(selected > 0);
        add("Rena&me", ThumbnailView::kRenameVolumeFile)->setEnabled(selected == 1);
    }
}

void ThumbnailContextMenu::addRemakeEntries()
{
    // The selection's thumbnails made afresh: stored and redrawn, or redrawn.
    const bool remake = view_.commands_->canRemakeSelection();
    add("Update", ThumbnailView::kUpdateStoredThumbnails)->setEnabled(remake);
    add("Recalculate", ThumbnailView::kRecalculateThumbnails)->setEnabled(remake);
}

void ThumbnailContextMenu::addSortMenu()
{
    // The list's sort menus: by name, date, size or type, either way.
    menu_->addSeparator();
    QMenu* sort = menu_->addMenu(QStringLiteral("&Sort"));
    // The first pass builds the ascending submenu and the second the descending one, from the same
    // table; each row carries one command id for either direction.
    for (const bool descending : { false, true }) {
        QMenu* by = sort->addMenu(QString::fromLatin1(descending ? "D&escending By" : "&Ascending By"));
        for (const thumbnail_sort::SortMenuEntry& entry : thumbnail_sort::kSortMenu) {
            const int command = descending ? entry.descending : entry.ascending;
            // Created on the submenu, because add() would append to the top-level menu; data,
            // status tip and connection are therefore set here. Deleting the outer sort menu takes
            // these actions along.
            QAction* action = by->addAction(QString::fromLatin1(entry.text));
            action->setData(command);
            action->setStatusTip(statusText(command));
            QObject::connect(
                action, &QAction::triggered, &view_, [this, command] { view_.RunCommand(command); });
        }
    }
}

// Relies on show having checked the command hook.
void ThumbnailContextMenu::addSettingsEntry()
{
    // The thumbnails' look: the display options at their thumbnail page.
    menu_->addSeparator();
    QAction* settings = add("S&ettings ...", res::kThumbnailSettings);
    settings->setData(res::kThumbnailSettings);
    settings->setStatusTip(statusText(res::kThumbnailSettings));
}

void ThumbnailContextMenu::addVolumeEntries()
{
    menu_->addSeparator();
    // Asked once, so both download entries are enabled or greyed together.
    const bool downloads = view_.commands_->hasSelectedDownload();
    for (const auto& [text, command] : { std::pair { "Accept Download", ThumbnailView::kAcceptDownload },
             std::pair { "Reject Download", ThumbnailView::kRejectDownload } }) {
        // Not made through add(), whose connection would send the id to RunCommand; these two call
        // reviewDownloads with a flag instead.
        QAction* action = menu_->addAction(QString::fromLatin1(text));
        action->setData(command);
        action->setStatusTip(statusText(command));
        action->setEnabled(downloads);
        // True for kAcceptDownload and false for kRejectDownload, copied into each entry's lambda.
        const bool accept = command == ThumbnailView::kAcceptDownload;
        QObject::connect(action, &QAction::triggered, &view_,
            [this, accept] { view_.commands_->reviewDownloads(accept); });
    }
    // The first selected file's properties, through the command hook.
    if (view_.services_.hooks.command) {
        menu_->addSeparator();
        // One selected file is enough to enable this, and more do not grey it.
        add("&Properties ...", res::kFileProperties)->setEnabled(!view_.files_->selectedItems().empty());
    }
    // Stands outside the hook test, so it is offered without a command hook too, and is grey
    // unless the selection holds an image.
    add("Colour Adjust...", ThumbnailView::kColourAdjust)->setEnabled(view_.commands_->hasSelectedImage());
}

} // namespace quarn
