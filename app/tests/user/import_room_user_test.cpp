// An import that meets the end of the room it has: a volume that cannot grow much further (a
// volume may be at most 2 GB) says so before it copies anything, naming how large a volume may
// be, and offers to link the files that do not fit; the summary names the cause. A disk that is
// full makes every add say "the disk is full", as a failed save does.
#include "app/tests/user/import_user_steps.h"
#include "app/tests/user/volume_user_steps.h"

#include "core/store/volume_file.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

const QString kSummaryTitle = QStringLiteral("Import Summary");

QString summaryText(UserSession& user)
{
    const std::optional<Element> window = user.waitForWindow(kSummaryTitle);
    if (!window)
        return {};
    user.settle();
    user.keepScreen("summary");
    return user.look().textsOf(*window);
}

// The import dialog on a folder with the method, up to the click on "Import" (the adding may
// then ask before it copies).
bool startImport(UserSession& user, const fs::path& folder, const QString& method)
{
    return openImportDialog(user) && chooseMethod(user, method)
        && typeIntoNameBox(user, QString::fromStdString(folder.string()))
        && user.clickButton(kImportDialogTitle, QStringLiteral("Import"));
}

TEST(ImportRoomUser, AVolumeThatCannotHoldTheFilesSaysSoBeforeCopyingAndLinksTheRest)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "album.vol";
    makeVolume(volume, 2);
    // The volume has grown to 3 MB short of the largest a volume may be.
    fs::resize_file(volume, VolumeFile::kSizeLimit - 3u * 1024 * 1024);
    const fs::path photos = user.home() / "Photos";
    for (int i = 0; i < 10; ++i)
        writeGreyBmp(photos / ("photo " + std::to_string(i) + ".bmp"), 600, 580, static_cast<uint32_t>(i));

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("album.vol")));
    ASSERT_TRUE(startImport(user, photos, QStringLiteral("Keep original")));
    const std::optional<QString> asked = user.answer(QStringLiteral("is full"), QStringLiteral("Yes"), 60s);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->contains(QStringLiteral("a volume may be at most 2 GB"))) << asked->toStdString();
    EXPECT_TRUE(asked->contains(QStringLiteral("Link"))) << asked->toStdString();
    ASSERT_TRUE(waitForAddingToEnd(user));
    const QString summary = summaryText(user);
    EXPECT_TRUE(summary.contains(QStringLiteral("the volume is full"))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("too large"))) << summary.toStdString();
    ASSERT_TRUE(user.clickButton(kSummaryTitle, QStringLiteral("OK")));
    ASSERT_TRUE(exitProgram(user));

    // Every photo is in the volume: those that fit stored, the rest linked where they lie.
    const VolumeContents contents = readVolume(volume);
    ASSERT_TRUE(contents.opened);
    int stored = 0, linked = 0;
    for (int i = 0; i < 10; ++i) {
        const VolumeContents::File* file = contents.file("photo " + std::to_string(i));
        ASSERT_NE(file, nullptr) << i;
        (file->path.empty() ? stored : linked) += 1;
        if (!file->path.empty()) {
            EXPECT_TRUE(summary.contains(QString::fromStdString(file->path))) << file->path;
        }
    }
    EXPECT_GT(stored, 0);
    EXPECT_GT(linked, 0);
    EXPECT_LE(fs::file_size(volume), VolumeFile::kSizeLimit);
}

TEST(ImportRoomUser, AnAddRefusedOnAFullDiskSaysTheDiskIsFull)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "album.vol";
    makeVolume(volume, 2);
    const fs::path photos = user.home() / "Photos";
    for (int i = 0; i < 3; ++i)
        writeGreyBmp(photos / ("photo " + std::to_string(i) + ".bmp"), 60, 40, static_cast<uint32_t>(i));
    // The store's seam for a full disk: while the flag file exists, every write that needs new
    // room fails as a full disk makes it fail (the disk's free space still reads as plenty).
    const fs::path flag = user.home() / "no-room";
    user.setEnvironment("QUARN_TEST_NO_ROOM", flag.string());

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("album.vol")));
    std::ofstream(flag).close();
    ASSERT_TRUE(startImport(user, photos, QStringLiteral("Keep original")));
    // A failed save may be told as well, before the summary.
    const auto saveTold
        = [](const Screen& s) { return s.textContaining(QStringLiteral("could not be saved")) != nullptr; };
    const std::optional<Screen> shown
        = user.waitUntil([&](const Screen& s) { return saveTold(s) || s.window(kSummaryTitle) != nullptr; },
            "the summary or the failed save", 60s);
    ASSERT_TRUE(shown);
    if (saveTold(*shown)) {
        ASSERT_TRUE(user.answer(QStringLiteral("could not be saved"), QStringLiteral("OK")));
    }
    const QString summary = summaryText(user);
    for (int i = 0; i < 3; ++i) {
        const QString path
            = QString::fromStdString((photos / ("photo " + std::to_string(i) + ".bmp")).string());
        EXPECT_TRUE(summary.contains(path + QStringLiteral(": the disk is full"))) << summary.toStdString();
    }
    EXPECT_FALSE(summary.contains(QStringLiteral("unknown error"))) << summary.toStdString();
    ASSERT_TRUE(user.clickButton(kSummaryTitle, QStringLiteral("OK")));
    fs::remove(flag);
    ASSERT_TRUE(exitProgram(user));
    EXPECT_EQ(readVolume(volume).files.size(), 2u);
}

} // namespace
} // namespace quarn::user
