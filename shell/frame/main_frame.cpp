#include "shell/frame/main_frame.h"

#include "shell/frame/frame_commands.h"

#include "catalogue/capture_store.h"
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/app_settings.h"
#include "core/colour_schemes.h"
#include "core/debug_printf.h"
#include "core/short_list.h"
#include "media/bookmark_settings.h"
#include "media/catalogue_viewer_file.h"
#include "media/display_mode.h"
#include "media/display_settings.h"
#include "media/media_play_object.h"
#include "media/media_type_probe.h"
#include "media/slideshow_settings.h"
#include "media/ui/colour_properties.h"
#include "media/ui/full_screen.h"
#include "media/ui/magnify_pic_object.h"
#include "media/ui/media_file_player.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/slide_show_player.h"
#include "media/ui/video_play_window.h"
#include "media/ui/viewer_host.h"
#include "media/ui/viewer_removal_watch.h"
#include "media/ui/window_layout.h"
#include "platform/capture_hand_over.h"
#include "platform/qt/qt_message_target.h"
#include "platform/registry.h"
#include "resources/icons.h"
#include "resources/menu_tables.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"
#include "shell/controls/add_files_queue.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/drop_data_qt.h"
#include "shell/controls/enter_name_dlg.h"
#include "shell/controls/import_files.h"
#include "shell/controls/list_ctrl_ex.h"
#include "shell/controls/pane_prompts.h"
#include "shell/controls/recategorize_dlg.h"
#include "shell/controls/window_picker.h"
#include "shell/engine/drop_data.h"
#include "shell/engine/shell_messages.h"
#include "shell/exchange/exchange_commands.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/about_dialog.h"
#include "shell/frame/frame_file_opener.h"
#include "shell/frame/frame_host.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/media_panel.h"
#include "shell/frame/preview_view.h"
#include "shell/frame/progress_dlg.h"
#include "shell/frame/random_play_dlg.h"
#include "shell/frame/screen_scale.h"
#include "shell/leftpane/left_cat.h"
#include "shell/leftpane/left_file_pg.h"
#include "shell/leftpane/shell_folder_tree.h"
#include "shell/thumbnails/engine/cell_thumbnail.h"
#include "shell/thumbnails/engine_cell_painter.h"
#include "shell/thumbnails/thumb_painter.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>

namespace quarn {

namespace {

CMainFrame* gMainFrame = nullptr;

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string handOverKeyPath()
{
    return std::string(Profile::kCompanyKey) + "\\" + CMainFrame::kHandOverKey;
}

void colourWidget(QWidget* widget, uint32_t background, uint32_t foreground)
{
    if (widget == nullptr)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, ColourFromColorRef(background));
    palette.setColor(QPalette::Text, ColourFromColorRef(foreground));
    widget->setPalette(palette);
}

// The category page's query stops before any window or the volume goes.
class CategoryWork : public Stoppable {
public:
    explicit CategoryWork(LeftCat* page)
        : page_(page)
    { }
    void requestStop() override { }
    void join() override
    {
        if (page_ != nullptr)
            page_->CancelSearch();
    }

private:
    LeftCat* page_;
};

// The primary screen's room for windows.
QRect availableScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry()
                             : QRect(0, 0, ScreenScale::kFirstScreenWidth, ScreenScale::kFirstScreenHeight);
}

} // namespace

// What the picture viewers need of the main window: its preview pane, the window itself, the
// file view's key steps and the splitter placement around full-screen display.
class MainFrameViewerHost : public ViewerHost {
public:
    explicit MainFrameViewerHost(CMainFrame& frame)
        : frame_(frame)
    { }
    QWidget* GetPreviewCurrentItem() override
    {
        QWidget* window = nullptr;
        PreviewView* preview = frame_.previewView();
        if (preview == nullptr || preview->GetCurrentItem(&window) == 0)
            return nullptr;
        return window;
    }
    QWidget* GetMainWindowHandle() override { return &frame_; }
    void Notify(int key, int where) override { ThumbnailView::Notify(key, where); }
    void SetPlacementPending() override { frame_.SetPlacementPending(); }
    void SaveSplitterPlacement() override { frame_.SaveSplitterPlacement(); }
    void RestoreSplitterPlacement() override { frame_.RestoreSplitterPlacement(); }
    std::vector<VideoWindowInfo> VideoWindowsOf(QObject* owner) override
    {
        std::vector<VideoWindowInfo> out;
        for (VideoPlayWindow* window : VideoPlayWindow::WindowsOf(owner)) {
            VideoWindowInfo info;
            info.window = window;
            info.serial = window->serial();
            if (const VideoPlayObject* player = window->player()) {
                info.frameWidth = player->videoWidth();
                info.frameHeight = player->videoHeight();
            }
            info.mode = window->sizingMode();
            out.push_back(info);
        }
        return out;
    }
    void CloseVideoWindows(QObject* owner, QWidget* keep) override
    {
        VideoPlayWindow::CloseAllExcept(owner, keep);
    }
    void OpenColourAdjust(ViewerFile* file, ShowPicObject* viewer) override
    {
        const auto* catalogued = dynamic_cast<const CatalogueViewerFile*>(file);
        if (catalogued == nullptr) {
            frame_.tell("Color Editing restricted to Volume files only.");
            return;
        }
        CColourProperties::Run(catalogued->item(), viewer, viewer != nullptr ? viewer->window() : &frame_);
    }
    // The sheet comes with the subsystem that installs it.
    bool CanShowFileProperties() const override { return static_cast<bool>(GetFilePropertiesSheet()); }
    void ShowFileProperties(ViewerFile* file, QWidget* parent) override
    {
        if (file != nullptr && GetFilePropertiesSheet())
            GetFilePropertiesSheet()(frame_, *file, parent);
    }
    int SlideShowState() override
    {
        SlideShowPlayer* show = SlideShowPlayer::Current();
        return show != nullptr ? show->State() : 0;
    }
    void PauseSlideShow(bool pause) override
    {
        if (SlideShowPlayer* show = SlideShowPlayer::Current())
            show->RunButton(pause ? SlideShow::kOpPause : SlideShow::kOpPlay);
    }
    void PictureWindowsChanged() override { frame_.PictureWindowsChanged(); }

private:
    CMainFrame& frame_;
};

namespace {

// The message line while a slide show plays.
constexpr QLatin1String kSlideShowPlaying("Slide Show Playing");

// The players' panel refresh: the main frame's media panel, while there is one.
void refreshMediaPanel()
{
    if (CMainFrame* frame = CMainFrame::instance())
        frame->UpdateMediaPanel();
}

} // namespace

MainSplitterWnd::MainSplitterWnd(QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("MainSplitterWnd"));
    setChildrenCollapsible(false);
}

CMainFrame::CMainFrame(FrameHost& host)
    : host_(host)
    , target_(std::make_unique<QtMessageTarget>([this](const Message& m) { return OnMessage(m); }))
{
    setObjectName(QStringLiteral("CMainFrame"));
    gMainFrame = this;
    // The arrangement the display settings give the main window's preview.
    const int arrangement = DisplayMode::GetModeByWhere(kWherePreview);
    arrangeCommand_ = res::kTileSingleImage
        + (arrangement >= kArrangeCascade && arrangement <= kArrangeGrid ? arrangement : kArrangeNone);
}

CMainFrame::~CMainFrame()
{
    // The players' windows live in the panes: the players close first, stopping their graphs.
    CloseAllPlayers();
    MediaPlayObject::SetPanelRefresh(nullptr);
    MediaPlayObject::SetFailureNotice(nullptr);
    // The picture viewers live in the panes (or ask the frame through its host): they go first.
    removalWatch_.reset();
    MagnifyPicObject::CloseAll();
    if (slideShow_) {
        slideShow_->Stop();
        slideShow_.reset();
        host_.hooks().slideShowKey = nullptr;
        host_.hooks().closeAllPlayers = [] { CloseAllPlayers(); };
    }
    if (viewerHost_) {
        ShowPicObject::CloseAllFor(nullptr, nullptr);
        if (&ViewerHost::Get() == viewerHost_.get())
            ViewerHost::Install(nullptr);
        viewerHost_.reset();
    }
    if (categories_ != nullptr) {
        categories_->VolumeClosing();
        categories_->setView(nullptr);
    }
    if (folderPage_ != nullptr)
        folderPage_->tree()->setView(nullptr);
    // The view's lists talk to the engine: the view goes first, then the engine stops.
    delete files_;
    files_ = nullptr;
    if (engine_) {
        engine_->stop();
        engine_.reset();
        setCellThumbnailFunction({});
    }
    if (progressHost_ && GetProgressWindowHost() == progressHost_.get())
        SetProgressWindowHost(nullptr);
    SetAddFilesEnvironment({});
    if (ownTreeRefresh_)
        host_.hooks().refreshCategoryTree = nullptr;
    if (ownDefineCollection_)
        host_.hooks().defineCollection = nullptr;
    // The listener's worker waits on the queue and posts to the target: the queue lets every
    // wait go, then the worker is joined before the target goes.
    if (handOverQueue_)
        handOverQueue_->close();
    handOverListener_.reset();
    target_->close();
    if (host_.hooks().closeAllPlayers)
        host_.hooks().closeAllPlayers();
    if (tray_ != nullptr)
        tray_->hide();
    if (gMainFrame == this)
        gMainFrame = nullptr;
}

CMainFrame* CMainFrame::instance()
{
    return gMainFrame;
}

MessageTarget& CMainFrame::messageTarget()
{
    return *target_;
}

bool CMainFrame::create()
{
    closing_ = false;
    setWindowIcon(ResourceIcon(res::kMainFrameIcon));

    // Client: one splitter row with the left pane, the file view and the preview.
    splitter_ = new MainSplitterWnd(this);
    left_ = new LeftCtrl(splitter_);
    // The file view and the engine that draws its cells.
    setCellThumbnailFunction(cellThumbnailMadeWhenMissing);
    ThumbnailEngineSettings engineSettings;
    engineSettings.decodeLimit = std::chrono::milliseconds(host_.settings().thumbnails.thumbnailDecodeLimit);
    engine_ = std::make_unique<CMRQThumbnailEngine>(EngineCellPainter::factory(), engineSettings);
    if (!engine_->start())
        DebugPrintf("frame: %s\n", CMRQThumbnailEngine::kStartFailedText);
    ThumbnailViewServices viewServices;
    viewServices.engine = engine_.get();
    viewServices.settings = &host_.settings().thumbnails;
    viewServices.volume = host_.openVolume();
    opener_ = std::make_unique<FrameFileOpener>();
    viewServices.opener = opener_.get();
    viewServices.hooks.setMatchMode = [this](const std::string& text) {
        if (categories_ != nullptr) {
            categories_->worker().SetMatchModeText(text);
            categories_->ApplySelection();
        }
    };
    // Files dropped onto the folder list or chosen in its menu are handled on disk by the folder page.
    viewServices.hooks.dropIntoFolder = [this](const std::vector<std::string>& paths, bool copy) {
        if (folderPage_ != nullptr)
            (void)folderPage_->PutIntoChosenFolder(paths, copy);
    };
    // The folder list's own file commands; the others of the lists' context menus come from
    // the subsystems that install them (securing files).
    viewServices.hooks.command = [this](int id) {
        if (id == ThumbnailView::kDeleteFromDisk || id == ThumbnailView::kRenameFolderFile)
            folderFileCommand(id);
        else if (const FrameCommand* command = FindFrameCommand(id))
            command->run(*this);
    };
    // The folder list's kind filter and hidden files: the chosen folder is listed again.
    viewServices.hooks.setFolderFilter = [this](int mode) {
        if (folderPage_ != nullptr) {
            folderPage_->tree()->setKindFilter(mode);
            folderPage_->tree()->RelistFiles();
        }
    };
    viewServices.hooks.showHiddenChanged = [this](bool) {
        if (folderPage_ != nullptr)
            folderPage_->tree()->RelistFiles();
    };
    viewServices.hooks.runPendingQuery = [this] {
        if (queryPending_ && categories_ != nullptr) {
            queryPending_ = false;
            categories_->ApplySelection();
        }
    };
    viewServices.hooks.renameOnDisk
        = [this](int item, const std::string& newName) { renameFolderFile(item, newName); };
    // The commands on the selection follow it; the search's total follows the files that leave
    // the list.
    viewServices.hooks.selectionChanged = [this] {
        if (!closing_)
            UpdateCommandStates();
    };
    viewServices.hooks.volumeListShrank = [this](int count) {
        if (categories_ != nullptr)
            categories_->ShowListCount(count);
    };
    viewServices.hooks.message
        = [](const std::string& text) { GetPanePrompts().Message("", text, PanePrompts::Icon::Information); };
    viewServices.hooks.addToVolume
        = [this](const std::vector<std::string>& paths, bool ask) { addFilesToVolume(paths, ask); };
    // Naming a collection of the open pictures (message 0x402, hot key 2).
    viewServices.hooks.chooseCollection = [this]() -> std::optional<CollectionChoice> {
        RecategorizeDlg dialog(QStringLiteral("Define collection as"), host_.openVolume(), this);
        dialog.setWindowTitle(QStringLiteral("Define"));
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return CollectionChoice { dialog.GetName().toStdString(), dialog.targetCategories() };
    };
    files_ = new ThumbnailView(std::move(viewServices), splitter_);
    if (!host_.hooks().defineCollection) {
        ownDefineCollection_ = true;
        host_.hooks().defineCollection = [this] {
            if (files_ != nullptr)
                files_->messageTarget().post(kMsgDefineCollection, 0, 0);
        };
    }
    preview_ = new PreviewView(
        [this] { return host_.colourSchemes().GetColor(ColorScheme::kPreviewBackground); }, splitter_);
    splitter_->addWidget(left_);
    splitter_->addWidget(files_);
    splitter_->addWidget(preview_);
    // No column has a stretch of its own: the splitter shares room that comes or goes among
    // the columns in proportion to their widths.
    for (int i = 0; i < 3; ++i) {
        splitter_->widget(i)->setMinimumWidth(kMinimumWidths[static_cast<size_t>(i)]);
        splitter_->setStretchFactor(i, 0);
    }
    setCentralWidget(splitter_);
    viewerHost_ = std::make_unique<MainFrameViewerHost>(*this);
    ViewerHost::Install(viewerHost_.get());
    InstallPlayerUi(this);
    InstallGraphMediaTypeProbe();
    MediaPlayObject::SetPanelRefresh(&refreshMediaPanel);
    slideShow_ = std::make_unique<SlideShowPlayer>();
    slideShow_->SetNoteSink(
        [this](const std::string& text) { statusBar()->showMessage(QString::fromStdString(text)); });
    slideShow_->SetStateSink([this] {
        // The message line's word that the show plays lasts only while it does.
        if (slideShow_->State() != SlideShow::kPlaying && statusBar()->currentMessage() == kSlideShowPlaying)
            statusBar()->clearMessage();
        UpdateMediaPanel();
    });
    host_.hooks().slideShowKey
        = [this](int virtualKey) { return slideShow_ && slideShow_->HandleKey(virtualKey); };
    // Closing the players (the volume goes, the program ends) ends the show first: its files
    // belong to the volume.
    host_.hooks().closeAllPlayers = [this] {
        if (slideShow_)
            slideShow_->Stop();
        CloseAllPlayers();
    };
    removalWatch_ = std::make_unique<ViewerRemovalWatch>();

    // The "Volume" tab: the category page, filling the file list through the query worker.
    LeftCatServices services;
    services.volume = [this] { return host_.openVolume(); };
    services.view = &files_->messageTarget();
    services.profile = &host_.profile();
    // The context menu's routed commands (Properties, the security commands) are the frame's.
    services.command = [this](int id) { OnCommand(id); };
    services.commandEnabled = [this](int id) { return CommandEnabled(id); };
    // The alias list editor is offered only when one is installed.
    if (GetCategoryAliasEditor()) {
        services.editAliases = [this](int categoryId, const std::string& name) {
            if (const CategoryAliasEditor& editor = GetCategoryAliasEditor())
                editor(*this, categoryId, name);
        };
    }
    services.tabActivated = [this] {
        lastPane_ = Pane::Categories;
        SetToolbarMode(1);
        if (files_ != nullptr)
            files_->SetListMode(ThumbnailView::kVolumeMode);
    };
    services.paneActivated = [this] { lastPane_ = Pane::Categories; };
    // After a double click on a category: the first file found (or the one selected) is shown;
    // a search that found nothing has nothing to wait for.
    services.playCurrentFile = [this] {
        if (files_ == nullptr)
            return false;
        ThumbnailListCtrl* list = files_->volumeList();
        if (list->entryCount() == 0)
            return true;
        if (list->selectedItems().empty())
            list->setSelected(0, true);
        list->PlaySelected(0);
        return true;
    };
    // A web address dropped on a category: a bookmark filed under that category.
    services.addBookmark = [this](const std::string& address, int categoryId) {
        Volume* volume = host_.openVolume();
        if (volume == nullptr || address.empty())
            return false;
        // Stored here, not through the exchange: its refresh of the tree would rebuild the
        // nodes of the drop that is still running. The idle refresh shows new categories.
        const BookmarkSettings& settings = BookmarkSettings::Get();
        CaptureOptions options;
        options.storeThumb = settings.storeThumb;
        options.storeImage = settings.storeImage;
        options.imageQuality = settings.imageQuality;
        CaptureStore::addItem(*volume, nullptr, address, nullptr, options);
        const int id = CaptureStore::findBookmark(*volume, address);
        if (id == CaptureStore::kNoBookmark)
            return false;
        FileItem bookmark = volume->fileItem(id);
        ShortList categories;
        (void)bookmark.categories(categories);
        if (categoryId >= 0 && categories.add(static_cast<uint16_t>(categoryId)) == 1)
            (void)bookmark.setCategories(categories);
        volume->flush(-1);
        return true;
    };
    categories_ = new LeftCat(std::move(services));
    files_->SetListMode(ThumbnailView::kVolumeMode);
    left_->setCategoryPage(categories_, categories_->tree());
    left_->setCategoryRefresh([this] { categories_->RefreshKeepingExpansion(true); });
    createFolderPage();
    categories_->RebuildTree(true);
    categoryWork_ = std::make_unique<CategoryWork>(categories_);
    host_.addWorker(categoryWork_.get());
    if (!host_.hooks().refreshCategoryTree) {
        ownTreeRefresh_ = true;
        host_.hooks().refreshCategoryTree = [this] {
            categories_->RebuildTree(false);
            return true;
        };
    }

    progressHost_ = std::make_unique<QtProgressHost>([this] { return static_cast<QWidget*>(this); });
    SetProgressWindowHost(progressHost_.get());
    AddFilesEnvironment environment;
    environment.volume = [this] { return host_.openVolume(); };
    environment.settings = &host_.settings();
    environment.profile = &host_.profile();
    environment.parent = this;
    environment.refreshView = [this] { categories_->ApplySelection(); };
    SetAddFilesEnvironment(environment);
    ExchangeEnvironment exchange;
    exchange.volume = environment.volume;
    exchange.profile = &host_.profile();
    exchange.message = [this](const std::string& text) { host_.showInformation(text); };
    exchange.parent = this;
    exchange.fileView = [this] { return files_; };
    exchange.catalogueChanged = [this] {
        categories_->RebuildTree(false);
        categories_->ApplySelection();
    };
    exchange_ = std::make_unique<ExchangeCommands>(std::move(exchange));

    const WindowPaneSettings& w = host_.settings().window;
    if (ScreenScale::IsDefaultColumnWidths(w)) {
        // The default widths were made for a 640-pixel screen.
        const QRect screen = availableScreen();
        applyColumnWidths(ScreenScale::AcrossFromFirstScreen(w.split0width, screen),
            ScreenScale::AcrossFromFirstScreen(w.split1width, screen),
            ScreenScale::AcrossFromFirstScreen(w.split2width, screen));
    } else {
        applyColumnWidths(w.split0width, w.split1width, w.split2width);
    }
    left_->setFocus();

    RunFrameStartHooks(*this);

    inactivityTimer_ = new QTimer(this);
    inactivityTimer_->setInterval(1000);
    connect(inactivityTimer_, &QTimer::timeout, this, [this] { OnInactivityTick(); });
    inactivityTimer_->start();
    createTrayIcon();

    buildMenu();
    buildToolbars();
    buildStatusBar();
    // Every page is there: the left pane activates each once and ends on the "Files " tab. The
    // column never gets so narrow that its tabs' pictures or the shown page's texts are cut.
    left_->SetUp();
    left_->SetLeastWidth(kMinimumWidths[0]);
    startHandOver();
    return true;
}

void CMainFrame::createFolderPage()
{
    LeftFilePgServices services;
    services.volume = [this] { return host_.openVolume(); };
    services.view = &files_->messageTarget();
    services.tabActivated = [this] {
        lastPane_ = Pane::Folders;
        SetToolbarMode(2);
        if (files_ != nullptr)
            files_->SetListMode(ThumbnailView::kFolderMode);
        UpdateCommandStates();
    };
    services.showHidden = [] { return ThumbnailView::showHiddenFiles(); };
    services.upEnabled = [this](bool enabled) {
        upEnabled_ = enabled;
        UpdateCommandStates();
    };
    services.command = [this](int id) { OnCommand(id); };
    services.commandEnabled = [this](int id) { return CommandEnabled(id); };
    folderPage_ = new LeftFilePg(std::move(services));
    left_->setFolderPage(
        folderPage_, folderPage_->tree(), [this] { folderPage_->Activate(); },
        [this] { folderPage_->RefreshBranch(nullptr); });
}

void CMainFrame::folderFileCommand(int id)
{
    // Commands of the view's menus that other parts of the program install.
    if (id == res::kThumbnailSettings) {
        if (const FrameCommand* installed = FindFrameCommand(id);
            installed != nullptr && installed->run && (!installed->enabled || installed->enabled()))
            installed->run(*this);
        return;
    }
    if (folderPage_ == nullptr || files_ == nullptr)
        return;
    ThumbnailListCtrl* list = files_->folderList();
    std::vector<std::string> paths;
    for (int item : list->selectedItems())
        if (const ThumbnailListEntry* entry = list->GetEntry(item); entry != nullptr && !entry->path.empty())
            paths.push_back(entry->path);
    if (id == ThumbnailView::kDeleteFromDisk) {
        (void)folderPage_->DeleteFiles(paths, false);
    } else if (id == ThumbnailView::kRenameFolderFile) {
        if (paths.size() != 1)
            GetPanePrompts().Message(
                "Rename File", "Error: You may only rename a single file.", PanePrompts::Icon::Exclamation);
        else
            (void)folderPage_->RenameFile(paths.front());
    }
}

void CMainFrame::renameFolderFile(int item, const std::string& newName)
{
    if (folderPage_ == nullptr || files_ == nullptr)
        return;
    ThumbnailListCtrl* list = files_->folderList();
    const ThumbnailListEntry* entry = list->GetEntry(item);
    if (entry == nullptr || entry->path.empty() || newName.empty())
        return;
    const std::string oldPath = entry->path;
    if (std::filesystem::path(oldPath).extension() != std::filesystem::path(newName).extension()
        && !GetPanePrompts().AskYesNo("Rename File", "File extension will be changed"))
        return;
    // The folder page renames it on disk and lists the folder again.
    (void)folderPage_->RenameFile(oldPath, newName);
}

void CMainFrame::addFilesToVolume(const std::vector<std::string>& paths, bool ask)
{
    Volume* volume = host_.openVolume();
    if (volume == nullptr || paths.empty() || categories_ == nullptr)
        return;
    if (ask) {
        AddFilesQueue queue;
        for (const std::string& path : paths)
            queue.AddPath(path);
        if (!queue.Run(true))
            return;
    } else {
        for (const std::string& path : paths)
            categories_->AddFilesToCheckedCategories(path.c_str());
        categories_->AddFilesToCheckedCategories(nullptr);
    }
    categories_->RebuildTree(false);
    // The volume list shows the new files now, or when it is next shown.
    if (files_ != nullptr && files_->GetListMode() == ThumbnailView::kVolumeMode)
        categories_->ApplySelection();
    else
        queryPending_ = true;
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
    if (id != res::kEditCopy && inVolume && !VolumeWritable())
        return false;
    switch (id) {
    case res::kEditCopy:
    case res::kEditCut:
        if (pane == Pane::Folders)
            return folderChosen;
        return pane == Pane::Files && files_ != nullptr && files_->HasSelection();
    case res::kEditPaste: {
        if (pane == Pane::Files)
            return files_ != nullptr && files_->CanPaste();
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
        return pane == Pane::Files && files_ != nullptr && files_->HasSelection();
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
            (void)folderPage_->PasteFiles();
        else if (id == res::kEditDelete)
            folderPage_->DeleteFolder();
    } else if (pane == Pane::Categories && categories_ != nullptr) {
        if (id == res::kEditDelete)
            categories_->DeleteCategory();
    } else if (pane == Pane::Files && files_ != nullptr) {
        if (id == res::kEditCopy || id == res::kEditCut)
            (void)files_->CopySelection(id == res::kEditCut);
        else if (id == res::kEditPaste)
            (void)files_->PasteFiles();
        else if (id == res::kEditDelete)
            (void)files_->DeleteSelection();
    }
}

void CMainFrame::applyColumnWidths(int w0, int w1, int w2)
{
    splitter_->setSizes({ std::max(w0, kMinimumWidths[0]), std::max(w1, kMinimumWidths[1]),
        std::max(w2, kMinimumWidths[2]) });
}

void CMainFrame::buildMenu()
{
    QMenu* stack[4] = {};
    for (const MenuEntry& entry : MainMenu()) {
        if (entry.level < 0 || entry.level > 3)
            continue;
        QMenu* parent = entry.level == 0 ? nullptr : stack[entry.level - 1];
        if (entry.level > 0 && parent == nullptr)
            continue;
        if (entry.id == 0 && !entry.text.empty()) {
            QMenu* menu = parent == nullptr ? menuBar()->addMenu(text(entry.text))
                                            : parent->addMenu(text(entry.text));
            connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });
            stack[entry.level] = menu;
            continue;
        }
        if (entry.id == 0) {
            parent->addSeparator();
            continue;
        }
        QAction* action = parent->addAction(text(entry.text));
        action->setData(entry.id);
        action->setStatusTip(text(ResourceStringPart(entry.id, 0)));
        const int id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    updateRecentMenu();
}

namespace {

bool isOneOf(int id, std::initializer_list<int> ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The web toolbar's Volume button also runs a command of its own (the web page installs it); the
// others only drop their menu.
constexpr std::initializer_list<int> kVolumeButtons
    = { res::kButtonVolume, 17120, 17140, res::kButtonWebVolume };
constexpr std::initializer_list<int> kViewsButtons = { 17104, 17126, 17147, 17164 };
constexpr std::initializer_list<int> kLayoutButtons = { 17105, 17127, 17148, 17165 };
constexpr std::initializer_list<int> kTileButtons = { 17106, 17128, 17149, 17166 };
// The display-mode record whose arrangement and display target the Tile commands use: the
// single click's, with which the file view shows its pictures.
constexpr int kArrangedRecord = 0;

bool isTileEntry(int id)
{
    return id >= res::kTileSingleImage && id <= res::kTileDynamic;
}
constexpr std::initializer_list<int> kMagnifyButtons
    = { res::kButtonMagnify, res::kButtonMagnify + 22, res::kButtonMagnify + 43, res::kButtonMagnify + 60 };
constexpr int kCategoryRefreshButton = res::kButtonRefresh;
// Commands that change the open volume: grey while it can only be read (its file, folder or
// medium cannot be written, or it is damaged), so that no change is shown that is not kept.
constexpr std::initializer_list<int> kVolumeChangingCommands = { res::kImportFiles, res::kButtonAddToVolume,
    res::kSecuritySettings, res::kSecureVolume, res::kUnsecureVolume, res::kSecurityToolVolume,
    res::kCategoryAliases, res::kRecategorize, res::kImportNetscapeBookmarks, res::kImportExplorerFavorites,
    res::kCaptureScreenDump, res::kBookmarkFromClipboard, res::kUpdateThumbnails };
constexpr std::initializer_list<int> kSlideshowButtons = { res::kButtonSlideshow, res::kSlideShowFiles };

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

} // namespace

void CMainFrame::buildToolbars()
{
    for (const ToolbarTable& table : PaneToolbars()) {
        auto* bar = new MOToolBar(QStringLiteral("Toolbar %1").arg(table.number), this);
        bar->setObjectName(QStringLiteral("toolbar%1").arg(table.resourceId));
        bar->LoadWithLabels(table.resourceId);
        for (QAction* action : bar->actions()) {
            if (!action->data().isValid())
                continue;
            const int id = action->data().toInt();
            if (QMenu* menu = buildDropMenu(id, table.number)) {
                action->setMenu(menu);
                if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
                    button->setPopupMode(isOneOf(id, kVolumeButtons) && id != res::kButtonWebVolume
                            ? QToolButton::InstantPopup
                            : QToolButton::MenuButtonPopup);
            }
            if (!isOneOf(id, kVolumeButtons) || id == res::kButtonWebVolume)
                connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
        // The bar's own context menu toggles the labels.
        connect(bar, &MOToolBar::command, this, [this](int id) { OnCommand(id); });
        addToolBar(Qt::TopToolBarArea, bar);
        bar->setVisible(table.shownAtStart);
        toolbars_[static_cast<size_t>(table.number - 1)] = bar;
    }
    // The bars start opposite to the setting and toggle once, so they show labels when the
    // setting is not 0.
    const bool labels = host_.settings().thumbnails.showToolbarLabels != 0;
    for (MOToolBar* bar : toolbars_)
        bar->SetLabelsFlag(!labels);
    OnToggleLabels();
    toolbarMode_ = 1;
    UpdateCommandStates();
}

QMenu* CMainFrame::buildDropMenu(int buttonId, int mode)
{
    auto* menu = new QMenu(this);
    auto add = [this, menu](int id, const char* label) {
        QAction* item = menu->addAction(QString::fromUtf8(label));
        item->setData(id);
        connect(item, &QAction::triggered, this, [this, id] { OnCommand(id); });
        return item;
    };
    if (isOneOf(buttonId, kVolumeButtons)) {
        add(res::kNewVolume, "&New Volume");
        add(res::kOpenVolume, "&Open Volume");
        menu->addSeparator();
        add(res::kImportFiles, "&Import Files into Volume");
    } else if (isOneOf(buttonId, kViewsButtons)) {
        QAction* thumbnails = add(res::kViewStyleThumbnails, "&Thumbnails");
        QAction* list = add(res::kViewStyleList, "&List");
        QAction* report = add(res::kViewStyleReport, "&Report");
        for (QAction* item : { thumbnails, list, report })
            item->setCheckable(true);
        connect(menu, &QMenu::aboutToShow, this, [this, mode, thumbnails, list, report] {
            const int style = GetViewStyle(mode);
            thumbnails->setEnabled(mode <= 2);
            thumbnails->setChecked(style == 0);
            list->setChecked(style == 1);
            report->setChecked(style == 2);
        });
    } else if (isOneOf(buttonId, kLayoutButtons)) {
        QAction* items[3] = { add(res::kUseLayout1, "Use Layout &1"), add(res::kUseLayout2, "Use Layout &2"),
            add(res::kUseLayout3, "Use Layout &3") };
        for (QAction* item : items)
            item->setCheckable(true);
        connect(menu, &QMenu::aboutToShow, this, [this, items] {
            for (int i = 0; i < 3; ++i)
                items[i]->setChecked(i == currentLayout_);
        });
    } else if (isOneOf(buttonId, kTileButtons)) {
        QAction* items[5] = { add(res::kTileSingleImage, "&Single Image"), add(res::kTileCascade, "&Cascade"),
            add(res::kTileMosaic, "&Mosaic"), add(res::kTileFixed, "&Fixed"),
            add(res::kTileDynamic, "&Dynamic") };
        for (QAction* item : items)
            item->setCheckable(true);
        connect(menu, &QMenu::aboutToShow, this, [this, items] {
            for (QAction* item : items) {
                item->setChecked(item->data().toInt() == arrangeCommand_);
                item->setEnabled(CommandEnabled(item->data().toInt()));
            }
        });
    } else if (isOneOf(buttonId, kSlideshowButtons)) {
        QAction* random = add(res::kRandomPlay, "&Random Play");
        QAction* sequential = add(res::kSequentialPlay, "Se&quential Play");
        menu->addSeparator();
        QAction* play = add(res::kMediaPlay, "&Play");
        QAction* pause = add(res::kMediaPause, "P&ause");
        QAction* stop = add(res::kMediaStop, "&Stop");
        add(res::kMediaPrevious, "Pre&vious");
        add(res::kMediaNext, "&Next");
        menu->addSeparator();
        add(res::kSlideshowSettings, "S&ettings ...");
        for (QAction* item : { random, sequential, play, pause, stop })
            item->setCheckable(true);
        connect(menu, &QMenu::aboutToShow, this, [this, random, sequential, play, pause, stop] {
            // With a show and an open volume: its order, and its state (stopped, playing, paused).
            const bool marks = slideShow_ != nullptr && host_.openVolume() != nullptr;
            const bool randomOrder = marks && slideShow_->show().random();
            const int state = marks ? slideShow_->State() : -1;
            random->setChecked(marks && randomOrder);
            sequential->setChecked(marks && !randomOrder);
            stop->setChecked(state == SlideShow::kStopped);
            play->setChecked(state == SlideShow::kPlaying);
            pause->setChecked(state == SlideShow::kPaused);
            // Marked items follow the show's state, grey or not, each time.
            for (QAction* item : { random, sequential, play, pause, stop })
                item->setEnabled(CommandEnabled(item->data().toInt()));
        });
    } else {
        delete menu;
        return nullptr;
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* item : menu->actions())
            if (item->data().isValid() && !(item->isCheckable() && !item->isEnabled()))
                item->setEnabled(CommandEnabled(item->data().toInt()));
    });
    return menu;
}

void CMainFrame::SetToolbarMode(int mode)
{
    if (mode < 1 || mode > 4 || mode == toolbarMode_)
        return;
    for (QToolBar* bar : toolbars_)
        if (bar != nullptr)
            bar->setVisible(false);
    if (QToolBar* bar = toolbars_[static_cast<size_t>(mode - 1)])
        bar->setVisible(true);
    toolbarMode_ = mode;
}

void CMainFrame::SetToolbarButtonCheck(int toolbar, int buttonId, bool checked)
{
    if (toolbar < 1 || toolbar > 4)
        return;
    QToolBar* bar = toolbars_[static_cast<size_t>(toolbar - 1)];
    if (bar == nullptr)
        return;
    for (QAction* action : bar->actions())
        if (action->data().isValid() && action->data().toInt() == buttonId) {
            if (action->isChecked() == checked)
                return;
            action->setCheckable(true);
            action->setChecked(checked);
            return;
        }
}

int CMainFrame::GetViewStyle(int mode) const
{
    return mode >= 1 && mode <= 4 ? viewStyles_[static_cast<size_t>(mode - 1)] : -1;
}

void CMainFrame::nextViewStyle(int mode, int commandId)
{
    if (mode < 1 || mode > 4)
        return;
    int style = viewStyles_[static_cast<size_t>(mode - 1)];
    if (commandId == res::kViewStyleList)
        style = 1;
    else if (commandId == res::kViewStyleThumbnails || commandId == res::kViewStyleThumbnails2)
        style = 0;
    else if (commandId == res::kViewStyleReport)
        style = 2;
    else {
        style = style >= 2 ? 0 : style + 1;
        if (style == 0 && mode >= 3)
            style = 1; // news and web lists have no thumbnails
    }
    viewStyles_[static_cast<size_t>(mode - 1)] = style;
    // The view's own numbering: 0 thumbnails, 1 report, 3 list.
    if (files_ != nullptr)
        files_->SetViewStyle(style == 1 ? 3 : style == 2 ? 1 : 0);
}

void CMainFrame::UseLayout(int n)
{
    if (n < 0 || n > 2 || splitter_ == nullptr)
        return;
    const UserLayout& layout = host_.settings().layouts[static_cast<size_t>(n)];
    splitter_->setSizes({ std::max(layout[0], 0), std::max(layout[1], 0), std::max(layout[2], 0) });
    currentLayout_ = n;
}

QObject* CMainFrame::ArrangementOwner() const
{
    switch (DisplayMode::GetWhere(kArrangedRecord)) {
    case kWhereFullScreen:
        return FullScreen::IsShown() ? FullScreen::Window() : nullptr;
    case kWhereDesktop:
        return WindowLayout::DesktopOwner();
    default:
        return viewerHost_ != nullptr ? viewerHost_->GetPreviewCurrentItem() : nullptr;
    }
}

bool CMainFrame::canArrange() const
{
    QObject* owner = ArrangementOwner();
    return owner != nullptr
        && (ShowPicObject::CountFor(owner) > 0 || !VideoPlayWindow::WindowsOf(owner).empty());
}

void CMainFrame::nextArrangement(int commandId)
{
    if (isOneOf(commandId, kTileButtons))
        arrangeCommand_ = arrangeCommand_ >= res::kTileDynamic ? res::kTileSingleImage : arrangeCommand_ + 1;
    else if (isTileEntry(commandId))
        arrangeCommand_ = commandId;
    else
        return;
    const int arrangement = arrangeCommand_ - res::kTileSingleImage;
    const bool changed = DisplayMode::GetMode(kArrangedRecord) != arrangement;
    DisplayMode::SetMode(kArrangedRecord, arrangement);
    DisplaySettings::Save(host_.profile());

    QObject* owner = ArrangementOwner();
    if (owner == nullptr)
        return;
    const int kind = WindowLayout::OwnerKind(owner);
    if (arrangement != kArrangeNone) {
        // Every window of the owner is taken out of single-image display and arranged.
        ShowPicObject::SetModeAll(owner, false, arrangement);
        ViewerLayout::SetValue(kind, arrangement);
        WindowLayout::Arrange(owner, arrangement, true);
        return;
    }
    if (!changed) {
        ViewerLayout::SetValue(kind, kArrangeNone);
        return;
    }
    // Back to a single image: the newest picture framed, every window shown again.
    if (ShowPicObject::SetModeAll(owner, true, kArrangeNone)) {
        for (VideoPlayWindow* window : VideoPlayWindow::WindowsOf(owner))
            window->show();
    } else {
        for (VideoPlayWindow* window : VideoPlayWindow::WindowsOf(owner))
            ViewerHost::Get().SetVideoMode(window, 2);
        ViewerLayout::SetValue(kind, kArrangeNone);
    }
}

void CMainFrame::PictureWindowsChanged()
{
    if (tileStatePending_ || closing_)
        return;
    tileStatePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            tileStatePending_ = false;
            if (!closing_)
                updateTileButtons();
        },
        Qt::QueuedConnection);
}

void CMainFrame::updateTileButtons()
{
    const bool enabled = canArrange();
    for (QToolBar* bar : toolbars_)
        if (bar != nullptr)
            for (QAction* action : bar->actions())
                if (action->data().isValid() && isOneOf(action->data().toInt(), kTileButtons))
                    action->setEnabled(enabled);
}

void CMainFrame::updateRecentMenu()
{
    const auto& recent = host_.settings().framework.recentFiles;
    for (QAction* action : menuBar()->findChildren<QAction*>()) {
        if (!action->data().isValid())
            continue;
        const int index = action->data().toInt() - res::kRecentFile1;
        if (index < 0 || index >= res::kRecentFileCount)
            continue;
        const std::string& path = recent[static_cast<size_t>(index)];
        action->setVisible(!path.empty());
        action->setText(QStringLiteral("&%1 %2").arg(index + 1).arg(QString::fromStdString(path)));
    }
}

void CMainFrame::OnToggleLabels()
{
    for (MOToolBar* bar : toolbars_)
        if (bar != nullptr)
            bar->ToggleLabels();
    if (toolbars_[0] != nullptr)
        host_.settings().thumbnails.showToolbarLabels = toolbars_[0]->labels() ? 1 : 0;
}

MOToolBar* CMainFrame::paneToolbar(int number) const
{
    return number >= 1 && number <= 4 ? toolbars_[static_cast<size_t>(number - 1)] : nullptr;
}

void CMainFrame::buildStatusBar()
{
    inactivityPane_ = new QLabel(QStringLiteral("OFF "), this);
    inactivityPane_->setObjectName(QStringLiteral("pane%1").arg(res::kInactivityPane));
    inactivityPane_->setAutoFillBackground(true);
    inactivityPane_->setMinimumWidth(40);
    inactivityPane_->setAlignment(Qt::AlignCenter);
    statusBar()->addPermanentWidget(inactivityPane_);
    MediaPanel::Actions actions;
    actions.playListedSounds = [this] { return PlayListedSounds(); };
    actions.slideShowState = [] { return ViewerHost::Get().SlideShowState(); };
    actions.slideShowExists = [] {
        const SlideShowPlayer* show = SlideShowPlayer::Current();
        return show != nullptr && show->HasShow();
    };
    actions.slideShowButton = [this](int pane) {
        if (!slideShow_)
            return;
        switch (pane) {
        case MediaPanel::kPlayPane:
            if (slideShow_->State() == SlideShow::kStopped)
                StartSlideShowOfSelection();
            else
                slideShow_->RunButton(SlideShow::kOpPlay);
            break;
        case MediaPanel::kPausePane:
            slideShow_->RunButton(SlideShow::kOpPause);
            break;
        case MediaPanel::kNextPane:
            slideShow_->RunButton(SlideShow::kOpNext);
            break;
        case MediaPanel::kPrevPane:
            slideShow_->RunButton(SlideShow::kOpPrevious);
            break;
        case MediaPanel::kStopPane:
            slideShow_->RunButton(SlideShow::kOpStop);
            break;
        default:
            break;
        }
    };
    mediaPanel_ = new MediaPanel(std::move(actions), this);
    statusBar()->addPermanentWidget(mediaPanel_);
    statusBar()->showMessage(QStringLiteral("Ready"));
}

void CMainFrame::createTrayIcon()
{
    if (!host_.frameOptions().trayIcon || !QSystemTrayIcon::isSystemTrayAvailable()) {
        DebugPrintf("frame: no notification area, no capture icon\n");
        return;
    }
    tray_ = new QSystemTrayIcon(ResourceIcon(res::kCaptureIcon), this);
    tray_->setToolTip(QString::fromLatin1(kTrayTip));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            target_->post(kMsgTrayIcon, 0, kTrayLeftButtonUp);
    });
    tray_->show();
}

void CMainFrame::startHandOver()
{
    if (!host_.frameOptions().handOver)
        return;
    HandOverListener::Options options;
    options.socketPath = host_.frameOptions().handOverSocket;
    Registry& store = host_.userStore();
    QtMessageTarget* target = target_.get();
    handOverQueue_ = std::make_unique<HandOverQueue>();
    HandOverQueue* queue = handOverQueue_.get();
    handOverListener_
        = std::make_unique<HandOverListener>(options, [&store, target, queue](const std::string& address) {
              // Runs on the listener's thread; the store serialises its callers. The peer is answered
              // once the frame has stored the address (or could not).
              store.writeString(handOverKeyPath(), "", address);
              const uint64_t ticket = queue->put(address);
              if (ticket == 0)
                  return false;
              target->post(kMsgCaptureHandOver, 0, 0);
              return queue->wait(ticket, std::chrono::milliseconds(kHandOverStoreWaitMs));
          });
    std::string error;
    if (!handOverListener_->start(&error)) {
        DebugPrintf("frame: capture hand-over not available: %s\n", error.c_str());
        handOverListener_.reset();
        return;
    }
    // Other programs find the hand-over through this value.
    store.writeString(Profile::kCompanyKey, kActiveWindowValue, handOverListener_->socketPath().string());
    store.flush();
}

bool CMainFrame::handOverListening() const
{
    return handOverListener_ != nullptr && handOverListener_->running();
}

std::string CMainFrame::handOverSocketPath() const
{
    return handOverListener_ ? handOverListener_->socketPath().string() : std::string();
}

LParam CMainFrame::OnMessage(const Message& message)
{
    host_.scheduleIdle();
    switch (message.id) {
    case kMsgFrameUser1:
        return 0;
    case kMsgDownloadPercent:
        if (host_.hooks().downloadPercent)
            host_.hooks().downloadPercent(message.wParam, message.lParam);
        return 0;
    case kMsgTrayIcon:
        if (message.lParam == kTrayLeftButtonUp) {
            if (host_.hooks().startWindowPicker)
                host_.hooks().startWindowPicker();
            else
                StartCapturePicker();
        }
        return 1;
    case kMsgCaptureHandOver:
        CaptureHandOver();
        return 1;
    case kMsgReadHandOver1:
    case kMsgReadHandOver2:
        ReadHandOverValue();
        return 1;
    default:
        return 0;
    }
}

void CMainFrame::StartCapturePicker()
{
    if (exchange_ == nullptr)
        return;
    if (!WindowPicker::available()) {
        exchange_->CaptureScreenDump(); // nothing can be picked here: the whole screen
        return;
    }
    if (!picker_)
        picker_ = std::make_unique<WindowPicker>();
    (void)picker_->Start([this](const WindowPicker::Picked& picked) {
        const bool rectangle = picked.rectangle;
        const uint32_t window = rectangle ? 0 : picked.window;
        const QRect area = rectangle ? picked.area() : picked.rect;
        const std::string title = rectangle ? std::string(kRectangleTitle) : picked.title.toStdString();
        // The picture is taken once the picker has let the pointer go and returned.
        QTimer::singleShot(0, this, [this, window, area, title] {
            if (exchange_ != nullptr)
                exchange_->CaptureScreenArea(window, area, title);
            raise();
            activateWindow();
        });
    });
}

void CMainFrame::ReadHandOverValue()
{
    Registry& store = host_.userStore();
    const std::string path = handOverKeyPath();
    if (!store.keyExists(path))
        store.createKey(path);
    std::string value = store.readString(path, "", "");
    if (value.size() > kHandOverBytes - 1)
        value.resize(kHandOverBytes - 1);
    handOver_ = value;
}

void CMainFrame::CaptureHandOver()
{
    // Every address the socket brought, in order, each stored before its peer hears of it; a value
    // written by anything else is read from the settings as it stands.
    bool fromSocket = false;
    while (handOverQueue_) {
        std::optional<HandOverQueue::Pending> next = handOverQueue_->take();
        if (!next)
            break;
        fromSocket = true;
        handOver_ = next->address.substr(0, kHandOverBytes - 1);
        const bool stored = StoreHandOver();
        handOverQueue_->finish(next->ticket, stored);
        if (stored)
            handOverAnnouncements_.push_back(handOver_);
    }
    if (!fromSocket) {
        ReadHandOverValue();
        if (!StoreHandOver() && HandOverListener::checkAddress(handOver_) != HandOverVerdict::Accepted)
            return;
        handOverAnnouncements_.push_back(handOver_);
    }
    if (handOverShowing_)
        return; // the announcement on the screen shows the others when it is closed
    handOverShowing_ = true;
    while (!handOverAnnouncements_.empty()) {
        const std::string address = handOverAnnouncements_.front();
        handOverAnnouncements_.erase(handOverAnnouncements_.begin());
        host_.showInformation("Adding bookmark " + address);
    }
    handOverShowing_ = false;
}

bool CMainFrame::StoreHandOver()
{
    // The value may have been written by anything that can write the settings: it is checked as
    // the listener checks what it takes.
    HandOverVerdict verdict = HandOverListener::checkAddress(handOver_);
    if (verdict != HandOverVerdict::Accepted) {
        DebugPrintf("frame: hand-over value refused: %s\n", handOverVerdictText(verdict));
        return false;
    }
    if (exchange_ == nullptr || !exchange_->StoreBookmark(handOver_, std::string(), nullptr)) {
        DebugPrintf("frame: the handed-over address could not be stored\n");
        return false;
    }
    // Kept on disk at once: the other program has been told it is.
    if (Volume* volume = host_.openVolume())
        volume->flush(-1);
    return true;
}

void CMainFrame::ApplyPlacement(const WindowPaneSettings& window, const std::string& title)
{
    setWindowTitle(QString::fromStdString(title));
    if (window.winPosLeft == 0) {
        resize(900, 600);
        show();
        return;
    }
    QRect normal(window.winPosLeft, window.winPosTop, window.winPosRight - window.winPosLeft,
        window.winPosBottom - window.winPosTop);
    // The default rectangle was made for a 640 x 480 screen.
    if (ScreenScale::IsDefaultPlacement(window))
        normal = ScreenScale::FromFirstScreen(normal, availableScreen());
    if (normal.width() < 100 || normal.height() < 100)
        normal.setSize(normal.size().expandedTo(QSize(100, 100)));
    // A rectangle on no screen (a screen that is gone) is moved onto the primary one, so the
    // window is never placed where it cannot be seen.
    bool onScreen = false;
    for (QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(normal);
    if (!onScreen && QGuiApplication::primaryScreen() != nullptr)
        normal.moveTopLeft(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
    setGeometry(normal);
    switch (window.winPosShow) {
    case 3: // maximised
        showMaximized();
        break;
    case 2: // minimised
    case 6:
    case 7:
        showMinimized();
        break;
    default:
        show();
        break;
    }
}

void CMainFrame::SaveWindowPlacement(WindowPaneSettings& window) const
{
    QRect normal = (isMaximized() || isMinimized()) ? normalGeometry() : geometry();
    if (normal.isValid()) {
        window.winPosLeft = normal.x();
        window.winPosTop = normal.y();
        window.winPosRight = normal.x() + normal.width();
        window.winPosBottom = normal.y() + normal.height();
    }
    window.winPosShow = isMinimized() ? 2 : isMaximized() ? 3 : 1;
    SavePanePlacement(window);
}

void CMainFrame::SavePanePlacement(WindowPaneSettings& window) const
{
    if (splitter_ == nullptr)
        return;
    QList<int> sizes = splitter_->sizes();
    if (sizes.size() != 3)
        return;
    window.split0width = sizes[0];
    window.split1width = sizes[1];
    window.split2width = sizes[2];
}

QWidget* CMainFrame::FindPaneWindowAt(const QPoint& globalPoint) const
{
    if (closing_ || splitter_ == nullptr)
        return nullptr;
    for (int i = 0; i < splitter_->count(); ++i) {
        QWidget* pane = splitter_->widget(i);
        QPoint topLeft = pane->mapToGlobal(QPoint(0, 0));
        QRect area(topLeft, pane->size());
        if (globalPoint.x() >= area.left() && globalPoint.x() <= area.left() + area.width()
            && globalPoint.y() >= area.top() && globalPoint.y() <= area.top() + area.height())
            return pane;
    }
    return nullptr;
}

void CMainFrame::SaveSplitterPlacement()
{
    if (!placementPending_ || splitter_ == nullptr)
        return;
    QList<int> sizes = splitter_->sizes();
    int columns = 0;
    for (int i = 0; i < 3 && i < sizes.size(); ++i) {
        savedWidths_[static_cast<size_t>(i)] = sizes[i];
        columns += sizes[i];
    }
    savedRect_ = frameGeometry();
    nonColumnWidth_ = savedRect_.width() - columns;
    placementPending_ = false;
    placementSaved_ = true;
}

void CMainFrame::RestoreSplitterPlacement()
{
    if (!placementSaved_ || placementPending_ || splitter_ == nullptr)
        return;
    splitter_->setSizes(
        { std::max(savedWidths_[0], 0), std::max(savedWidths_[1], 0), std::max(savedWidths_[2], 0) });
    move(savedRect_.topLeft());
    resize(savedRect_.size() - (frameGeometry().size() - size()));
    placementPending_ = true;
}

void CMainFrame::ClampSplitterWidth(int w0, int w1, int w2)
{
    if (splitter_ == nullptr)
        return;
    int widths[3] = { w0, w1, w2 };
    for (size_t i = 0; i < 3; ++i)
        if (widths[i] < 0)
            widths[i] = placementSaved_ ? savedWidths_[i] : 100;
    splitter_->setSizes({ std::max(widths[0], 0), std::max(widths[1], 0), std::max(widths[2], 0) });
    resize(nonColumnWidth_ + widths[0] + widths[1] + widths[2], height());
    show();
}

void CMainFrame::ApplyColourScheme()
{
    const ColorSchemes& schemes = host_.colourSchemes();
    if (left_ != nullptr)
        for (int page = 0; page < left_->count(); ++page)
            colourWidget(left_->tree(page), schemes.GetColor(ColorScheme::kTreeBackground),
                schemes.GetColor(ColorScheme::kTreeText));

    // The thumbnail painter: the scheme's preset, its caption text and its cell background, which
    // is also the window colour that painters take when they are reset.
    const int preset = schemes.thumbnailPreset();
    const ColourRef thumbnailBack = schemes.GetColor(ColorScheme::kThumbnailBackground);
    ThumbPainter::setDefaultColourScheme(preset);
    ThumbPainter::setColourScheme(preset);
    ThumbPainter::setColour(ThumbPainter::kCaptionTextSlot, schemes.GetColor(ColorScheme::kThumbnailText));
    ThumbPainter::setColour(ThumbPainter::kBackgroundSlot, thumbnailBack);
    ThumbPainter::setWindowColour(thumbnailBack);
    // The thumbnail view's lists draw their cells again in the new look.
    if (files_ != nullptr)
        for (ThumbnailListCtrl* list : { files_->folderList(), files_->volumeList() })
            if (list != nullptr)
                list->RecolourCells();
    // Every list of the program: the report views take the list colours, the icon views the
    // thumbnails' colours.
    ListCtrlEx::SetColours(schemes.GetColor(ColorScheme::kListText),
        schemes.GetColor(ColorScheme::kListBackground), schemes.GetColor(ColorScheme::kThumbnailText),
        thumbnailBack);

    if (preview_ != nullptr) {
        preview_->update();
        preview_->host()->update();
    }
}

void CMainFrame::OnInactivityTick()
{
    host_.scheduleIdle();
    if (inactivityPane_ == nullptr)
        return;
    const int delay = host_.autoMinimiseDelay();
    if (delay == 0) {
        inactivityPane_->setText(QStringLiteral("OFF "));
        inactivityPane_->setPalette(palette());
        return;
    }
    ++inactivity_;
    inactivityPane_->setText(QString::number(delay - inactivity_));
    QPalette warning = inactivityPane_->palette();
    warning.setColor(QPalette::WindowText, QColor(255, 0, 0));
    warning.setColor(QPalette::Window, QColor(255, 255, 255));
    inactivityPane_->setPalette(warning);
    if (inactivity_ >= delay) {
        showMinimized();
        inactivity_ = 0;
    }
}

bool CMainFrame::VolumeWritable() const
{
    Volume* volume = host_.openVolume();
    return volume != nullptr && volume->canWrite();
}

bool CMainFrame::CommandEnabled(int id) const
{
    if (isOneOf(id, kVolumeChangingCommands) && host_.openVolume() != nullptr && !VolumeWritable())
        return false;
    if (id >= res::kRecentFile1 && id < res::kRecentFile1 + res::kRecentFileCount)
        return !host_.settings().framework.recentFiles[static_cast<size_t>(id - res::kRecentFile1)].empty()
            && host_.handlesCommand(id);
    // The web toolbar's Volume button runs the web page's command, which answers for itself.
    if (isOneOf(id, kViewsButtons) || isOneOf(id, kLayoutButtons) || isOneOf(id, kMagnifyButtons)
        || (isOneOf(id, kVolumeButtons) && id != res::kButtonWebVolume))
        return true;
    // The arrangements act on the picture and video windows open where pictures are shown.
    if (isOneOf(id, kTileButtons) || isTileEntry(id))
        return canArrange();
    switch (id) {
    case res::kAppExit:
    case res::kAppAbout:
    case res::kToggleLabels:
    case res::kUseLayout1:
    case res::kUseLayout2:
    case res::kUseLayout3:
    case res::kViewStyleList:
    case res::kViewStyleThumbnails:
    case res::kViewStyleThumbnails2:
    case res::kViewStyleReport:
        return true;
    case res::kImportFiles:
        return host_.openVolume() != nullptr;
    case res::kNewVolume:
    case res::kOpenVolume:
        return host_.handlesCommand(id);
    case res::kViewRefresh:
        // The active left page: the category tree or the folder tree.
        if (left_ != nullptr && left_->currentIndex() == LeftCtrl::kFolderPage)
            return folderPage_ != nullptr;
        return categories_ != nullptr && host_.openVolume() != nullptr;
    case kCategoryRefreshButton:
        return categories_ != nullptr && host_.openVolume() != nullptr;
    case res::kUpdateThumbnails:
        return files_ != nullptr && files_->ItemCount() > 0;
    case res::kButtonFolderRefresh:
        return folderPage_ != nullptr;
    case res::kButtonUpOneLevel:
        return folderPage_ != nullptr && upEnabled_;
    case res::kButtonAddToVolume:
        return files_ != nullptr && host_.openVolume() != nullptr;
    case res::kEditCopy:
    case res::kEditCut:
    case res::kEditPaste:
    case res::kEditDelete:
        return EditCommandEnabled(id);
    case res::kSlideShowFiles:
    case res::kButtonSlideshow:
    case res::kRandomPlay:
    case res::kSequentialPlay:
        return files_ != nullptr;
    case res::kMediaPlay:
        // Play goes on with a paused show; the others act on a show that runs or pauses.
        return slideShow_ != nullptr && slideShow_->State() == SlideShow::kPaused;
    case res::kMediaPause:
    case res::kMediaNext:
    case res::kMediaPrevious:
    case res::kMediaStop:
        return slideShow_ != nullptr && slideShow_->State() != SlideShow::kStopped;
    case res::kEditSelectAll:
        return files_ != nullptr || categories_ != nullptr;
    case res::kGotoWebPage:
        return files_ != nullptr && files_->CanGotoWebPage();
    case res::kSortNameAscending:
    case res::kSortDateAscending:
    case res::kSortSizeAscending:
    case res::kSortTypeAscending:
    case res::kSortNameDescending:
    case res::kSortSizeDescending:
    case res::kSortTypeDescending:
    case res::kSortDateDescending:
        // Both thumbnail lists sort; with nothing listed there is nothing to order.
        return files_ != nullptr && files_->CanSort();
    default:
        // The exchange with other programs and the frame's installed commands answer for
        // themselves; every other command comes with the part it calls: until then it is grey.
        if (ExchangeCommands::handles(id))
            return exchange_->enabled(id);
        if (const FrameCommand* installed = FindFrameCommand(id))
            return !installed->enabled || installed->enabled();
        return false;
    }
}

void CMainFrame::UpdateCommandStates()
{
    for (QAction* action : menuBar()->findChildren<QAction*>())
        if (action->data().isValid())
            action->setEnabled(CommandEnabled(action->data().toInt()));
    for (QToolBar* bar : toolbars_)
        if (bar != nullptr)
            for (QAction* action : bar->actions())
                if (action->data().isValid())
                    action->setEnabled(CommandEnabled(action->data().toInt()));
}

void CMainFrame::OnCommand(int id)
{
    if (!CommandEnabled(id))
        return;
    const int buttonMode = [this, id] {
        for (const ToolbarTable& table : PaneToolbars())
            if (std::find(table.buttons.begin(), table.buttons.end(), id) != table.buttons.end())
                return table.number;
        return toolbarMode_;
    }();
    if (isOneOf(id, kViewsButtons) || (id >= res::kViewStyleList && id <= res::kViewStyleReport)) {
        nextViewStyle(buttonMode, id);
    } else if (isOneOf(id, kLayoutButtons)) {
        UseLayout(currentLayout_ >= 2 ? 0 : currentLayout_ + 1);
    } else if (isOneOf(id, kTileButtons) || isTileEntry(id)) {
        nextArrangement(id);
    } else if (isOneOf(id, kMagnifyButtons)) {
        MagnifyPicObject::Create();
    } else if (host_.handlesCommand(id)) {
        host_.runCommand(id);
    } else {
        switch (id) {
        case res::kAppExit:
            close();
            break;
        case res::kAppAbout:
            ShowAbout();
            break;
        case res::kImportFiles:
            OnImportFiles();
            break;
        case res::kToggleLabels:
            OnToggleLabels();
            break;
        case res::kSlideShowFiles:
            StartSlideShowOfSelection();
            break;
        case res::kRandomPlay:
        case res::kSequentialPlay:
            PlaySlideShow(id == res::kRandomPlay);
            break;
        case res::kButtonSlideshow:
            PlaySlideShow(false);
            break;
        case res::kMediaPlay:
        case res::kMediaPause:
        case res::kMediaNext:
        case res::kMediaPrevious:
        case res::kMediaStop:
            (void)slideShow_->RunButton(slideShowOperation(id));
            UpdateMediaPanel();
            break;
        case res::kUseLayout1:
        case res::kUseLayout2:
        case res::kUseLayout3:
            UseLayout(id - res::kUseLayout1);
            break;
        case res::kViewRefresh:
            if (left_ != nullptr && left_->currentIndex() == LeftCtrl::kFolderPage)
                folderPage_->RefreshBranch(nullptr);
            else
                categories_->RefreshKeepingExpansion(true);
            break;
        case kCategoryRefreshButton:
            categories_->RefreshKeepingExpansion(true);
            break;
        case res::kUpdateThumbnails:
            files_->RemakePage();
            break;
        case res::kButtonFolderRefresh:
            folderPage_->RefreshBranch(nullptr);
            break;
        case res::kButtonUpOneLevel:
            folderPage_->tree()->GoUp();
            break;
        case res::kButtonAddToVolume:
            // The folder list's selection; in another list there is none to add.
            files_->AddSelectedToVolume();
            break;
        case res::kEditCopy:
        case res::kEditCut:
        case res::kEditPaste:
        case res::kEditDelete:
            OnEditCommand(id);
            break;
        case res::kEditSelectAll: {
            // The pane with the focus selects all: the category tree ticks every category, the
            // file view selects every item of its list.
            QWidget* focus = QApplication::focusWidget();
            if (categories_ != nullptr && focus != nullptr && categories_->tree()->isAncestorOf(focus))
                categories_->SelectAll();
            else if (categories_ != nullptr && focus == categories_->tree())
                categories_->SelectAll();
            else if (files_ != nullptr)
                files_->SelectAllFiles();
            break;
        }
        case res::kSortNameAscending:
        case res::kSortDateAscending:
        case res::kSortSizeAscending:
        case res::kSortTypeAscending:
        case res::kSortNameDescending:
        case res::kSortSizeDescending:
        case res::kSortTypeDescending:
        case res::kSortDateDescending:
            (void)files_->SortFiles(id);
            break;
        case res::kGotoWebPage:
            if (files_ != nullptr)
                (void)files_->GotoWebPage();
            break;
        default:
            if (ExchangeCommands::handles(id))
                exchange_->run(id);
            else if (const FrameCommand* command = FindFrameCommand(id))
                command->run(*this);
            break;
        }
    }
    if (!closing_)
        UpdateCommandStates();
}

void CMainFrame::VolumeClosing()
{
    ShowPicObject::CloseAllFor(nullptr, nullptr);
    if (host_.hooks().closeAllPlayers)
        host_.hooks().closeAllPlayers();
    if (categories_ != nullptr)
        categories_->VolumeClosing();
    if (files_ != nullptr) {
        files_->Reset();
        files_->setVolume(nullptr);
    }
}

void CMainFrame::VolumeOpened()
{
    if (files_ != nullptr) {
        files_->setVolume(host_.openVolume());
        files_->update();
    }
    if (categories_ != nullptr)
        categories_->RebuildTree(true);
    updateRecentMenu();
    UpdateCommandStates();
}

void CMainFrame::UpdateMediaPanel()
{
    if (mediaPanel_ != nullptr && !closing_)
        mediaPanel_->Update();
}

namespace {

// The selected files of a list (all of them when none is selected), taken again at every step of
// a show: the selection is kept as it is now.
SlideShowPlayer::FileSource selectionSource(ThumbnailListCtrl* list)
{
    std::vector<int> selected = list->selectedItems();
    QPointer<ThumbnailListCtrl> guard(list);
    return [guard, selected] {
        std::vector<FileItem> out;
        if (guard == nullptr)
            return out;
        if (selected.empty()) {
            guard->CollectFiles(0, guard->entryCount(), out);
        } else {
            for (int item : selected)
                if (item < guard->entryCount())
                    guard->CollectFiles(item, 1, out);
        }
        return out;
    };
}

} // namespace

void CMainFrame::tell(const std::string& text)
{
    host_.showInformation(text);
}

void CMainFrame::StartSlideShowOfSelection()
{
    if (!slideShow_ || files_ == nullptr)
        return;
    if (slideShow_->StartFiles(selectionSource(files_->volumeList()), false))
        statusBar()->showMessage(kSlideShowPlaying);
    UpdateMediaPanel();
}

void CMainFrame::PlaySlideShow(bool random)
{
    if (!slideShow_ || files_ == nullptr)
        return;
    const int mode = files_->GetListMode();
    if (mode != ThumbnailView::kFolderMode && mode != ThumbnailView::kVolumeMode) {
        host_.showInformation("Must first select Volume or File View.");
        return;
    }
    if (SlideshowSettings::Get().prompt && mode == ThumbnailView::kVolumeMode) {
        // The user chooses categories there; a show started by its OK is the one to play, and
        // only a cancelled dialog falls back to the listed files.
        RandomPlayDlg dialog(
            random, host_.openVolume(), *slideShow_,
            [this](const std::string& text) { host_.showInformation(text); }, this);
        const bool started = dialog.exec() == QDialog::Accepted;
        UpdateMediaPanel();
        if (started)
            return;
    }
    const SlideshowSettings settings = SlideshowSettings::Get();
    if (!settings.showImages && !settings.showMovies && !settings.showAudio) {
        host_.showInformation(RandomPlayDlg::kNoKindsText);
        return;
    }
    ThumbnailListCtrl* list
        = mode == ThumbnailView::kFolderMode ? files_->folderList() : files_->volumeList();
    if (slideShow_->StartFiles(selectionSource(list), random)) {
        statusBar()->showMessage(kSlideShowPlaying);
    } else {
        host_.showInformation(mode == ThumbnailView::kFolderMode
                ? "No files found to play - select a Directory."
                : "No files found to play - select one or more files.");
    }
    UpdateMediaPanel();
}

bool CMainFrame::PlayListedSounds()
{
    std::vector<FileItem> files;
    if (files_ != nullptr) {
        ThumbnailListCtrl* list = files_->volumeList();
        const std::vector<int> selected = list->selectedItems();
        if (!selected.empty()) {
            for (int item : selected)
                list->CollectFiles(item, 1, files);
        } else {
            list->CollectFiles(0, list->entryCount(), files);
        }
    }
    return PlaySoundFiles(files) > 0;
}

void CMainFrame::OnImportFiles()
{
    ImportFilesCommand(GetAddFilesEnvironment());
}

void CMainFrame::ShowAbout()
{
    AboutDlg dialog(this);
    dialog.exec();
}

void CMainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    UpdateMediaPanel();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (!closing_ && !host_.confirmExit()) {
        event->ignore();
        return;
    }
    closing_ = true;
    if (host_.hooks().closeAllPlayers)
        host_.hooks().closeAllPlayers();
    SaveWindowPlacement(host_.settings().window);
    if (tray_ != nullptr)
        tray_->hide();
    event->accept();
}

} // namespace quarn
