#include "security/ui/security_commands.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "catalogue/volume_security.h"
#include "catalogue/volume_security_ops.h"
#include "core/crypto/security_key.h"
#include "core/debug_printf.h"
#include "resources/resource_ids.h"
#include "security/securing_job.h"
#include "security/security_options.h"
#include "security/ui/confirm_dir_security_dlg.h"
#include "security/ui/confirm_vol_security_dlg.h"
#include "security/ui/password_dlgs.h"
#include "security/ui/securing_progress_dlg.h"
#include "security/ui/security_dlg.h"
#include "security/ui/security_tool_dlg.h"
#include "shell/app/qel_app.h"
#include "shell/app/startup_password_asker.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/pass_phrase_dlg.h"
#include "shell/engine/node_table.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/access_lock.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/main_frame.h"
#include "shell/leftpane/left_cat.h"
#include "shell/leftpane/left_file_pg.h"
#include "shell/leftpane/shell_folder_tree.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QMessageBox>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <tuple>

namespace quarn {

namespace {

Volume* openVolume()
{
    CQelApp* app = CQelApp::instance();
    return app != nullptr && app->volume().isOpen() ? app->volume().get() : nullptr;
}

void runSecuritySettings(CMainFrame& frame)
{
    if (Volume* volume = openVolume()) {
        SecurityDlg dialog(*volume, &frame);
        dialog.exec();
    }
}

void runListCommand(CMainFrame& frame, bool secure, bool browser)
{
    Volume* volume = openVolume();
    ThumbnailView* view = frame.fileView();
    if (volume == nullptr || view == nullptr)
        return;
    ThumbnailListCtrl* list = browser ? view->folderList() : view->volumeList();
    if (list != nullptr)
        SecureSelectedFiles(*volume, *list, secure, browser, &frame);
}

// The kinds of file the volume lets be secured (kAccess* bits): none without a password.
int securingAccess(Volume& volume)
{
    const VolumeSecuritySettings settings = ReadVolumeSecuritySettings(volume);
    return settings.hasPassword ? settings.accessMode : 0;
}

void warn(QWidget* parent, const char* caption, const QString& text)
{
    QMessageBox::warning(parent, QString::fromLatin1(caption), text);
}

// The pass phrase asked once for a whole command ("Use `Volume Password'" offered): the typed
// one is kept in `passPhrase` and `phrase` points at it, or `phrase` is the volume-password
// marker. False when the user cancelled. Any phrase the boxes take is taken, for securing as
// for unsecuring (`secure`).
bool askPassPhrase(QWidget* parent, [[maybe_unused]] bool secure, SecretText& passPhrase, const char*& phrase)
{
    PassPhraseDlg dialog(PassPhraseDlg::Mode::NewPassPhrase, parent);
    dialog.AllowVolumePassword(true);
    if (dialog.exec() != QDialog::Accepted || !dialog.accepted())
        return false;
    if (dialog.UsesVolumePassword()) {
        phrase = SecurityKey::kUseVolumeProtection;
    } else {
        passPhrase = dialog.takePassPhrase();
        phrase = passPhrase.c_str();
    }
    return true;
}

// The category of the left pane the command is for: the one right-clicked, else the current one.
int commandCategory(LeftCat& page, std::string& path)
{
    QTreeWidgetItem* item = page.contextItem() != nullptr ? page.contextItem() : page.tree()->currentItem();
    CatTreeNode* node = item != nullptr ? page.nodeOf(item) : nullptr;
    if (node == nullptr)
        return -1;
    path = item->text(0).toStdString();
    return static_cast<int>(static_cast<uint16_t>(node->categoryId()));
}

// Secures or unsecures the catalogued files of a category (with its sub-categories when asked), or
// of the whole volume (categoryId < 0): internal and linked files as asked, behind "Securing
// Progress" on `parent`; the volume list of the main window (when there is one) is reloaded and
// failed files are listed at the end. False when the user cancelled the job.
bool runCatalogueJob(CMainFrame* frame, QWidget* parent, Volume& volumeRef, bool secure, bool internal,
    bool linked, const char* phrase, int categoryId, bool includeSubCategories)
{
    Volume* volume = &volumeRef;
    ThumbnailListCtrl* list
        = frame != nullptr && frame->fileView() != nullptr ? frame->fileView()->volumeList() : nullptr;
    if (list != nullptr)
        list->StopThumbnails();
    VolumeSecurity secured(*volume);
    SecuringJob job;
    job.secure = secure;
    job.passPhrase = phrase;
    job.volume = &secured;
    job.items
        = CatalogueFilesToSecure(*volume, { categoryId, includeSubCategories, internal, linked, false });
    // Each file's new name and key are saved before the next file is touched: a crash then leaves
    // no file enciphered on disk with a key the volume never kept.
    job.fileDone = [volume] { (void)SaveVolumeNow(*volume); };
    DebugPrintf("securing: %s %zu catalogued files\n", secure ? "securing" : "unsecuring", job.items.size());
    if (!job.items.empty()) {
        SecuringProgressDlg progress(parent);
        progress.SetJob(&SecuringJob::Run, &job);
        progress.Run();
    }
    // A save that fails is told by the volume's own notice, once per cause.
    (void)SaveVolumeNow(*volume);
    if (list != nullptr)
        list->Reload();
    const std::string failures = SecuringReportText(secure, job.report);
    if (!failures.empty())
        warn(parent, kOperationFailed, QString::fromStdString(failures));
    return !job.report.cancelled;
}

void runCategoryCommand(CMainFrame& frame, bool secure)
{
    Volume* volume = openVolume();
    LeftCat* page = frame.categoryPage();
    if (volume == nullptr || page == nullptr)
        return;
    std::string categoryPath;
    const int categoryId = commandCategory(*page, categoryPath);
    if (categoryId < 0)
        return;

    bool internalOn = true;
    bool linkedOn = true;
    if (secure) {
        const int access = securingAccess(*volume);
        internalOn = (access & kAccessInternal) != 0;
        linkedOn = (access & kAccessLinked) != 0;
        if (!internalOn && !linkedOn) {
            warn(&frame, kSecurityNotEnabled, QString::fromLatin1(kCannotSecureAnyFiles));
            return;
        }
    }
    ConfirmVolSecurityDlg confirm(QString::fromLatin1(secure ? ConfirmVolSecurityDlg::kEnableTitle
                                                             : ConfirmVolSecurityDlg::kDisableTitle),
        categoryPath, &frame);
    if (confirm.exec() != QDialog::Accepted)
        return;
    // Securing goes only as far as the volume's options reach; unsecuring takes what was asked.
    const bool internal = confirm.applyToInternal() && internalOn;
    const bool linked = confirm.applyToLinked() && linkedOn;

    SecretText passPhrase;
    const char* phrase = nullptr;
    if (secure && linked && ReadVolumeSecuritySettings(*volume).linkedFileOption == kLinkedPromptedPassword
        && !askPassPhrase(&frame, secure, passPhrase, phrase))
        return;

    (void)runCatalogueJob(&frame, &frame, *volume, secure, internal, linked, phrase, categoryId,
        confirm.includeSubCategories());
    passPhrase.clear(); // every key is made: the pass phrase goes at once
}

// Tools, Security, "Secure Volume" and "Unsecure Volume": every file of the volume, as far as the
// volume's options reach when securing.
void runVolumeCommand(CMainFrame& frame, bool secure)
{
    Volume* volume = openVolume();
    if (volume == nullptr)
        return;
    if (secure && (securingAccess(*volume) & (kAccessInternal | kAccessLinked)) == 0) {
        warn(&frame, kSecurityNotEnabled, QString::fromLatin1(kCannotSecureAnyFiles));
        return;
    }
    (void)SecureVolumeFiles(*volume, secure, true, true, &frame);
}

// The files of a folder (and of its sub-folders when asked), sorted so that a job walks them in
// a stable order. Only plain files: links to elsewhere, devices and pipes are not the folder's.
std::vector<std::string> folderFiles(const std::string& directory, bool subFolders)
{
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code error;
    auto take = [&](const fs::directory_entry& entry) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored))
            paths.push_back(entry.path().string());
    };
    if (subFolders) {
        for (fs::recursive_directory_iterator
                 it(directory, fs::directory_options::skip_permission_denied, error),
             end;
             !error && it != end; it.increment(error))
            take(*it);
    } else {
        for (fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error))
            take(*it);
    }
    if (error)
        DebugPrintf("securing: the folder %s could not be read to its end: %s\n", directory.c_str(),
            error.message().c_str());
    std::sort(paths.begin(), paths.end());
    return paths;
}

void runDirectoryCommand(CMainFrame& frame, bool secure)
{
    Volume* volume = openVolume();
    LeftFilePg* page = frame.folderPage();
    if (volume == nullptr || page == nullptr)
        return;

    bool linkedOn = true;
    bool externalOn = true;
    if (secure) {
        const int access = securingAccess(*volume);
        linkedOn = (access & kAccessLinked) != 0;
        externalOn = (access & kAccessExternal) != 0;
        if (!linkedOn && !externalOn) {
            warn(&frame, kSecurityNotEnabled, QString::fromLatin1(kCannotSecureAnyFiles));
            return;
        }
    }
    const std::string directory = page->GetSelectedPath();
    std::error_code error;
    if (directory.empty() || !std::filesystem::is_directory(directory, error)) {
        warn(&frame, kOperationFailed, QString::fromLatin1(kMustSelectDirectory));
        return;
    }
    ConfirmDirSecurityDlg confirm(QString::fromLatin1(secure ? ConfirmDirSecurityDlg::kEnableTitle
                                                             : ConfirmDirSecurityDlg::kDisableTitle),
        directory, &frame);
    if (confirm.exec() != QDialog::Accepted)
        return;
    // Securing goes only as far as the volume's options reach; unsecuring takes what was asked.
    const bool linked = confirm.applyToLinked() && linkedOn;
    const bool external = confirm.applyToExternal() && externalOn;
    const bool supportedOnly = confirm.supportedOnly();

    VolumeSecurity secured(*volume);
    SecuringJob job;
    job.secure = secure;
    job.volume = &secured;
    FolderFilesToSecure found = FolderFilesOf(
        *volume, folderFiles(directory, confirm.includeSubDirectories()), linked, external, supportedOnly);
    job.items = std::move(found.items);

    // A prompted pass phrase is asked once for the whole folder, and only when a file needs it.
    SecretText passPhrase;
    const char* phrase = nullptr;
    const VolumeSecuritySettings settings = ReadVolumeSecuritySettings(*volume);
    const bool promptLinked = settings.linkedFileOption == kLinkedPromptedPassword;
    const bool promptExternal = settings.externalFileOption == kExternalPromptedPassword;
    const bool ask = secure
        ? (promptLinked && found.linkedCount > 0) || (promptExternal && found.externalCount > 0)
        : promptExternal && found.externalEnciphered;
    if (ask && !askPassPhrase(&frame, secure, passPhrase, phrase))
        return;
    job.passPhrase = phrase;

    ThumbnailListCtrl* list = frame.fileView() != nullptr ? frame.fileView()->folderList() : nullptr;
    if (list != nullptr)
        list->StopThumbnails();
    if (!job.items.empty()) {
        SecuringProgressDlg progress(&frame);
        progress.SetJob(&SecuringJob::Run, &job);
        progress.Run();
    }
    passPhrase.clear(); // every key is made: the pass phrase goes at once
    // A save that fails is told by the volume's own notice, once per cause.
    (void)SaveVolumeNow(*volume);
    // The folder's files are listed again under their new names.
    if (page->tree()->lastChosen() != nullptr)
        page->tree()->RelistFiles();
    const std::string failures = SecuringReportText(secure, job.report);
    if (!failures.empty())
        warn(&frame, kOperationFailed, QString::fromStdString(failures));
}

// The security tool on items of a list: the volume list's as the volume's files, the folder
// list's by their paths. The list shows every new name at once and is refreshed afterwards.
void runToolOnItems(CMainFrame& frame, ThumbnailListCtrl& list, bool browser, const std::vector<int>& items,
    const QString& title)
{
    Volume* volume = openVolume();
    if (volume == nullptr)
        return;
    list.StopThumbnails();
    if (items.empty()) {
        warn(&frame, kOperationFailed, QString::fromLatin1(kNoFilesToDecrypt));
        list.Refresh(true);
        return;
    }
    SecurityToolDlg dialog(*volume, &frame);
    dialog.SetTitle(title);
    std::vector<int> shown;
    for (int index : items) {
        if (browser) {
            const std::string path = list.GetItemPath(index);
            if (path.empty())
                continue;
            dialog.SetTarget(path, true);
        } else {
            std::vector<FileItem> one;
            if (list.CollectFiles(index, 1, one) != 1)
                continue;
            dialog.AddFile(one.front());
        }
        shown.push_back(index);
    }
    dialog.SetList(&list, std::move(shown));
    dialog.exec();
    list.Refresh(true);
}

void runToolOnSelection(CMainFrame& frame, bool browser)
{
    ThumbnailView* view = frame.fileView();
    if (view == nullptr)
        return;
    ThumbnailListCtrl* list = browser ? view->folderList() : view->volumeList();
    if (list != nullptr)
        runToolOnItems(frame, *list, browser, list->selectedItems(),
            QString::fromLatin1(
                browser ? SecurityToolDlg::kFileToolTitle : SecurityToolDlg::kVolumeToolTitle));
}

// The file view's list while it shows files (the folder list or the volume list), else null.
ThumbnailListCtrl* fileListShown(CMainFrame& frame, bool* browser = nullptr)
{
    ThumbnailView* view = frame.fileView();
    if (view == nullptr)
        return nullptr;
    const int mode = view->GetListMode();
    if (mode != ThumbnailView::kFolderMode && mode != ThumbnailView::kVolumeMode)
        return nullptr;
    if (browser != nullptr)
        *browser = mode == ThumbnailView::kFolderMode;
    return mode == ThumbnailView::kFolderMode ? view->folderList() : view->volumeList();
}

// Tools, Security, "Security Tool on Selected Files ..." (selected) and "... on Listed Files".
void runToolOnView(CMainFrame& frame, bool selectedOnly)
{
    bool browser = false;
    ThumbnailListCtrl* list = fileListShown(frame, &browser);
    if (list == nullptr) {
        warn(&frame, kOperationFailed, QString::fromLatin1(kToolNotSupported));
        return;
    }
    std::vector<int> items;
    if (selectedOnly) {
        items = list->selectedItems();
    } else {
        for (int i = 0; i < list->entryCount(); ++i)
            items.push_back(i);
    }
    runToolOnItems(frame, *list, browser, items,
        QString::fromLatin1(
            selectedOnly ? SecurityToolDlg::kSelectedFilesTitle : SecurityToolDlg::kListedFilesTitle));
    if (!browser)
        list->Reload();
}

// Tools, Security, "Security Tool on Volume Files ...": every file of the open volume.
void runToolOnVolume(CMainFrame& frame)
{
    Volume* volume = openVolume();
    if (volume == nullptr) {
        warn(&frame, kOperationFailed, QString::fromLatin1(kNoVolumeActive));
        return;
    }
    ThumbnailView* view = frame.fileView();
    if (view != nullptr)
        for (ThumbnailListCtrl* list : { view->volumeList(), view->folderList() })
            if (list != nullptr)
                list->StopThumbnails();
    {
        SecurityToolDlg dialog(*volume, &frame);
        dialog.SetTitle(QString::fromLatin1(SecurityToolDlg::kVolumeFilesTitle));
        dialog.AddVolume(volume);
        dialog.exec();
    }
    if (view != nullptr && view->volumeList() != nullptr)
        view->volumeList()->Reload();
    if (LeftFilePg* page = frame.folderPage(); page != nullptr && page->tree()->lastChosen() != nullptr)
        page->tree()->RelistFiles();
}

} // namespace

bool SecureVolumeFiles(Volume& volume, bool secure, bool internal, bool linked, QWidget* parent)
{
    AssertOnUiThread();
    if (secure) {
        const int access = securingAccess(volume);
        internal = internal && (access & kAccessInternal) != 0;
        linked = linked && (access & kAccessLinked) != 0;
    }
    if (!internal && !linked)
        return true;
    SecretText passPhrase;
    const char* phrase = nullptr;
    if (secure && linked && ReadVolumeSecuritySettings(volume).linkedFileOption == kLinkedPromptedPassword
        && !askPassPhrase(parent, secure, passPhrase, phrase))
        return false;
    CQelApp* app = CQelApp::instance();
    CMainFrame* frame = app != nullptr ? app->mainFrame() : nullptr;
    ThumbnailView* view = frame != nullptr ? frame->fileView() : nullptr;
    if (view != nullptr && view->folderList() != nullptr)
        view->folderList()->StopThumbnails();
    const bool done = runCatalogueJob(frame, parent, volume, secure, internal, linked, phrase, -1, true);
    passPhrase.clear(); // every key is made: the pass phrase goes at once
    if (LeftFilePg* page = frame != nullptr ? frame->folderPage() : nullptr;
        page != nullptr && page->tree()->lastChosen() != nullptr)
        page->tree()->RelistFiles();
    return done;
}

namespace {

std::array<ThumbnailListCtrl*, 2> mainLists()
{
    CQelApp* app = CQelApp::instance();
    CMainFrame* frame = app != nullptr ? app->mainFrame() : nullptr;
    ThumbnailView* view = frame != nullptr ? frame->fileView() : nullptr;
    if (view == nullptr)
        return { nullptr, nullptr };
    return { view->volumeList(), view->folderList() };
}

} // namespace

MainListsPaused::MainListsPaused()
{
    for (ThumbnailListCtrl* list : mainLists())
        if (list != nullptr)
            list->StopThumbnails();
}

MainListsPaused::~MainListsPaused()
{
    for (ThumbnailListCtrl* list : mainLists())
        if (list != nullptr)
            list->Reload();
}

void SecureSelectedFiles(Volume& volume, ThumbnailListCtrl& list, bool secure, bool browser, QWidget* parent)
{
    AssertOnUiThread();
    list.StopThumbnails();
    // The selected files with their page indexes.
    std::vector<int> indexes;
    std::vector<FileItem> files;
    for (int index : list.selectedItems()) {
        std::vector<FileItem> one;
        if (list.CollectFiles(index, 1, one) == 1) {
            indexes.push_back(index);
            files.push_back(std::move(one.front()));
        }
    }
    auto kindOf = [](const SecuredFileItem& item) { return item.kind(); };
    int counts[3] = {}; // internal, linked, external
    std::vector<std::unique_ptr<SecuredFileItem>> items;
    for (const FileItem& file : files) {
        auto item = std::make_unique<SecuredFileItem>(file);
        ++counts[static_cast<int>(kindOf(*item))];
        items.push_back(std::move(item));
    }
    const int own = browser ? static_cast<int>(FileKind::External) : static_cast<int>(FileKind::Internal);
    const int linked = static_cast<int>(FileKind::Linked);
    if (counts[own] + counts[linked] == 0) {
        warn(parent, kOperationFailed, QString::fromLatin1(secure ? kNoFilesToEncrypt : kNoFilesToDecrypt));
        list.Refresh(true);
        return;
    }

    bool ownOn = true;
    bool linkedOn = true;
    if (secure) {
        const int access = securingAccess(volume);
        ownOn = (access & (browser ? kAccessExternal : kAccessInternal)) != 0;
        linkedOn = (access & kAccessLinked) != 0;
    }
    const char* ownName = browser ? "external" : "internal";
    if (!ownOn && !linkedOn) {
        warn(parent, kSecurityNotEnabled, QString::fromLatin1(kCannotSecureFiles));
        return;
    }
    for (const auto& [on, count, otherCount, name] :
        { std::tuple { ownOn, counts[own], counts[linked], ownName },
            std::tuple { linkedOn, counts[linked], counts[own], "linked" } }) {
        if (on || count == 0)
            continue;
        if (otherCount == 0) {
            warn(parent, kSecurityNotEnabled,
                QStringLiteral("Cannot secure %1 files - check security options.")
                    .arg(QString::fromLatin1(name)));
            return;
        }
        if (QMessageBox::warning(parent, QString::fromLatin1(kCannotSecureAll),
                QStringLiteral("Security not enabled for %1 %2 files. Continue?")
                    .arg(count)
                    .arg(QString::fromLatin1(name)),
                QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }

    // A prompted pass phrase is asked once for the whole command.
    SecretText passPhrase;
    const char* phrase = nullptr;
    if (secure) {
        const VolumeSecuritySettings settings = ReadVolumeSecuritySettings(volume);
        const bool askLinked
            = linkedOn && counts[linked] > 0 && settings.linkedFileOption == kLinkedPromptedPassword;
        const bool askExternal
            = browser && ownOn && counts[own] > 0 && settings.externalFileOption == kExternalPromptedPassword;
        if ((askLinked || askExternal) && !askPassPhrase(parent, secure, passPhrase, phrase))
            return;
    }

    VolumeSecurity secured(volume);
    SecuringJob job;
    job.secure = secure;
    job.passPhrase = phrase;
    job.volume = &secured;
    std::vector<int> jobIndexes;
    for (size_t i = 0; i < items.size(); ++i) {
        const int kind = static_cast<int>(items[i]->kind());
        const bool enabled = kind == linked ? linkedOn : kind == own && ownOn;
        if (!enabled)
            continue;
        jobIndexes.push_back(indexes[i]);
        job.items.push_back(std::move(items[i]));
    }
    std::vector<std::string> before;
    for (const auto& item : job.items)
        before.push_back(item->path());
    {
        SecuringProgressDlg progress(parent);
        progress.SetJob(&SecuringJob::Run, &job);
        progress.Run();
    }
    passPhrase.clear(); // every key is made: the pass phrase goes at once
    // Every file whose name changed is shown under its new name.
    for (size_t i = 0; i < job.items.size(); ++i) {
        const std::string now = job.items[i]->path();
        if (now != before[i])
            list.SetItemText(jobIndexes[i], now);
    }
    // A save that fails is told by the volume's own notice, once per cause.
    (void)SaveVolumeNow(volume);
    list.Refresh(true);
    const std::string failures = SecuringReportText(secure, job.report);
    if (!failures.empty())
        warn(parent, kOperationFailed, QString::fromStdString(failures));
}

void InstallSecurityCommands()
{
    AssertOnUiThread();
    InstallFrameCommand(
        res::kSecuritySettings, { &runSecuritySettings, [] { return openVolume() != nullptr; } });
    InstallFrameCommand(
        ThumbnailView::kSecureVolumeFiles, { [](CMainFrame& f) { runListCommand(f, true, false); }, {} });
    InstallFrameCommand(
        ThumbnailView::kUnsecureVolumeFiles, { [](CMainFrame& f) { runListCommand(f, false, false); }, {} });
    InstallFrameCommand(
        ThumbnailView::kSecureBrowsedFiles, { [](CMainFrame& f) { runListCommand(f, true, true); }, {} });
    InstallFrameCommand(
        ThumbnailView::kUnsecureBrowsedFiles, { [](CMainFrame& f) { runListCommand(f, false, true); }, {} });
    InstallFrameCommand(
        ThumbnailView::kSecurityToolVolumeFiles, { [](CMainFrame& f) { runToolOnSelection(f, false); }, {} });
    InstallFrameCommand(
        ThumbnailView::kSecurityToolBrowsedFiles, { [](CMainFrame& f) { runToolOnSelection(f, true); }, {} });
    auto viewHasFiles = [](bool selectedOnly) {
        return [selectedOnly] {
            CQelApp* app = CQelApp::instance();
            CMainFrame* frame = app != nullptr ? app->mainFrame() : nullptr;
            ThumbnailListCtrl* list
                = frame != nullptr && openVolume() != nullptr ? fileListShown(*frame) : nullptr;
            return list != nullptr
                && (selectedOnly ? !list->selectedItems().empty() : list->entryCount() > 0);
        };
    };
    InstallFrameCommand(
        res::kSecurityToolSelected, { [](CMainFrame& f) { runToolOnView(f, true); }, viewHasFiles(true) });
    InstallFrameCommand(
        res::kSecurityToolListed, { [](CMainFrame& f) { runToolOnView(f, false); }, viewHasFiles(false) });
    InstallFrameCommand(res::kSecurityToolVolume, { &runToolOnVolume, {} });
    InstallFrameCommand(res::kSecureVolume, { [](CMainFrame& f) { runVolumeCommand(f, true); }, {} });
    InstallFrameCommand(res::kUnsecureVolume, { [](CMainFrame& f) { runVolumeCommand(f, false); }, {} });
    InstallFrameCommand(LeftFilePg::kSecureAll,
        { [](CMainFrame& f) { runDirectoryCommand(f, true); }, [] { return openVolume() != nullptr; } });
    InstallFrameCommand(LeftFilePg::kUnsecureAll,
        { [](CMainFrame& f) { runDirectoryCommand(f, false); }, [] { return openVolume() != nullptr; } });
    InstallFrameCommand(LeftCat::kCmdSecureAll,
        { [](CMainFrame& f) { runCategoryCommand(f, true); }, [] { return openVolume() != nullptr; } });
    InstallFrameCommand(LeftCat::kCmdUnsecureAll,
        { [](CMainFrame& f) { runCategoryCommand(f, false); }, [] { return openVolume() != nullptr; } });
    // The start-up password, before any window: "Password" until the right one or Cancel. The
    // dialog lives only for this one question.
    SetStartupPasswordAsker([](const StartupPassword& password) {
        StartupPasswordDlg dialog(password);
        return dialog.exec() == QDialog::Accepted;
    });
    // The main window locked by the volume's access control comes back: "Enter QUARN Password:"
    // until the volume's password or Cancel. Only proved; nothing is loaded again.
    SetRestorePasswordAsker([](QWidget* parent) {
        Volume* volume = openVolume();
        return volume != nullptr && AskCurrentVolumePassword(*volume, parent);
    });
}

} // namespace quarn
