#include "media/ui/slide_show_player.h"

#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "media/playback/media_play_object.h"
#include "media/playback/video_registry.h"
#include "media/readers/dib_image.h"
#include "media/settings/display_mode.h"
#include "media/ui/full_screen.h"
#include "media/ui/media_file_player.h"
#include "media/ui/picture_ahead.h"
#include "media/ui/picture_player.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/video_play_window.h"
#include "media/ui/viewer_list.h"
#include "media/ui/window_layout.h"
#include "platform/qt/ui_thread.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

namespace quarn {

namespace {

SlideShowPlayer* gCurrent = nullptr;

// The sound players' kinds (the queues the sound player keeps).
constexpr int kSoundKinds[] = { 0, 1 };

// The owner of the show's target as it stands, for what the show asks of it at every tick: a
// full screen that is not shown holds nothing, and asking is no reason to show it or raise it
// (every raise is a request to the window manager).
QObject* slideShowOwner()
{
    const int where = PlayTarget::FromMode(DisplayMode::kSlideShow).where;
    if (where == kWhereFullScreen)
        return FullScreen::IsShown() ? FullScreen::Window() : nullptr;
    return TargetOwner(where);
}

// The room the show's next picture has on its target, which holds `windows` windows now: with
// the target's windows tiled, the tile it takes among as many as the target holds once it
// came (its older windows cut down to the most the target keeps), so a photo is read no larger
// than its tile shows it; else the target's whole room.
WinRect nextPictureRoom(const PlayTarget& target, int windows)
{
    const WinRect room = TargetRoom(target.where);
    QObject* owner = slideShowOwner();
    const int count = std::min(windows + 1, std::max(1, target.record.maxWindows));
    if (owner == nullptr || count < 2)
        return room;
    const WinRect tile = WindowLayout::TileRoom(owner, target.record.mode, count);
    return WinRect { 0, 0, std::min(room.width(), tile.width()), std::min(room.height(), tile.height()) };
}

// What the show passes to the movies of its target once it has started one: each plays once
// through (repeat off) and then stands back as the oldest window of the target (recycled), and
// while it plays it counts as newer than the pictures the show puts beside it, so that they
// make room before it does.
constexpr bool kShowMoviesRecycle = true;
constexpr int kShowMoviesAhead = 6000;

} // namespace

SlideShowPlayer::SlideShowPlayer(QObject* parent)
    : QObject(parent)
    , show_(std::make_unique<SlideShow>(
          *static_cast<SlideShowOutput*>(this), *static_cast<SlideShowClock*>(this)))
    , ahead_(std::make_unique<PictureAhead>())
{
    timer_.setInterval(SlideShow::kTickMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] { tickWhenReady(); });
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, [this] { tickWhenReady(); });
    // The news comes on the worker; the step is taken on this thread. (The destructor waits for
    // the decodes before this object goes, so no news is posted to it after.)
    ahead_->SetReadySink([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                AssertOnUiThread();
                if (!waitingForPicture_)
                    return;
                waitingForPicture_ = false;
                tickWhenReady();
            },
            Qt::QueuedConnection);
    });
    gCurrent = this;
}

SlideShowPlayer::~SlideShowPlayer()
{
    timer_.stop();
    wake_.stop();
    show_.reset();
    ahead_.reset();
    if (gCurrent == this)
        gCurrent = nullptr;
}

SlideShowPlayer* SlideShowPlayer::Current()
{
    AssertOnUiThread();
    return gCurrent;
}

bool SlideShowPlayer::StartFiles(FileSource files, bool random, StartNotes notes)
{
    Stop();
    // Why the show does not start is noted by the reset and the start below.
    quiet_ = notes == StartNotes::kCallerTells;
    const auto speak = qScopeGuard([this] { quiet_ = false; });
    if (!show_->reset()) {
        Note(SlideShow::kNoKindsText);
        return false;
    }
    show_->setOption(random);
    source_ = std::move(files);
    show_->setSource([this] {
        files_ = source_ ? source_() : std::vector<FileItem> {};
        std::vector<SlideShowItem> items;
        items.reserve(files_.size());
        for (size_t i = 0; i < files_.size(); ++i) {
            const FileItem& file = files_[i];
            // The index into files_ stands in for the id, so files outside the volume work too.
            items.push_back(
                SlideShowItem { file.recordText(), static_cast<int>(i), fileTypeClass(file.fileType()) });
        }
        return items;
    });
    if (!show_->start()) {
        // Nothing to play: no show is set up.
        show_->clearList();
        source_ = nullptr;
        files_.clear();
        return false;
    }
    quiet_ = false;
    // Without automatic advance nothing ticks: the first file shows now, the rest by keys.
    if (show_->delay() == 0)
        show_->play();
    return true;
}

void SlideShowPlayer::tickWhenReady()
{
    if (show_->getState() == SlideShow::kPlaying && Now() >= show_->nextTime() && ahead_->Decoding()) {
        waitingForPicture_ = true;
        return;
    }
    show_->tick();
}

void SlideShowPlayer::Stop()
{
    waitingForPicture_ = false;
    ahead_->Clear();
    show_->stopShow();
    show_->clearList();
    source_ = nullptr;
    files_.clear();
}

bool SlideShowPlayer::RunButton(int operation)
{
    return show_->runButton(operation);
}

bool SlideShowPlayer::HandleKey(int virtualKey)
{
    if (!show_->isRunning())
        return false;
    return show_->handleKey(virtualKey);
}

const FileItem* SlideShowPlayer::find(const SlideShowItem& item) const
{
    if (item.fileId < 0 || static_cast<size_t>(item.fileId) >= files_.size())
        return nullptr;
    return &files_[static_cast<size_t>(item.fileId)];
}

SlideShowResult SlideShowPlayer::ShowItem(const SlideShowItem& item, bool force)
{
    const SlideShowResult result = showItem(item, force);
    if (result != SlideShowResult::kFailed)
        return result;
    const FileItem* file = find(item);
    return file != nullptr && goneFromDisk(*file) ? SlideShowResult::kMissing : result;
}

bool SlideShowPlayer::goneFromDisk(const FileItem& file)
{
    // A file whose bytes lie on the disk (linked, or not catalogued) and whose path leads nowhere.
    if (!file.isLinked())
        return false;
    const std::string path = file.recordText();
    std::error_code error;
    return !path.empty() && !std::filesystem::exists(path, error) && !error;
}

SlideShowResult SlideShowPlayer::showItem(const SlideShowItem& item, bool force)
{
    const bool opening = std::exchange(opening_, false);
    const FileItem* file = find(item);
    if (file == nullptr)
        return SlideShowResult::kFailed;
    const PlayTarget target = PlayTarget::FromMode(DisplayMode::kSlideShow);
    // The target as it stands: a full screen comes up with the first file that can be shown on
    // it, never for a file that cannot.
    QObject* owner = slideShowOwner();
    if (item.typeClass == MediaType::kClassMovie) {
        const bool room = show_->maxVideo() > 3 && target.record.maxWindows > 3;
        const auto windows
            = owner != nullptr ? VideoPlayWindow::WindowsOf(owner) : std::vector<VideoPlayWindow*> {};
        // A movie that has played through (recycled) no longer holds its place.
        const bool open = !windows.empty() && windows.front()->player() != nullptr
            && VideoRegistry::GetAge(windows.front()->player()) > VideoRegistry::kRecycledAge;
        if (!room && open) {
            if (!force)
                return SlideShowResult::kNotNow;
            windows.front()->close();
        }
        // A movie that cannot be played is skipped (the show notes it).
        if (file->fileType() != Volume::kCollectionType) {
            VideoPlayWindow* window = PlayMovieFile(*file, target);
            if (window == nullptr || window->player() == nullptr)
                return SlideShowResult::kFailed;
            const void* movies = window->player()->owner();
            VideoRegistry::SetRecycleAll(kShowMoviesRecycle, movies);
            VideoRegistry::AgeAll(kShowMoviesAhead, movies);
            if (file->hasRecord())
                PlayAttachedSounds(*file, false);
            return SlideShowResult::kShown;
        }
    }
    if (item.typeClass == MediaType::kClassImage) {
        // The picture decoded ahead when there is one; a picture that cannot be read is skipped.
        std::unique_ptr<DibImage> picture;
        PictureFailure failure;
        if (ahead_->Take(item.path, picture, failure)) {
            if (opening)
                ++openingsReadAhead_;
        } else {
            // Not read ahead (the file after a skipped one, or the files changed): read now by the
            // same read, so a file out of reach is skipped and noted as in any other step rather
            // than asked about in a box while the show runs on.
            const WinRect room = nextPictureRoom(target, TargetWindowCount());
            if (!ahead_->ReadNow(*file, item.path, room.width(), room.height(), picture, failure))
                picture = ReadDisplayPicture(*file, &failure, room.width(), room.height());
        }
        if (picture == nullptr || !picture->isValid())
            return SlideShowResult::kFailed;
        return PlayPicture(*file, target, std::move(picture), failure) != nullptr ? SlideShowResult::kShown
                                                                                  : SlideShowResult::kFailed;
    }
    return PlayMediaFile(*file, target) ? SlideShowResult::kShown : SlideShowResult::kFailed;
}

void SlideShowPlayer::Upcoming(const SlideShowItem& item)
{
    const FileItem* file = find(item);
    if (file == nullptr || item.typeClass != MediaType::kClassImage)
        return;
    // Read for the room it will have, as the step would read it.
    const PlayTarget target = PlayTarget::FromMode(DisplayMode::kSlideShow);
    const WinRect room = nextPictureRoom(target, TargetWindowCount());
    ahead_->Request(*file, item.path, room.width(), room.height());
}

void SlideShowPlayer::Opening(const SlideShowItem& item)
{
    opening_ = true;
    Upcoming(item);
}

int SlideShowPlayer::picturesReadAhead() const
{
    return ahead_->taken() - openingsReadAhead_;
}

bool SlideShowPlayer::SoundPlaying()
{
    for (int kind : kSoundKinds)
        if (MediaPlayObject::GetStateOfKind(kind) == MediaPlayObject::kPlaying)
            return true;
    return false;
}

SlideShowResult SlideShowPlayer::PlaySound(const SlideShowItem& item)
{
    const FileItem* file = find(item);
    AudioPlayObject* player = file != nullptr ? PlayShowSound(*file) : nullptr;
    if (player == nullptr)
        return file != nullptr && goneFromDisk(*file) ? SlideShowResult::kMissing : SlideShowResult::kFailed;
    // A sound that fails while it plays is told to the show, not in a message box of its own.
    soundFailed_ = false;
    player->SetFailureSink([guard = QPointer<SlideShowPlayer>(this)](const std::string& text) {
        DebugPrintf("slide show: a sound failed: %s\n", text.c_str());
        if (guard != nullptr)
            guard->soundFailed_ = true;
    });
    return SlideShowResult::kShown;
}

bool SlideShowPlayer::SoundFailed()
{
    const bool failed = soundFailed_;
    soundFailed_ = false;
    return failed;
}

bool SlideShowPlayer::MovieHoldsStep()
{
    const PlayTarget target = PlayTarget::FromMode(DisplayMode::kSlideShow);
    if (target.record.maxWindows >= 2)
        return false;
    QObject* owner = slideShowOwner();
    if (owner == nullptr)
        return false;
    const auto windows = VideoPlayWindow::WindowsOf(owner);
    if (windows.empty())
        return false;
    // A movie held for a moment (its menu is open) still plays.
    for (VideoPlayWindow* window : windows)
        if (const VideoPlayObject* player = window->player())
            if (player->GetState() == MediaPlayObject::kPlaying
                || player->GetState() == MediaPlayObject::kSuspended)
                return true;
    VideoPlayWindow::CloseAllExcept(owner, nullptr);
    return false;
}

int SlideShowPlayer::TargetWindowCount()
{
    QObject* owner = slideShowOwner();
    if (owner == nullptr)
        return 0;
    return ViewerList::CountFor(owner) + static_cast<int>(VideoPlayWindow::WindowsOf(owner).size());
}

void SlideShowPlayer::CloseTarget(bool sounds, bool movies, bool pictures)
{
    if (sounds)
        for (int kind : kSoundKinds)
            MediaPlayObject::DestroyAllOfKind(kind);
    // A full screen that is not shown holds nothing: it is not shown only to be emptied.
    const bool fullScreen = PlayTarget::FromMode(DisplayMode::kSlideShow).where == kWhereFullScreen;
    QObject* owner = fullScreen ? FullScreen::Window() : slideShowOwner();
    if (owner != nullptr && movies)
        VideoPlayWindow::CloseAllExcept(owner, nullptr);
    if (owner != nullptr && pictures)
        ViewerList::CloseAllFor(owner, nullptr);
    // The show's full screen ends with the show.
    FullScreen::End();
}

void SlideShowPlayer::PausePlayers(bool pause)
{
    MediaPlayObject::PauseCurrent(pause);
    VideoRegistry::PauseAll(pause);
}

void SlideShowPlayer::SetTicking(bool on)
{
    if (on)
        timer_.start();
    else
        timer_.stop();
}

void SlideShowPlayer::WakeAt(double due)
{
    if (due < 0.0) {
        wake_.stop();
        return;
    }
    const double wait = std::ceil((due - Now()) * 1000.0);
    // A moment more than a day ahead is left to the tick.
    constexpr double kLongestWaitMs = 24.0 * 3600.0 * 1000.0;
    if (wait > kLongestWaitMs) {
        wake_.stop();
        return;
    }
    wake_.start(static_cast<int>(std::max(0.0, wait)));
}

void SlideShowPlayer::StateChanged()
{
    if (stateSink_)
        stateSink_();
}

void SlideShowPlayer::Note(const std::string& text)
{
    lastNote_ = text;
    if (noteSink_ && !quiet_)
        noteSink_(text);
}

void SlideShowPlayer::NoteOver(const std::string& text)
{
    if (noteOverSink_ && !quiet_)
        noteOverSink_(text);
}

double SlideShowPlayer::Now() const
{
    return GetTimeSeconds();
}

} // namespace quarn
