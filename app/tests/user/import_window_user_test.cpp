// Importing a folder of many small pictures: the "Adding files" window goes as soon as its work is
// done, rather than sit at its end repainting the same counts, and every picture keeps the
// thumbnail the add made of it. Proven from outside: the window's going as the X server tells it,
// the volume file read (read-only) while the program runs and again once it has ended.
#include "app/tests/user/import_user_steps.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace quarn::user {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ImportWindowUser, TheAddingWindowClosesAsSoonAsTheLastFileIsIn)
{
    // Enough files that one repaint per file would keep the window up long after the work.
    constexpr int kPictures = 20000;
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "many";
    for (int i = 0; i < kPictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pic%05d.bmp", i);
        writeGreyBmp(folder / name, 16, 12, static_cast<uint32_t>(i));
    }
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(openImportDialog(user));
    ASSERT_TRUE(chooseMethod(user, QStringLiteral("Link to original")));
    ASSERT_TRUE(typeIntoNameBox(user, QString::fromStdString(folder.string())));
    ASSERT_TRUE(user.clickButton(kImportDialogTitle, QStringLiteral("Import")));
    ASSERT_TRUE(user.waitForWindow(kAddingTitle, 60s));

    // Watched from outside until it goes: the X server's windows, and the volume file, whose
    // last write (the flush at the end of the add) holds every file added.
    std::optional<Clock::time_point> workEnded;
    std::optional<Clock::time_point> windowGone;
    fs::file_time_type lastWrite {};
    const auto deadline = Clock::now() + 200s;
    while (!windowGone && Clock::now() < deadline) {
        if (!user.windowTitles().contains(kAddingTitle))
            windowGone = Clock::now();
        std::error_code ec;
        const fs::file_time_type written = fs::last_write_time(user.defaultVolume(), ec);
        if (!workEnded && !ec && written != lastWrite) {
            lastWrite = written;
            if (readVolume(user.defaultVolume()).files.size() == static_cast<size_t>(kPictures))
                workEnded = Clock::now();
        }
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(windowGone.has_value()) << "the \"Adding files\" window did not close";
    ASSERT_TRUE(workEnded.has_value()
        || readVolume(user.defaultVolume()).files.size() == static_cast<size_t>(kPictures));
    if (workEnded) {
        const auto lingered = std::chrono::duration_cast<std::chrono::milliseconds>(*windowGone - *workEnded);
        EXPECT_LT(lingered.count(), 5000) << "the window stayed up after every file was in the volume";
    }
    ASSERT_TRUE(exitProgram(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(volume.files.size(), static_cast<size_t>(kPictures));
    // Each picture's thumbnail was made by the add and kept with it: the list shows it as it is.
    const auto withThumbnail = std::count_if(volume.files.begin(), volume.files.end(),
        [](const VolumeContents::File& f) { return f.hasThumbnail; });
    EXPECT_EQ(withThumbnail, kPictures);
}

} // namespace
} // namespace quarn::user
