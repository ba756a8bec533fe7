#include "options/ui/options_commands.h"

#include "catalogue/category_kind.h"
#include "catalogue/category_lookup.h"
#include "catalogue/download_dirs.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/store/volume_store_password.h"
#include "media/playback/media_play_object.h"
#include "media/show/catalogue_viewer_file.h"
#include "media/show/file_talker.h"
#include "news/news_config_desk.h"
#include "news/news_desk.h"
#include "news/news_folders_job.h"
#include "options/display_options.h"
#include "options/speech/talk_settings.h"
#include "options/speech/talker.h"
#include "options/ui/category_aliases_dlg.h"
#include "options/ui/file_prop.h"
#include "options/ui/gen_opt_sheet.h"
#include "options/ui/selection_dlg.h"
#include "options/ui/setup_wizard.h"
#include "options/ui/speech_opt_sheet.h"
#include "options/ui/vol_opt_sheet.h"
#include "options/ui/volume_props.h"
#include "platform/qt/ui_thread.h"
#include "resources/resource_ids.h"
#include "shell/app/qel_app.h"
#include "shell/app/volume_commands.h"
#include "shell/app/web_scanner_setup.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/pane_prompts.h"
#include "shell/controls/recategorize_dlg.h"
#include "shell/exchange/exchange_dialogs.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/work_window.h"
#include "shell/leftpane/left_cat.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace quarn {

namespace {

// Caption of the message telling that the news cache could not follow its folder.
constexpr const char* kNewsFoldersCaption = "News";

// The news takes the download folders again: decoded files and the article cache follow the
// records from now on; a cache that could not be moved is told (it stays where it was).
// The cache moves on a worker while a window keeps the user's hands off the news and the
// program answering.
void newsTakesDownloadFolders(QWidget* parent)
{
    NewsFoldersJob job;
    job.start();
    runWorkWindow(parent, kNewsFoldersCaption, [&job] { return job.progressLine(); });
    if (const NewsFoldersTaken taken = job.finish(); !taken.ok)
        GetPanePrompts().Message(kNewsFoldersCaption, taken.errorText, PanePrompts::Icon::Exclamation);
}

// The viewers' talker over the speech front end: catalogued files are spoken from their record.
class CatalogueTalker : public FileTalker {
public:
    void Stop() override { Talker::Stop(); }
    void ComposeFilePhrase(const ViewerFile& file, int flag) override
    {
        if (const auto* catalogued = dynamic_cast<const CatalogueViewerFile*>(&file))
            Talker::ComposeFilePhrase(catalogued->item(), flag);
    }
    void WaitUntilDone() override { Talker::WaitUntilDone(); }
    bool IsSpeaking() const override { return Talker::IsSpeaking(); }
};

CatalogueTalker gTalker;

// Waits on the user-interface thread without stopping it: the event loop runs until the engine's
// end notice says speech is over (the notice posts to this thread; a slow tick guards against a
// notice lost to a stop on another path).
void waitWithEvents(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    tick.start(250);
    QPointer<QEventLoop> guard(&loop);
    Talker::SetNotice([guard, done] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, done] {
            AssertOnUiThread();
            if (CMainFrame* frame = CMainFrame::instance())
                frame->UpdateMediaPanel();
            if (guard && done())
                guard->quit();
        });
    });
    if (!done())
        loop.exec();
    Talker::SetNotice([] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
            AssertOnUiThread();
            if (CMainFrame* frame = CMainFrame::instance())
                frame->UpdateMediaPanel();
        });
    });
}

Volume* openVolume()
{
    CQelApp* app = CQelApp::instance();
    return app != nullptr ? app->volume().get() : nullptr;
}

// After an option sheet: what its pages wrote into the settings held in memory reaches the disk
// with the settings; a failure there is told by SaveSettings, once.
void saveOptions()
{
    if (CQelApp* app = CQelApp::instance())
        app->SaveSettings();
}

void runCategoryAliases(QWidget* parent)
{
    if (Volume* volume = openVolume()) {
        CategoryAliasesDlg dialog(*volume, parent);
        dialog.exec();
    }
}

void runVolumeOptions(CMainFrame& frame, int startPage)
{
    CQelApp* app = CQelApp::instance();
    if (app == nullptr)
        return;
    VolOptContext context;
    context.profile = &app->profile();
    context.volume = openVolume();
    // The index branch is made anew with new categories: what was ticked in it goes, the other
    // ticks stay, and the list follows.
    context.indexRebuilding = [&frame](int indexParent) {
        if (LeftCat* page = frame.categoryPage())
            page->SelectCategoryById(0, indexParent, true);
    };
    context.treeChanged = [&frame] {
        if (LeftCat* page = frame.categoryPage()) {
            page->RebuildTree(true);
            page->ApplySelection();
        }
    };
    if (context.volume != nullptr)
        context.editAliases = [](QWidget* parent) { runCategoryAliases(parent); };
    context.downloadFoldersChanged = [app, &frame] {
        if (WebScannerPort* scanner = app->services().webScanner)
            scanner->takeDownloadFolders();
        newsTakesDownloadFolders(&frame);
    };
    VolOptSheet sheet(startPage, std::move(context), &frame);
    sheet.exec();
    saveOptions();
}

// The first selected file of the file view's volume list (an empty handle when none).
FileItem selectedVolumeFile(CMainFrame& frame)
{
    ThumbnailView* view = frame.fileView();
    if (view == nullptr || view->GetListMode() != ThumbnailView::kVolumeMode)
        return {};
    ThumbnailListCtrl* list = view->volumeList();
    for (int index : list->selectedItems())
        if (const ThumbnailListEntry* entry = list->GetEntry(index);
            entry != nullptr && entry->file().fileId() >= 0)
            return entry->file();
    return {};
}

// The first selected file of the file view's folder list as the open volume knows it: an empty
// handle when none is selected, no volume is open or the volume does not hold that file.
FileItem selectedFolderFile(CMainFrame& frame)
{
    ThumbnailView* view = frame.fileView();
    Volume* volume = openVolume();
    if (view == nullptr || volume == nullptr || view->GetListMode() != ThumbnailView::kFolderMode)
        return {};
    ThumbnailListCtrl* list = view->folderList();
    for (int index : list->selectedItems()) {
        const ThumbnailListEntry* entry = list->GetEntry(index);
        if (entry == nullptr || entry->path.empty())
            continue;
        FileItem file(volume, entry->path.c_str());
        return file.resolve() == 1 ? file : FileItem();
    }
    return {};
}

void runFileProperties(CMainFrame& frame)
{
    Volume* volume = openVolume();
    const FileItem file = selectedVolumeFile(frame);
    if (volume != nullptr && file.fileId() >= 0)
        FileProp::ShowForFile(*volume, file, &frame);
}

// The picture and video windows' Properties: the sheet of the file the window shows, catalogued
// or found in the volume by its path. A file the volume does not hold has no sheet: the user is
// told so.
void runShownFileProperties(CMainFrame& frame, const ViewerFile& shown, QWidget* parent)
{
    Volume* volume = openVolume();
    if (volume == nullptr)
        return;
    FileItem file;
    if (const auto* catalogued = dynamic_cast<const CatalogueViewerFile*>(&shown))
        file = catalogued->item();
    // A file known by its path (a file on disk, a file of a folder list): the volume may hold it.
    if (file.fileId() < 0) {
        FileItem byPath(volume, shown.fullPath().c_str());
        if (byPath.resolve() == 1)
            file = byPath;
    }
    if (file.fileId() < 0 || volume->findFileIndex(file.fileId()) != file.fileId()) {
        GetPanePrompts().Message(FileProp::kCaption, "'" + shown.name() + "' is not in the volume.",
            PanePrompts::Icon::Information);
        return;
    }
    FileProp::ShowForFile(*volume, file, parent != nullptr ? parent : &frame);
}

// The folders toolbar's Properties: the sheet of the selected file on disk, which the volume holds.
void runFolderFileProperties(CMainFrame& frame)
{
    Volume* volume = openVolume();
    const FileItem file = selectedFolderFile(frame);
    if (volume != nullptr && file.fileId() >= 0)
        FileProp::ShowForFile(*volume, file, &frame);
}

// The category tree's selection: the volume's figures for the root, a category's for any other.
void runProperties(CMainFrame& frame)
{
    Volume* volume = openVolume();
    LeftCat* page = frame.categoryPage();
    if (volume == nullptr || page == nullptr || page->tree()->currentItem() == nullptr)
        return;
    const int id = page->GetSelectedCategoryId();
    if (page->tree()->currentItem() == page->rootItem() || id == volume->idArrayAt(CategoryKind::kRoot)) {
        VolumePropertiesDlg dialog(*volume, &frame);
        dialog.exec();
    } else if (CategoryExists(*volume, id)) {
        CategoryPropsDlg dialog(*volume, id, &frame);
        dialog.exec();
    }
}

bool gWizardOnFirstStart = false;

// The album's background image: picked in the selection dialog, pictures shown first; a file
// picked from the volume is taken by its path.
std::vector<std::string> pickAlbumImage(QWidget* parent)
{
    std::vector<std::string> paths;
    SelectionDlg dialog(openVolume(), true, parent);
    dialog.SetFileKindMode(MediaType::kClassImage);
    if (dialog.exec() != QDialog::Accepted)
        return paths;
    for (std::string path = dialog.PopSelectedPath(); !path.empty(); path = dialog.PopSelectedPath())
        paths.push_back(std::move(path));
    for (std::optional<FileItem> file = dialog.PopSelectedItem(); file; file = dialog.PopSelectedItem())
        paths.push_back(file->recordText());
    return paths;
}

// The catalogued files selected in the file view's volume list.
std::vector<FileItem> selectedVolumeFiles(CMainFrame& frame)
{
    std::vector<FileItem> files;
    ThumbnailView* view = frame.fileView();
    if (view == nullptr || view->GetListMode() != ThumbnailView::kVolumeMode)
        return files;
    ThumbnailListCtrl* list = view->volumeList();
    for (int index : list->selectedItems())
        if (const ThumbnailListEntry* entry = list->GetEntry(index);
            entry != nullptr && entry->file().fileId() >= 0)
            files.push_back(entry->file());
    return files;
}

bool canRecategorize()
{
    CMainFrame* frame = CMainFrame::instance();
    if (openVolume() == nullptr || frame == nullptr)
        return false;
    const std::vector<FileItem> files = selectedVolumeFiles(*frame);
    return !files.empty() && std::none_of(files.begin(), files.end(), [](const FileItem& file) {
        return file.isInCategorySubtree();
    });
}

// Tools, Categories, Re-categorize: the selected files get the categories chosen in the
// "Re-Categorize Files" dialog, in place of theirs (move) or beside them (copy).
void runRecategorize(CMainFrame& frame)
{
    Volume* volume = openVolume();
    std::vector<FileItem> files = selectedVolumeFiles(frame);
    if (volume == nullptr)
        return;
    if (files.empty()) {
        GetPanePrompts().Message("Re-Categorize", "Error: No list items were selected for re-categorization.",
            PanePrompts::Icon::Exclamation);
        return;
    }
    const bool confirmed = files.size() == 1
        ? GetPanePrompts().AskYesNo(
            "Confirm Re-Categorize", "Are you sure you want to re-categorize '" + files.front().name() + "'?")
        : GetPanePrompts().AskYesNo("Confirm Multiple File Re-Categorization",
            "Are you sure you want to re-categorize these " + std::to_string(files.size()) + " items?");
    if (!confirmed)
        return;
    RecategorizeDlg dialog(QString::fromLatin1(RecategorizeDlg::kNoPrompt), volume, &frame);
    dialog.setWindowTitle(QStringLiteral("Re-Categorize"));
    if (dialog.exec() != QDialog::Accepted || dialog.targetCategories().empty())
        return;
    ShortList chosen;
    for (int id : dialog.targetCategories())
        if (chosen.count() < ShortList::kMax)
            chosen.add(static_cast<uint16_t>(id));
    // The list's cells are let go before their files change.
    frame.fileView()->volumeList()->StopThumbnails();
    for (FileItem& file : files) {
        // Counts of what changed; a file the volume cannot change is refused by the volume, which
        // tells why itself (a volume that cannot be written, or damaged).
        if (dialog.operation() == RecategorizeDlg::kCopy)
            (void)file.addCategories(chosen);
        else
            (void)file.recategorize(chosen);
    }
    // A save that fails is told by the volume's own notice.
    (void)volume->flush(0);
    if (LeftCat* page = frame.categoryPage()) {
        page->RefreshKeepingExpansion(false);
        page->ApplySelection();
    }
}

constexpr const char* kSetupFailed = "Error with defining volume.  Setup cancelled.";

// The folders below the wizard's root folder that the download sources use.
constexpr const char* kSourceFolders[DownloadDirs::kKinds]
    = { "Web", "News", "Cache", "Bookmarks", "Screendumps", "DragDrop", "Target", "Export" };

// The setup command: runs the wizard with the present values and carries out its answers.
void runSetupWizard(CMainFrame& frame)
{
    CQelApp* app = CQelApp::instance();
    if (app == nullptr)
        return;
    AppSettings& settings = app->settings();
    NewsConfigDesk news;
    if (!settings.installationFolder.empty())
        // Folders that cannot be made, or no configuration yet, leave the wizard's news page
        // empty; the save below says when the news folder cannot be written.
        (void)news.loadIfUnset(settings.installationFolder);
    CSetupWizPropertySheet wizard(&frame);
    Volume* open = openVolume();
    wizard.volumePage()->currentVolume = open != nullptr ? open->path() : std::string();
    wizard.volumePage()->volumePath = settings.volume.volumeLocation.empty()
        ? app->defaultVolumePath().string()
        : settings.volume.volumeLocation;
    wizard.volumePage()->rootFolder = DownloadDirs::downloadRoot();
    wizard.newsPage()->SetSessionList(NewsDesk().sessionNames());
    if (settings.web.httpUseProxy != 0) {
        wizard.webPage()->storedServer = settings.web.httpProxyName;
        wizard.webPage()->storedPort = settings.web.httpProxyPort;
    }
    if (wizard.exec() != QDialog::Accepted)
        return;

    // The volume: the open one as it is, another existing one opened as it is unless the user
    // agreed to have its data deleted, else a new one.
    const CSetupWizPropertyPage2& volumePage = *wizard.volumePage();
    // A file removed since the page was checked is simply not the open one.
    std::error_code sameError;
    const bool isOpen = open != nullptr && volumePage.useExisting && !volumePage.overwrite
        && std::filesystem::equivalent(volumePage.volumePath, open->path(), sameError);
    bool ok = isOpen;
    if (!ok) {
        if (volumePage.useExisting && !volumePage.overwrite)
            ok = app->volumeCommands().OpenVolumeAt(volumePage.volumePath);
        else
            // The wizard has asked about replacing an existing file already.
            ok = app->volumeCommands().CreateVolumeAt(volumePage.volumePath,
                volumePage.overwrite ? VolumeCommands::Replacing::Agreed : VolumeCommands::Replacing::Ask);
    }
    Volume* volume = openVolume();
    if (!ok || volume == nullptr) {
        GetPanePrompts().Message(CSetupWizPropertySheet::kCaption, kSetupFailed, PanePrompts::Icon::Stop);
        return;
    }
    if (!volumePage.rootFolder.empty()) {
        for (int i = 0; i < DownloadDirs::kKinds; ++i)
            if (DownloadDirs* record = DownloadDirs::get(i)) {
                record->setBase((std::filesystem::path(volumePage.rootFolder) / kSourceFolders[i]).c_str());
                // Into the settings held in memory: SaveSettings below writes them (and tells).
                (void)record->save(app->profile(), DownloadDirs::kindPrefix(i));
            }
    }
    // The web and news downloads go below the new folder from now on, not from the next start.
    if (WebScannerPort* scanner = app->services().webScanner)
        scanner->takeDownloadFolders();
    newsTakesDownloadFolders(&frame);
    if (wizard.securityPage()->encrypt()) {
        const SecretText password = wizard.securityPage()->takePassword();
        if (!volume->password().SetPassword(password.c_str(), 0, nullptr))
            GetPanePrompts().Message(CSetupWizPropertySheet::kCaption,
                "The volume password could not be set.", PanePrompts::Icon::Exclamation);
    }
    const CSetupWizPropertyPage4& newsPage = *wizard.newsPage();
    if (newsPage.AddServerNow()) {
        const NewsConfigDesk::ServerAdded added
            = news.addServer(newsPage.GetSessionName(), newsPage.GetServerName(), newsPage.GetServerPort());
        if (added == NewsConfigDesk::ServerAdded::kNameInUse)
            GetPanePrompts().Message(CSetupWizPropertySheet::kCaption,
                "Error: A news session with this name already exists.", PanePrompts::Icon::Exclamation);
        else if (added == NewsConfigDesk::ServerAdded::kAdded) {
            if (const NewsConfigSaved saved = news.save(); !saved.ok)
                GetPanePrompts().Message(CSetupWizPropertySheet::kCaption,
                    "The news server was added, but the news settings could not be saved in \"" + saved.path
                        + "\".",
                    PanePrompts::Icon::Exclamation);
            news.announceSessions();
        }
    }
    settings.web.httpUseProxy = wizard.webPage()->useProxy() ? 1 : 0;
    if (wizard.webPage()->useProxy()) {
        settings.web.httpProxyName = wizard.webPage()->proxyServer();
        settings.web.httpProxyPort = wizard.webPage()->proxyPort();
    }
    // The connection chosen holds from now on, not from the next start: the scanner's requests
    // go through the proxy (or direct) at once.
    if (WebScannerPort* scanner = app->services().webScanner)
        scanner->applyProxy(ProxyRecordOf(settings.web));
    // A failure is told by SaveSettings itself.
    (void)app->SaveSettings();
    if (LeftCat* page = frame.categoryPage())
        page->RebuildTree(true);
}

} // namespace

void InstallOptionsCommands(SpeechOutput output, bool wizardOnFirstStart)
{
    AssertOnUiThread();
    InstallFrameCommand(
        res::kRecategorize, { [](CMainFrame& frame) { runRecategorize(frame); }, &canRecategorize });
    InstallFrameCommand(res::kSetupWizard, { [](CMainFrame& frame) { runSetupWizard(frame); }, {} });
    // A first start (no settings yet) runs the wizard once the main window is up. The hook is
    // added once; the switch says whether it acts (until ShutdownOptions).
    gWizardOnFirstStart = wizardOnFirstStart;
    static bool hookAdded = false;
    if (!hookAdded) {
        hookAdded = true;
        AddFrameStartHook([](CMainFrame& frame) {
            CQelApp* app = CQelApp::instance();
            if (gWizardOnFirstStart && app != nullptr && app->settings().firstRun) {
                QPointer<CMainFrame> guard(&frame);
                QTimer::singleShot(0, &frame, [guard] {
                    if (guard)
                        runSetupWizard(*guard);
                });
            }
        });
    }
    Talker::SetOutput(output);
    Talker::SetWaiter(&waitWithEvents);
    // "<Length/>" of a sound or movie: its clip opened (not played) for its length.
    Talker::SetDurationProbe([](const FileItem& file) { return MediaPlayObject::ProbeSeconds(file); });
    FileTalker::Install(&gTalker);
    InstallFrameCommand(res::kOptionsDisplay,
        { [](CMainFrame& frame) {
             if (CQelApp* app = CQelApp::instance())
                 RunDisplayOptions(*app, DisplayOptions::kDisplayTab, &frame);
             saveOptions();
         },
            {} });
    InstallFrameCommand(res::kSlideshowSettings,
        { [](CMainFrame& frame) {
             if (CQelApp* app = CQelApp::instance())
                 RunDisplayOptions(*app, DisplayOptions::kSlideShowTab, &frame);
             saveOptions();
         },
            {} });
    // "Settings ..." of the file view's menus: the same sheet at its thumbnail page.
    InstallFrameCommand(res::kThumbnailSettings,
        { [](CMainFrame& frame) {
             if (CQelApp* app = CQelApp::instance())
                 RunDisplayOptions(*app, DisplayOptions::kThumbnailsTab, &frame);
             saveOptions();
         },
            {} });
    InstallFrameCommand(res::kOptionsSpeech,
        { [](CMainFrame& frame) {
             if (CQelApp* app = CQelApp::instance())
                 RunSpeechOptions(app->profile(), &frame);
             saveOptions();
         },
            {} });
    const auto volumeOpen = [] { return openVolume() != nullptr; };
    InstallFrameCommand(res::kOptionsVolume,
        { [](CMainFrame& frame) { runVolumeOptions(frame, VolOptSheet::kDirectories); }, {} });
    InstallFrameCommand(res::kCategorySettings,
        { [](CMainFrame& frame) { runVolumeOptions(frame, VolOptSheet::kAutoCategorise); }, {} });
    InstallFrameCommand(
        res::kCategoryAliases, { [](CMainFrame& frame) { runCategoryAliases(&frame); }, volumeOpen });
    InstallFrameCommand(res::kProperties,
        { [](CMainFrame& frame) { runProperties(frame); },
            [] {
                CMainFrame* frame = CMainFrame::instance();
                return openVolume() != nullptr && frame != nullptr && frame->categoryPage() != nullptr
                    && frame->categoryPage()->tree()->currentItem() != nullptr;
            } });
    const auto fileSelected = [] {
        CMainFrame* frame = CMainFrame::instance();
        return openVolume() != nullptr && frame != nullptr && selectedVolumeFile(*frame).fileId() >= 0;
    };
    InstallFrameCommand(
        res::kFileProperties, { [](CMainFrame& frame) { runFileProperties(frame); }, fileSelected });
    InstallFrameCommand(
        res::kButtonProperties, { [](CMainFrame& frame) { runFileProperties(frame); }, fileSelected });
    InstallFrameCommand(res::kButtonFolderProperties,
        { [](CMainFrame& frame) { runFolderFileProperties(frame); },
            [] {
                CMainFrame* frame = CMainFrame::instance();
                return frame != nullptr && selectedFolderFile(*frame).fileId() >= 0;
            } });
    SetFilePropertiesSheet(&runShownFileProperties);
    ThumbnailPageDlg::SetImagePicker(&pickAlbumImage);
    SetCategoryAliasEditor([](CMainFrame& frame, int categoryId, const std::string& name) {
        if (Volume* volume = openVolume()) {
            EditAliasesDlg dialog(volume, categoryId, name, {}, &frame);
            dialog.exec();
        }
    });
    AddFrameStartHook([](CMainFrame&) {
        if (CQelApp* app = CQelApp::instance()) {
            TalkSettings::ResetAll();
            TalkSettings::LoadAll(app->profile());
        }
        Talker::SetNotice([] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
                AssertOnUiThread();
                if (CMainFrame* frame = CMainFrame::instance())
                    frame->UpdateMediaPanel();
            });
        });
    });
}

void ShutdownOptions()
{
    AssertOnUiThread();
    gWizardOnFirstStart = false;
    SetFilePropertiesSheet({});
    ThumbnailPageDlg::SetImagePicker({});
    Talker::SetNotice({});
    Talker::Shutdown();
    FileTalker::Install(nullptr);
}

} // namespace quarn
