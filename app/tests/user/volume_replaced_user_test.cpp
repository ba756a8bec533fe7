// A volume whose file another program replaces while it is open (a sync tool, or another program's
// save, moving its own file over the volume's name): the next save writes nothing, the user is
// told once that the volume was replaced by another file, and the changes kept in memory are
// saved to a new volume when the user asks, while the file now at the volume's name is left as
// the other program put it.
#include "app/tests/user/volume_user_steps.h"

#include "core/store/volume_journal.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

// The save dialog's name box.
std::optional<Element> saveNameBox(UserSession& user)
{
    return user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.name == QLatin1String("fileNameEdit");
        },
        "the save dialog's name box");
}

TEST(VolumeReplacedUser, ASaveAfterTheFileWasReplacedWritesNothingSaysSoAndTheChangesGoToANewVolume)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures";
    const fs::path volume = folder / "trip.vol";
    const fs::path other = folder / "other.vol";
    makeVolume(volume, 3);
    makeVolume(other, 2, "harbour");
    const std::vector<uint8_t> otherBytes = bytesOfFile(other);

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);

    // Another program puts its own file where the volume is: mv other.vol trip.vol.
    fs::rename(other, volume);

    ASSERT_TRUE(createCategoryBelow(user, *holidays, QStringLiteral("Made after the replacement")));
    const std::optional<QString> told = user.answer(
        QStringLiteral("was replaced by another file"), QStringLiteral("Save to New Volume ..."));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QString::fromStdString(volume.string()))) << told->toStdString();
    // Nothing was written to the file now at the volume's name, nor any journal beside it.
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(volume.string())));

    // Saved to a new volume, which is open from then on.
    const fs::path saved = folder / "trip kept.vol";
    const std::optional<Element> name = saveNameBox(user);
    ASSERT_TRUE(name);
    user.click(*name);
    user.press(QStringLiteral("ctrl+a BackSpace"));
    user.type(QString::fromStdString(saved.string()));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip kept.vol")));
    EXPECT_FALSE(titleSaysReadOnly(user));
    user.settle();
    EXPECT_FALSE(everyText(user.look()).contains(QStringLiteral("was replaced")));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    const VolumeContents kept = readVolume(saved);
    ASSERT_TRUE(kept.opened);
    EXPECT_EQ(kept.files.size(), 3u);
    EXPECT_NE(kept.file("beach 2"), nullptr);
    EXPECT_NE(kept.category("Made after the replacement"), nullptr);
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
    EXPECT_EQ(readVolume(volume).files.size(), 2u);
}

TEST(VolumeReplacedUser, ClosingAVolumeThatWasReplacedOpensTheFileNowAtItsName)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures";
    const fs::path volume = folder / "trip.vol";
    const fs::path other = folder / "other.vol";
    makeVolume(volume, 3);
    makeVolume(other, 2, "harbour");

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);
    fs::rename(other, volume);

    ASSERT_TRUE(createCategoryBelow(user, *holidays, QStringLiteral("Dropped")));
    ASSERT_TRUE(user.answer(QStringLiteral("was replaced by another file"), QStringLiteral("Close Volume")));
    // The volume now at that name is shown: its own pictures.
    ASSERT_TRUE(showVolumeTab(user));
    ASSERT_TRUE(showCategory(user, QStringLiteral("Holidays")));
    user.settle();
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    const VolumeContents now = readVolume(volume);
    EXPECT_EQ(now.files.size(), 2u);
    EXPECT_EQ(now.category("Dropped"), nullptr);
}

} // namespace
} // namespace quarn::user
