// Journey through the slide show: a user selects 20 pictures in the file list, starts a slide
// show from the Tools menu, steps forward and back with the arrow keys, pauses with the Pause
// key and ends the show with Escape; the show's windows close and the media panel says no show
// plays. The Slideshow button's drop-down menu starts a show in order, pauses, steps and stops it,
// its marks following the show.
#include "app/tests/journey_support.h"

#include "catalogue/file_item.h"
#include "media/settings/display_mode.h"
#include "media/settings/slideshow_settings.h"
#include "media/ui/full_screen.h"
#include "media/ui/picture_player.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/slide_show_player.h"
#include "media/ui/viewer_list.h"
#include "resources/resource_ids.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/media_panel.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QAbstractItemView>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace quarn {
namespace {

using namespace quarn::testing;

// Being initialised at namespace scope, this registers the environment before main can run the
// tests. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Writes one small PNG and returns its path. The number is padded to two digits so that name order
// matches number order up to 99: 7 gives slide07.png, which sorts before slide10.png.
std::string writePicture(const fs::path& folder, int n)
{
    fs::create_directories(folder);
    QImage image(64, 48, QImage::Format_RGB32);
    // The modulo keeps each channel within 0 to 255. Picture 7 gets red 259 % 256 = 3, green 637 %
    // 256 = 125 and blue 371 % 256 = 115, so neighbouring pictures differ in colour.
    image.fill(QColor((n * 37) % 256, (n * 91) % 256, (n * 53) % 256));
    char name[32];
    std::snprintf(name, sizeof name, "slide%02d.png", n);
    const std::string path = (folder / name).string();
    // The ASSERT macros need a void function, so a failed save is recorded here and the path is
    // returned all the same.
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    return path;
}

// Searches the frame's descendants at every depth and returns the first action whose data equals
// the id, or null. An action without data reads as 0, so 0 is no usable id.
QAction* menuAction(QWidget* frame, int id)
{
    for (QAction* action : frame->findChildren<QAction*>())
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

// Each test gets its own started program. TearDown runs before that member is destroyed, and also
// after a failed ASSERT has left a test halfway with a show still playing.
class SlideShowJourney : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The show is stopped before its viewers are closed, while the player that opened them is
        // still there.
        if (SlideShowPlayer* show = SlideShowPlayer::Current())
            show->Stop();
        ViewerList::CloseAllFor(nullptr, nullptr);
        FullScreen::End();
        // Handles events posted by the closing windows while the program still exists.
        QCoreApplication::processEvents();
    }

    StartedProgram program;
};

TEST_F(SlideShowJourney, TwentyPicturesForwardBackPauseAndEnd)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i)
        paths.push_back(writePicture(fs::path(std::getenv("HOME")) / "Slides", i));
    Volume* volume = program.volume();
    // Links are filed under the category selected while they are added, so the selection is set to
    // the new-addition category alone and cleared again afterwards.
    volume->clearSelectedCategories();
    volume->selectCategory(program.newAddition());
    for (const std::string& path : paths) {
        FileItem added;
        ASSERT_EQ(volume->addLinkByPath(added, path.c_str()), 1) << path;
    }
    volume->clearSelectedCategories();
    program.page()->RebuildTree(true);
    // Looked up only after the rebuild, so that the pointer belongs to the tree now on show.
    QTreeWidgetItem* item = program.page()->itemForCategory(program.newAddition());
    ASSERT_NE(item, nullptr);
    program.clickLabel(item);
    ThumbnailListCtrl* list = program.frame()->fileView()->volumeList();
    // The listing may still be under way when the click returns, so the search state and the 20
    // shown entries are polled together.
    ASSERT_TRUE(PumpUntil([&] { return program.page()->searchState() == 2 && listPageShown(*list, 20); }));

    // The show advances by itself only after a minute: the keys do the stepping here.
    SlideshowSettings settings = SlideshowSettings::Get();
    settings.autoAdvance = true;
    settings.delay = 60;
    // Written back before the start command runs. Fields not touched above keep the values Get
    // returned.
    SlideshowSettings::Set(settings);

    QAbstractItemView* view = list->activeView();
    view->setFocus();
    // Selecting is part of the polled condition: it is repeated until the list itself reports all
    // 20 files, as a single early call might not be enough.
    ASSERT_TRUE(PumpUntil([&] {
        view->selectAll();
        return list->selectedItems().size() == 20u;
    }));

    QAction* start = menuAction(program.frame(), res::kSlideShowFiles);
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start->isEnabled());
    start->trigger();
    SlideShowPlayer* show = SlideShowPlayer::Current();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->State(), SlideShow::kPlaying);
    // The show's viewers are counted by this owner, both here and after Escape, when the count
    // must fall to 0.
    QObject* owner = TargetOwner(PlayTarget::FromMode(DisplayMode::kSlideShow).where);
    ASSERT_TRUE(PumpUntil([&] { return ViewerList::CountFor(owner) >= 1; }));
    const std::string first = show->show().lastShown().path;
    EXPECT_NE(first.find("slide00.png"), std::string::npos) << first;
    MediaPanel* panel = program.frame()->findChild<MediaPanel*>();
    ASSERT_NE(panel, nullptr);
    // The panel is refreshed by hand, so the title check does not depend on when it would refresh
    // itself.
    panel->Update();
    EXPECT_EQ(panel->titleText(), QStringLiteral("Slide Show Playing"));

    // Forward twice, back once: the keys reach the show wherever the focus is.
    QWindow* window = program.frame()->windowHandle();
    // The window handle is null until a native window exists. Keys are sent to the window rather
    // than to a chosen widget, so they take the application's normal key route.
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Right);
    QCoreApplication::processEvents();
    // Two steps on from slide00 lead to slide02; the Left key below then leads to slide01.
    EXPECT_NE(show->show().lastShown().path.find("slide02.png"), std::string::npos);
    // Each picture stepped to had been decoded while the one before it was shown.
    EXPECT_EQ(show->picturesReadAhead(), 2);
    QTest::keyClick(window, Qt::Key_Left);
    QCoreApplication::processEvents();
    EXPECT_NE(show->show().lastShown().path.find("slide01.png"), std::string::npos);

    // The same key toggles: the first press pauses the show, the second resumes it.
    QTest::keyClick(window, Qt::Key_Pause);
    EXPECT_EQ(show->State(), SlideShow::kPaused);
    panel->Update();
    EXPECT_EQ(panel->titleText(), QStringLiteral("Slide Show Paused"));
    QTest::keyClick(window, Qt::Key_Pause);
    EXPECT_EQ(show->State(), SlideShow::kPlaying);

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(show->State(), SlideShow::kStopped);
    // The state changes at once, but the viewers may close later, hence the wait.
    ASSERT_TRUE(PumpUntil([&] { return ViewerList::CountFor(owner) == 0; }));
    panel->Update();
    EXPECT_EQ(panel->titleText(), QStringLiteral("Slide Show Stopped"));
}

TEST_F(SlideShowJourney, NoPicturesSaysSoAndDoesNotStart)
{
    QAction* start = menuAction(program.frame(), res::kSlideShowFiles);
    ASSERT_NE(start, nullptr);
    // Triggering a disabled action does nothing, so the message expected below also shows that the
    // command stays enabled with nothing listed.
    start->trigger();
    SlideShowPlayer* show = SlideShowPlayer::Current();
    // The player exists even when no show could start; only its state tells the difference.
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->State(), SlideShow::kStopped);
    // Nothing is listed: the user is told to list something, not to check the settings.
    ASSERT_FALSE(program.prompts().messages.empty());
    EXPECT_EQ(program.prompts().messages.back(), "No files found to play - select one or more Categories.");
    EXPECT_NE(show->lastNote(), SlideShow::kNoFilesText);
}

TEST_F(SlideShowJourney, TheSlideshowButtonsMenuStartsPausesStepsAndStops)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(writePicture(fs::path(std::getenv("HOME")) / "Slides", i));
    Volume* volume = program.volume();
    volume->clearSelectedCategories();
    volume->selectCategory(program.newAddition());
    for (const std::string& path : paths) {
        FileItem added;
        ASSERT_EQ(volume->addLinkByPath(added, path.c_str()), 1) << path;
    }
    volume->clearSelectedCategories();
    program.page()->RebuildTree(true);
    program.clickLabel(program.page()->itemForCategory(program.newAddition()));
    ThumbnailListCtrl* list = program.frame()->fileView()->volumeList();
    ASSERT_TRUE(PumpUntil([&] { return program.page()->searchState() == 2 && listPageShown(*list, 4); }));
    SlideshowSettings settings = SlideshowSettings::Get();
    settings.autoAdvance = true;
    settings.delay = 60;
    settings.prompt = false;
    SlideshowSettings::Set(settings);

    // The categories toolbar's Slideshow button carries the menu.
    QToolBar* bar = program.frame()->bars().paneToolbar(1);
    ASSERT_NE(bar, nullptr);
    QAction* button = nullptr;
    // The action is found by its command id, not its label, which the user can switch off.
    for (QAction* action : bar->actions())
        if (action->data().toInt() == res::kButtonSlideshow)
            button = action;
    ASSERT_NE(button, nullptr);
    QMenu* menu = button->menu();
    ASSERT_NE(menu, nullptr);
    // Finds an entry by its exact text, mnemonic ampersand included, and gives null when there is
    // none.
    auto item = [&](const char* text) -> QAction* {
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromUtf8(text))
                return action;
        return nullptr;
    };
    // Joining the texts, with a dash for each separator, checks wording, order and grouping in one
    // comparison.
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts.join('|'),
        QStringLiteral("&Random Play|Se&quential Play|-|&Play|P&ause|&Stop|Pre&vious|&Next|-|S&ettings ..."));
    // Opened before any show: Stop is marked.
    emit menu->aboutToShow();
    EXPECT_TRUE(item("&Stop")->isChecked());
    EXPECT_FALSE(item("&Play")->isChecked());

    // "Sequential Play" plays the listed files in order.
    ASSERT_TRUE(item("Se&quential Play")->isEnabled());
    item("Se&quential Play")->trigger();
    SlideShowPlayer* show = SlideShowPlayer::Current();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->State(), SlideShow::kPlaying);
    // Polls until the last shown path contains the name, since the picture may appear after the
    // command returns.
    auto showing = [show](const char* name) {
        return PumpUntil([&] { return show->show().lastShown().path.find(name) != std::string::npos; });
    };
    EXPECT_TRUE(showing("slide00.png")) << show->show().lastShown().path;
    // The marks are brought up to date when the menu is about to show. Emitting the signal does
    // that without opening a popup, and is repeated before each later check of the marks.
    emit menu->aboutToShow();
    // Order and state are marked separately: Sequential Play stays checked alongside Play.
    EXPECT_TRUE(item("Se&quential Play")->isChecked());
    EXPECT_FALSE(item("&Random Play")->isChecked());
    EXPECT_TRUE(item("&Play")->isChecked());
    EXPECT_FALSE(item("&Stop")->isChecked());

    // Next steps on; Pause holds the show and the menu says so.
    item("&Next")->trigger();
    EXPECT_TRUE(showing("slide01.png")) << show->show().lastShown().path;
    item("P&ause")->trigger();
    EXPECT_EQ(show->State(), SlideShow::kPaused);
    emit menu->aboutToShow();
    EXPECT_TRUE(item("P&ause")->isChecked());
    EXPECT_FALSE(item("&Play")->isChecked());
    // Play on a paused show resumes it.
    item("&Play")->trigger();
    EXPECT_EQ(show->State(), SlideShow::kPlaying);

    // Stop ends it.
    item("&Stop")->trigger();
    EXPECT_EQ(show->State(), SlideShow::kStopped);
    emit menu->aboutToShow();
    EXPECT_TRUE(item("&Stop")->isChecked());
}

} // namespace
} // namespace quarn
