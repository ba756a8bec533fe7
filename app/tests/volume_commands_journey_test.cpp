// The volume commands as a user reaches them from the main window: a new volume made through
// the File menu, pictures imported into it, the volume closed by making another one, and opened
// again from the File menu's recent volumes, asking its password. Also what the commands refuse:
// the open volume's own file, a file that is already there (asked first), a missing volume;
// and a volume that can only be read, marked in the title.
#include "app/tests/journey_support.h"
#include "core/store/volume_store_password.h"

#include <QFile>

#include <unistd.h>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

fs::path home()
{
    return fs::path(std::getenv("HOME"));
}

std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a menu command as the user picks it; false when the menu has it grey or not at all.
bool choose(CMainFrame* frame, int id)
{
    QAction* action = menuAction(frame, id);
    if (action == nullptr || !action->isEnabled() || !action->isVisible())
        return false;
    action->trigger();
    return true;
}

TEST(VolumeJourney, ANewVolumeGetsPicturesAndOpensAgainFromTheRecentListWithItsPassword)
{
    StartedProgram program;
    ScriptedPrompts& prompts = program.prompts();
    CQelApp& app = program.app();
    const std::string first = app.volume().path();

    // "Photos" gets ".vol"; the new volume is asked for, made and shown in the title.
    prompts.files.push_back(home() / "Photos");
    prompts.okCancel.push_back(true);
    ASSERT_TRUE(choose(program.frame(), res::kNewVolume));
    const std::string photos = (home() / "Photos.vol").string();
    ASSERT_EQ(app.volume().path(), photos);
    EXPECT_EQ(prompts.fileDialogs.back(), "New Volume");
    EXPECT_EQ(prompts.okCancelQuestions.back(), "Confirm creation of new volume:\n\"" + photos + "\".");
    EXPECT_EQ(program.frame()->windowTitle().toStdString(), "Quarn Professional - " + photos);
    EXPECT_EQ(app.settings().volume.volumeLocation, photos);

    // Pictures imported into a category of the new volume.
    Volume* volume = app.volume().get();
    const int trip = volume->addCategory("Trip", volume->idArrayAt(CategoryKind::kUser));
    ASSERT_GE(trip, 0);
    program.page()->RebuildTree(true);
    const fs::path folder = home() / "Pictures" / "Trip";
    for (int i = 0; i < 2; ++i)
        writeBmp(folder / ("trip" + std::to_string(i) + ".bmp"), 40 + 8 * i, 30, static_cast<uint32_t>(i));
    ASSERT_TRUE(importFolder(program.frame(), folder, "Keep original", trip));
    ASSERT_EQ(volume->findFileIndex(), 2);
    ASSERT_TRUE(volume->password().SetPassword("secret", 0, nullptr));

    // Another new volume closes it; "other.photos" ends in ".vol" too.
    prompts.files.push_back(home() / "other.photos");
    prompts.okCancel.push_back(true);
    ASSERT_TRUE(choose(program.frame(), res::kNewVolume));
    const std::string other = (home() / "other.photos.vol").string();
    ASSERT_EQ(app.volume().path(), other);
    EXPECT_EQ(app.volume().get()->findFileIndex(), 0);

    // The recent volumes, most recent first.
    EXPECT_EQ(menuAction(program.frame(), res::kRecentFile1)->text().toStdString(), "&1 " + other);
    EXPECT_EQ(menuAction(program.frame(), res::kRecentFile1 + 1)->text().toStdString(), "&2 " + photos);
    EXPECT_EQ(menuAction(program.frame(), res::kRecentFile1 + 2)->text().toStdString(), "&3 " + first);
    EXPECT_FALSE(menuAction(program.frame(), res::kRecentFile1 + 3)->isVisible());

    // Reopened from the list, its password is asked; cancelling keeps the volume that is open.
    ASSERT_TRUE(choose(program.frame(), res::kRecentFile1 + 1));
    ASSERT_EQ(prompts.passwordAsked.size(), 1u);
    EXPECT_EQ(app.volume().path(), other);
    EXPECT_EQ(program.frame()->windowTitle().toStdString(), "Quarn Professional - " + other);

    // A wrong password is asked again; the right one opens it with its pictures and categories.
    prompts.passwords = { "wrong", "secret" };
    ASSERT_TRUE(choose(program.frame(), res::kRecentFile1 + 1));
    EXPECT_EQ(prompts.passwordAsked, (std::vector<bool> { false, false, true }));
    ASSERT_EQ(app.volume().path(), photos);
    EXPECT_EQ(app.volume().get()->findFileIndex(), 2);
    ASSERT_TRUE(settle(app));
    QTreeWidgetItem* item = program.page()->itemForCategory(trip);
    ASSERT_NE(item, nullptr);
    clickCategory(program.frame(), item);
    ASSERT_TRUE(PumpUntil([&] { return listedPage(program.frame()).fileIds.size() == 2; }));
    EXPECT_EQ(menuAction(program.frame(), res::kRecentFile1)->text().toStdString(), "&1 " + photos);
}

TEST(VolumeJourney, NewAndOpenVolumeRefuseWhatWouldLoseAFileAndTellWhy)
{
    StartedProgram program;
    ScriptedPrompts& prompts = program.prompts();
    CQelApp& app = program.app();
    const std::string current = app.volume().path();
    const auto currentBytes = fs::file_size(current);

    // The open volume, also under another name, is never overwritten.
    const fs::path link = home() / "link-to-current.vol";
    fs::create_symlink(current, link);
    for (const fs::path& path : { fs::path(current), link }) {
        SCOPED_TRACE(path.string());
        prompts.files.push_back(path);
        ASSERT_TRUE(choose(program.frame(), res::kNewVolume));
        EXPECT_EQ(prompts.messages.back(), "Error: You cannot overwrite the current volume.");
        EXPECT_EQ(app.volume().path(), current);
        EXPECT_EQ(fs::file_size(current), currentBytes);
    }
    EXPECT_TRUE(prompts.okCancelQuestions.empty());

    // Any other file is replaced only when the user agrees.
    const fs::path keep = home() / "keep.vol";
    std::ofstream(keep) << "precious";
    prompts.files.push_back(keep);
    prompts.okCancel.push_back(false);
    ASSERT_TRUE(choose(program.frame(), res::kNewVolume));
    EXPECT_EQ(prompts.okCancelQuestions.back(), "Replace the existing file:\n\"" + keep.string() + "\"?");
    EXPECT_TRUE(contentsOf(keep) == "precious");
    EXPECT_EQ(app.volume().path(), current);
    prompts.files.push_back(keep);
    prompts.okCancel.push_back(true);
    ASSERT_TRUE(choose(program.frame(), res::kNewVolume));
    EXPECT_EQ(app.volume().path(), keep.string());
    EXPECT_TRUE(contentsOf(keep) != "precious");

    // Cancelling the confirmation of a new file makes nothing.
    prompts.files.push_back(home() / "never.vol");
    prompts.okCancel.push_back(false);
    ASSERT_TRUE(choose(program.frame(), res::kNewVolume));
    EXPECT_FALSE(fs::exists(home() / "never.vol"));
    EXPECT_EQ(app.volume().path(), keep.string());

    // Open Volume: a missing volume, the open one under another name, and the one before.
    prompts.files.push_back(home() / "nothere");
    ASSERT_TRUE(choose(program.frame(), res::kOpenVolume));
    EXPECT_EQ(prompts.messages.back(), (home() / "nothere.vol").string() + " does not exist!\n");
    const fs::path keepLink = home() / "keep-link.vol";
    fs::create_symlink(keep, keepLink);
    prompts.files.push_back(keepLink);
    ASSERT_TRUE(choose(program.frame(), res::kOpenVolume));
    EXPECT_EQ(prompts.messages.back(), "Selected Volume is already open.");
    EXPECT_EQ(app.volume().path(), keep.string());
    prompts.files.push_back(current);
    ASSERT_TRUE(choose(program.frame(), res::kOpenVolume));
    EXPECT_EQ(app.volume().path(), current);
    EXPECT_EQ(prompts.fileDialogs.back(), "Open Volume");

    // A file that is not a volume is refused with the reason, and the open volume stays.
    const fs::path text = home() / "notes.vol";
    std::ofstream(text) << "not a volume at all, just some words in a file";
    prompts.files.push_back(text);
    ASSERT_TRUE(choose(program.frame(), res::kOpenVolume));
    EXPECT_NE(prompts.messages.back().find("is not a Quarn volume"), std::string::npos);
    EXPECT_EQ(app.volume().path(), current);
}

// A volume whose file cannot be written opens for browsing, and the title says so; another
// volume that can be written loses the mark. (The superuser writes whatever the mode says, so
// the file is read-only only for other users.)
TEST(VolumeJourney, AVolumeThatCanOnlyBeReadSaysSoInTheTitle)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser can write a read-only file";
    StartedProgram program;
    ScriptedPrompts& prompts = program.prompts();
    CQelApp& app = program.app();
    const std::string writable = app.volume().path();

    const fs::path locked = home() / "locked.vol";
    prompts.files.push_back(locked);
    prompts.okCancel.push_back(true);
    ASSERT_TRUE(choose(program.frame(), res::kNewVolume));
    prompts.files.push_back(writable);
    ASSERT_TRUE(choose(program.frame(), res::kOpenVolume));
    ASSERT_EQ(app.volume().path(), writable);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    prompts.files.push_back(locked);
    ASSERT_TRUE(choose(program.frame(), res::kOpenVolume));
    ASSERT_EQ(app.volume().path(), locked.string());
    EXPECT_TRUE(app.volume().get()->readOnly());
    EXPECT_EQ(program.frame()->windowTitle().toStdString(),
        "Quarn Professional - " + locked.string() + " (read-only)");

    prompts.files.push_back(writable);
    ASSERT_TRUE(choose(program.frame(), res::kOpenVolume));
    EXPECT_EQ(program.frame()->windowTitle().toStdString(), "Quarn Professional - " + writable);
}

} // namespace
} // namespace quarn
