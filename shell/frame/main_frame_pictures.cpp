// The main window and its pictures: the host the picture viewers reach it through, the players and
// the slide show it installs, the arrangement of the picture and video windows by the Tile
// commands, and the shows and sounds of the listed files.
#include "shell/frame/main_frame.h"

#include "shell/frame/frame_commands.h"
#include "shell/frame/main_frame_parts.h"
#include "shell/frame/main_frame_viewer_host.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "media/playback/media_play_object.h"
#include "media/playback/media_type_probe.h"
#include "media/settings/display_mode.h"
#include "media/settings/display_settings.h"
#include "media/settings/slideshow_settings.h"
#include "media/show/catalogue_viewer_file.h"
#include "media/ui/colour_properties.h"
#include "media/ui/full_screen.h"
#include "media/ui/media_file_player.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/slide_show_player.h"
#include "media/ui/video_play_window.h"
#include "media/ui/viewer_list.h"
#include "media/ui/viewer_removal_watch.h"
#include "media/ui/window_layout.h"
#include "resources/string_table.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/frame_host.h"
#include "shell/frame/media_panel.h"
#include "shell/frame/preview_view.h"
#include "shell/frame/random_play_dlg.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QPointer>
#include <QStatusBar>
#include <QToolBar>

namespace quarn {

using namespace main_frame_parts;

QWidget* MainFrameViewerHost::GetPreviewCurrentItem()
{
    QWidget* window = nullptr;
    PreviewView* preview = frame_.previewView();
    if (preview == nullptr || preview->GetCurrentItem(&window) == 0)
        return nullptr;
    return window;
}

QWidget* MainFrameViewerHost::GetMainWindowHandle()
{
    return &frame_;
}

void MainFrameViewerHost::Notify(int key, int where)
{
    // While a slide show runs, the picture windows' keys and Display menus step the show.
    if (SlideShowPlayer* show = SlideShowPlayer::Current(); show != nullptr && show->HandleKey(key))
        return;
    ThumbnailView::Notify(key, where);
}

void MainFrameViewerHost::SetPlacementPending()
{
    frame_.placement().SetPlacementPending();
}

void MainFrameViewerHost::SaveSplitterPlacement()
{
    frame_.placement().SaveSplitterPlacement();
}

void MainFrameViewerHost::RestoreSplitterPlacement()
{
    frame_.placement().RestoreSplitterPlacement();
}

std::vector<VideoWindowInfo> MainFrameViewerHost::VideoWindowsOf(QObject* owner)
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

void MainFrameViewerHost::CloseVideoWindows(QObject* owner, QWidget* keep)
{
    VideoPlayWindow::CloseAllExcept(owner, keep);
}

void MainFrameViewerHost::OpenColourAdjust(ViewerFile* file, ShowPicObject* viewer)
{
    const auto* catalogued = dynamic_cast<const CatalogueViewerFile*>(file);
    if (catalogued == nullptr) {
        frame_.tell("Color Editing restricted to Volume files only.");
        return;
    }
    CColourProperties::Run(catalogued->item(), viewer, viewer != nullptr ? viewer->window() : &frame_);
}

bool MainFrameViewerHost::CanShowFileProperties() const
{
    return static_cast<bool>(GetFilePropertiesSheet());
}

void MainFrameViewerHost::ShowFileProperties(ViewerFile* file, QWidget* parent)
{
    // The sheet stands over the window that holds the picture (the full screen, the main window,
    // the picture's own window on the desktop): the picture itself may close while it is open.
    if (file != nullptr && GetFilePropertiesSheet())
        GetFilePropertiesSheet()(frame_, *file, parent != nullptr ? parent->window() : nullptr);
}

int MainFrameViewerHost::SlideShowState()
{
    SlideShowPlayer* show = SlideShowPlayer::Current();
    return show != nullptr ? show->State() : 0;
}

void MainFrameViewerHost::PauseSlideShow(bool pause)
{
    if (SlideShowPlayer* show = SlideShowPlayer::Current())
        show->RunButton(pause ? SlideShow::kOpPause : SlideShow::kOpPlay);
}

void MainFrameViewerHost::ResumeSlideShowOnSchedule()
{
    if (SlideShowPlayer* show = SlideShowPlayer::Current())
        show->ResumeOnSchedule();
}

void MainFrameViewerHost::PictureWindowsChanged()
{
    frame_.PictureWindowsChanged();
}

namespace {

// The players' panel refresh: the main frame's media panel, while there is one.
void refreshMediaPanel()
{
    if (CMainFrame* frame = CMainFrame::instance())
        frame->UpdateMediaPanel();
}

} // namespace

void CMainFrame::createViewers()
{
    viewerHost_ = std::make_unique<MainFrameViewerHost>(*this);
    ViewerHost::Install(viewerHost_.get());
    InstallPlayerUi(
        this, QString::fromUtf8(kApplicationName.data(), static_cast<qsizetype>(kApplicationName.size())));
    InstallGraphMediaTypeProbe();
    MediaPlayObject::SetPanelRefresh(&refreshMediaPanel);
    slideShow_ = std::make_unique<SlideShowPlayer>();
    slideShow_->SetNoteSink(
        [this](const std::string& text) { statusBar()->showMessage(QString::fromStdString(text)); });
    // A note that no longer holds leaves the message line, unless another message took its place;
    // while the show plays the line says so again.
    slideShow_->SetNoteOverSink([this](const std::string& text) {
        if (statusBar()->currentMessage() != QString::fromStdString(text))
            return;
        if (slideShow_->State() == SlideShow::kPlaying)
            statusBar()->showMessage(kSlideShowPlaying);
        else
            statusBar()->clearMessage();
    });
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
}

namespace {

bool holdsWindows(QObject* owner)
{
    return ViewerList::CountFor(owner) > 0 || !VideoPlayWindow::WindowsOf(owner).empty();
}

// Arranges the owner's windows by the arrangement (1..4), or brings them back to a single image
// (0; `changed`: the arrangement was another before).
void arrangeOwner(QObject* owner, int arrangement, bool changed)
{
    const int kind = WindowLayout::OwnerKind(owner);
    if (arrangement != kArrangeNone) {
        // Every window of the owner is taken out of single-image display and arranged.
        ViewerList::SetModeAll(owner, false, arrangement);
        ViewerLayout::SetValue(kind, arrangement);
        WindowLayout::Arrange(owner, arrangement, true);
        // Windows of their own on the desktop are brought above the main window whose button
        // arranged them, where the user sees how they lie.
        if (owner == WindowLayout::DesktopOwner()) {
            WindowLayout::RaisePictures(owner);
            for (VideoPlayWindow* window : VideoPlayWindow::WindowsOf(owner))
                window->raise();
        }
        return;
    }
    if (!changed) {
        ViewerLayout::SetValue(kind, kArrangeNone);
        return;
    }
    // Back to a single image: the newest picture framed, every window shown again.
    if (ViewerList::SetModeAll(owner, true, kArrangeNone)) {
        for (VideoPlayWindow* window : VideoPlayWindow::WindowsOf(owner))
            window->show();
    } else {
        for (VideoPlayWindow* window : VideoPlayWindow::WindowsOf(owner))
            ViewerHost::Get().SetVideoMode(window, 2);
        ViewerLayout::SetValue(kind, kArrangeNone);
    }
}

} // namespace

std::vector<QObject*> CMainFrame::ArrangementOwners() const
{
    QObject* preview = viewerHost_ != nullptr ? viewerHost_->GetPreviewCurrentItem() : nullptr;
    QObject* full = FullScreen::IsShown() ? FullScreen::Window() : nullptr;
    std::vector<QObject*> owners;
    for (QObject* owner : { preview, full, WindowLayout::DesktopOwner() })
        if (owner != nullptr && holdsWindows(owner))
            owners.push_back(owner);
    return owners;
}

bool CMainFrame::canArrange() const
{
    return !ArrangementOwners().empty();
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
    for (QObject* owner : ArrangementOwners())
        arrangeOwner(owner, arrangement, changed);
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
    for (QToolBar* bar : bars_.toolbars())
        if (bar != nullptr)
            for (QAction* action : bar->actions())
                if (action->data().isValid() && isOneOf(action->data().toInt(), kTileButtons))
                    action->setEnabled(enabled);
}

void CMainFrame::UpdateMediaPanel()
{
    if (mediaPanel_ != nullptr && !closing_)
        mediaPanel_->Update();
}

namespace {

// Why a show of the listed files has nothing to play, by what it was to play.
constexpr const char* kNoFilesInFolderText = "No files found to play - select a Directory.";
constexpr const char* kNoFilesInCategoriesText = "No files found to play - select one or more Categories.";
constexpr const char* kNoFilesSelectedText = "No files found to play - select one or more files.";

// The files a show of a list plays: the list's selected files (all of them when none is
// selected) as the list held them when the show started. The show goes on over them whatever the
// list shows later (other categories ticked, none, another keyword): what it plays was chosen
// when it started. Before every step each catalogued one is looked up again by its id, so a file
// removed from the volume meanwhile drops out (and a show whose files are all gone ends); a file
// on disk that is not catalogued is kept as it was listed.
SlideShowPlayer::FileSource selectionSource(ThumbnailListCtrl* list)
{
    std::vector<FileItem> listed;
    const std::vector<int> selected = list->selectedItems();
    if (selected.empty()) {
        list->CollectFiles(0, list->entryCount(), listed);
    } else {
        for (int item : selected)
            if (item < list->entryCount())
                list->CollectFiles(item, 1, listed);
    }
    // A catalogued file by its volume and id; a disk file by its handle (it holds no record).
    struct Chosen {
        Volume* volume = nullptr;
        int id = -1;
        FileItem disk;
    };
    std::vector<Chosen> chosen;
    chosen.reserve(listed.size());
    for (FileItem& file : listed) {
        if (file.hasRecord() && file.volume() != nullptr)
            chosen.push_back(Chosen { file.volume(), file.fileId(), FileItem() });
        else
            chosen.push_back(Chosen { nullptr, -1, std::move(file) });
    }
    return [chosen = std::move(chosen)] {
        std::vector<FileItem> out;
        out.reserve(chosen.size());
        for (const Chosen& file : chosen) {
            if (file.volume == nullptr) {
                out.push_back(file.disk);
                continue;
            }
            FileItem again = file.volume->fileItem(file.id);
            if (again.hasRecord())
                out.push_back(std::move(again));
        }
        return out;
    };
}

} // namespace

void CMainFrame::StartSlideShowOfSelection()
{
    if (!slideShow_ || files_ == nullptr)
        return;
    // The files selected in the list shown: the folder's in the Files tab, else the volume's.
    const bool folder = files_->GetListMode() == ThumbnailView::kFolderMode;
    ThumbnailListCtrl* list = folder ? files_->folderList() : files_->volumeList();
    if (list->entryCount() == 0) {
        // Nothing listed: the user is told what to list, not pointed at the settings.
        host_.showInformation(folder ? kNoFilesInFolderText : kNoFilesInCategoriesText);
        UpdateMediaPanel();
        return;
    }
    // Files listed but none of a kind the settings show: the show says to check its settings.
    if (slideShow_->StartFiles(selectionSource(list), false))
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
    // Without a selection the volume's show plays what its ticked categories list.
    const bool onCategories = mode == ThumbnailView::kVolumeMode && list->selectedItems().empty();
    if (slideShow_->StartFiles(selectionSource(list), random, SlideShowPlayer::StartNotes::kCallerTells)) {
        statusBar()->showMessage(kSlideShowPlaying);
    } else {
        // One message, for what the user chose to play.
        host_.showInformation(mode == ThumbnailView::kFolderMode ? kNoFilesInFolderText
                : onCategories                                   ? kNoFilesInCategoriesText
                                                                 : kNoFilesSelectedText);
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

} // namespace quarn
