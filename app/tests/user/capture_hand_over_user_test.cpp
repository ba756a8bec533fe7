// Another program hands pages over to the running Quarn through its capture hand-over socket, as
// a browser's helper does: every address the program acknowledges ends up as a bookmark of the
// volume, also when several arrive in quick succession.
#include "app/tests/user/user_session.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace quarn::user {
namespace {

TEST(CaptureHandOverUser, EveryAddressAcknowledgedInQuickSuccessionBecomesABookmark)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol"), 60s));
    const fs::path socket = user.home() / ".run" / "quarn" / "capture-handover";
    for (int i = 0; i < 100 && !fs::exists(socket); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(socket));

    const std::string first = "http://pictures.example.org/first/";
    const std::string second = "https://pictures.example.org/second.html";
    EXPECT_EQ(user.converse(socket, first + "\n"), "OK\n");
    EXPECT_EQ(user.converse(socket, second + "\n"), "OK\n");

    // Each is announced in turn.
    ASSERT_TRUE(user.answer(
        QStringLiteral("Adding bookmark ") + QString::fromStdString(first), QStringLiteral("OK")));
    ASSERT_TRUE(user.answer(
        QStringLiteral("Adding bookmark ") + QString::fromStdString(second), QStringLiteral("OK")));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    EXPECT_EQ(user.waitForExit(), 0);

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    std::set<std::string> bookmarks;
    for (const VolumeContents::File& file : volume.files)
        if (file.bookmark)
            bookmarks.insert(file.address);
    EXPECT_EQ(bookmarks, (std::set<std::string> { first, second }));
}

} // namespace
} // namespace quarn::user
