#include "shell/frame/main_frame.h"

#include "platform/qt/ui_thread.h"
#include "shell/frame/access_lock.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/main_frame_parts.h"
#include "shell/frame/main_frame_viewer_host.h"

#include "catalogue/capture_store.h"
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "core/settings/colour_schemes.h"
#include "core/store/short_list.h"
#include "media/playback/media_play_object.h"
#include "media/playback/media_type_probe.h"
#include "media/settings/bookmark_settings.h"
#include "media/settings/display_mode.h"
#include "media/settings/display_settings.h"
#include "media/settings/slideshow_settings.h"
#include "media/show/catalogue_viewer_file.h"
#include "media/ui/colour_properties.h"
#include "media/ui/full_screen.h"
#include "media/ui/magnify_pic_object.h"
#include "media/ui/media_file_player.h"
#include "media/ui/picture_player.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/slide_show_player.h"
#include "media/ui/video_play_window.h"
#include "media/ui/viewer_host.h"
#include "media/ui/viewer_list.h"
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
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <filesystem>
namespace quarn {

using namespace main_frame_parts;

namespace {

// How long after the window is made the first photo's open is made ready for (the window is
// shown and its first files listed by then).
constexpr int kPrepareOpenAfterMs = 1000;

CMainFrame* gMainFrame = nullptr;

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

} // namespace

MainSplitterWnd::MainSplitterWnd(QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("MainSplitterWnd"));
    setChildrenCollapsible(false);
}

CMainFrame::CMainFrame(FrameHost& host)
    : host_(host)
    , target_(std::make_unique<QtMessageTarget>([this](const Message& m) {
        AssertOnUiThread();
        return OnMessage(m);
    }))
    , placement_(*this, host)
    , bars_(*this, host)
    , handOver_(*this, host)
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
        ViewerList::CloseAllFor(nullptr, nullptr);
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
    // The listener's worker posts to the target: it is joined before the target goes.
    handOver_.stop();
    target_->close();
    if (host_.hooks().closeAllPlayers)
        host_.hooks().closeAllPlayers();
    if (QSystemTrayIcon* tray = handOver_.trayIcon())
        tray->hide();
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
    createPanes();
    createViewers();
    createCategoryPage();
    createOperationHosts();
    placement_.applyStartColumnWidths();
    left_->setFocus();

    RunFrameStartHooks(*this);

    accessLock_ = std::make_unique<AccessLock>(*this, host_, [this] {
        OnCommand(res::kAppExit);
        return closing_;
    });
    inactivityTimer_ = new QTimer(this);
    inactivityTimer_->setInterval(1000);
    connect(inactivityTimer_, &QTimer::timeout, this, [this] { OnInactivityTick(); });
    inactivityTimer_->start();
    handOver_.createTrayIcon();

    bars_.buildMenu();
    bars_.buildToolbars();
    buildStatusBar();
    // Every page is there: the left pane activates each once and ends on the "Files " tab. The
    // column never gets so narrow that its tabs' pictures or the shown page's texts are cut.
    left_->SetUp();
    left_->SetLeastWidth(kMinimumWidths[0]);
    handOver_.startHandOver();
    QTimer::singleShot(kPrepareOpenAfterMs, this, [] { PreparePictureOpen(); });
    return true;
}

void CMainFrame::createPanes()
{
    // Client: one splitter row with the left pane, the file view and the preview.
    splitter_ = new MainSplitterWnd(this);
    left_ = new LeftCtrl(splitter_);
    createFileView();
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
}

void CMainFrame::createFileView()
{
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
            // The folder page tells the outcome of each file itself.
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
}

void CMainFrame::createCategoryPage()
{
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
        bars_.SetToolbarMode(1);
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
        list->actions().PlaySelected(0);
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
        // A bookmark without categories starts from none.
        (void)bookmark.categories(categories);
        if (categoryId >= 0 && categories.add(static_cast<uint16_t>(categoryId)) == 1)
            // Refused only by a volume that cannot be written or is damaged, which the volume tells
            // itself.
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
}

void CMainFrame::createOperationHosts()
{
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
}

void CMainFrame::createFolderPage()
{
    LeftFilePgServices services;
    services.volume = [this] { return host_.openVolume(); };
    services.view = &files_->messageTarget();
    services.tabActivated = [this] {
        lastPane_ = Pane::Folders;
        bars_.SetToolbarMode(2);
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
        // The folder page tells the outcome of each file itself.
        (void)folderPage_->DeleteFiles(paths, false);
    } else if (id == ThumbnailView::kRenameFolderFile) {
        if (paths.size() != 1)
            GetPanePrompts().Message(
                "Rename File", "Error: You may only rename a single file.", PanePrompts::Icon::Exclamation);
        else
            // The folder page tells the outcome itself.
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
    // The folder page tells the outcome itself.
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
            categories_->drops().AddFilesToCheckedCategories(path.c_str());
        categories_->drops().AddFilesToCheckedCategories(nullptr);
    }
    categories_->RebuildTree(false);
    // The volume list shows the new files now, or when it is next shown.
    if (files_ != nullptr && files_->GetListMode() == ThumbnailView::kVolumeMode)
        categories_->ApplySelection();
    else
        queryPending_ = true;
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
                handOver_.StartCapturePicker();
        }
        return 1;
    case kMsgCaptureHandOver:
        handOver_.CaptureHandOver();
        return 1;
    case kMsgReadHandOver1:
    case kMsgReadHandOver2:
        handOver_.ReadHandOverValue();
        return 1;
    default:
        return 0;
    }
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
    // No count while the password is being asked.
    if (accessLock_ != nullptr && accessLock_->asking())
        return;
    ++inactivity_;
    inactivityPane_->setText(QString::number(delay - inactivity_));
    QPalette warning = inactivityPane_->palette();
    warning.setColor(QPalette::WindowText, QColor(255, 0, 0));
    warning.setColor(QPalette::Window, QColor(255, 255, 255));
    inactivityPane_->setPalette(warning);
    if (inactivity_ >= delay) {
        inactivity_ = 0;
        if (!isMinimized()) {
            // Locked before it goes, so nothing of the volume shows on its way down.
            if (accessLock_ != nullptr)
                accessLock_->Minimised(true);
            showMinimized();
        }
    }
}

void CMainFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || accessLock_ == nullptr)
        return;
    const bool wasMinimised
        = (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) != 0;
    if (isMinimized() && !wasMinimised)
        accessLock_->Minimised(false);
    else if (wasMinimised && !isMinimized())
        accessLock_->Restored();
}

void CMainFrame::StopBackgroundWork()
{
    if (engine_)
        engine_->stop();
}

void CMainFrame::VolumeClosing()
{
    // A picture still being read for a click is never shown as a file of the volume that goes.
    DropPictureReads();
    ViewerList::CloseAllFor(nullptr, nullptr);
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
    bars_.updateRecentMenu();
    UpdateCommandStates();
}

void CMainFrame::tell(const std::string& text)
{
    host_.showInformation(text);
}

void CMainFrame::OnImportFiles()
{
    ImportFilesCommand(GetAddFilesEnvironment());
}

void CMainFrame::ShowAbout()
{
    AboutDlg dialog(this);
    // Help, About names the whole application in the box's caption.
    dialog.setWindowTitle(
        QStringLiteral("About ") + QString::fromUtf8(kApplicationName.data(), kApplicationName.size()));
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
    // Exit closes every viewer and player the program opened: the desktop's (a file shown from
    // the command line) and the magnifiers too, not only those of the panes.
    if (host_.hooks().closeAllPlayers)
        host_.hooks().closeAllPlayers();
    ViewerList::CloseAllFor(nullptr, nullptr);
    MagnifyPicObject::CloseAll();
    placement_.SaveWindowPlacement(host_.settings().window);
    if (QSystemTrayIcon* tray = handOver_.trayIcon())
        tray->hide();
    event->accept();
    host_.frameClosed();
}

} // namespace quarn
