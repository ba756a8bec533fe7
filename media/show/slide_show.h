// SlideShow: steps through files and shows or plays each one on the slide-show display target.
// The files come from a play list of paths (addFile) or from a source the owner supplies (the
// open volume's files, or those of some categories, counted anew before every step so that a
// show notices files removed while it runs). Pictures and movies form the picture sequence;
// sound files form a background track played whenever no sound is playing.
//
// The show advances on a 250 ms tick driven by its owner (tick()), and at the moment the next
// picture is due (the owner is told when, WakeAt, so the step need not wait for the next tick).
// The delay is counted from when each picture was due, not from the end of its showing: a
// picture that took long to show does not put the ones after it behind; one shown later than a
// whole delay lets the schedule skip the moments it missed. The show keeps a history so the user
// can step back, can pick files at random without repeats, and serves the seven slide-show
// buttons of the main window's media panel and the keyboard.
//
// A step that lets events through while it shows a file (a message box, speech waited for) is
// not entered again by the tick or a key meanwhile: the show takes one step at a time.
//
// The show knows nothing of windows: everything it shows, plays, closes or tells goes through a
// SlideShowOutput; the time comes from a SlideShowClock (tests give fake ones).
//
// Ownership: the output, clock and source must outlive the show. Threads: the thread that made
// the show (the user-interface thread) calls everything, including tick() and the destructor
// (checked: OwnerThread); the source is called there too.
#pragma once

#include "core/crypto/random.h"
#include "platform/owner_thread.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quarn {

// One file of a show: its path (on disk or inside the volume), its volume file id (0 for a
// play-list path the volume does not hold) and its media class (1 picture, 2 sound, 3 movie).
struct SlideShowItem {
    std::string path;
    int fileId = 0;
    int typeClass = 0;

    bool operator==(const SlideShowItem&) const = default;
};

// What a show step did with a file.
enum class SlideShowResult {
    kShown, // shown or playing
    kNotNow, // the target is busy (a movie still open); try the same file again later
    kFailed, // the file could not be read or played; skipped
    kMissing, // the file is gone from where it lay (a linked file deleted or moved); skipped and named
};

class SlideShowOutput {
public:
    virtual ~SlideShowOutput();
    // Shows a picture or plays a movie on the slide-show target; force may close an older
    // movie to make room.
    virtual SlideShowResult ShowItem(const SlideShowItem& item, bool force) = 0;
    // The background track: whether a sound plays now, and playing one.
    virtual bool SoundPlaying() = 0;
    virtual SlideShowResult PlaySound(const SlideShowItem& item) = 0;
    // Whether the sound played last failed while it played (a sound device that takes nothing);
    // told once. Never by default.
    virtual bool SoundFailed() { return false; }
    // True while a movie on the target must finish before the next step (the target keeps a
    // single window); when it returns false the target's movie windows may be closed.
    virtual bool MovieHoldsStep() = 0;
    // The number of windows (viewers and movie windows) on the target.
    virtual int TargetWindowCount() = 0;
    // Closes the target's players by kind (the show stops and restores the target).
    virtual void CloseTarget(bool sounds, bool movies, bool pictures) = 0;
    // Pauses or resumes the current sound and movie players.
    virtual void PausePlayers(bool pause) = 0;
    // Starts or stops the 250 ms tick.
    virtual void SetTicking(bool on) = 0;
    // The next picture is due at that time of the clock: the owner calls tick() then (a call
    // replaces the one before). Nothing by default (the 250 ms tick serves it).
    virtual void WakeAt(double due) { (void)due; }
    // The show's state or buttons changed (the media panel refreshes).
    virtual void StateChanged() = 0;
    // A line for the status bar (a skipped file, a show that cannot start).
    virtual void Note(const std::string& text) = 0;
    // The note of a skipped file no longer holds: the show has shown a file since, or ended.
    // Nothing by default.
    virtual void NoteOver(const std::string& text) { (void)text; }
    // The picture or movie the show will step to next unless the user steps back or the files
    // change (told after each step, so its picture can be decoded meanwhile). Nothing by default.
    virtual void Upcoming(const SlideShowItem& item) { (void)item; }
    // The picture or movie a show that just started opens with, told before its first step so
    // its picture can be decoded before the show's first beat. Nothing by default.
    virtual void Opening(const SlideShowItem& item) { (void)item; }
};

class SlideShowClock {
public:
    virtual ~SlideShowClock();
    // Seconds on a steady clock.
    virtual double Now() const = 0;
};

class SlideShow {
public:
    static constexpr int kStopped = 0;
    static constexpr int kPlaying = 1;
    static constexpr int kPaused = 2;

    // The operations, as the media panel's slide-show buttons number them.
    static constexpr int kOpPlay = 0;
    static constexpr int kOpPause = 1;
    static constexpr int kOpNext = 2;
    static constexpr int kOpPrevious = 3;
    static constexpr int kOpStop = 4;
    static constexpr int kOpCount = 7;

    static constexpr int kTickMilliseconds = 250;
    static constexpr int kMaxPlayList = 2000;
    static constexpr int kHistoryLength = 100;
    static constexpr int kRandomDraws = 1000;
    // Pausing (or stepping by hand while stopped or paused) puts the next advance this far off.
    static constexpr double kHoldSeconds = 100000.0;
    // With audio sync the next picture waits for the sound this long at most.
    static constexpr double kAudioSyncSeconds = 300.0;

    // Virtual key codes the show answers.
    static constexpr int kKeyBack = 8;
    static constexpr int kKeyEnter = 13;
    static constexpr int kKeyPause = 19;
    static constexpr int kKeyEscape = 27;
    static constexpr int kKeySpace = 32;
    static constexpr int kKeyPageDown = 34;
    static constexpr int kKeyLeft = 37;
    static constexpr int kKeyUp = 38;
    static constexpr int kKeyRight = 39;
    static constexpr int kKeyDown = 40;
    static constexpr int kKeyPlus = 43;
    static constexpr int kKeyInsert = 45;
    static constexpr int kKeyPadPlus = 107;
    static constexpr int kKeyPadMinus = 109;

    // The texts the show tells.
    static constexpr const char* kNoFilesText = "No files found to play - check `SlideShow Options'";
    // No kind of file (pictures, movies, sounds) is chosen in the slide-show settings.
    static constexpr const char* kNoKindsText = "No file types selected - check `SlideShow' Options.";
    static constexpr const char* kFilesGoneText
        = "The slide show ended: its files are no longer in the volume.";
    // Not one file of the show could be shown since it started (each was tried once).
    static constexpr const char* kNothingShownText
        = "The slide show ended: none of its files could be shown.";
    static constexpr const char* kNoSoundsText
        = "The slide show's sounds cannot be played here: it goes on without them.";
    // Starts the line that names the files of the show found missing (deleted or moved).
    static constexpr const char* kMissingText = "Missing, skipped: ";
    // The most missing files named on the line; the rest are counted.
    static constexpr size_t kMissingNamed = 8;

    // The source of volume files: every file of the enabled kinds, in the volume's order.
    using Source = std::function<std::vector<SlideShowItem>()>;

    // An empty stopped show: no kinds enabled, delay 1, one movie at a time, random order.
    SlideShow(SlideShowOutput& output, const SlideShowClock& clock);
    ~SlideShow();
    SlideShow(const SlideShow&) = delete;
    SlideShow& operator=(const SlideShow&) = delete;

    // Sources and kinds.
    void setSource(Source source);
    // Appends a play-list path when fewer than 2000 are held and its extension is a picture,
    // sound or movie type; otherwise nothing.
    void addFile(const std::string& path);
    void clearList(); // drops the volume source
    void clearEntries(); // drops the play list
    void clearKinds();
    void enableKind(int typeClass);
    bool kindEnabled(int typeClass) const;
    // Stops (restoring the target), clears source, list and kinds, then applies the slide-show
    // settings. True when a kind is on.
    bool reset();

    void setOption(bool random)
    {
        owner_.AssertOn();
        random_ = random;
    }
    bool random() const
    {
        owner_.AssertOn();
        return random_;
    }
    void setDelay(int seconds)
    {
        owner_.AssertOn();
        delaySeconds_ = seconds < 0 ? 0 : seconds;
    }
    int delay() const
    {
        owner_.AssertOn();
        return delaySeconds_;
    }
    void setMaxVideo(int n)
    {
        owner_.AssertOn();
        if (n >= 1 && n <= 99)
            maxVideo_ = n;
    }
    int maxVideo() const
    {
        owner_.AssertOn();
        return maxVideo_;
    }
    void setAudioSync(bool on)
    {
        owner_.AssertOn();
        audioSync_ = on;
    }
    // Reseeds the random order (tests pin it; the show seeds itself from the time).
    void seed(uint32_t value)
    {
        owner_.AssertOn();
        random_gen_.Seed(value);
    }

    // Counts the files of the enabled kinds; run before every step.
    void countFiles();
    int fileCount() const
    {
        owner_.AssertOn();
        return static_cast<int>(pictures_.size() + sounds_.size());
    }
    int pictureCount() const
    {
        owner_.AssertOn();
        return static_cast<int>(pictures_.size());
    }
    int soundCount() const
    {
        owner_.AssertOn();
        return static_cast<int>(sounds_.size());
    }

    // Starts a stopped show: the first file is due at once. False when nothing can play (the
    // user is told) or the show already runs.
    [[nodiscard]] bool start();

    // The operations of the buttons and keys.
    bool play();
    // Goes on after a pause without stepping at once: the next file is due a whole delay from
    // now, so what is on show (a movie whose menu paused the show) stays; false unless paused.
    bool resumeOnSchedule();
    bool stopShow();
    bool pause();
    bool next();
    bool previous();
    bool canDo(int operation) const { return operation >= kOpPlay && operation <= kOpStop; }
    // Runs a button's operation when allowed; true when it ran.
    bool runButton(int operation);
    // Which buttons are lit: bit n for operation n.
    unsigned buttonFlags() const;
    // The keyboard; true when the key was taken.
    bool handleKey(int virtualKey);
    int getState() const
    {
        owner_.AssertOn();
        return state_;
    }
    bool isRunning() const
    {
        owner_.AssertOn();
        return state_ != kStopped;
    }

    // Stops the show; with restore the target's players of the enabled kinds close.
    void stop(bool restore);

    // The 250 ms tick: serves the background track, then shows the next file when one is due.
    void tick();

    // The picture sequence shown so far (oldest first) and where stepping back stands (0 at the
    // newest entry).
    const std::vector<int>& history() const
    {
        owner_.AssertOn();
        return history_;
    }
    int historyPos() const
    {
        owner_.AssertOn();
        return historyPos_;
    }
    double nextTime() const
    {
        owner_.AssertOn();
        return nextTime_;
    }
    // The file last shown.
    const SlideShowItem& lastShown() const
    {
        owner_.AssertOn();
        return last_;
    }

private:
    // Picks the next index of n candidates into a history, by the show's order; -1 for none.
    // The picture sequence takes the upcoming index already drawn when it is still free.
    int chooseIndex(std::vector<int>& history, int n, bool backwards) REQUIRES(owner_);
    // A random index of n not in the history (or the last draw); n must be at least 2.
    int drawRandom(const std::vector<int>& history, int n) REQUIRES(owner_);
    // Works out the picture that follows the one just shown and tells the output.
    void announceUpcoming() REQUIRES(owner_);
    // Works out the picture a show starts with (drawn ahead in random order) and tells the output.
    void announceOpening() REQUIRES(owner_);
    // Shows the next file of the sequence (the timer and next()).
    void showNext() REQUIRES(owner_);
    SlideShowResult showFile(const SlideShowItem& item, bool force) REQUIRES(owner_);
    void serveSoundTrack() REQUIRES(owner_);
    // A sound of the track could not be played (or is missing): noted; once every sound of the
    // track failed the track is given up for this show.
    void soundFailed(const SlideShowItem& item, bool missing = false) REQUIRES(owner_);
    // The next picture's time: a delay after the one just shown was due (now for a step by hand),
    // past the moments missed when it came later than a whole delay.
    void scheduleAfterShow() REQUIRES(owner_);
    // Has the owner's clock tick for a show with a delay, unless it ticks already.
    void startTicking() REQUIRES(owner_);
    // Tells the owner when the next step is due while the show plays on its own.
    void announceWake() REQUIRES(owner_);
    void refreshButtons() REQUIRES(owner_);
    // When the source has emptied while the show runs, stops it and says so; true then.
    bool stopWhenEmpty() REQUIRES(owner_);
    // Tells that a file was skipped; the note stands until skipNoteOver.
    void noteSkip(const std::string& text) REQUIRES(owner_);
    // A file of the show is missing: it joins the list of missing files, which the status line
    // names from then on while the show runs (other skips give way to it once they no longer
    // hold), so the user learns every file that went without a box for each.
    void noteMissing(const SlideShowItem& item) REQUIRES(owner_);
    std::string missingText() const REQUIRES(owner_);
    // The standing note of a skipped file no longer holds: the output is told so.
    void skipNoteOver() REQUIRES(owner_);

    // The thread that made the show: the only one that may use it.
    OwnerThread owner_;
    SlideShowOutput& output_;
    const SlideShowClock& clock_;
    Source source_ GUARDED_BY(owner_);
    std::vector<std::string> playList_ GUARDED_BY(owner_);
    std::vector<SlideShowItem> pictures_ GUARDED_BY(owner_); // pictures and movies
    std::vector<SlideShowItem> sounds_ GUARDED_BY(owner_);
    bool kinds_[7] GUARDED_BY(owner_) = {};
    int state_ GUARDED_BY(owner_) = kStopped;
    int delaySeconds_ GUARDED_BY(owner_) = 1;
    int maxVideo_ GUARDED_BY(owner_) = 1;
    bool random_ GUARDED_BY(owner_) = true;
    bool audioSync_ GUARDED_BY(owner_) = false;
    bool ticking_ GUARDED_BY(owner_) = false;
    double nextTime_ GUARDED_BY(owner_) = 0.0;
    // When the step being taken was due (negative: a step by hand, counted from its end).
    double stepDue_ GUARDED_BY(owner_) = -1.0;
    // A step is being taken: the tick and the keys wait for its end.
    bool stepping_ GUARDED_BY(owner_) = false;
    // The sounds that failed; once every sound of the track failed, it is given up.
    std::set<std::string> soundsFailed_ GUARDED_BY(owner_);
    bool soundTrackOff_ GUARDED_BY(owner_) = false;
    std::vector<int> history_ GUARDED_BY(owner_);
    std::vector<int> soundHistory_ GUARDED_BY(owner_);
    int historyPos_ GUARDED_BY(owner_) = 0;
    // The next random pick of the picture sequence, drawn ahead; -1 when none.
    int upcoming_ GUARDED_BY(owner_) = -1;
    bool pending_ GUARDED_BY(owner_) = false;
    SlideShowItem pendingItem_ GUARDED_BY(owner_);
    // The note of the file skipped last while it stands; empty when none.
    std::string skipNote_ GUARDED_BY(owner_);
    // The names of the show's files found missing since it started, in the order found.
    std::vector<std::string> missing_ GUARDED_BY(owner_);
    // A picture or movie was shown since the show started.
    bool shownSinceStart_ GUARDED_BY(owner_) = false;
    SlideShowItem last_ GUARDED_BY(owner_);
    SlideShowItem lastSound_ GUARDED_BY(owner_);
    Random random_gen_ GUARDED_BY(owner_);
};

} // namespace quarn
