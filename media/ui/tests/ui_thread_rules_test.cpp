// The picture windows and their helpers, the program's icons, its end signals, a Qt message target
// and the capture hand-over queue keep to their thread: reached from a worker they stop the program
// where assertions are on, before they race the event loop, and the report names what was reached.
#include "catalogue/file_item.h"
#include "media/settings/display_mode.h"
#include "media/ui/full_screen.h"
#include "media/ui/open_ahead.h"
#include "media/ui/picture_player.h"
#include "media/ui/qt_notify_window.h"
#include "media/ui/rubber_band.h"
#include "media/ui/target_step.h"
#include "media/ui/tests/ui_test_support.h"
#include "media/ui/viewer_host.h"
#include "media/ui/viewer_list.h"
#include "media/ui/viewer_removal_watch.h"
#include "media/ui/window_layout.h"
#include "platform/capture_hand_over.h"
#include "platform/qt/end_signals.h"
#include "platform/qt/qt_message_target.h"
#include "resources/icons.h"
#include "resources/resource_ids.h"
#include "testing/needs_assertions.h"
#include "testing/worker_death_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace quarn {
namespace {

// Each row holds a name, a maker or nullptr, an action and the text the stop must report. A maker
// is given where the action needs an object that already exists. Rows with nullptr create their
// object, or call a static or free function, inside the action itself.
TEST(MediaUiThreadRules, AHelperReachedFromAWorkerStopsTheProgramNamingIt)
{
    // What the rows look for is an assertion stopping the program, so without assertions there is
    // nothing for them to observe.
    QUARN_NEEDS_ASSERTIONS();
    ui_testing::application();
    // Shared by the rows about destructors. A shared_ptr<void> keeps the deleter of the type it
    // was made with, so letting go of the last reference still runs the right destructor, such as
    // ~OpenAhead, though the static type is void.
    const auto destroy = test::destroyOnWorker;
    // Kept apart from the actions so that the constructor's own check is not what stops the
    // program. Were the object made inside the action, Request, Take, Drop and the destructor
    // would not be reached: the report would be the first row's "made off the user-interface
    // thread".
    const auto openAhead = [] { return std::make_shared<OpenAhead>(); };
    // The expected texts tell two kinds of check apart. Most name the function or helper that was
    // reached. The message target and the hand-over queue belong to whichever thread made them,
    // and their rows expect "isCurrent" instead.
    const test::WorkerDeathCase cases[] = {
        { "a read ahead made on a worker", nullptr, [](std::shared_ptr<void>&) { OpenAhead ahead; },
            "OpenAhead: made off the user-interface thread" },
        { "a read ahead asked for on a worker", openAhead,
            [](std::shared_ptr<void>& made) {
                // The cast from void is right only because this row's maker produces an OpenAhead.
                // When a maker is changed, the cast in the same row has to change with it.
                static_cast<OpenAhead*>(made.get())->Request(FileItem(), "a.jpg", 10, 10);
            },
            "Request: used off the user-interface thread" },
        { "a read ahead taken on a worker", openAhead,
            [](std::shared_ptr<void>& made) {
                std::unique_ptr<DibImage> picture;
                PictureFailure failure;
                (void)static_cast<OpenAhead*>(made.get())->Take("a.jpg", 10, 10, picture, failure);
            },
            "Take: used off the user-interface thread" },
        { "a read ahead dropped on a worker", openAhead,
            [](std::shared_ptr<void>& made) { static_cast<OpenAhead*>(made.get())->Drop(); },
            "Drop: used off the user-interface thread" },
        { "a read ahead destroyed on a worker", openAhead, destroy,
            "~OpenAhead: used off the user-interface thread" },
        { "the removal watch destroyed on a worker", [] { return std::make_shared<ViewerRemovalWatch>(); },
            destroy, "~ViewerRemovalWatch: used off the user-interface thread" },
        { "a target's windows closed from a worker", nullptr,
            [](std::shared_ptr<void>&) { CloseOnTarget(nullptr, nullptr, nullptr); },
            "CloseOnTarget: used off the user-interface thread" },
        { "the viewers' host asked for on a worker", nullptr,
            [](std::shared_ptr<void>&) { (void)ViewerHost::Get(); },
            "Get: used off the user-interface thread" },
        { "the Qt message windows installed from a worker", nullptr,
            [](std::shared_ptr<void>&) { InstallQtNotifyWindows(); },
            "InstallQtNotifyWindows: used off the user-interface thread" },
        { "an icon asked for on a worker", nullptr,
            [](std::shared_ptr<void>&) { (void)ResourceIcon(res::kMainFrameIcon); },
            "ResourceIcon: used off the user-interface thread" },
        { "the end signals destroyed on a worker", [] { return std::make_shared<EndSignals>([](int) {}); },
            destroy, "~EndSignals: used off the user-interface thread" },
        { "the end signals asked on a worker", [] { return std::make_shared<EndSignals>([](int) {}); },
            [](std::shared_ptr<void>& made) { (void)static_cast<EndSignals*>(made.get())->installed(); },
            "installed: used off the user-interface thread" },
        // A message target belongs to the thread that made it, which need not be this one.
        { "a message target closed on another thread",
            [] { return std::make_shared<QtMessageTarget>([](const Message&) { return LParam(0); }); },
            [](std::shared_ptr<void>& made) { static_cast<QtMessageTarget*>(made.get())->close(); },
            "isCurrent" },
        { "a message target destroyed on another thread",
            [] { return std::make_shared<QtMessageTarget>([](const Message&) { return LParam(0); }); },
            destroy, "isCurrent" },
        // Windows' helpers with no object of their own check each reach of their process-wide state.
        { "a rubber band made on a worker", nullptr, [](std::shared_ptr<void>&) { RubberBand band(nullptr); },
            "RubberBand: made off the user-interface thread" },
        { "a step through the files begun on a worker", nullptr,
            [](std::shared_ptr<void>&) { TargetStep step(kWhereDesktop); },
            "TargetStep: made off the user-interface thread" },
        { "the open viewers counted on a worker", nullptr,
            [](std::shared_ptr<void>&) { (void)ViewerList::CountFor(nullptr); },
            "viewerList: used off the user-interface thread" },
        { "the pictures' layout asked for its pictures on a worker", nullptr,
            [](std::shared_ptr<void>&) { (void)WindowLayout::Pictures(); },
            "pictureList: used off the user-interface thread" },
        { "the full-screen window asked on a worker", nullptr,
            [](std::shared_ptr<void>&) { (void)FullScreen::IsShown(); },
            "state: used off the user-interface thread" },
        // An engine's queue belongs to the thread that made it.
        { "a hand-over taken on another thread", [] { return std::make_shared<HandOverQueue>(); },
            [](std::shared_ptr<void>& made) { (void)static_cast<HandOverQueue*>(made.get())->take(); },
            "isCurrent" },
    };
    // Needs the makers and actions to be complete in themselves: the rows share no object, so
    // their order carries no meaning and a new row can go anywhere in the table.
    test::expectEachStopsTheProgramOnAWorker(cases);

    // On this thread they are used as ever.
    OpenAhead ahead;
    // Dropping with nothing asked for is allowed and leaves nothing pending. It is the same call
    // that stops the program in the worker's row.
    ahead.Drop();
    EXPECT_FALSE(ahead.pending());
    // The same icon as in the worker's row. That it loads here shows that the row stops because of
    // the thread and not because the icon is missing.
    EXPECT_FALSE(ResourceIcon(res::kMainFrameIcon).isNull());
}

} // namespace
} // namespace quarn
