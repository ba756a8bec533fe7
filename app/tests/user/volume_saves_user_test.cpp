// A user's work is never lost without a word. The built program, driven as a user drives it:
// a volume whose folder or file cannot be written opens for reading only and says why; its
// commands that would change it are grey or refused; a save that fails for a full disk is told,
// the change kept and saved once there is room, and Exit warns while it is not; a save cut short
// by a kill is told once at the next open; a busy volume is called busy, never damaged; a volume
// cut short is asked about and not written; an empty file is made a volume only when the user
// says so.
#include "app/tests/user/volume_user_steps.h"

#include "core/store/volume_journal.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn::user {
namespace {

// A save of the volume killed half-way, as a crash or a kill leaves it: another picture was being
// added; its journal is left beside the volume.
void leaveASaveCutShort(const fs::path& path)
{
    const fs::path picture = path.parent_path() / "sources" / "cut short.bmp";
    writeBmp(picture, 48, 36, 99);
    cutShortAfterItsJournal(path, VolumeIoEvent::VolumeWrite, [&] {
        Volume volume(path.string());
        FileItem item;
        volume.addFileByPath(item, picture.c_str());
        volume.flush(-1);
    });
    ASSERT_TRUE(fs::exists(VolumeJournal::pathFor(path.string()))) << "the save was not cut short";
}

// ---------------------------------------------------------------------------------------------

TEST(VolumeSavesUser, AVolumeWhoseFolderCannotBeWrittenOpensReadOnlyAndSaysWhyOnce)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures";
    const fs::path volume = folder / "trip.vol";
    makeVolume(volume, 3);
    user.handOver();
    fs::permissions(folder,
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    const std::vector<uint8_t> before = bytesOfFile(volume);

    ASSERT_TRUE(user.start({ volume.string() }));
    const std::optional<QString> told
        = user.answer(QStringLiteral("its folder cannot be written"), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QString::fromStdString(volume.string())));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    EXPECT_TRUE(titleSaysReadOnly(user)) << user.windowTitles().join(QLatin1Char('|')).toStdString();
    // Importing would change the volume: the command is grey.
    const std::optional<Element> import = user.menuEntryAsShown(
        { QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kImportFiles) });
    ASSERT_TRUE(import);
    EXPECT_FALSE(import->enabled);

    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    EXPECT_EQ(bytesOfFile(volume), before);
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(volume.string())));
}

TEST(VolumeSavesUser, OnAReadOnlyVolumeImportAndTheCategoryTreesEditsAreGrey)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "album.vol";
    makeVolume(volume, 3);
    user.handOver();
    fs::permissions(volume, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::vector<uint8_t> before = bytesOfFile(volume);

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("the file is read-only"), QStringLiteral("OK")));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("album.vol")));
    EXPECT_TRUE(titleSaysReadOnly(user));
    const std::optional<Element> import = user.menuEntryAsShown(
        { QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kImportFiles) });
    ASSERT_TRUE(import);
    EXPECT_FALSE(import->enabled);

    // The category tree's menu: renaming, deleting and making categories are grey.
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);
    user.rightClick(*holidays);
    EXPECT_EQ(openMenuEntryEnabled(user, QStringLiteral("Rename")), std::optional<bool>(false));
    EXPECT_EQ(openMenuEntryEnabled(user, QStringLiteral("Delete")), std::optional<bool>(false));
    EXPECT_EQ(openMenuEntryEnabled(user, QStringLiteral("Create New Category")), std::optional<bool>(false));
    user.press(QStringLiteral("Escape"));
    user.settle();

    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    EXPECT_EQ(bytesOfFile(volume), before);
    const VolumeContents contents = readVolume(volume);
    EXPECT_NE(contents.category("Holidays"), nullptr);
}

TEST(VolumeSavesUser, ASaveThatFailsForAFullDiskIsToldTheChangeIsKeptAndExitWarnsUntilItIsSaved)
{
    UserSession user;
    user.markSetUp();
    FillableDisk disk(user, user.home() / "Small disk");
    const fs::path volume = user.home() / "Small disk" / "full.vol";
    makeVolume(volume, 3);
    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("full.vol")));
    disk.fill();

    // A new category below "Holidays", named "Kept".
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);
    ASSERT_TRUE(createCategoryBelow(user, *holidays, QStringLiteral("Kept")));
    const std::optional<QString> told = user.answer(
        QStringLiteral("The volume could not be saved: the disk is full"), QStringLiteral("OK"));
    ASSERT_TRUE(told);

    // Exit while the disk is still full: the user is warned and stays.
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_TRUE(user.answer(QStringLiteral("could not be saved"), QStringLiteral("No")));
    user.settle();
    EXPECT_TRUE(user.running());

    // Room again: Exit saves the category and ends.
    disk.free();
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    const VolumeContents contents = readVolume(volume);
    ASSERT_TRUE(contents.opened);
    EXPECT_NE(contents.category("Kept"), nullptr)
        << (disk.mounted() ? "on a small file system" : "no room by the test seam");
}

TEST(VolumeSavesUser, ThumbnailsMadeWhileTheDiskIsFullAreStoredByTheNextSaveThatFindsRoom)
{
    UserSession user;
    user.markSetUp();
    FillableDisk disk(user, user.home() / "Small disk");
    const fs::path volume = user.home() / "Small disk" / "pictures.vol";
    makeVolume(volume, 5);
    ASSERT_FALSE(readVolume(volume).files.empty());
    for (const VolumeContents::File& file : readVolume(volume).files)
        ASSERT_FALSE(file.hasThumbnail);
    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("pictures.vol")));
    disk.fill();

    // The pictures of "Holidays" are shown: their thumbnails are made now.
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);
    user.click(*holidays);
    ASSERT_TRUE(
        user.answer(QStringLiteral("The volume could not be saved: the disk is full"), QStringLiteral("OK")));
    user.settle();

    disk.free();
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    const VolumeContents contents = readVolume(volume);
    ASSERT_EQ(contents.files.size(), 5u);
    for (const VolumeContents::File& file : contents.files)
        EXPECT_TRUE(file.hasThumbnail) << file.name;
}

TEST(VolumeSavesUser, ASaveCutShortByAKillIsToldOnceAtTheNextOpen)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "trip.vol";
    makeVolume(volume, 3);
    leaveASaveCutShort(volume);

    ASSERT_TRUE(user.start({ volume.string() }));
    const std::optional<QString> told = user.answer(QStringLiteral("was cut short"), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QStringLiteral("as it was before that save"))) << told->toStdString();
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    EXPECT_FALSE(titleSaysReadOnly(user));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    EXPECT_EQ(readVolume(volume).files.size(), 3u);
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(volume.string())));

    // Told once: the next start says nothing.
    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    user.settle();
    EXPECT_FALSE(everyText(user.look()).contains(QStringLiteral("cut short")));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
}

TEST(VolumeSavesUser, ASaveCutShortInAFolderThatCannotBeWrittenOpensReadOnlyAndIsNeverCalledDamaged)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures";
    const fs::path volume = folder / "trip.vol";
    makeVolume(volume, 3);
    leaveASaveCutShort(volume);
    user.handOver();
    fs::permissions(folder,
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    const std::vector<uint8_t> before = bytesOfFile(volume);
    const std::vector<uint8_t> journal = bytesOfFile(VolumeJournal::pathFor(volume.string()));

    ASSERT_TRUE(user.start({ volume.string() }));
    const std::optional<QString> told
        = user.answer(QStringLiteral("its folder cannot be written"), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QStringLiteral("was cut short"))) << told->toStdString();
    EXPECT_FALSE(told->contains(QStringLiteral("damaged"))) << told->toStdString();
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    EXPECT_TRUE(titleSaysReadOnly(user));
    EXPECT_FALSE(everyText(user.look()).contains(QStringLiteral("damaged")));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    // The good state is shown; the disk is left as it was for the next start that can write.
    EXPECT_EQ(bytesOfFile(volume), before);
    EXPECT_EQ(bytesOfFile(VolumeJournal::pathFor(volume.string())), journal);
    EXPECT_EQ(readVolume(volume).files.size(), 3u);
}

TEST(VolumeSavesUser, ASecondCopyOnAVolumeInUseSaysItIsInUseNeverDamaged)
{
    UserSession first;
    first.markSetUp();
    const fs::path volume = first.home() / "Pictures" / "shared.vol";
    makeVolume(volume, 2);
    ASSERT_TRUE(first.start({ volume.string() }));
    ASSERT_TRUE(first.waitForWindow(QStringLiteral("shared.vol")));

    UserSession second;
    second.markSetUp();
    ASSERT_TRUE(second.start({ volume.string() }));
    const std::optional<QString> told = second.answer(QStringLiteral("is in use"), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QStringLiteral("another program or window has it open")))
        << told->toStdString();
    EXPECT_FALSE(told->contains(QStringLiteral("damaged"))) << told->toStdString();
    EXPECT_TRUE(second.waitForExit().has_value());

    EXPECT_EQ(exitFromTheFileMenu(first), 0);
    EXPECT_TRUE(readVolume(volume).opened);
}

TEST(VolumeSavesUser, AVolumeCutShortIsAskedAboutAtTheOpenAndNeverWritten)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "copied.vol";
    makeVolume(volume, 20);
    // A copy that failed half-way.
    fs::resize_file(volume, fs::file_size(volume) / 2);
    const std::vector<uint8_t> cut = bytesOfFile(volume);

    ASSERT_TRUE(user.start({ volume.string() }));
    const std::optional<QString> asked
        = user.answer(QStringLiteral("is damaged"), QStringLiteral("Open Read-Only"));
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->contains(QStringLiteral("Open it anyway"))) << asked->toStdString();
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("copied.vol")));
    EXPECT_TRUE(titleSaysReadOnly(user));
    // Browsing makes thumbnails; none is written to the damaged volume.
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);
    user.click(*holidays);
    user.settle();
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    EXPECT_EQ(bytesOfFile(volume), cut);
}

TEST(VolumeSavesUser, AnEmptyVolumeFileIsMadeANewVolumeOnlyWhenTheUserSaysSo)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "empty.vol";
    std::ofstream(volume).close();

    ASSERT_TRUE(user.start({ volume.string() }));
    const std::optional<QString> asked = user.answer(QStringLiteral("is empty"), QStringLiteral("No"));
    ASSERT_TRUE(asked);
    ASSERT_TRUE(user.clickButton(QStringLiteral("Select Volume"), QStringLiteral("Cancel")));
    user.waitForExit();
    EXPECT_EQ(fs::file_size(volume), 0u);

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("is empty"), QStringLiteral("Yes")));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("empty.vol")));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    EXPECT_TRUE(readVolume(volume).opened);
}

} // namespace
} // namespace quarn::user
