// A second copy of the program started on a volume the first copy has open, on the same desktop:
// it says at once, above every window, that the volume is in use, and ends when the user has read
// it; it never offers the busy volume. Proven from outside: the window manager's stacking and
// focus, the second copy's screen and end, the first copy going on and the volume intact.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/import_user_steps.h"
#include "app/tests/user/window_manager.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

const QString kInUse = QStringLiteral("is in use: another program or window has it open.");

TEST(SecondCopyUser, ASecondCopyOnAnOpenVolumeSaysAtOnceAboveEveryWindowThatItIsInUseAndEnds)
{
    UserSession first;
    first.markSetUp();
    WindowManager desktop(first);
    ASSERT_TRUE(desktop.running());
    const fs::path volume = first.home() / "Pictures" / "shared.vol";
    fs::create_directories(volume.parent_path());
    ASSERT_TRUE(makeVolume(first, volume, { { "Holidays", { "beach.bmp", "hill.bmp" } } }));
    ASSERT_TRUE(first.start({ volume.string() }));
    const std::optional<Element> main = first.waitForWindow(QStringLiteral("shared.vol"));
    ASSERT_TRUE(main);
    // The user is at work in the first copy's window.
    first.click(main->rect.center());
    first.settle();

    UserSession second(first, UserSession::SameScreen {});
    second.markSetUp();
    ASSERT_TRUE(second.start({ volume.string() }));
    // The first thing the second copy shows is the message, with nothing else of it beside.
    const std::optional<Screen> shown = second.waitUntil(
        [](const Screen& s) { return s.textContaining(kInUse) != nullptr; }, "the in-use message");
    ASSERT_TRUE(shown);
    const Element* told = shown->textContaining(kInUse);
    EXPECT_TRUE(told->text.contains(QString::fromStdString(volume.string()))) << told->text.toStdString();
    EXPECT_FALSE(told->text.contains(QStringLiteral("damaged"))) << told->text.toStdString();
    EXPECT_EQ(shown->window(QStringLiteral("Select Volume")), nullptr) << "the busy volume was offered";
    // Above every window of the desktop, and the one the keys go to.
    ASSERT_TRUE(second.waitUntil(
        [&](const Screen&) {
            const std::vector<WindowManager::Client> stack = desktop.clients();
            return !stack.empty() && stack.back().title == QLatin1String("Quarn Professional")
                && desktop.activeWindow() == stack.back().id;
        },
        "the message on top of the desktop and active"));
    const std::optional<WindowManager::Client> firstWindow = desktop.client(QStringLiteral("shared.vol"));
    ASSERT_TRUE(firstWindow);
    EXPECT_FALSE(firstWindow->minimised);

    // Read and answered, the second copy ends without proposing any volume.
    second.press(QStringLiteral("Return"));
    EXPECT_TRUE(second.waitForExit(10s).has_value()) << "the second copy stays";

    // The first copy goes on with its volume, and leaves it whole.
    ASSERT_TRUE(first.waitForWindow(QStringLiteral("shared.vol")));
    ASSERT_TRUE(exitProgram(first));
    const VolumeContents contents = readVolume(volume);
    ASSERT_TRUE(contents.opened);
    EXPECT_EQ(contents.files.size(), 2u);
}

} // namespace
} // namespace quarn::user
