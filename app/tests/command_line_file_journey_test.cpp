// Journeys of a file named on the command line that is not a volume (`quarn photo.bmp`): the
// picture comes up on the desktop before the program asks "Start Quarn Professional?". A user who
// only wanted to look at it answers No and the program stays until the picture's window is
// closed; one who answers Yes gets the main window beside the picture. A file that cannot be
// shown is told in words and nothing waits for it.
#include "app/tests/journey_support.h"

#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "shell/app/shown_file.h"

#include <QCloseEvent>
#include <QTimer>

#include <unistd.h>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class CommandLineFile : public ::testing::Test {
protected:
    void TearDown() override { ViewerList::CloseAllFor(nullptr, nullptr); }

    fs::path home() const { return home_.root() / "home"; }

    std::vector<ShowPicObject*> desktopViewers() const
    {
        std::vector<ShowPicObject*> out;
        for (ShowPicObject* viewer : ViewerList::All())
            if (!viewer->closed() && viewer->owner() == ViewerList::DesktopOwner()
                && viewer->window() != nullptr && viewer->window()->isVisible())
                out.push_back(viewer);
        return out;
    }

    EnvironmentKeeper environment_;
    FreshHome home_;
    ScriptedPrompts prompts_;
};

TEST_F(CommandLineFile, APictureLookedAtWithoutStartingStaysUntilItsWindowIsClosed)
{
    const fs::path photo = home() / "photo.bmp";
    writeBmp(photo, 120, 80, 3);
    Start start(prompts_);
    prompts_.yesNo = { false };
    EXPECT_FALSE(start.init({ photo.string() }));
    EXPECT_EQ(prompts_.questions, std::vector<std::string> { "Start Quarn Professional?" });
    EXPECT_EQ(start.app().mainFrame(), nullptr);
    EXPECT_TRUE(prompts_.messages.empty());

    // The picture is on the desktop, in a window of its own.
    const std::vector<ShowPicObject*> shown = desktopViewers();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0]->message().isEmpty()) << shown[0]->message().toStdString();
    ASSERT_NE(shown[0]->window(), nullptr);
    EXPECT_TRUE(shown[0]->window()->isVisible());

    // The program waits while the user looks, and ends once the window is closed.
    bool openWhileWaiting = false;
    bool waitEnded = false;
    QTimer::singleShot(400, [&] {
        openWhileWaiting = !waitEnded && DesktopViewersOpen();
        for (ShowPicObject* viewer : desktopViewers())
            viewer->window()->close();
    });
    start.app().WaitForShownFile();
    waitEnded = true;
    EXPECT_TRUE(openWhileWaiting);
    EXPECT_FALSE(DesktopViewersOpen());
}

TEST_F(CommandLineFile, StartingTheProgramKeepsThePictureBesideTheMainWindow)
{
    const fs::path photo = home() / "photo.bmp";
    writeBmp(photo, 120, 80, 5);
    Start start(prompts_);
    prompts_.yesNo = { true };
    ASSERT_TRUE(start.init({ photo.string() }));
    ASSERT_NE(start.app().mainFrame(), nullptr);
    EXPECT_TRUE(start.app().volume().isOpen());
    EXPECT_EQ(desktopViewers().size(), 1u);
    // Nothing waits for the picture when the main window runs.
    start.app().WaitForShownFile();
    EXPECT_EQ(desktopViewers().size(), 1u);
    start.exit();
}

TEST_F(CommandLineFile, AFileThatCannotBeShownIsToldAndNothingWaits)
{
    fs::create_directories(home() / "album");
    const fs::path secret = home() / "secret.bmp";
    writeBmp(secret, 10, 10, 1);
    fs::permissions(secret, fs::perms::none);
    const fs::path program = home() / "tool.sh";
    std::ofstream(program) << "#!/bin/sh\necho hello\n";
    fs::permissions(program, fs::perms::owner_all);
    const struct {
        fs::path argument;
        std::string text;
    } cases[] = {
        { home() / "gone.jpg", "The file \"" + (home() / "gone.jpg").string() + "\" does not exist." },
        { home() / "album", "\"" + (home() / "album").string() + "\" is a folder, not a file." },
        { secret, "The file \"" + secret.string() + "\" cannot be read: you have no permission to read it." },
        { program, "The file \"" + program.string() + "\" is a program: Quarn does not start programs." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.string());
        if (c.argument == secret && ::access(secret.c_str(), R_OK) == 0)
            continue; // the superuser reads every file
        prompts_.messages.clear();
        prompts_.questions.clear();
        Start start(prompts_);
        prompts_.yesNo = { false };
        EXPECT_FALSE(start.init({ c.argument.string() }));
        EXPECT_EQ(prompts_.messages, std::vector<std::string> { c.text });
        EXPECT_EQ(prompts_.questions.size(), 1u);
        EXPECT_TRUE(desktopViewers().empty());
        start.app().WaitForShownFile(); // returns at once: nothing is shown
    }
}

TEST_F(CommandLineFile, ADamagedPictureIsShownAsTheWordsOfWhatWentWrong)
{
    const fs::path broken = home() / "broken.jpg";
    fs::create_directories(home());
    std::ofstream(broken, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0 not really a photo", 24);
    Start start(prompts_);
    prompts_.yesNo = { false };
    EXPECT_FALSE(start.init({ broken.string() }));
    const std::vector<ShowPicObject*> shown = desktopViewers();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0]->message().isEmpty());
    QTimer::singleShot(100, [&] {
        for (ShowPicObject* viewer : desktopViewers())
            viewer->window()->close();
    });
    start.app().WaitForShownFile();
    EXPECT_FALSE(DesktopViewersOpen());
}

} // namespace
} // namespace quarn
