// The slide show's order (sequential, random without repeats, the backwards sound track), its
// timing on a fake clock, stepping back through the history, the keys and buttons, and how it
// ends when it has nothing to show or its files go away.
#include "catalogue/media_type.h"
#include "media/settings/slideshow_settings.h"
#include "media/show/slide_show.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quarn {
namespace {

class FakeClock : public SlideShowClock {
public:
    double Now() const override { return now; }
    double now = 1000.0;
};

class RecordingOutput : public SlideShowOutput {
public:
    SlideShowResult ShowItem(const SlideShowItem& item, bool) override
    {
        shown.push_back(item.path);
        if (whileShowing)
            whileShowing();
        if (failing.count(item.path) != 0)
            return SlideShowResult::kFailed;
        if (missing.count(item.path) != 0)
            return SlideShowResult::kMissing;
        return busy ? SlideShowResult::kNotNow : SlideShowResult::kShown;
    }
    bool SoundPlaying() override { return soundPlaying; }
    SlideShowResult PlaySound(const SlideShowItem& item) override
    {
        sounds.push_back(item.path);
        if (soundsFail)
            return SlideShowResult::kFailed;
        soundPlaying = true;
        return SlideShowResult::kShown;
    }
    bool MovieHoldsStep() override { return movieHolds; }
    int TargetWindowCount() override { return 1; }
    void CloseTarget(bool s, bool m, bool p) override { closes.push_back({ s, m, p }); }
    void PausePlayers(bool pause) override { pauses.push_back(pause); }
    void SetTicking(bool on) override { ticking = on; }
    void WakeAt(double due) override { wake = due; }
    bool SoundFailed() override { return std::exchange(soundFailedWhilePlaying, false); }
    void StateChanged() override { ++changes; }
    void Note(const std::string& text) override { notes.push_back(text); }
    void NoteOver(const std::string& text) override { notesOver.push_back(text); }
    void Upcoming(const SlideShowItem& item) override { upcoming.push_back(item.path); }
    void Opening(const SlideShowItem& item) override { opening.push_back(item.path); }

    std::vector<std::string> shown;
    std::vector<std::string> sounds;
    std::set<std::string> failing;
    std::set<std::string> missing;
    std::vector<std::vector<bool>> closes;
    std::vector<bool> pauses;
    std::vector<std::string> notes;
    std::vector<std::string> notesOver;
    std::vector<std::string> upcoming;
    std::vector<std::string> opening;
    // Runs while a file is shown (the time it takes, events let through meanwhile).
    std::function<void()> whileShowing;
    double wake = -1.0;
    bool soundPlaying = false;
    bool movieHolds = false;
    bool soundsFail = false;
    bool soundFailedWhilePlaying = false;
    bool busy = false;
    bool ticking = false;
    int changes = 0;
};

std::vector<SlideShowItem> pictures(int n)
{
    std::vector<SlideShowItem> out;
    for (int i = 0; i < n; ++i)
        out.push_back({ "p" + std::to_string(i) + ".jpg", i + 1, MediaType::kClassImage });
    return out;
}

class SlideShowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        show.enableKind(MediaType::kClassImage);
        show.enableKind(MediaType::kClassAudio);
        show.enableKind(MediaType::kClassMovie);
        show.setSource([this] { return files; });
        show.seed(7);
    }
    // Runs ticks over the given seconds of fake time.
    void runFor(double seconds)
    {
        for (double t = 0; t < seconds; t += 0.25) {
            clock.now += 0.25;
            show.tick();
        }
    }

    FakeClock clock;
    RecordingOutput out;
    SlideShow show { out, clock };
    std::vector<SlideShowItem> files = pictures(4);
};

TEST_F(SlideShowTest, SequentialOrderWrapsAndAdvancesOnTheDelay)
{
    show.setOption(false);
    show.setDelay(2);
    ASSERT_TRUE(show.start());
    EXPECT_TRUE(out.ticking);
    show.tick(); // due at once
    EXPECT_EQ(out.shown, (std::vector<std::string> { "p0.jpg" }));
    runFor(1.75); // not yet due
    EXPECT_EQ(out.shown.size(), 1u);
    runFor(0.25);
    runFor(2.0 * 4);
    EXPECT_EQ(
        out.shown, (std::vector<std::string> { "p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg", "p0.jpg", "p1.jpg" }));
}

TEST_F(SlideShowTest, RandomOrderShowsEveryFileBeforeAnyRepeats)
{
    files = pictures(20);
    show.setOption(true);
    show.setDelay(1);
    ASSERT_TRUE(show.start());
    show.tick();
    runFor(19.0);
    ASSERT_EQ(out.shown.size(), 20u);
    EXPECT_EQ(std::set<std::string>(out.shown.begin(), out.shown.end()).size(), 20u);
    // Once every file is in the history any draw is accepted, and the show goes on.
    runFor(5.0);
    EXPECT_EQ(out.shown.size(), 25u);
}

TEST_F(SlideShowTest, TheFileToldAsUpcomingIsTheOneShownNextInEitherOrder)
{
    for (const bool random : { false, true }) {
        SCOPED_TRACE(random ? "random" : "sequential");
        show.stopShow();
        out.shown.clear();
        out.upcoming.clear();
        files = pictures(12);
        show.setOption(random);
        show.setDelay(1);
        ASSERT_TRUE(show.start());
        show.tick();
        // Three times round the files: also once every file is in the history, where a random
        // draw may give any of them.
        runFor(35.0);
        ASSERT_EQ(out.shown.size(), 36u);
        // Told after each step: the picture that the next step then showed.
        ASSERT_EQ(out.upcoming.size(), out.shown.size());
        for (size_t i = 0; i + 1 < out.shown.size(); ++i)
            EXPECT_EQ(out.upcoming[i], out.shown[i + 1]) << i;
        if (random) {
            EXPECT_EQ(std::set<std::string>(out.shown.begin(), out.shown.begin() + 12).size(), 12u);
        }
    }
}

TEST_F(SlideShowTest, OneOrTwoFilesRandom)
{
    files = pictures(1);
    show.setDelay(0);
    ASSERT_TRUE(show.start());
    for (int i = 0; i < 3; ++i)
        show.next();
    EXPECT_EQ(out.shown, (std::vector<std::string>(3, "p0.jpg")));

    show.stopShow();
    out.shown.clear();
    files = pictures(2);
    ASSERT_TRUE(show.start());
    show.next();
    show.next();
    ASSERT_EQ(out.shown.size(), 2u);
    EXPECT_NE(out.shown[0], out.shown[1]);
}

TEST_F(SlideShowTest, StepsBackThroughTheHistoryThenForwardBeforeDrawingNew)
{
    show.setOption(false);
    show.setDelay(0); // no automatic advance: keys only
    ASSERT_TRUE(show.start());
    EXPECT_FALSE(out.ticking);
    show.play();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(show.handleKey(SlideShow::kKeyRight));
    EXPECT_EQ(out.shown.back(), "p3.jpg");
    EXPECT_TRUE(show.handleKey(SlideShow::kKeyLeft));
    EXPECT_TRUE(show.handleKey(SlideShow::kKeyBack));
    EXPECT_EQ(out.shown.back(), "p1.jpg");
    EXPECT_TRUE(show.handleKey(SlideShow::kKeyPageDown));
    EXPECT_EQ(out.shown.back(), "p2.jpg");
    EXPECT_TRUE(show.handleKey(SlideShow::kKeySpace));
    EXPECT_EQ(out.shown.back(), "p3.jpg");
    EXPECT_TRUE(show.handleKey(SlideShow::kKeySpace));
    EXPECT_EQ(out.shown.back(), "p0.jpg"); // a new draw, wrapping
    // Stepping back stops at the first entry.
    for (int i = 0; i < 10; ++i)
        show.previous();
    EXPECT_EQ(out.shown.back(), "p0.jpg");
    EXPECT_EQ(show.historyPos(), 4);
}

TEST_F(SlideShowTest, PauseHoldsTheAdvanceAndPauseKeyResumes)
{
    show.setOption(false);
    show.setDelay(1);
    ASSERT_TRUE(show.start());
    show.tick();
    EXPECT_TRUE(show.handleKey(SlideShow::kKeyPause));
    EXPECT_EQ(show.getState(), SlideShow::kPaused);
    EXPECT_EQ(show.buttonFlags() & (1u << SlideShow::kOpPause), 0u);
    EXPECT_NE(show.buttonFlags() & (1u << SlideShow::kOpPlay), 0u);
    runFor(30);
    EXPECT_EQ(out.shown.size(), 1u);
    // Stepping by hand while paused shows the next file but keeps the show paused.
    show.next();
    EXPECT_EQ(out.shown.size(), 2u);
    runFor(30);
    EXPECT_EQ(out.shown.size(), 2u);
    EXPECT_TRUE(show.handleKey(SlideShow::kKeyPause));
    EXPECT_EQ(show.getState(), SlideShow::kPlaying);
    EXPECT_EQ(out.pauses, (std::vector<bool> { true, false }));
    EXPECT_EQ(out.shown.size(), 3u); // play shows the next at once
}

TEST_F(SlideShowTest, ResumingOnScheduleKeepsWhatIsShownForAWholeDelay)
{
    show.setOption(false);
    show.setDelay(4);
    ASSERT_TRUE(show.start());
    show.tick();
    EXPECT_FALSE(show.resumeOnSchedule()); // only a paused show resumes
    ASSERT_TRUE(show.pause());
    runFor(30);
    ASSERT_TRUE(show.resumeOnSchedule());
    EXPECT_EQ(show.getState(), SlideShow::kPlaying);
    EXPECT_EQ(out.pauses, (std::vector<bool> { true, false }));
    EXPECT_EQ(out.shown.size(), 1u); // not at once
    runFor(3.75);
    EXPECT_EQ(out.shown.size(), 1u);
    runFor(0.25);
    EXPECT_EQ(out.shown, (std::vector<std::string> { "p0.jpg", "p1.jpg" }));
}

TEST_F(SlideShowTest, KeysAndButtons)
{
    // Unknown keys and pause while stopped are not taken; escape while stopped still is.
    EXPECT_FALSE(show.handleKey(65));
    EXPECT_FALSE(show.handleKey(SlideShow::kKeyPause));
    EXPECT_TRUE(show.handleKey(SlideShow::kKeyEscape));
    EXPECT_EQ(show.buttonFlags(), 0u);
    EXPECT_FALSE(show.canDo(5));
    EXPECT_FALSE(show.canDo(6));
    EXPECT_FALSE(show.runButton(5));
    ASSERT_TRUE(show.start());
    EXPECT_EQ(show.buttonFlags(), 0x7Eu);
    EXPECT_TRUE(show.runButton(SlideShow::kOpStop));
    EXPECT_EQ(show.getState(), SlideShow::kStopped);
    EXPECT_FALSE(out.ticking);
    ASSERT_EQ(out.closes.size(), 1u);
    EXPECT_EQ(out.closes[0], (std::vector<bool> { true, true, true }));
}

TEST_F(SlideShowTest, ZeroFilesDoesNotStart)
{
    files.clear();
    EXPECT_FALSE(show.start());
    EXPECT_EQ(show.getState(), SlideShow::kStopped);
    EXPECT_FALSE(out.ticking);
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_EQ(out.notes[0], SlideShow::kNoFilesText);
}

TEST_F(SlideShowTest, FailedPictureIsSkippedWithANote)
{
    show.setOption(false);
    out.failing.insert("p1.jpg");
    ASSERT_TRUE(show.start());
    show.tick();
    show.next();
    EXPECT_EQ(out.shown, (std::vector<std::string> { "p0.jpg", "p1.jpg", "p2.jpg" }));
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_NE(out.notes[0].find("p1.jpg"), std::string::npos);
    EXPECT_EQ(show.lastShown().path, "p2.jpg");

    // Every file broken: one round of attempts, then the show waits.
    for (const SlideShowItem& f : files)
        out.failing.insert(f.path);
    out.shown.clear();
    show.next();
    EXPECT_EQ(out.shown.size(), files.size());
}

TEST_F(SlideShowTest, AShowThatCouldShowNoneOfItsFilesEndsAndSaysSo)
{
    // One file or several, tried by the timer or by hand: each is tried once, then the show ends
    // and gives its target back.
    struct Case {
        int files;
        bool byHand;
    } cases[] = { { 1, false }, { 3, false }, { 3, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.files << " files" << (c.byHand ? ", by hand" : ""));
        out = RecordingOutput();
        files = pictures(c.files);
        for (const SlideShowItem& f : files)
            out.failing.insert(f.path);
        show.setOption(false);
        ASSERT_TRUE(show.start());
        if (c.byHand)
            show.next();
        else
            show.tick();
        EXPECT_EQ(out.shown.size(), files.size());
        EXPECT_EQ(show.getState(), SlideShow::kStopped);
        EXPECT_FALSE(out.ticking);
        EXPECT_EQ(out.closes.size(), 1u);
        ASSERT_FALSE(out.notes.empty());
        EXPECT_EQ(out.notes.back(), SlideShow::kNothingShownText);
        runFor(3.0);
        EXPECT_EQ(out.shown.size(), files.size()) << "tried again after the end";
    }
}

TEST_F(SlideShowTest, ASkippedFilesNoteIsTakenBackOnceTheShowHasMovedOnOrEnded)
{
    show.setOption(false);
    show.setDelay(1);
    out.failing.insert("p1.jpg");
    ASSERT_TRUE(show.start());
    show.tick(); // p0
    runFor(1.0); // p1 skipped, p2 shown in the same step: the note stands
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_TRUE(out.notesOver.empty());
    EXPECT_EQ(show.lastShown().path, "p2.jpg");
    runFor(1.0); // p3: the show has moved on
    EXPECT_EQ(out.notesOver, out.notes);

    // Skipped again (p1 after p0), then stepped on by hand: taken back.
    runFor(2.0);
    ASSERT_EQ(out.notes.size(), 2u);
    show.next();
    EXPECT_EQ(out.notesOver.size(), 2u);

    // Skipped again, then the show stops: taken back.
    for (int ticks = 0; ticks < 40 && out.notes.size() < 3; ++ticks)
        runFor(0.25);
    ASSERT_EQ(out.notes.size(), 3u);
    ASSERT_EQ(out.notesOver.size(), 2u);
    show.stopShow();
    EXPECT_EQ(out.notesOver.size(), 3u);
    EXPECT_EQ(out.notesOver.back(), out.notes.back());
    show.stopShow();
    EXPECT_EQ(out.notesOver.size(), 3u) << "taken back once";
}

// Files gone from the disk while the show runs are named together on one line, which stands
// while the show goes on over the others (a damaged file's note gives way to it again), and is
// taken back when the show ends; the next show starts with none named.
TEST_F(SlideShowTest, MissingFilesAreNamedTogetherWhileTheShowGoesOn)
{
    files = pictures(6);
    files[2].path = "/home/user/Linked/p2.jpg";
    show.setOption(false);
    show.setDelay(1);
    ASSERT_TRUE(show.start());
    show.tick(); // p0
    out.missing = { "/home/user/Linked/p2.jpg", "p4.jpg" };
    out.failing = { "p3.jpg" };
    runFor(1.0); // p1
    runFor(1.0); // p2 missing, p3 damaged, p4 missing, p5 shown
    ASSERT_FALSE(out.notes.empty());
    EXPECT_EQ(out.notes.back(), "Missing, skipped: p2.jpg, p4.jpg.");
    EXPECT_EQ(show.lastShown().path, "p5.jpg");
    runFor(1.0); // p0: the list stands, the damaged file's note does not come back
    runFor(1.0); // p1
    EXPECT_EQ(out.notes.back(), "Missing, skipped: p2.jpg, p4.jpg.");
    EXPECT_TRUE(std::find(out.notesOver.begin(), out.notesOver.end(), "Missing, skipped: p2.jpg, p4.jpg.")
        == out.notesOver.end());
    const size_t told = out.notes.size();
    runFor(2.0); // round again: the same two, named no more often than they are met
    EXPECT_EQ(out.notes.back(), "Missing, skipped: p2.jpg, p4.jpg.");
    EXPECT_LE(out.notes.size(), told + 3);
    EXPECT_TRUE(show.isRunning());

    show.stopShow();
    ASSERT_FALSE(out.notesOver.empty());
    EXPECT_EQ(out.notesOver.back(), "Missing, skipped: p2.jpg, p4.jpg.");
    // Many missing: the first ones named, the rest counted.
    files = pictures(12);
    out.missing.clear();
    out.failing.clear();
    for (int i = 1; i < 11; ++i)
        out.missing.insert("p" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(show.start());
    show.tick(); // p0, then ten missing and p11 in one step
    runFor(1.0);
    EXPECT_EQ(out.notes.back(),
        "Missing, skipped: p1.jpg, p2.jpg, p3.jpg, p4.jpg, p5.jpg, p6.jpg, p7.jpg, "
        "p8.jpg and 2 more.");
}

TEST_F(SlideShowTest, BusyTargetRetriesTheSameFile)
{
    show.setOption(false);
    ASSERT_TRUE(show.start());
    out.busy = true;
    show.tick();
    runFor(5);
    out.busy = false;
    runFor(1.5);
    ASSERT_GE(out.shown.size(), 3u);
    for (size_t i = 0; i + 1 < out.shown.size(); ++i)
        EXPECT_EQ(out.shown[i], "p0.jpg");
}

TEST_F(SlideShowTest, StopsWhenItsFilesAreRemovedWhileRunning)
{
    ASSERT_TRUE(show.start());
    show.tick();
    files.clear();
    runFor(2);
    EXPECT_EQ(show.getState(), SlideShow::kStopped);
    EXPECT_FALSE(out.ticking);
    ASSERT_FALSE(out.notes.empty());
    EXPECT_EQ(out.notes.back(), SlideShow::kFilesGoneText);

    // Fewer files than history entries: the stale entries are dropped, no index past the end.
    files = pictures(6);
    show.setOption(false);
    ASSERT_TRUE(show.start());
    show.tick();
    for (int i = 0; i < 5; ++i)
        show.next();
    files = pictures(2);
    show.previous();
    show.previous();
    show.next();
    for (const int index : show.history())
        EXPECT_LT(index, 2);
}

TEST_F(SlideShowTest, SoundTrackPlaysBackwardsWhenNothingPlays)
{
    files = pictures(2);
    files.push_back({ "a.wav", 10, MediaType::kClassAudio });
    files.push_back({ "b.wav", 11, MediaType::kClassAudio });
    files.push_back({ "c.wav", 12, MediaType::kClassAudio });
    show.setOption(false);
    ASSERT_TRUE(show.start());
    show.tick();
    show.tick();
    out.soundPlaying = false;
    show.tick();
    out.soundPlaying = false;
    show.tick();
    EXPECT_EQ(out.sounds, (std::vector<std::string> { "c.wav", "b.wav", "a.wav" }));
}

TEST_F(SlideShowTest, AStartedShowTellsThePictureItOpensWithBeforeItsFirstStep)
{
    for (const bool random : { false, true }) {
        SCOPED_TRACE(random ? "random" : "sequential");
        show.stopShow();
        out.shown.clear();
        out.opening.clear();
        files = pictures(12);
        show.setOption(random);
        show.setDelay(1);
        ASSERT_TRUE(show.start());
        ASSERT_EQ(out.opening.size(), 1u);
        EXPECT_TRUE(out.shown.empty());
        show.tick();
        ASSERT_EQ(out.shown.size(), 1u);
        EXPECT_EQ(out.opening.front(), out.shown.front());
        // Told once, at the start.
        runFor(3.0);
        EXPECT_EQ(out.opening.size(), 1u);
    }
}

TEST_F(SlideShowTest, PicturesComeADelayAfterTheOneBeforeWasDueHoweverLongShowingTakes)
{
    files = pictures(20);
    show.setOption(false);
    show.setDelay(1);
    ASSERT_TRUE(show.start());
    // Each showing takes 0.3 s; the owner wakes the show at the moment it asked for.
    std::vector<double> shownAt;
    out.whileShowing = [&] {
        shownAt.push_back(clock.now);
        clock.now += 0.3;
    };
    const double begin = clock.now;
    EXPECT_EQ(out.wake, 0.0); // the first picture at once
    for (int step = 0; step < 12; ++step) {
        clock.now = std::max(clock.now, out.wake);
        show.tick();
    }
    ASSERT_EQ(shownAt.size(), 12u);
    for (size_t i = 0; i < shownAt.size(); ++i)
        EXPECT_DOUBLE_EQ(shownAt[i], begin + static_cast<double>(i)) << i;
}

TEST_F(SlideShowTest, APictureLaterThanAWholeDelaySkipsTheMomentsItMissed)
{
    show.setOption(false);
    show.setDelay(2);
    ASSERT_TRUE(show.start());
    const double begin = clock.now;
    show.tick(); // the first, due at once
    EXPECT_DOUBLE_EQ(out.wake, begin + 2.0);
    // The second picture is due at 2 s but shown only at 6.5 s: the next is due at 8 s, on the
    // first beat of the schedule still ahead, not at once to make up for the ones missed.
    out.whileShowing = [&] { clock.now = begin + 6.5; };
    clock.now = begin + 2.0;
    show.tick();
    EXPECT_DOUBLE_EQ(show.nextTime(), begin + 8.0);
    EXPECT_DOUBLE_EQ(out.wake, begin + 8.0);
    // A step by hand counts from its own moment.
    out.whileShowing = nullptr;
    clock.now = begin + 7.0;
    show.next();
    EXPECT_DOUBLE_EQ(show.nextTime(), begin + 9.0);
    // Paused or stopped, nothing wakes the show.
    show.pause();
    EXPECT_LT(out.wake, 0.0);
    show.play();
    EXPECT_GT(out.wake, 0.0);
    show.stopShow();
    EXPECT_LT(out.wake, 0.0);
}

TEST_F(SlideShowTest, AStepHeldByAPlayingMovieIsTriedAgainOnTheTickNotAtOnce)
{
    show.setOption(false);
    show.setDelay(1);
    ASSERT_TRUE(show.start());
    show.tick();
    ASSERT_EQ(out.shown.size(), 1u);
    // The next picture comes due while a movie still plays: nothing is shown, and the owner is
    // not asked to wake the show at a moment already past (it would step again and again).
    out.movieHolds = true;
    clock.now = out.wake;
    show.tick();
    EXPECT_EQ(out.shown.size(), 1u);
    EXPECT_LT(out.wake, 0.0);
    runFor(2.0);
    EXPECT_EQ(out.shown.size(), 1u);
    EXPECT_LT(out.wake, 0.0);
    // The movie over, the next tick shows the next picture and the schedule wakes again.
    out.movieHolds = false;
    runFor(0.25);
    EXPECT_EQ(out.shown, (std::vector<std::string> { "p0.jpg", "p1.jpg" }));
    EXPECT_GT(out.wake, clock.now);
}

TEST_F(SlideShowTest, AStepThatLetsEventsThroughIsNotEnteredAgain)
{
    show.setOption(false);
    show.setDelay(1);
    ASSERT_TRUE(show.start());
    // While a file is shown the tick fires and keys come (speech waited for, a message box).
    out.whileShowing = [&] {
        out.whileShowing = nullptr;
        clock.now += 5.0;
        show.tick();
        show.next();
        show.previous();
        EXPECT_TRUE(show.handleKey(SlideShow::kKeyRight));
    };
    show.tick();
    EXPECT_EQ(out.shown, (std::vector<std::string> { "p0.jpg" }));
    // The show goes on afterwards.
    clock.now += 1.0;
    show.tick();
    EXPECT_EQ(out.shown, (std::vector<std::string> { "p0.jpg", "p1.jpg" }));
}

TEST_F(SlideShowTest, SoundsThatCannotPlayAreGivenUpAndThePicturesGoOn)
{
    files = pictures(3);
    files.push_back({ "a.wav", 10, MediaType::kClassAudio });
    files.push_back({ "b.wav", 11, MediaType::kClassAudio });
    show.setOption(false);
    show.setAudioSync(true);
    out.soundsFail = true;
    ASSERT_TRUE(show.start());
    runFor(6.0);
    // Each sound tried once, then the track is given up and said so once.
    EXPECT_EQ(out.sounds, (std::vector<std::string> { "b.wav", "a.wav" }));
    EXPECT_EQ(std::count(out.notes.begin(), out.notes.end(), std::string(SlideShow::kNoSoundsText)), 1);
    // Waiting for a sound that never comes (audio sync) does not hold the pictures.
    EXPECT_GE(out.shown.size(), 5u);
    // Sounds that open but fail while they play (a sound device that takes nothing) are given up
    // the same way.
    show.stopShow();
    out.sounds.clear();
    out.notes.clear();
    out.soundsFail = false;
    ASSERT_TRUE(show.start());
    for (int sound = 0; sound < 2; ++sound) {
        runFor(0.25);
        out.soundPlaying = false;
        out.soundFailedWhilePlaying = true;
    }
    runFor(3.0);
    EXPECT_EQ(out.sounds, (std::vector<std::string> { "b.wav", "a.wav" }));
    EXPECT_EQ(std::count(out.notes.begin(), out.notes.end(), std::string(SlideShow::kNoSoundsText)), 1);

    // A new show tries the sounds again.
    show.stopShow();
    out.sounds.clear();
    out.soundsFail = false;
    ASSERT_TRUE(show.start());
    show.tick();
    EXPECT_EQ(out.sounds.size(), 1u);
}

TEST(SlideShowPlayList, KeepsPictureSoundAndMoviePathsUpToTheLimit)
{
    FakeClock clock;
    RecordingOutput out;
    SlideShow show(out, clock);
    show.enableKind(MediaType::kClassImage);
    show.enableKind(MediaType::kClassAudio);
    show.enableKind(MediaType::kClassMovie);
    show.addFile("");
    show.addFile("notes.txt");
    show.addFile("tune.wav");
    show.addFile("clip.avi");
    show.countFiles();
    EXPECT_EQ(show.pictureCount(), 1);
    EXPECT_EQ(show.soundCount(), 1);
    for (int i = 0; i < SlideShow::kMaxPlayList; ++i)
        show.addFile("p" + std::to_string(i) + ".jpg");
    show.countFiles();
    EXPECT_EQ(show.fileCount(), SlideShow::kMaxPlayList);
}

TEST(SlideShowSettingsApplied, ResetTakesKindsDelayAndMaxVideo)
{
    FakeClock clock;
    RecordingOutput out;
    SlideShow show(out, clock);
    SlideshowSettings settings;
    settings.showAudio = false;
    settings.autoAdvance = false;
    settings.delay = 5;
    settings.maxVideo = 4;
    SlideshowSettings::Set(settings);
    EXPECT_TRUE(show.reset());
    EXPECT_TRUE(show.kindEnabled(MediaType::kClassImage));
    EXPECT_FALSE(show.kindEnabled(MediaType::kClassAudio));
    EXPECT_EQ(show.delay(), 0);
    EXPECT_EQ(show.maxVideo(), 4);
    settings.showImages = settings.showMovies = false;
    SlideshowSettings::Set(settings);
    EXPECT_FALSE(show.reset());
    SlideshowSettings::Reset();
}

} // namespace
} // namespace quarn
