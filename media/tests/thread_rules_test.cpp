// The media engine's one-thread state is used on the thread that owns it: the process-wide settings
// records (the thread that first reaches them), a slide show (the thread that made it) and a
// default player message window (the thread that made it). Reached from another thread they stop
// the program where assertions are on, before they race the owner.
#include "media/playback/notify_window.h"
#include "media/playback/playback_messages.h"
#include "media/settings/bookmark_settings.h"
#include "media/settings/display_mode.h"
#include "media/settings/magnifier_settings.h"
#include "media/settings/media_settings.h"
#include "media/settings/play_action_settings.h"
#include "media/settings/screen_settings.h"
#include "media/settings/slideshow_settings.h"
#include "media/show/slide_show.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quarn {
namespace {

class StillClock : public SlideShowClock {
public:
    double Now() const override { return 0.0; }
};

// Shows everything at once and tells nothing: only where the show is used matters here.
class QuietOutput : public SlideShowOutput {
public:
    SlideShowResult ShowItem(const SlideShowItem&, bool) override { return SlideShowResult::kShown; }
    bool SoundPlaying() override { return false; }
    SlideShowResult PlaySound(const SlideShowItem&) override { return SlideShowResult::kShown; }
    bool MovieHoldsStep() override { return false; }
    int TargetWindowCount() override { return 0; }
    void CloseTarget(bool, bool, bool) override { }
    void PausePlayers(bool) override { }
    void SetTicking(bool) override { }
    void StateChanged() override { }
    void Note(const std::string&) override { }
};

TEST(MediaThreadRules, OneThreadStateReachedFromAnotherThreadStopsTheProgram)
{
    QUARN_NEEDS_ASSERTIONS();
    // This thread reaches every settings record first, and so owns them.
    resetMediaSettings();
    StillClock clock;
    QuietOutput output;
    auto show = std::make_unique<SlideShow>(output, clock);
    show->addFile("a.jpg");
    std::unique_ptr<NotifyWindow> window = NotifyWindow::Create([](const Message&) {});
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "the bookmark record read", [] { (void)BookmarkSettings::Get().imageQuality; } },
        { "the magnifier record read", [] { (void)MagnifierSettings::Get(); } },
        { "the play actions set", [] { PlayActionSettings::Set(PlayActionSettings()); } },
        { "the slide-show record read", [] { (void)SlideshowSettings::Get(); } },
        { "a display-mode record read", [] { (void)DisplayMode::GetWhere(1); } },
        { "a viewer layout stored", [] { (void)ViewerLayout::SetValue(kWherePreview, kArrangePack); } },
        { "a screen record read", [] { (void)ScreenSettings::Get(ScreenSettings::kDesktop); } },
        { "the media settings reset", [] { resetMediaSettings(); } },
        { "a slide show stepped", [&] { show->tick(); } },
        { "a slide show's files counted", [&] { show->countFiles(); } },
        { "a slide show's state asked", [&] { (void)show->getState(); } },
        { "a slide show destroyed", [&] { show.reset(); } },
        { "a default message window destroyed", [&] { window.reset(); } },
        { "a default message window's messages pumped",
            [&] {
                (void)window->target().post(kGraphNotify, 0, 0);
                (void)PumpPlayerMessages(0);
            } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);

    // On their own thread they are used as ever.
    EXPECT_EQ(DisplayMode::GetWhere(1), kWhereFullScreen);
    show->countFiles();
    EXPECT_EQ(show->fileCount(), 0); // no kinds enabled
    ASSERT_TRUE(window->target().post(kGraphNotify, 0, 0));
    EXPECT_EQ(PumpPlayerMessages(0), 1);
}

} // namespace
} // namespace quarn
