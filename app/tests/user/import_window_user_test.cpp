// Importing a folder of many small pictures: the "Adding files" window goes as soon as its work is
// done, rather than sit at its end repainting the same counts, and every picture keeps the
// thumbnail the add made of it. Proven from outside: the window's going as the X server tells it,
// the volume file's writes while the program runs, and the volume read once it has ended.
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

    // Watched from outside until it goes: the X server's windows, and the volume file, whose last
    // write before the window went is the flush that ends the add (the program holds the file
    // locked, so it is read only once the program has ended).
    std::optional<Clock::time_point> lastWriteSeen;
    std::optional<Clock::time_point> windowGone;
    std::error_code ec;
    fs::file_time_type lastWrite = fs::last_write_time(user.defaultVolume(), ec);
    const auto deadline = Clock::now() + 200s;
    while (!windowGone && Clock::now() < deadline) {
        const bool shown = user.windowTitles().contains(kAddingTitle);
        const fs::file_time_type written = fs::last_write_time(user.defaultVolume(), ec);
        if (!ec && written != lastWrite) {
            lastWrite = written;
            lastWriteSeen = Clock::now();
        }
        if (!shown)
            windowGone = Clock::now();
        else
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(windowGone.has_value()) << "the \"Adding files\" window did not close";
    ASSERT_TRUE(lastWriteSeen.has_value()) << "the add wrote nothing to the volume";
    const auto lingered = std::chrono::duration_cast<std::chrono::milliseconds>(*windowGone - *lastWriteSeen);
    EXPECT_LT(lingered.count(), 5000) << "the window stayed up after the add had ended";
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
