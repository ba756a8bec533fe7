/*
 * Runs the view's commands on the selected thumbnail entries. An entry with an empty path is a
 * catalogued file, reached through file(); one with a path is a file on disk, and this test
 * decides how it is opened, copied, renamed or deleted. Changes to the volume stop the list's
 * thumbnail work first, alter the records, flush the volume and then clear the selection. Pasting,
 * adding to the volume and deleting from disk are handed to hooks in the view's services, after
 * checking that the hook is set.
 */
#include "shell/fileview/thumbnail_view_commands.h"

#include "catalogue/file_deletion.h"
#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/store/volume_store_sentences.h"
#include "media/show/catalogue_viewer_file.h"
#include "media/ui/viewer_host.h"
#include "shell/controls/drop_data_qt.h"
#include "shell/controls/pane_prompts.h"
#include "shell/controls/recategorize_dlg.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/fileview/thumbnail_view_paging.h"
#include "shell/fileview/thumbnail_view_selection.h"
#include "shell/fileview/thumbnail_view_sort.h"
#include "shell/thumbnails/file_opener.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <filesystem>
#include <optional>
#include <strings.h>

namespace quarn {

void ThumbnailFileCommands::openItems(ThumbnailListCtrl& list, const std::vector<int>& items)
{
    FileOpener& opener = view_.opener();
    for (int item : items) {
        const ThumbnailListEntry* e = list.GetEntry(item);
        if (e == nullptr)
            continue;
        // A bookmark goes to its source address only when it has one and the opener's bookmark
        // action is 1. Other catalogued files, and bookmarks failing either test, are played
        // through their reference.
        if (e->path.empty()) {
            const std::string address
                = e->file().values().isBookmark() ? e->file().properties().sourceUrl() : std::string();
            if (!address.empty() && opener.bookmarkAction() == 1)
                opener.openAddress(address);
            else
                opener.playRefByMode(e->file(), 1);
            continue;
        }
        // A type of 0 in the entry counts as not known, and the type is then worked out from the
        // file's extension.
        const int type = e->typeId != 0 ? e->typeId : fileTypeFromExtension(e->path.c_str());
        const int typeClass = fileTypeClass(type);
        // A range test, so it relies on the numeric order of the class constants: image, movie and
        // whatever lies between them are played by the opener, the rest go to the shell.
        if (typeClass >= MediaType::kClassImage && typeClass <= MediaType::kClassMovie)
            opener.playByMode(e->path, 1);
        else
            opener.openWithShell(e->path);
    }
}

bool ThumbnailFileCommands::copySelection(bool cut)
{
    ThumbnailListCtrl* list = view_.activeList();
    if (list == nullptr)
        return false;
    DropData data;
    int offered = 0;
    for (int item : list->selectedItems()) {
        const ThumbnailListEntry* e = list->GetEntry(item);
        if (e == nullptr)
            continue;
        if (!e->path.empty())
            data.AddPath(e->path);
        else
            data.AddItem(e->file());
        ++offered;
    }
    // The clipboard is written only after this check, so a selection that yields no entry leaves
    // its present content alone.
    if (offered == 0)
        return false;
    if (cut)
        CutToClipboard(data);
    else
        CopyToClipboard(data);
    return true;
}

bool ThumbnailFileCommands::canPaste() const
{
    const ThumbnailViewServices& services = view_.services_;
    const int mode = view_.mode_;
    // Folder mode needs the dropIntoFolder hook; volume mode needs the addToVolume hook and an
    // open volume; any other mode refuses. The clipboard is looked at only after this.
    if (mode == ThumbnailView::kFolderMode
            ? !services.hooks.dropIntoFolder
            : mode != ThumbnailView::kVolumeMode || !services.hooks.addToVolume || services.volume == nullptr)
        return false;
    DropData received;
    AttachClipboard(received, services.volume);
    return received.HasFiles();
}

bool ThumbnailFileCommands::pasteFiles()
{
    // Besides looking for files, this guarantees that the hook called below for the current mode
    // is set.
    if (!canPaste())
        return false;
    DropData received;
    AttachClipboard(received, view_.services_.volume);
    std::vector<std::string> paths;
    while (auto path = received.NextFile())
        paths.push_back(*path);
    // The folder hook's second argument is true for a copy and false when the clipboard prefers a
    // move, as after a cut.
    if (view_.mode_ == ThumbnailView::kFolderMode)
        view_.services_.hooks.dropIntoFolder(paths, !received.IsMovePreferred());
    else
        view_.services_.hooks.addToVolume(paths, false);
    return true;
}

bool ThumbnailFileCommands::deleteSelection()
{
    if (!view_.selection_->hasSelection()) {
        GetPanePrompts().Message("", "No files selected for deletion.", PanePrompts::Icon::Exclamation);
        return false;
    }
    // Only volume mode is handled in this class. Otherwise the deletion is passed on as a command,
    // and true then means that the command was sent, not that a file is gone.
    if (view_.mode_ == ThumbnailView::kVolumeMode)
        return deleteFromVolume();
    if (!view_.services_.hooks.command)
        return false;
    view_.services_.hooks.command(ThumbnailView::kDeleteFromDisk);
    return true;
}

// Returns true once the user has agreed, even if some files could not be deleted; those are named
// in a closing message. False means that nothing was changed.
bool ThumbnailFileCommands::deleteFromVolume()
{
    Volume* volume = view_.services_.volume;
    ThumbnailListCtrl* list = view_.files_;
    const std::vector<int> selected = list->selectedItems();
    if (view_.mode_ != ThumbnailView::kVolumeMode || volume == nullptr || selected.empty())
        return false;
    const ThumbnailListEntry* first = list->GetEntry(selected.front());
    const bool one = selected.size() == 1;
    const char* title = one ? "Confirm File Delete" : "Confirm Multiple File Delete";
    if (!volume->canWrite()) {
        // Nothing may go from the disk for an entry that could not leave the volume.
        GetPanePrompts().Message(title, "The volume cannot be changed: " + volume->sentences().writeRefusal(),
            PanePrompts::Icon::Exclamation);
        return false;
    }
    // The two vectors run in parallel: files[i] is the catalogued file shown at list position
    // catalogued[i]. The files are held here because their cells leave the list before
    // removeFromVolume is called on them.
    std::vector<FileItem> files;
    std::vector<int> catalogued;
    for (int item : selected)
        if (const ThumbnailListEntry* e = list->GetEntry(item); e != nullptr && e->path.empty()) {
            files.push_back(e->file());
            catalogued.push_back(item);
        }
    std::string question = one
        ? "Are you sure you want to delete '" + (first != nullptr ? first->file().name() : std::string())
            + "'?"
        : "Are you sure you want to delete these " + std::to_string(selected.size()) + " items?";
    // Added before the question is put, so that the user's answer also covers what happens to
    // files on disk.
    if (const std::string onDisk = DeletionOnDisk(files); !onDisk.empty())
        question += "\n\n" + onDisk;
    if (!GetPanePrompts().AskYesNo(title, question))
        return false;
    list->StopThumbnails();
    // Linked files whose disk files are to go are wiped first, while they are still listed: a
    // disk file that cannot be wiped keeps its entry in the list and in the volume.
    std::string failed;
    // Shares its index with files and catalogued. With catalogued holding 4, 7 and 9 and a failed
    // wipe of the second file, keep is false, true, false: cells 4 and 9 leave the list, and files
    // 0 and 2 leave the volume.
    std::vector<bool> keep(files.size(), false);
    for (size_t i = 0; i < files.size(); ++i) {
        if (!DeletesDiskFile(files[i]))
            continue;
        // An empty result means the disk file was wiped; otherwise the text is the reason, shown
        // to the user at the end.
        const std::string why = WipeDiskFileOf(files[i]);
        if (!why.empty()) {
            keep[i] = true;
            failed += "\n" + why;
        }
    }
    // The files leave the list before the rest leave the volume: the engine lets go of their
    // cells first.
    std::vector<int> leaving;
    for (size_t i = 0; i < files.size(); ++i)
        if (!keep[i])
            leaving.push_back(catalogued[i]);
    list->RemoveItems(leaving);
    for (size_t i = 0; i < files.size(); ++i)
        if (!keep[i] && !files[i].removeFromVolume())
            failed += "\n" + std::string(files[i].name());
    volume->flush(-1);
    list->SelectNone();
    // Paging is told last, when both the list and the volume have already changed.
    view_.paging_->volumeFilesRemoved();
    if (!failed.empty())
        GetPanePrompts().Message("Confirm File Delete",
            "These files could not be deleted and stay in the volume:" + failed,
            PanePrompts::Icon::Exclamation);
    return true;
}

// The cut comes before the extension is added, so the result can exceed the limit by the
// extension's length: 128 bytes typed for a .jpg file give 132.
std::string ThumbnailFileCommands::NameKeepingExtension(std::string typed, const std::string& currentPath)
{
    if (typed.size() > ThumbnailView::kMaxFileName) {
        // Cut before the character that would not fit whole: half of a CJK sign or an emoji would
        // give the file on disk a name that is not UTF-8, which other programs cannot show.
        size_t end = ThumbnailView::kMaxFileName;
        // typed[end] is the first byte to be dropped. While it is a UTF-8 continuation byte
        // (10xxxxxx), the cut moves back to the start of that character. With a limit of 128 and a
        // three-byte sign at bytes 127 to 129, end goes from 128 to 127 and the whole sign is
        // dropped.
        while (end > 0 && (static_cast<unsigned char>(typed[end]) & 0xC0) == 0x80)
            --end;
        typed.resize(end);
    }
    const std::string extension = std::filesystem::path(currentPath).filename().extension().string();
    // The length test must come first, as it keeps the pointer inside the string. It is strict, so
    // a name that is nothing but the extension does not count as having it. For a .jpg file,
    // "Cat.JPG" stays, "Cat" becomes "Cat.jpg" and "Cat.png" becomes "Cat.png.jpg".
    const bool hasIt = typed.size() > extension.size()
        && strcasecmp(typed.c_str() + typed.size() - extension.size(), extension.c_str()) == 0;
    return extension.empty() || hasIt ? typed : typed + extension;
}

bool ThumbnailFileCommands::renameVolumeFile()
{
    ThumbnailListCtrl* list = view_.files_;
    const std::vector<int> selected = list->selectedItems();
    if (view_.mode_ != ThumbnailView::kVolumeMode || view_.services_.volume == nullptr)
        return false;
    if (selected.size() != 1) {
        GetPanePrompts().Message(
            "Rename File", "Error: You may only rename a single file.", PanePrompts::Icon::Exclamation);
        return false;
    }
    const int item = selected.front();
    ThumbnailListEntry* e = list->GetEntry(item);
    if (e == nullptr || !e->path.empty())
        return false;
    // The user edits the name the cell shows (the record's title, without the extension).
    const std::string current = e->file().name();
    std::optional<std::string> name;
    // When set, the askText hook takes the place of the dialog.
    if (view_.services_.hooks.askText) {
        name = view_.services_.hooks.askText("Rename File", "Name", current);
    } else {
        RenameFileDlg dialog(&view_);
        dialog.SetFileName(QString::fromStdString(current));
        if (dialog.exec() == QDialog::Accepted && dialog.WasAccepted())
            name = dialog.GetFileName().toStdString();
    }
    // Cancelling and entering an empty name both end here, before the thumbnail work is stopped or
    // the record touched.
    if (!name || name->empty())
        return false;
    // The file keeps its kind on disk: other programs, and other volumes linking it, know a
    // file by its extension.
    list->StopThumbnails();
    // Prepared before the attempt because both outcomes need it: after a refusal the cell is
    // remade too, still with its old name.
    ThumbnailListCtrl::CellRemake cell;
    cell.item = item;
    FileItem file = e->file();
    // The extension comes from recordText(), since the name offered for editing does not carry it.
    if (!file.rename(NameKeepingExtension(*name, file.recordText()).c_str())) {
        GetPanePrompts().Message(
            "Rename File", "The file could not be renamed.", PanePrompts::Icon::Exclamation);
        list->cells().RemakeCells({ cell });
        return false;
    }
    // The caption below is read back from the record, not taken from the typed text, which may
    // have been cut or given an extension.
    view_.services_.volume->flush(-1);
    // The cell shows the new name at once: its caption, and its picture, which carries the name.
    e->name = e->file().name().substr(0, ThumbnailView::kMaxFileName);
    list->SelectNone();
    list->cells().RemakeCells({ cell });
    return true;
}

bool ThumbnailFileCommands::addSelectedToVolume()
{
    const std::vector<std::string> paths = ThumbnailSelection::selectedPaths(*view_.folders_);
    // The paths come from the folder list whatever the mode, so the mode is tested as well; both
    // cases give the same message.
    if (view_.mode_ != ThumbnailView::kFolderMode || paths.empty()) {
        GetPanePrompts().Message(
            "", "No files selected - cannot add to volume.", PanePrompts::Icon::Exclamation);
        return false;
    }
    if (!view_.services_.hooks.addToVolume)
        return false;
    view_.services_.hooks.addToVolume(paths, true);
    return true;
}

bool ThumbnailFileCommands::colourAdjust()
{
    if (view_.mode_ != ThumbnailView::kVolumeMode) {
        GetPanePrompts().Message(
            "", "Color Editing restricted to Volume files only.", PanePrompts::Icon::Exclamation);
        return false;
    }
    ThumbnailListCtrl* files = view_.files_;
    const std::vector<int> selected = files->selectedItems();
    // With several files selected, only the first is adjusted.
    ThumbnailListEntry* e = selected.empty() ? nullptr : files->GetEntry(selected.front());
    if (e == nullptr || !e->path.empty()) {
        GetPanePrompts().Message("", "Internal error.", PanePrompts::Icon::Exclamation);
        return false;
    }
    if (fileTypeClass(e->file().fileType()) != MediaType::kClassImage) {
        GetPanePrompts().Message(
            "", "Colour Editing restricted to Image Files only.", PanePrompts::Icon::Exclamation);
        return false;
    }
    CatalogueViewerFile file(e->file());
    ViewerHost::Get().OpenColourAdjust(&file, nullptr);
    return true;
}

bool ThumbnailFileCommands::hasSelectedImage() const
{
    ThumbnailListCtrl* files = view_.files_;
    for (int item : files->selectedItems()) {
        const ThumbnailListEntry* e = files->GetEntry(item);
        // The path is tested before file() is consulted, so only catalogued files count; the first
        // image found settles the answer.
        if (e != nullptr && e->path.empty() && fileTypeClass(e->file().fileType()) == MediaType::kClassImage)
            return true;
    }
    return false;
}

bool ThumbnailFileCommands::canSort() const
{
    return view_.folders_->entryCount() > 0 || view_.files_->entryCount() > 0;
}

bool ThumbnailFileCommands::sort(int id)
{
    // The lookup also serves as the test of whether the id is a sort command at all, so other ids
    // can be passed in and come back false.
    const thumbnail_sort::SortCommand* command = thumbnail_sort::findSortCommand(id);
    if (command == nullptr)
        return false;
    // Both lists are sorted whichever is active, and empty ones are skipped, matching the test in
    // canSort.
    for (ThumbnailListCtrl* list : { view_.folders_, view_.files_ })
        if (list->entryCount() > 0)
            list->columns().SortItems(command->key, command->descending);
    view_.paging_->updateLabel(view_.activeList());
    return true;
}

} // namespace quarn
