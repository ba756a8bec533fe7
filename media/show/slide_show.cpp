#include "media/show/slide_show.h"

#include "catalogue/media_type.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "media/settings/slideshow_settings.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

namespace quarn {

SlideShowOutput::~SlideShowOutput() = default;
SlideShowClock::~SlideShowClock() = default;

namespace {

uint32_t timeSeed()
{
    return static_cast<uint32_t>(std::time(nullptr));
}

bool isSequenceClass(int typeClass)
{
    return typeClass == MediaType::kClassImage || typeClass == MediaType::kClassMovie;
}

// Marks a step as being taken for as long as it lasts.
class Stepping {
public:
    explicit Stepping(bool& flag)
        : flag_(flag)
    {
        flag_ = true;
    }
    ~Stepping() { flag_ = false; }
    Stepping(const Stepping&) = delete;
    Stepping& operator=(const Stepping&) = delete;

private:
    bool& flag_;
};

} // namespace

SlideShow::SlideShow(SlideShowOutput& output, const SlideShowClock& clock)
    : output_(output)
    , clock_(clock)
{
    random_gen_.Seed(timeSeed());
}

SlideShow::~SlideShow()
{
    // The owner's windows may already be gone: stop without restoring them.
    stop(false);
}

void SlideShow::setSource(Source source)
{
    owner_.AssertOn();
    source_ = std::move(source);
}

void SlideShow::addFile(const std::string& path)
{
    owner_.AssertOn();
    if (path.empty() || static_cast<int>(playList_.size()) >= kMaxPlayList)
        return;
    const int typeClass = fileTypeClass(fileTypeFromExtension(path.c_str()));
    if (typeClass < MediaType::kClassImage || typeClass > MediaType::kClassMovie)
        return;
    playList_.push_back(path);
}

void SlideShow::clearList()
{
    owner_.AssertOn();
    source_ = nullptr;
}

void SlideShow::clearEntries()
{
    owner_.AssertOn();
    playList_.clear();
}

void SlideShow::clearKinds()
{
    owner_.AssertOn();
    std::fill(std::begin(kinds_), std::end(kinds_), false);
}

void SlideShow::enableKind(int typeClass)
{
    owner_.AssertOn();
    if (typeClass >= 0 && typeClass < 7)
        kinds_[typeClass] = true;
}

bool SlideShow::kindEnabled(int typeClass) const
{
    owner_.AssertOn();
    return typeClass >= 0 && typeClass < 7 && kinds_[typeClass];
}

bool SlideShow::reset()
{
    owner_.AssertOn();
    stop(true);
    clearList();
    clearEntries();
    clearKinds();
    const SlideshowSettings settings = SlideshowSettings::Get();
    if (settings.showAudio)
        enableKind(MediaType::kClassAudio);
    if (settings.showImages)
        enableKind(MediaType::kClassImage);
    if (settings.showMovies)
        enableKind(MediaType::kClassMovie);
    setMaxVideo(settings.maxVideo);
    audioSync_ = settings.audioSync;
    delaySeconds_ = settings.autoAdvance ? std::max(0, settings.delay) : 0;
    return settings.showAudio || settings.showImages || settings.showMovies;
}

void SlideShow::countFiles()
{
    owner_.AssertOn();
    pictures_.clear();
    sounds_.clear();
    auto take = [this](SlideShowItem item) {
        owner_.AssertOn();
        if (!kindEnabled(item.typeClass))
            return;
        if (item.typeClass == MediaType::kClassAudio)
            sounds_.push_back(std::move(item));
        else if (isSequenceClass(item.typeClass))
            pictures_.push_back(std::move(item));
    };
    if (!playList_.empty()) {
        for (const std::string& path : playList_)
            take(SlideShowItem { path, 0, fileTypeClass(fileTypeFromExtension(path.c_str())) });
    } else if (source_) {
        for (SlideShowItem& item : source_())
            take(std::move(item));
    }
    // Files removed since the history was made: their indexes go.
    const int n = pictureCount();
    std::erase_if(history_, [n](int i) { return i >= n; });
    const int s = soundCount();
    std::erase_if(soundHistory_, [s](int i) { return i >= s; });
    historyPos_ = std::clamp(historyPos_, 0, std::max(0, static_cast<int>(history_.size()) - 1));
}

int SlideShow::chooseIndex(std::vector<int>& history, int n, bool backwards)
{
    if (n < 1) {
        history.clear();
        return -1;
    }
    if (n == 1) {
        history.assign(1, 0);
        return 0;
    }
    if (static_cast<int>(history.size()) >= kHistoryLength)
        history.erase(history.begin());
    int index = 0;
    const int drawn = &history == &history_ ? upcoming_ : -1;
    if (&history == &history_)
        upcoming_ = -1;
    // The index drawn ahead was drawn by the same rules against this history (its oldest entry
    // dropped as above), so the step takes it as a sequential step takes the file after the last:
    // the picture told as upcoming, and read meanwhile, is the one shown in either order. (Once
    // every file is in the history, a fresh draw here would be another file than the one read.)
    if (random_ && drawn >= 0 && drawn < n) {
        index = drawn;
    } else if (random_) {
        index = drawRandom(history, n);
    } else if (backwards) {
        index = history.empty() ? n - 1 : history.back() - 1;
        if (index < 0)
            index = n - 1;
    } else {
        index = history.empty() ? 0 : history.back() + 1;
        if (index >= n)
            index = 0;
    }
    history.push_back(index);
    return index;
}

int SlideShow::drawRandom(const std::vector<int>& history, int n)
{
    int index = 0;
    random_gen_.SetRange(0, n - 1);
    for (int draw = 0; draw < kRandomDraws; ++draw) {
        index = random_gen_.Next();
        if (std::find(history.begin(), history.end(), index) == history.end())
            break;
    }
    return index;
}

void SlideShow::announceUpcoming()
{
    const int n = pictureCount();
    if (n < 2 || historyPos_ > 0 || history_.empty())
        return;
    int index = 0;
    if (random_) {
        // The history drops its oldest entry before the next pick when full: draw against that.
        std::vector<int> next = history_;
        if (static_cast<int>(next.size()) >= kHistoryLength)
            next.erase(next.begin());
        if (upcoming_ < 0 || upcoming_ >= n)
            upcoming_ = drawRandom(next, n);
        index = upcoming_;
    } else {
        index = history_.back() + 1 < n ? history_.back() + 1 : 0;
    }
    output_.Upcoming(pictures_[static_cast<size_t>(index)]);
}

void SlideShow::announceOpening()
{
    const int n = pictureCount();
    if (n < 1)
        return;
    int index = 0;
    // The first step takes the index drawn here (chooseIndex), so the random order draws it once.
    if (random_ && n >= 2) {
        upcoming_ = drawRandom(history_, n);
        index = upcoming_;
    }
    output_.Opening(pictures_[static_cast<size_t>(index)]);
}

bool SlideShow::start()
{
    owner_.AssertOn();
    if (ticking_ || state_ != kStopped)
        return false;
    history_.clear();
    soundHistory_.clear();
    historyPos_ = 0;
    upcoming_ = -1;
    stepDue_ = -1.0;
    soundsFailed_.clear();
    soundTrackOff_ = false;
    shownSinceStart_ = false;
    missing_.clear();
    countFiles();
    if (fileCount() == 0) {
        output_.Note(kNoFilesText);
        return false;
    }
    if (delaySeconds_ > 0) {
        ticking_ = true;
        output_.SetTicking(true);
    }
    nextTime_ = 0.0;
    state_ = kPlaying;
    announceOpening();
    announceWake();
    refreshButtons();
    return true;
}

bool SlideShow::play()
{
    owner_.AssertOn();
    if (stepping_)
        return true;
    nextTime_ = 0.0;
    startTicking();
    const int before = state_;
    state_ = kPlaying;
    showNext();
    if (state_ == kStopped) // the show ran out of files while stepping
        return true;
    if (fileCount() == 0)
        state_ = kStopped;
    if (before == kPaused)
        output_.PausePlayers(false);
    announceWake();
    refreshButtons();
    return true;
}

void SlideShow::startTicking()
{
    if (!ticking_ && delaySeconds_ > 0) {
        ticking_ = true;
        output_.SetTicking(true);
    }
}

bool SlideShow::resumeOnSchedule()
{
    owner_.AssertOn();
    if (state_ != kPaused)
        return false;
    state_ = kPlaying;
    nextTime_ = clock_.Now() + delaySeconds_;
    startTicking();
    output_.PausePlayers(false);
    announceWake();
    refreshButtons();
    return true;
}

bool SlideShow::pause()
{
    owner_.AssertOn();
    if (state_ != kPlaying)
        return false;
    state_ = kPaused;
    nextTime_ = clock_.Now() + kHoldSeconds;
    announceWake();
    output_.PausePlayers(true);
    refreshButtons();
    return true;
}

bool SlideShow::stopShow()
{
    owner_.AssertOn();
    stop(true);
    refreshButtons();
    return true;
}

void SlideShow::stop(bool restore)
{
    owner_.AssertOn();
    if (state_ == kStopped && !ticking_ && !pending_ && history_.empty())
        return;
    if (ticking_) {
        ticking_ = false;
        output_.SetTicking(false);
    }
    output_.WakeAt(-1.0);
    if (restore)
        output_.CloseTarget(kindEnabled(MediaType::kClassAudio), kindEnabled(MediaType::kClassMovie),
            kindEnabled(MediaType::kClassImage));
    historyPos_ = 0;
    pending_ = false;
    state_ = kStopped;
    history_.clear();
    soundHistory_.clear();
    random_gen_.Seed(timeSeed());
    skipNoteOver();
    missing_.clear();
}

bool SlideShow::next()
{
    owner_.AssertOn();
    if (stepping_)
        return true;
    if (state_ != kPlaying)
        nextTime_ = clock_.Now() + kHoldSeconds;
    showNext();
    const double due = nextTime_;
    if (state_ != kPlaying)
        nextTime_ = std::max(due, clock_.Now() + kHoldSeconds);
    announceWake();
    refreshButtons();
    return true;
}

bool SlideShow::previous()
{
    owner_.AssertOn();
    if (stepping_)
        return true;
    const Stepping step(stepping_);
    stepDue_ = -1.0;
    countFiles();
    if (stopWhenEmpty())
        return true;
    if (!history_.empty()) {
        const int size = static_cast<int>(history_.size());
        if (historyPos_ < size - 1)
            ++historyPos_;
        const int index = history_[static_cast<size_t>(size - 1 - historyPos_)];
        const SlideShowResult result = showFile(pictures_[static_cast<size_t>(index)], true);
        if (result == SlideShowResult::kShown)
            skipNoteOver();
        else if (result == SlideShowResult::kMissing)
            noteMissing(pictures_[static_cast<size_t>(index)]);
        else if (result == SlideShowResult::kNotNow && historyPos_ > 0)
            --historyPos_;
    }
    if (state_ != kPlaying)
        nextTime_ = clock_.Now() + kHoldSeconds;
    announceWake();
    refreshButtons();
    return true;
}

bool SlideShow::stopWhenEmpty()
{
    if (fileCount() > 0 || state_ == kStopped)
        return false;
    stop(true);
    output_.Note(kFilesGoneText);
    refreshButtons();
    return true;
}

void SlideShow::showNext()
{
    if (stepping_)
        return;
    const Stepping step(stepping_);
    countFiles();
    if (stopWhenEmpty())
        return;
    const int n = pictureCount();
    if (n == 0)
        return;
    if (kindEnabled(MediaType::kClassMovie) && output_.MovieHoldsStep())
        return; // a movie still plays on a one-window target: try on a later tick
    if (output_.TargetWindowCount() > n && n > 1)
        return;

    // Skip files that fail, at most once round the sequence, so a step over broken files ends.
    bool skipped = false;
    for (int attempt = 0; attempt < n; ++attempt) {
        SlideShowItem item;
        if (pending_) {
            item = pendingItem_;
        } else if (historyPos_ > 0) {
            --historyPos_;
            item = pictures_[static_cast<size_t>(
                history_[history_.size() - 1 - static_cast<size_t>(historyPos_)])];
        } else {
            const int index = chooseIndex(history_, n, false);
            if (index < 0)
                return;
            item = pictures_[static_cast<size_t>(index)];
        }
        pending_ = true;
        pendingItem_ = item;
        const SlideShowResult result = showFile(item, false);
        if (result == SlideShowResult::kNotNow)
            return; // stays pending
        pending_ = false;
        if (result == SlideShowResult::kShown) {
            shownSinceStart_ = true;
            // A file skipped by an earlier step no longer holds the status line.
            if (!skipped)
                skipNoteOver();
            announceUpcoming();
            return;
        }
        if (result == SlideShowResult::kMissing)
            noteMissing(item);
        else
            noteSkip("Skipped " + item.path + ": it could not be shown.");
        skipped = true;
    }
    // Not one file could be shown since the show started: it ends and gives its target back
    // rather than hold it empty.
    if (!shownSinceStart_ && state_ != kStopped) {
        stop(true);
        output_.Note(kNothingShownText);
        refreshButtons();
    }
}

void SlideShow::noteSkip(const std::string& text)
{
    skipNote_ = text;
    output_.Note(text);
}

void SlideShow::skipNoteOver()
{
    if (skipNote_.empty())
        return;
    if (!missing_.empty() && state_ != kStopped) {
        // While the show runs the missing files stay named; another skip gives way to them.
        const std::string list = missingText();
        if (skipNote_ != list) {
            skipNote_ = list;
            output_.Note(list);
        }
        return;
    }
    output_.NoteOver(std::exchange(skipNote_, std::string()));
}

void SlideShow::noteMissing(const SlideShowItem& item)
{
    const size_t slash = item.path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? item.path : item.path.substr(slash + 1);
    if (std::find(missing_.begin(), missing_.end(), name) == missing_.end())
        missing_.push_back(name);
    noteSkip(missingText());
}

std::string SlideShow::missingText() const
{
    std::string text = kMissingText;
    for (size_t i = 0; i < missing_.size() && i < kMissingNamed; ++i)
        text += (i == 0 ? "" : ", ") + missing_[i];
    if (missing_.size() > kMissingNamed)
        text += " and " + std::to_string(missing_.size() - kMissingNamed) + " more";
    return text + ".";
}

SlideShowResult SlideShow::showFile(const SlideShowItem& item, bool force)
{
    const SlideShowResult result = output_.ShowItem(item, force);
    if (result == SlideShowResult::kShown) {
        last_ = item;
        // How well the show keeps its time (the trace of a step on the schedule).
        if (stepDue_ >= 0.0)
            DebugPrintf("slide show: %s shown %.1f ms after it was due\n", item.path.c_str(),
                (clock_.Now() - stepDue_) * 1000.0);
    }
    scheduleAfterShow();
    return result;
}

void SlideShow::scheduleAfterShow()
{
    const double now = clock_.Now();
    if (audioSync_ && soundCount() >= 1 && kindEnabled(MediaType::kClassAudio) && !soundTrackOff_) {
        nextTime_ = now + kAudioSyncSeconds;
        return;
    }
    if (stepDue_ < 0.0 || delaySeconds_ <= 0) {
        nextTime_ = now + delaySeconds_;
        return;
    }
    // On the schedule: a delay after this step was due; the moments a late showing missed are
    // skipped rather than made up in a hurry.
    double next = stepDue_ + delaySeconds_;
    if (next < now)
        next += std::ceil((now - next) / delaySeconds_) * delaySeconds_;
    nextTime_ = next;
}

void SlideShow::announceWake()
{
    output_.WakeAt(state_ == kPlaying && ticking_ ? nextTime_ : -1.0);
}

void SlideShow::serveSoundTrack()
{
    if (!kindEnabled(MediaType::kClassAudio) || sounds_.empty() || soundTrackOff_)
        return;
    if (output_.SoundFailed())
        soundFailed(lastSound_);
    if (soundTrackOff_ || output_.SoundPlaying())
        return;
    const int index = chooseIndex(soundHistory_, soundCount(), true);
    if (index < 0)
        return;
    const SlideShowItem item = sounds_[static_cast<size_t>(index)];
    lastSound_ = item;
    const SlideShowResult played = output_.PlaySound(item);
    if (played == SlideShowResult::kFailed || played == SlideShowResult::kMissing) {
        soundFailed(item, played == SlideShowResult::kMissing);
        return;
    }
    // With audio sync the next picture follows the new sound.
    if (audioSync_) {
        nextTime_ = clock_.Now();
        announceWake();
    }
}

void SlideShow::soundFailed(const SlideShowItem& item, bool missing)
{
    // A sound gone from the disk is named with the other missing files.
    if (missing)
        noteMissing(item);
    else
        noteSkip("Skipped " + item.path + ": it could not be played.");
    // Sounds that cannot play (no sound device) are not tried again and again.
    soundsFailed_.insert(item.path);
    if (static_cast<int>(soundsFailed_.size()) < soundCount())
        return;
    soundTrackOff_ = true;
    output_.Note(kNoSoundsText);
    // Pictures that wait for the sounds (audio sync) wait no more.
    if (audioSync_ && state_ == kPlaying) {
        nextTime_ = std::min(nextTime_, clock_.Now());
        announceWake();
    }
}

void SlideShow::tick()
{
    owner_.AssertOn();
    if (state_ == kStopped || stepping_)
        return;
    {
        const Stepping step(stepping_);
        serveSoundTrack();
    }
    if (state_ == kPlaying && clock_.Now() >= nextTime_) {
        historyPos_ = 0;
        stepDue_ = nextTime_ > 0.0 ? nextTime_ : clock_.Now();
        showNext();
        stepDue_ = -1.0;
        // A step held back (a movie still playing on a one-window target) is tried again on the
        // next tick: a wake at once would only ask again and again, as fast as the owner can.
        if (state_ == kPlaying && nextTime_ <= clock_.Now())
            output_.WakeAt(-1.0);
        else
            announceWake();
    }
}

unsigned SlideShow::buttonFlags() const
{
    owner_.AssertOn();
    const unsigned all = (1u << kOpCount) - 1u;
    switch (state_) {
    case kPlaying:
        return all & ~(1u << kOpPlay);
    case kPaused:
        return all & ~(1u << kOpPause);
    default:
        return 0;
    }
}

void SlideShow::refreshButtons()
{
    output_.StateChanged();
}

bool SlideShow::runButton(int operation)
{
    owner_.AssertOn();
    if (!canDo(operation))
        return false;
    switch (operation) {
    case kOpPlay:
        play();
        break;
    case kOpPause:
        pause();
        break;
    case kOpNext:
        next();
        break;
    case kOpPrevious:
        previous();
        break;
    case kOpStop:
        stopShow();
        break;
    default:
        return false;
    }
    return true;
}

bool SlideShow::handleKey(int virtualKey)
{
    owner_.AssertOn();
    switch (virtualKey) {
    case kKeyBack:
    case kKeyLeft:
    case kKeyUp:
    case kKeyInsert:
    case kKeyPadMinus:
        return previous();
    case kKeyEnter:
    case kKeySpace:
        return state_ == kPlaying ? next() : play();
    case kKeyPause:
        if (state_ == kPlaying)
            return pause();
        if (state_ == kPaused)
            return play();
        return false;
    case kKeyEscape:
        return stopShow();
    case kKeyPageDown:
    case kKeyRight:
    case kKeyDown:
    case kKeyPlus:
    case kKeyPadPlus:
        return next();
    default:
        return false;
    }
}

} // namespace quarn
