#include "media/ui/media_file_player.h"

#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/foreign_picture.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "media/playback/media_play_object.h"
#include "media/playback/media_type_probe.h"
#include "media/settings/play_action_settings.h"
#include "media/show/catalogue_viewer_file.h"
#include "media/show/file_talker.h"
#include "media/ui/full_screen.h"
#include "media/ui/playback_control_dlg.h"
#include "media/ui/qt_notify_window.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/video_play_window.h"
#include "media/ui/viewer_host.h"
#include "media/ui/viewer_list.h"
#include "media/ui/window_layout.h"
#include "platform/qt/ui_thread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace quarn {

namespace {

QPointer<QWidget> gNoticeParent;
QString gNoticeCaption;
std::string gLastFailure;

// The room a window manager's frame takes over a window's top, at most (its title bar).
constexpr int kFrameAllowance = 32;

// The sound kind the queue chooses (0 wave and the rest, 1 MIDI).
constexpr int kKindChosenByType = -1;

void showFailure(const std::string& fileName, const std::string& text)
{
    AssertOnUiThread();
    gLastFailure = text;
    std::string name = fileName;
    const std::size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    const QString message
        = name.empty() ? QString::fromStdString(text) : QString::fromStdString(name + "\n\n" + text);
    // The same failure told again (a click and then a double click on one file) is the box
    // already open, not a second one.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* open = qobject_cast<QMessageBox*>(w);
        if (open != nullptr && open->isVisible() && open->objectName() == QLatin1String(kPlayerFailureName)
            && open->text() == message) {
            open->raise();
            open->activateWindow();
            return;
        }
    }
    auto* box
        = new QMessageBox(QMessageBox::Warning, gNoticeCaption, message, QMessageBox::Ok, gNoticeParent);
    box->setObjectName(QString::fromLatin1(kPlayerFailureName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// Whether the file's bytes are read through the volume (stored inside it, or a link the
// volume resolves) rather than straight from a disk path.
bool readThroughVolume(const FileItem& file)
{
    return file.volume() != nullptr && (!file.isLinked() || file.isSecuredLink());
}

int classOf(const FileItem& file)
{
    return fileTypeClass(file.fileType());
}

// The class a file of a kind the type table has no place for (Matroska, WebM, Ogg ...) plays
// as, found from its first bytes by the media framework: a movie or a sound; else its stored
// class. The stored type stays as it is.
int playedClassOf(const FileItem& file)
{
    const int stored = classOf(file);
    if (stored != MediaType::kClassData && stored != MediaType::kClassOther)
        return stored;
    FileItem item(file);
    FileItemStream stream(&item);
    if (!stream.open())
        return stored;
    const ContentType content = ProbeStream(stream);
    stream.close();
    if (content.name.rfind("video/", 0) == 0)
        return MediaType::kClassMovie;
    if (content.name.rfind("audio/", 0) == 0)
        return MediaType::kClassAudio;
    return stored;
}

// The picture kind no reader here takes that a file of no picture, sound or movie type holds.
ForeignPicture foreignPictureOf(const FileItem& file)
{
    const int stored = classOf(file);
    if (stored != MediaType::kClassData && stored != MediaType::kClassOther)
        return ForeignPicture::kNone;
    FileItem item(file);
    FileItemStream stream(&item);
    return foreignPictureOfStream(stream);
}

// Says the file's details with the display template; speech already going is stopped first.
void sayDetails(const FileItem& file)
{
    FileTalker& talker = FileTalker::Get();
    talker.Stop();
    talker.ComposeFilePhrase(CatalogueViewerFile(file), 0);
}

QWidget* ownerWidget(int where)
{
    QObject* owner = TargetOwner(where);
    if (owner == ViewerList::DesktopOwner())
        return nullptr;
    return qobject_cast<QWidget*>(owner);
}

} // namespace

namespace {

// Opens a sound player for the file and queues it; none when it did not open (told when asked,
// let go).
AudioPlayObject* openSound(const FileItem& file, bool tell = true)
{
    FileItem item(file);
    AudioPlayObject* player = nullptr;
    if (item.volume() != nullptr && !item.hasRecord() && !item.isSecuredLink()
        && !item.recordText().empty()) {
        // A plain sound file named by its path alone (an attached file).
        player = new AudioPlayObject(item.recordText().c_str(), kKindChosenByType, true);
    } else if (readThroughVolume(item)) {
        FileItemStream stream(&item);
        if (stream.open())
            player = new AudioPlayObject(&stream, kKindChosenByType, true);
    } else {
        player = new AudioPlayObject(item.recordText().c_str(), kKindChosenByType, true);
    }
    if (player == nullptr || player->GetState() == MediaPlayObject::kNothingOpened) {
        // A sound that did not open joins no queue: it is told and let go.
        const std::string why = player != nullptr && !player->failure().empty()
            ? player->failure()
            : "Error: The sound could not be opened.";
        delete player;
        if (tell)
            MediaPlayObject::NoticeFailure(item.recordText(), why);
        else
            DebugPrintf("player: %s not opened: %s\n", item.recordText().c_str(), why.c_str());
        return nullptr;
    }
    player->SetEndAction(PlayActionSettings::Get().audioAction);
    return player;
}

} // namespace

AudioPlayObject* PlaySoundFile(const FileItem& file)
{
    AssertOnUiThread();
    sayDetails(file);
    // The sounds playing before give way to this one, which starts once the details are said.
    MediaPlayObject::DestroyAllOfKind(0);
    MediaPlayObject::DestroyAllOfKind(1);
    FileTalker::Get().WaitUntilDone();
    AudioPlayObject* player = openSound(file);
    MediaPlayObject::UpdateMediaPanel();
    return player;
}

AudioPlayObject* PlayShowSound(const FileItem& file)
{
    AssertOnUiThread();
    sayDetails(file);
    MediaPlayObject::DestroyAllOfKind(0);
    MediaPlayObject::DestroyAllOfKind(1);
    AudioPlayObject* player = openSound(file, false);
    MediaPlayObject::UpdateMediaPanel();
    return player;
}

int PlaySoundFiles(const std::vector<FileItem>& files)
{
    AssertOnUiThread();
    MediaPlayObject::DestroyAllOfKind(0);
    MediaPlayObject::DestroyAllOfKind(1);
    int made = 0;
    for (const FileItem& file : files) {
        if (classOf(file) == MediaType::kClassAudio && openSound(file) != nullptr)
            ++made;
    }
    if (made == 0) {
        showFailure("", "No Audio files found to play.");
    } else if (MediaPlayObject* first = MediaPlayObject::GetFromTable(0, 0)) {
        if (first->GetState() != MediaPlayObject::kPlaying)
            first->Play();
    }
    MediaPlayObject::UpdateMediaPanel();
    return made;
}

bool OpenMovieClip(VideoPlayObject& player, const FileItem& file)
{
    AssertOnUiThread();
    FileItem item(file);
    if (readThroughVolume(item)) {
        FileItemStream stream(&item);
        if (!stream.open())
            return player.OpenFile(nullptr);
        return player.OpenStream(&stream);
    }
    return player.OpenFile(item.recordText().c_str());
}

namespace {

// The rectangle a movie of that size takes in the area by the display-mode record: its own
// size (size words 1 and 2), else as large as most of the area allows; kept in the area, its
// shape kept, at the given place when it fits there.
QRect movieRect(QSize video, const DisplayMode& record, const QRect& area, QPoint at)
{
    constexpr int kAreaPercent = 96;
    const QSize room(
        std::max(1, area.width() * kAreaPercent / 100), std::max(1, area.height() * kAreaPercent / 100));
    QSize size = video.isValid() && !video.isEmpty() ? video : QSize(room.width() / 3, room.height() / 3);
    if (record.size == 0 || size.width() > room.width() || size.height() > room.height())
        size = size.scaled(room, Qt::KeepAspectRatio);
    QRect r(at, size);
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    r.moveTopLeft(QPoint(std::max(r.left(), area.left()), std::max(r.top(), area.top())));
    return r;
}

// Whether the full-screen window still shows something: a picture, a movie or a control window.
bool fullScreenHolds(QWidget* window)
{
    if (ViewerList::CountFor(window) > 0 || !VideoPlayWindow::WindowsOf(window).empty())
        return true;
    for (PlaybackControlDlg* dialog : PlaybackControlDlg::All())
        if (dialog->parentWidget() == window && dialog->isVisible())
            return true;
    return false;
}

// A control window on the full screen goes with it: it closes when the full screen ends, and the
// full screen ends when its last window closes.
class FullScreenTie : public QObject {
public:
    FullScreenTie(PlaybackControlDlg* dialog, QWidget* window)
        : QObject(dialog)
        , dialog_(dialog)
        , window_(window)
    {
        window->installEventFilter(this);
    }
    ~FullScreenTie() override
    {
        if (window_ == nullptr)
            return;
        window_->removeEventFilter(this);
        // Once the window is gone, the full screen ends when it shows nothing else.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [window = window_] {
                if (window != nullptr && window->isVisible() && !fullScreenHolds(window))
                    FullScreen::End();
            },
            Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Hide && dialog_ != nullptr)
            dialog_->close();
        return false;
    }

private:
    QPointer<PlaybackControlDlg> dialog_;
    QPointer<QWidget> window_;
};

} // namespace

void OpenControlWindow(const FileItem& file, const PlayTarget& target)
{
    AssertOnUiThread();
    // On the full screen the window stands over the full-screen window; on the desktop over the
    // main window.
    QObject* ownerObject = TargetOwner(target.where);
    QWidget* display = qobject_cast<QWidget*>(ownerObject);
    if (ownerObject == ViewerList::DesktopOwner())
        display = nullptr;
    QWidget* owner = display != nullptr ? display : ViewerHost::Get().GetMainWindowHandle();
    // How the target's old windows gave way; the control window opens either way.
    (void)OpenOnTarget(target, ownerObject);
    PlaybackControlDlg* dialog = PlaybackControlDlg::OpenRef(file, owner);
    if (dialog == nullptr) {
        // The movie could not be opened (the user was told why): a full screen shown for it alone
        // does not stay behind, black and empty.
        if (display != nullptr && display == FullScreen::Window() && !fullScreenHolds(display))
            FullScreen::End();
        return;
    }
    VideoPlayObject* player = dialog->player();
    const WinRect area = WindowLayout::OwnerArea(ownerObject);
    int x = 0, y = 0;
    WindowLayout::NextCascadePosition(ownerObject, x, y);
    QRect r = movieRect(player != nullptr ? QSize(player->videoWidth(), player->videoHeight()) : QSize(),
        target.record,
        QRect(area.left, area.top, area.width(), area.height() - PlaybackControlDlg::kControlsHeight),
        QPoint(x, y));
    // The window is a window of its own: placed in screen coordinates; on the desktop clear of
    // the main window's menu (its frame, when a window manager gives it one, counted too).
    if (display != nullptr)
        r.translate(display->mapToGlobal(QPoint(0, 0)));
    else
        r = VideoPlayWindow::ClearOfMainMenu(r, kFrameAllowance);
    dialog->PlaceVideo(r);
    if (display != nullptr)
        new FullScreenTie(dialog, display);
    dialog->raise();
    dialog->activateWindow();
    // The movie takes the keys (Escape ends it) once the click that opened it is over: the
    // release of a double click may still be on its way to the main window.
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->raise();
        dialog->activateWindow();
    });
    MediaPlayObject::UpdateMediaPanel();
}

VideoPlayWindow* PlayMovieFile(const FileItem& file, const PlayTarget& asked)
{
    AssertOnUiThread();
    // A movie never hides the main window (its menu stays in reach): asked for the full screen,
    // it plays in its own window on the desktop, over the main window and clear of its menu. A
    // slide show, and a full screen the user is looking at already, keep it there.
    PlayTarget target = asked;
    if (target.where == kWhereFullScreen && !target.slideShow && !FullScreen::IsShown())
        target.where = kWhereDesktop;
    // The movie starts once its details are said (a slide show's at once: the show keeps its time).
    sayDetails(file);
    if (!target.slideShow)
        FileTalker::Get().WaitUntilDone();
    const int where = target.where;
    // Outside the main window (the full screen, the desktop) with arrangement 0 or 1: the movie
    // has its own playback control window, placed where the display settings put the movie. A
    // slide show's movies play unattended in plain play windows, which the show closes.
    if (where != kWherePreview && target.record.mode <= kArrangeCascade && !target.slideShow) {
        OpenControlWindow(file, target);
        return nullptr;
    }
    auto player = std::make_unique<VideoPlayObject>();
    if (!OpenMovieClip(*player, file)) {
        const std::string why
            = player->failure().empty() ? "Error: The movie could not be opened." : player->failure();
        if (target.slideShow)
            DebugPrintf("player: file %d not opened: %s\n", file.fileId(), why.c_str());
        else
            MediaPlayObject::NoticeFailure(file.shownFileName(), why);
        return nullptr;
    }
    player->SetDisplayMode(target.record);
    player->SetFileVolume(file.volume(), file.recordText());
    player->SetShownFile(file);
    player->SetEndAction(PlayActionSettings::Get().videoAction);

    QWidget* owner = ownerWidget(where);
    QObject* ownerObject = owner != nullptr ? static_cast<QObject*>(owner) : ViewerList::DesktopOwner();
    const TargetWindows how = OpenOnTarget(target, ownerObject);
    // At the video's own size (size words 1 and 2) the window takes the owner's next cascade
    // position, as a picture at its own size does.
    QRect requested;
    if (target.record.size != 0 && player->videoWidth() > 0) {
        int x = 0, y = 0;
        WindowLayout::NextCascadePosition(ownerObject, x, y);
        requested = QRect(x, y, player->videoWidth(), player->videoHeight());
    }
    // Titled with the file's own name: a secured file's, not the one it bears on disk.
    const std::string name = file.shownFileName();
    VideoPlayObject* raw = player.release();
    VideoPlayWindow* window
        = VideoPlayWindow::Create(raw, owner, requested, QString::fromStdString(name), where);
    if (window == nullptr) {
        delete raw;
        return nullptr;
    }
    SettleTarget(target, ownerObject, how, nullptr, window);
    raw->Play();
    MediaPlayObject::UpdateMediaPanel();
    return window;
}

std::vector<ShowPicObject*> PlayCollection(const FileItem& collection, const PlayTarget& target)
{
    AssertOnUiThread();
    std::vector<ShowPicObject*> shown;
    Volume* volume = collection.volume();
    if (volume == nullptr)
        return shown;
    sayDetails(collection);
    // The target's old windows give way to the collection as a whole, before its first member.
    const int where = target.where;
    const int kind = where == kWhereFullScreen || where == kWhereDesktop ? where : kWherePreview;
    if (target.replace || ViewerLayout::GetValue(kind) == kArrangeNone) {
        CloseOnTarget(TargetOwner(where), nullptr, nullptr);
    }
    for (int id : collection.properties().collectionMembers()) {
        FileItem member = volume->fileItem(id);
        if (!member.hasRecord()) {
            DebugPrintf("player: member %d of collection %d is gone\n", id, collection.fileId());
            continue;
        }
        if (ShowPicObject* viewer = PlayPicture(member, target, &collection))
            shown.push_back(viewer);
    }
    return shown;
}

int PlayAttachedSounds(const FileItem& file, bool keepPlaying)
{
    AssertOnUiThread();
    const std::vector<std::string> paths = file.properties().attachmentPaths();
    if (paths.empty())
        return 0;
    if (!keepPlaying) {
        MediaPlayObject::DestroyAllOfKind(0);
        MediaPlayObject::DestroyAllOfKind(1);
    }
    int queued = 0;
    for (const std::string& path : paths) {
        // Named by path: read from the disk, as the sound that was attached.
        if (openSound(FileItem(file.volume(), path.c_str())) != nullptr)
            ++queued;
    }
    MediaPlayObject::UpdateMediaPanel();
    return queued;
}

namespace {

bool playMediaFile(const FileItem& file, const PlayTarget& target, bool soon)
{
    const int type = file.fileType();
    // A picture of a kind no reader here takes is told as such, not handed to the players
    // (which would call it damaged).
    if (const ForeignPicture foreign = foreignPictureOf(file); foreign != ForeignPicture::kNone) {
        // Once while it shows: the click and the double click of one opening say it once, and the
        // box already open is raised with the keys (the second click gave them to the list).
        showFailure(file.recordText(), foreignPictureSentence(foreign));
        return true;
    }
    const int kind = playedClassOf(file);
    if (type == Volume::kCollectionType && file.hasRecord())
        PlayCollection(file, target);
    else if (kind == MediaType::kClassImage && soon)
        PlayPictureSoon(file, target);
    else if (kind == MediaType::kClassImage)
        PlayPicture(file, target);
    else if (kind == MediaType::kClassAudio)
        PlaySoundFile(file);
    else if (kind == MediaType::kClassMovie)
        PlayMovieFile(file, target);
    else
        return false;
    // The file's sounds follow it; a sound file's own sound plays first.
    if (file.hasRecord())
        PlayAttachedSounds(file, kind == MediaType::kClassAudio);
    return true;
}

} // namespace

bool PlayMediaFile(const FileItem& file, const PlayTarget& target)
{
    AssertOnUiThread();
    return playMediaFile(file, target, false);
}

bool PlayMediaFileSoon(const FileItem& file, const PlayTarget& target)
{
    AssertOnUiThread();
    return playMediaFile(file, target, true);
}

void CloseAllPlayers()
{
    AssertOnUiThread();
    DropPictureReads();
    PlaybackControlDlg::CloseAll();
    VideoPlayWindow::CloseAllExcept(nullptr, nullptr);
    MediaPlayObject::DestroyAllOfKind(0);
    MediaPlayObject::DestroyAllOfKind(1);
    MediaPlayObject::UpdateMediaPanel();
}

void InstallPlayerUi(QWidget* parent, const QString& caption)
{
    AssertOnUiThread();
    gNoticeParent = parent;
    gNoticeCaption = caption;
    InstallQtNotifyWindows();
    MediaPlayObject::SetFailureNotice(&showFailure);
}

std::string LastPlayerFailure()
{
    AssertOnUiThread();
    return gLastFailure;
}

} // namespace quarn
