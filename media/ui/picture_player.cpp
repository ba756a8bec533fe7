#include "media/ui/picture_player.h"

#include "media/show/file_talker.h"
#include "platform/qt/ui_thread.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "media/colour/file_colour_values.h"
#include "media/file_pictures.h"
#include "media/playback/media_play_object.h"
#include "media/playback/video_registry.h"
#include "media/readers/bitmap_headers.h"
#include "media/readers/decode_hints.h"
#include "media/readers/dib_image.h"
#include "media/readers/picture_failure.h"
#include "media/settings/play_action_settings.h"
#include "media/show/catalogue_viewer_file.h"
#include "media/ui/full_screen.h"
#include "media/ui/kept_image_memory.h"
#include "media/ui/open_ahead.h"
#include "media/ui/preview_decoder.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/target_step.h"
#include "media/ui/video_play_window.h"
#include "media/ui/viewer_host.h"
#include "media/ui/viewer_list.h"
#include "media/ui/window_layout.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {

namespace {

// Pictures are shown at 24 bits per pixel, read with the decoders' default care.
constexpr int kDisplayBits = 24;
constexpr int kDisplayQuality = 2;

// The display-mode records a user clicks with.
constexpr int kSingleClickRecord = 0;
constexpr int kDoubleClickRecord = 1;

// Cuts the owner's viewers and video windows down to `most`: each round closes the older of
// the oldest viewer and the oldest video window (never the new window); stops when a round
// closes nothing.
void cutDown(QObject* owner, int most, const ShowPicObject* newViewer, const QWidget* newVideo)
{
    for (;;) {
        const std::vector<VideoPlayWindow*> videos = VideoPlayWindow::WindowsOf(owner);
        const int count = ViewerList::CountFor(owner) + static_cast<int>(videos.size());
        if (count <= most)
            return;
        ShowPicObject* oldestViewer = nullptr;
        for (int i = 0; ShowPicObject* v = ViewerList::GetNth(i, owner); ++i) {
            if (v != newViewer) {
                oldestViewer = v;
                break;
            }
        }
        VideoPlayWindow* oldestVideo = nullptr;
        double videoTime = 0.0;
        for (VideoPlayWindow* w : videos) {
            if (w == newVideo || w->player() == nullptr)
                continue;
            const double t = VideoRegistry::GetAge(w->player());
            if (oldestVideo == nullptr || t < videoTime) {
                oldestVideo = w;
                videoTime = t;
            }
        }
        if (oldestVideo != nullptr
            && (oldestViewer == nullptr || videoTime < ViewerList::TimeOf(oldestViewer)))
            oldestVideo->ClosePlayer();
        else if (oldestViewer != nullptr)
            oldestViewer->Close();
        const int left
            = ViewerList::CountFor(owner) + static_cast<int>(VideoPlayWindow::WindowsOf(owner).size());
        if (left >= count)
            return;
    }
}

// A picture shown again on a target that keeps several windows takes the place of its older
// window instead of standing beside it (while the full-screen window is shown, a double click
// plays again the picture that its first click showed).
void closeOlderCopies(QObject* owner, const ShowPicObject* viewer)
{
    const ViewerFile* file = viewer->file();
    if (file == nullptr)
        return;
    std::vector<ShowPicObject*> copies;
    for (int i = 0; ShowPicObject* v = ViewerList::GetNth(i, owner); ++i) {
        const ViewerFile* shown = v->file();
        if (v == viewer || shown == nullptr)
            continue;
        if ((file->recordId() >= 0 && shown->recordId() == file->recordId())
            || (!file->fullPath().empty() && shown->fullPath() == file->fullPath()))
            copies.push_back(v);
    }
    for (ShowPicObject* v : copies)
        v->Close();
}

} // namespace

PlayTarget PlayTarget::FromMode(int index)
{
    const DisplayMode* record = DisplayMode::Get(index);
    if (FullScreen::IsShown() && record->where != kWhereFullScreen) {
        for (int i : { kSingleClickRecord, kDoubleClickRecord }) {
            if (DisplayMode::GetWhere(i) == kWhereFullScreen) {
                record = DisplayMode::Get(i);
                break;
            }
        }
    }
    PlayTarget target;
    target.record = *record;
    target.where = kindOfWhere(record->where);
    target.mainWindow = target.where == kWherePreview && record->mode == kArrangeNone;
    target.slideShow = index == DisplayMode::kSlideShow;
    if (record->mode == kArrangeNone)
        target.replace = target.where != kWherePreview;
    else if (record->mode >= kArrangeCascade && record->mode <= kArrangeGrid)
        target.replace = true;
    return target;
}

PlayTarget PlayTarget::FromWhere(int where)
{
    PlayTarget target;
    target.where = kindOfWhere(where);
    target.record.where = target.where;
    target.record.mode = target.where == kWherePreview ? kArrangeNone : kArrangePack;
    target.record.size = 1;
    target.record.frame = 0;
    target.record.nativeAnimSize = 1;
    target.record.maxWindows = 1;
    target.replace = target.where != kWherePreview;
    target.mainWindow = target.where == kWherePreview;
    return target;
}

PlayTarget PlayTarget::ForWhere(int where)
{
    // Records name the preview pane by any where other than the full screen's and the
    // desktop's: they are matched by the target they show on.
    const int kind = kindOfWhere(where);
    for (int i = 0; i < DisplayMode::kRecords; ++i)
        if (kindOfWhere(DisplayMode::GetWhere(i)) == kind)
            return FromMode(i);
    return FromWhere(where);
}

QObject* TargetOwner(int where)
{
    AssertOnUiThread();
    switch (kindOfWhere(where)) {
    case kWhereFullScreen:
        return FullScreen::Get(true);
    case kWhereDesktop:
        return ViewerList::DesktopOwner();
    default:
        if (QWidget* pane = ViewerHost::Get().GetPreviewCurrentItem())
            return pane;
        return ViewerList::DesktopOwner();
    }
}

WinRect TargetRoom(int where)
{
    AssertOnUiThread();
    if (kindOfWhere(where) == kWhereFullScreen) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return WinRect {};
        const QRect area = screen->geometry();
        return WinRect { 0, 0, area.width(), area.height() };
    }
    return WindowLayout::OwnerArea(TargetOwner(where));
}

void CloseOnTarget(QObject* owner, ShowPicObject* keepViewer, QWidget* keepVideo)
{
    AssertOnUiThread();
    ViewerList::CloseAllFor(owner, keepViewer);
    VideoPlayWindow::CloseAllExcept(owner, keepVideo);
}

TargetWindows OpenOnTarget(const PlayTarget& target, QObject* owner)
{
    AssertOnUiThread();
    const int kind = kindOfWhere(target.where);
    // The preview pane is not ready: its windows go to the desktop, as to a new target.
    const bool noWindow = kind == kWherePreview && owner == ViewerList::DesktopOwner();
    // A step from the target's own windows shows the next file in their place.
    const bool stepped = TargetStep::Current() == kind;
    TargetWindows how;
    how.arrange = !stepped && target.record.mode != kArrangeNone && (noWindow || target.replace);
    how.closeOld = stepped || ViewerLayout::GetValue(kind) == kArrangeNone;
    // An arranged target keeps its windows up to its most; one that is not gives them up now.
    const bool closedFirst = stepped || (target.replace && !how.arrange);
    if (closedFirst)
        CloseOnTarget(owner, nullptr, nullptr);
    // A window that takes the place of the target's windows takes the first cascade position,
    // as they did, instead of stepping on from them.
    if (closedFirst || (!how.arrange && how.closeOld))
        WindowLayout::RestartCascade(owner);
    return how;
}

void SettleTarget(
    const PlayTarget& target, QObject* owner, const TargetWindows& how, ShowPicObject* viewer, QWidget* video)
{
    const int kind = kindOfWhere(target.where);
    const int mode = target.record.mode;
    if (how.arrange) {
        // A limit below one would close the new window as well. Both kinds may close.
        cutDown(owner, std::max(target.record.maxWindows, 1), viewer, video);
    } else if (how.closeOld) {
        CloseOnTarget(owner, viewer, video);
    }
    if (mode == kArrangePack || mode == kArrangeSlots || mode == kArrangeGrid
        || (kind != kWherePreview && mode != kArrangeCascade)) {
        const bool uniform = !ViewerList::AnySmallerThanWindow(owner);
        WindowLayout::Arrange(
            owner, mode == kArrangeSlots || mode == kArrangeGrid ? mode : kArrangePack, uniform);
    } else if (kind == kWhereFullScreen
        && ViewerList::CountFor(owner) + static_cast<int>(VideoPlayWindow::WindowsOf(owner).size()) == 1) {
        // The full-screen display shows a lone picture or movie in its middle, not in the
        // corner where a cascade starts.
        WindowLayout::Arrange(owner, kArrangePack, !ViewerList::AnySmallerThanWindow(owner));
    }
    ViewerLayout::SetValue(kind, mode);
}

std::unique_ptr<DibImage> ReadDisplayPicture(
    const FileItem& file, PictureFailure* failure, int roomWidth, int roomHeight)
{
    FileItem item(file);
    if (roomWidth < 1 || roomHeight < 1)
        return readFilePicture(item, kDisplayBits, failure);
    DecodeHintsScope room(kDisplayQuality, roomWidth, roomHeight);
    return readFilePicture(item, kDisplayBits, failure);
}

namespace {

// How a worker reads a file's picture in the user-interface thread's place. A disk file is read as
// it is. A catalogued file is read from its disk file when its bytes lie there as they are (a
// linked file, not enciphered, there to be read): the worker then never touches the volume, whose
// records may change or go while it reads, and the file is looked up in its volume again when its
// picture comes. Any other catalogued file (kept inside the volume, secured, or out of reach, when
// the user may be asked where it went) is read on the user-interface thread, as it is shown.
struct WorkerRead {
    FileItem disk; // what the worker reads: a file without a volume
    std::string key; // its path
    Volume* volume = nullptr; // a catalogued file's volume (none for a disk file) and id
    int fileId = -1;
};

std::optional<WorkerRead> workerReadOf(const FileItem& file)
{
    if (file.volume() == nullptr) {
        std::string key = file.recordText();
        if (key.empty())
            return std::nullopt;
        return WorkerRead { file, std::move(key), nullptr, -1 };
    }
    if (!file.hasRecord() || !file.isLinked() || file.isEncrypted() || file.isSecuredLink())
        return std::nullopt;
    std::string path = file.recordText();
    struct stat status { };
    if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)
        || access(path.c_str(), R_OK) != 0)
        return std::nullopt;
    FileItem disk(nullptr, path.c_str());
    return WorkerRead { std::move(disk), std::move(path), file.volume(), file.fileId() };
}

// The file a worker's picture is shown for: a disk file as asked; a catalogued one found again
// in its volume, none when it has left it or its bytes lie elsewhere now. The volume is still the
// open one: its closing drops every read (DropPictureReads).
std::optional<FileItem> shownFileOf(const WorkerRead& read)
{
    if (read.volume == nullptr)
        return read.disk;
    FileItem file = read.volume->fileItem(read.fileId);
    const std::optional<WorkerRead> now = file.hasRecord() ? workerReadOf(file) : std::nullopt;
    if (!now || now->key != read.key)
        return std::nullopt;
    return file;
}

// The reads for PlayPictureSoon: one worker for the program, living as long as its application
// object; the file and target of the newest request wait here for its picture.
class SoonPictures : public QObject {
public:
    explicit SoonPictures(QObject* parent)
        : QObject(parent)
        , decoder_([this](std::uint64_t serial, std::unique_ptr<DibImage> picture, PictureFailure failure) {
            // From the worker: shown on the user-interface thread, if still the newest.
            auto read = std::make_shared<std::unique_ptr<DibImage>>(std::move(picture));
            QMetaObject::invokeMethod(
                this,
                [this, serial, read, failure] {
                    AssertOnUiThread();
                    show(serial, read, failure);
                },
                Qt::QueuedConnection);
        })
    { }

    static SoonPictures* Get(bool make)
    {
        static QPointer<SoonPictures> instance;
        if (instance == nullptr && make && QCoreApplication::instance() != nullptr)
            instance = new SoonPictures(QCoreApplication::instance());
        return instance;
    }

    void Request(WorkerRead read, const PlayTarget& target)
    {
        const WinRect room = WindowLayout::OwnerArea(TargetOwner(target.where));
        // A key that left the selection on the file being read goes on with that read.
        if (serial_ == decoder_.Latest() && read_ && read_->key == read.key && read_->volume == read.volume
            && read_->fileId == read.fileId && room == room_ && target_.where == target.where)
            return;
        read_ = std::move(read);
        target_ = target;
        room_ = room;
        serial_ = decoder_.Request(read_->disk, room.width(), room.height());
    }
    void Drop()
    {
        decoder_.Drop();
        read_.reset();
    }
    bool pending() const { return read_.has_value(); }

private:
    void show(
        std::uint64_t serial, const std::shared_ptr<std::unique_ptr<DibImage>>& read, PictureFailure failure)
    {
        if (serial != decoder_.Latest() || !read_)
            return;
        const WorkerRead asked = std::move(*read_);
        Drop();
        std::unique_ptr<DibImage> picture = std::move(*read);
        const std::optional<FileItem> file = shownFileOf(asked);
        if (!file) {
            // The file left the volume (or its bytes moved) while it was read: what was read is
            // not its picture any more.
            DebugPrintf("preview: %s changed while it was read; not shown\n", asked.key.c_str());
            return;
        }
        PlayPicture(*file, target_, std::move(picture), failure);
    }

    PreviewDecoder decoder_;
    std::optional<WorkerRead> read_;
    PlayTarget target_;
    WinRect room_;
    std::uint64_t serial_ = 0;
};

// The read ahead for the first click of a double click: one for the program, living as long as
// its application object.
class ClickAhead : public QObject {
public:
    explicit ClickAhead(QObject* parent)
        : QObject(parent)
    { }

    static ClickAhead* Get(bool make)
    {
        static QPointer<ClickAhead> instance;
        if (instance == nullptr && make && QCoreApplication::instance() != nullptr)
            instance = new ClickAhead(QCoreApplication::instance());
        return instance;
    }

    void Request(const WorkerRead& read, const PlayTarget& target)
    {
        const std::string key = keyOf(read);
        // The release of a double click's second press is a click as well: the picture it
        // opened is not read again.
        const auto now = std::chrono::steady_clock::now();
        if (key == takenKey_ && now - takenAt_ < interval())
            return;
        const WinRect room = TargetRoom(target.where);
        ahead_.Request(read.disk, key, room.width(), room.height());
        const std::uint64_t serial = ++serial_;
        // No second click came: the read is stopped and its picture let go.
        QTimer::singleShot(interval(), this, [this, serial] {
            if (serial == serial_)
                ahead_.Drop();
        });
    }

    bool Take(const WorkerRead& read, const WinRect& room, std::unique_ptr<DibImage>& picture,
        PictureFailure& failure)
    {
        if (!ahead_.pending())
            return false;
        const std::string key = keyOf(read);
        ++serial_;
        const bool taken = ahead_.Take(key, room.width(), room.height(), picture, failure);
        if (taken) {
            takenKey_ = key;
            takenAt_ = std::chrono::steady_clock::now();
        }
        return taken;
    }

    void Drop()
    {
        ++serial_;
        ahead_.Drop();
    }

private:
    // The read's key: its path, and for a catalogued file the file it was read for (a picture
    // read for one file is never taken for another, even of the same path).
    static std::string keyOf(const WorkerRead& read)
    {
        if (read.volume == nullptr)
            return read.key;
        return std::to_string(reinterpret_cast<std::uintptr_t>(read.volume)) + ":"
            + std::to_string(read.fileId) + ":" + read.key;
    }

    // The double-click interval, with room for a busy program to take the second click.
    static std::chrono::milliseconds interval()
    {
        constexpr int kSlack = 250;
        const QStyleHints* hints = QGuiApplication::styleHints();
        return std::chrono::milliseconds(
            (hints != nullptr ? hints->mouseDoubleClickInterval() : 400) + kSlack);
    }

    OpenAhead ahead_;
    std::uint64_t serial_ = 0;
    std::string takenKey_;
    std::chrono::steady_clock::time_point takenAt_ {};
};

// The picture read ahead for the file and room, if there is one (waiting for its read).
bool takeReadAhead(
    const FileItem& file, const WinRect& room, std::unique_ptr<DibImage>& picture, PictureFailure& failure)
{
    ClickAhead* ahead = ClickAhead::Get(false);
    if (ahead == nullptr)
        return false;
    const std::optional<WorkerRead> read = workerReadOf(file);
    return read && ahead->Take(*read, room, picture, failure);
}

// The worker's job that makes the first open's memory ready; lives as long as the application
// object, whose end stops the job and waits for it.
class OpenPreparation : public QObject {
public:
    explicit OpenPreparation(QObject* parent)
        : QObject(parent)
    { }

    // The program's one preparation, made on the first call; none on any later call (the first
    // open is made ready once) or without an application object.
    static OpenPreparation* MakeOnce()
    {
        static bool made = false;
        if (made || QCoreApplication::instance() == nullptr)
            return nullptr;
        made = true;
        return new OpenPreparation(QCoreApplication::instance());
    }

    void Start(int roomWidth, int roomHeight)
    {
        const bool posted = TaskWorkers::Shared().Post(jobs_, [roomWidth, roomHeight](const TaskStop& stop) {
            // The scaled copy's block first: a copy made with nothing kept takes its memory from
            // the pictures' kept buffers.
            KeptImageMemory::Prepare(QSize(roomWidth, roomHeight));
            if (stop.requested())
                return;
            prepareSparePixels(dibImageBytes(2LL * roomWidth, 2LL * roomHeight, 24));
        });
        if (!posted)
            DebugPrintf("viewer: the first open's memory is not made ready (the workers have stopped)\n");
    }

private:
    TaskGroup jobs_;
};

} // namespace

void PreparePictureOpen()
{
    AssertOnUiThread();
    const PlayTarget target = PlayTarget::FromMode(kDoubleClickRecord);
    const WinRect room = TargetRoom(target.where);
    if (room.width() < 1 || room.height() < 1)
        return;
    OpenPreparation* preparation = OpenPreparation::MakeOnce();
    if (preparation == nullptr)
        return;
    if (kindOfWhere(target.where) == kWhereFullScreen)
        FullScreen::Prepare();
    preparation->Start(room.width(), room.height());
}

void ReadPictureAhead(const FileItem& file, const PlayTarget& target)
{
    AssertOnUiThread();
    const std::optional<WorkerRead> read = workerReadOf(file);
    if (!read)
        return;
    if (ClickAhead* ahead = ClickAhead::Get(true))
        ahead->Request(*read, target);
}

void PlayPictureSoon(const FileItem& file, const PlayTarget& target)
{
    AssertOnUiThread();
    std::optional<WorkerRead> read = workerReadOf(file);
    SoonPictures* soon = read ? SoonPictures::Get(true) : nullptr;
    if (soon == nullptr) {
        PlayPicture(file, target);
        return;
    }
    soon->Request(std::move(*read), target);
}

bool PictureSoonPending()
{
    AssertOnUiThread();
    const SoonPictures* soon = SoonPictures::Get(false);
    return soon != nullptr && soon->pending();
}

void DropPictureReads()
{
    AssertOnUiThread();
    if (SoonPictures* soon = SoonPictures::Get(false))
        soon->Drop();
    if (ClickAhead* ahead = ClickAhead::Get(false))
        ahead->Drop();
}

ShowPicObject* PlayPicture(const FileItem& file, const PlayTarget& target, const FileItem* collection)
{
    AssertOnUiThread();
    // The picture is read for the room its target has: a picture many times the screen's size
    // is read reduced and fitted, its full-size pixels read only when the user asks for them.
    const WinRect room = WindowLayout::OwnerArea(TargetOwner(target.where));
    // A read on the worker for an earlier key or click (the first click of a double click reads
    // the same photo for the preview) would never be shown over this one: it stops now instead
    // of taking a core and the memory's bandwidth from this read.
    if (SoonPictures* soon = SoonPictures::Get(false))
        soon->Drop();
    PictureFailure failure;
    std::unique_ptr<DibImage> picture;
    // The first click of a double click may have started the read already.
    if (collection != nullptr || !takeReadAhead(file, room, picture, failure))
        picture = ReadDisplayPicture(file, &failure, room.width(), room.height());
    return PlayPicture(file, target, std::move(picture), failure, collection);
}

ShowPicObject* PlayPicture(const FileItem& file, const PlayTarget& target, std::unique_ptr<DibImage> picture,
    PictureFailure failure, const FileItem* collection)
{
    AssertOnUiThread();
    // A picture read for the keys before this one is not shown over it.
    if (SoonPictures* soon = SoonPictures::Get(false))
        soon->Drop();
    FileItem item(file);
    if (picture != nullptr && !picture->isValid()) {
        failure = picture->failure().failed() ? picture->failure()
                                              : PictureFailure::Of(PictureError::kUnreadable);
        picture.reset();
    }

    PictureInfo info;
    info.sizeWord = target.record.size;
    info.nativeAnimations = target.record.nativeAnimSize != 0;
    info.file = std::make_shared<CatalogueViewerFile>(file, collection);
    // The file's details are said as it is shown (when the spoken template of its kind is on).
    if (collection == nullptr) {
        FileTalker::Get().Stop();
        FileTalker::Get().ComposeFilePhrase(*info.file, 0);
    }
    QString message;
    if (picture == nullptr) {
        if (!failure.failed())
            failure = PictureFailure::Of(PictureError::kUnreadable);
        message = QString::fromStdString(UnreadPictureText(item, failure, info.fileName()));
        DebugPrintf("viewer: picture of file %d not shown (reason %d)\n", file.fileId(),
            static_cast<int>(failure.error));
    } else {
        picture->setAnimAction(PlayActionSettings::Get().animAction);
        // The file's own colour adjustment and the global colour settings.
        AdjustFilePicture(item, *picture);
    }

    const int where = target.where;
    // A collection's members stand together: none closes another, and the caller closed what
    // gives way before the first of them.
    const TargetWindows how
        = collection == nullptr ? OpenOnTarget(target, TargetOwner(where)) : TargetWindows {};

    const ShowPicObject::Owner at = ShowPicObject::Owner::ForWhere(where);
    const bool reduced = picture != nullptr && picture->reduction() > 1;
    const int animAction = picture != nullptr ? picture->animAction() : 0;
    ShowPicObject* viewer = picture != nullptr ? new ShowPicObject(at, std::move(picture), info, true, -1, -1)
                                               : new ShowPicObject(at, info, message, true);
    if (reduced) {
        viewer->SetFullPictureSource([item, animAction]() mutable {
            std::unique_ptr<DibImage> full = ReadDisplayPicture(item, nullptr);
            if (full != nullptr && full->isValid()) {
                full->setAnimAction(animAction);
                AdjustFilePicture(item, *full);
            }
            return full;
        });
    }
    if (how.arrange)
        closeOlderCopies(viewer->owner(), viewer);
    SettleTarget(target, viewer->owner(), how, viewer, nullptr);
    return viewer;
}

} // namespace quarn
