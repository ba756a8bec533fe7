// The volume commands as a user reaches them from the main window: a new volume made through
// the File menu, pictures imported into it, the volume closed by making another one, and opened
// again from the File menu's recent volumes, asking its password. Also what the commands refuse:
// the open volume's own file, a file that is already there (asked first), a missing volume;
// and a volume that can only be read, marked in the title.
#include "app/tests/journey_support.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/kept_volume.h"
#include "core/store/volume_store_password.h"

#include <QFile>

#include <csignal>

#include <sys/stat.h>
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

// A photo moved into the open volume, then another program moves its file over the volume's
// name; the next save finds it. Before anything is asked, the volume (its change, the photo) is
// saved beside the old name, and the question says where: going on keeps the kept volume open;
// the other answer opens the file now at the old name, and the kept volume stays on the disk.
// Where the kept volume cannot be written (a full disk) the question says so, no original goes
// meanwhile, and closing the volume keeps its file, with the photo, under a kept name (told).
TEST(VolumeJourney, AReplacedVolumeIsKeptBesideItsNameBeforeTheQuestionWhichSaysWhere)
{
    enum class Answer { GoOn, OpenOldName, NoRoomThenClose };
    for (const Answer answer : { Answer::GoOn, Answer::OpenOldName, Answer::NoRoomThenClose }) {
        SCOPED_TRACE(static_cast<int>(answer));
        StartedProgram program;
        ScriptedPrompts& prompts = program.prompts();
        CQelApp& app = program.app();
        const fs::path folder = home() / ("Replaced " + std::to_string(static_cast<int>(answer)));
        fs::create_directories(folder);
        const fs::path trip = folder / "trip.vol";
        const fs::path other = folder / "other.vol";
        const fs::path kept = folder / "trip (kept).vol";
        {
            Volume made(other.string());
            ASSERT_TRUE(made.close());
        }
        prompts.files.push_back(trip);
        prompts.okCancel.push_back(true);
        ASSERT_TRUE(choose(program.frame(), res::kNewVolume));
        ASSERT_EQ(app.volume().path(), trip.string());
        const std::string otherBytes = contentsOf(other);

        const fs::path photo = folder / "photo.bmp";
        writeBmp(photo, 60, 40, 5);
        const std::string photoBytes = contentsOf(photo);
        FileItem moved;
        ASSERT_EQ(app.volume().get()->moveFileByPath(moved, photo.c_str()), 1);
        ASSERT_FALSE(fs::exists(photo));
        fs::rename(other, trip);
        const fs::path flag = folder / "no room";
        if (answer == Answer::NoRoomThenClose) {
            setenv("QUARN_TEST_NO_ROOM", flag.c_str(), 1);
            std::ofstream(flag).close();
        }

        switch (answer) {
        case Answer::GoOn:
            prompts.buttons.push_back("Go On With Kept Volume");
            break;
        case Answer::OpenOldName:
            prompts.buttons.push_back("Open File Now at Its Name");
            break;
        case Answer::NoRoomThenClose:
            prompts.buttons.push_back("Close Volume");
            break;
        }
        const size_t asked = prompts.questions.size();
        const int made = app.volume().get()->addCategory("Made after", -1);
        ASSERT_GE(made, 0);
        EXPECT_FALSE(app.volume().get()->flush(-1));
        ASSERT_TRUE(PumpUntil([&] { return prompts.questions.size() > asked; }));
        const std::string question = prompts.questions.back();
        EXPECT_EQ(contentsOf(trip), otherBytes) << "nothing is written to the other program's file";

        if (answer == Answer::NoRoomThenClose) {
            for (const std::string& part :
                { std::string("could not be kept beside it. The volume could not be saved as \"")
                        + kept.string(),
                    std::string("the disk is full"), std::string("The 1 file moved into it are safe") })
                EXPECT_NE(question.find(part), std::string::npos) << part << " in " << question;
            // Closed without it: the file now at the name is opened, and the file the volume had
            // (as last saved, with the photo) is kept beside it, which is told.
            ASSERT_TRUE(
                PumpUntil([&] { return app.volume().get() != nullptr && !app.volume().get()->replaced(); }));
            fs::remove(flag);
            unsetenv("QUARN_TEST_NO_ROOM");
            ASSERT_FALSE(prompts.messages.empty());
            EXPECT_NE(prompts.messages.back().find("is kept beside it as \"" + kept.string() + "\""),
                std::string::npos)
                << prompts.messages.back();
            EXPECT_EQ(prompts.questions.size(), asked + 1) << "the photo is not lost: nothing more is asked";
            EXPECT_EQ(app.volume().path(), trip.string());
            EXPECT_FALSE(fs::exists(KeptVolumes::linkPathFor(trip.string())));
        } else {
            for (const std::string& part : { "was saved at once beside it as \"" + kept.string() + "\"",
                     std::string("its changes since its last save and the 1 file moved into it") })
                EXPECT_NE(question.find(part), std::string::npos) << part << " in " << question;
            // Told: the old name's hidden name, which led to the kept volume meanwhile, is gone.
            EXPECT_FALSE(fs::exists(KeptVolumes::linkPathFor(trip.string())));
            if (answer == Answer::GoOn) {
                EXPECT_EQ(app.volume().path(), kept.string());
                EXPECT_EQ(app.settings().volume.volumeLocation, kept.string());
                EXPECT_EQ(
                    program.frame()->windowTitle().toStdString(), "Quarn Professional - " + kept.string());
            } else {
                EXPECT_EQ(app.volume().path(), trip.string());
                EXPECT_EQ(app.volume().get()->fileCount(), 0);
            }
        }
        // The photo, whole, and the change, wherever the volume was kept.
        prompts.okCancel.push_back(true);
        prompts.files.push_back(home() / ("elsewhere " + std::to_string(static_cast<int>(answer))));
        ASSERT_TRUE(choose(program.frame(), res::kNewVolume));
        Volume keptVolume(kept.string(), Volume::kOpenExisting);
        ASSERT_TRUE(keptVolume.loaded());
        FileItem item(&keptVolume, photo.c_str());
        ASSERT_EQ(item.resolve(), 1);
        FileItemStream stream(&item);
        ASSERT_TRUE(stream.open("rb"));
        std::string bytes(static_cast<size_t>(stream.size()), '\0');
        ASSERT_EQ(stream.read(bytes.data(), static_cast<int64_t>(bytes.size())),
            static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(bytes, photoBytes);
        EXPECT_EQ(contentsOf(trip), otherBytes);
    }
}

// The program is told to end while the question that says where the replaced volume was kept is
// up: by Exit (the main window's close), or by a signal (a session's end). Exit waits for the
// answer: the main window stays and the kept volume stays open; after a signal the program ends
// once the question was answered. The hidden name that leads to the kept volume goes only once
// the question was answered; a question closed otherwise (the program ending under it) leaves
// it, and the next open of the kept volume tells where it came from.
TEST(VolumeJourney, AnEndWhileTheKeptVolumeIsToldWaitsForTheAnswerAndAnUnansweredQuestionIsToldAgain)
{
    enum class End { None, Exit, Signal };
    struct Case {
        const char* name;
        End end;
        const char* answer; // a button not offered closes the question otherwise
        bool toldNow;
    };
    const Case cases[] = {
        { "Exit while asked, then answered", End::Exit, "Go On With Kept Volume", true },
        { "a signal while asked, then answered", End::Signal, "Go On With Kept Volume", true },
        { "closed otherwise", End::None, "(closed)", false },
        { "Exit while asked, then closed otherwise", End::Exit, "(closed)", false },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartedProgram program;
        ScriptedPrompts& prompts = program.prompts();
        CQelApp& app = program.app();
        if (c.end == End::Signal)
            app.EndOnSessionEnd();
        const fs::path folder = home() / ("Ended while told " + std::to_string(n++));
        fs::create_directories(folder);
        const fs::path trip = folder / "trip.vol";
        const fs::path other = folder / "other.vol";
        const fs::path kept = folder / "trip (kept).vol";
        {
            Volume made(other.string());
            ASSERT_TRUE(made.close());
        }
        prompts.files.push_back(trip);
        prompts.okCancel.push_back(true);
        ASSERT_TRUE(choose(program.frame(), res::kNewVolume));
        const fs::path photo = folder / "photo.bmp";
        writeBmp(photo, 60, 40, 7);
        FileItem moved;
        ASSERT_EQ(app.volume().get()->moveFileByPath(moved, photo.c_str()), 1);
        fs::rename(other, trip);

        bool closedWhileAsked = false;
        if (c.end != End::None)
            prompts.whileAsking = [&] {
                if (c.end == End::Exit) {
                    program.frame()->close();
                } else {
                    // Handled from the event loop, which a question up runs.
                    ::raise(SIGTERM);
                    for (int i = 0; i < 100 && !program.frame()->closing(); ++i)
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                }
                closedWhileAsked = program.frame()->closing();
            };
        prompts.buttons.push_back(c.answer);
        const size_t asked = prompts.questions.size();
        ASSERT_GE(app.volume().get()->addCategory("Made after", -1), 0);
        EXPECT_FALSE(app.volume().get()->flush(-1));
        ASSERT_TRUE(PumpUntil([&] { return prompts.questions.size() > asked; }));
        ASSERT_TRUE(PumpUntil([&] { return app.volume().path() == kept.string(); }));
        EXPECT_FALSE(closedWhileAsked) << "the program ended with the question up";
        if (c.end == End::Signal)
            EXPECT_TRUE(PumpUntil([&] { return program.frame()->closing(); }))
                << "the signal did not end the program once the question was answered";
        else
            EXPECT_FALSE(program.frame()->closing());

        const std::string link = KeptVolumes::linkPathFor(trip.string());
        EXPECT_EQ(fs::exists(link), !c.toldNow);
        if (c.toldNow)
            continue;
        // The hidden name leads to the kept volume, which the next open names (once this program
        // has let go of it).
        prompts.okCancel.push_back(true);
        prompts.files.push_back(home() / ("after end " + std::to_string(n)));
        ASSERT_TRUE(choose(program.frame(), res::kNewVolume));
        struct stat atLink {
        }, atKept {};
        ASSERT_EQ(::stat(link.c_str(), &atLink), 0);
        ASSERT_EQ(::stat(kept.c_str(), &atKept), 0);
        EXPECT_EQ(atLink.st_ino, atKept.st_ino);
        const KeptVolumes::Settled settled = KeptVolumes::settleLinks(kept.string());
        ASSERT_EQ(settled.notices.size(), 1u);
        EXPECT_NE(
            settled.notices.front().find("the program ended before that was settled"), std::string::npos)
            << settled.notices.front();
    }
}

} // namespace
} // namespace quarn
