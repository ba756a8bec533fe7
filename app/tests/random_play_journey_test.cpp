// Journeys through Tools, Slideshow: a user opens "Random Play", is told to choose a category,
// checks one holding 5 pictures and plays them at random, each once; Sequential Play shows the
// selected files of the list in their order; Settings opens the display options at the
// slide-show page and keeps what is changed there.
#include "app/tests/journey_support.h"

#include "media/settings/display_mode.h"
#include "media/settings/slideshow_settings.h"
#include "media/ui/full_screen.h"
#include "media/ui/picture_player.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/slide_show_player.h"
#include "media/ui/viewer_list.h"
#include "options/display_options.h"
#include "options/ui/gen_opt_sheet.h"
#include "options/ui/options_commands.h"
#include "shell/controls/category_tree.h"
#include "shell/frame/random_play_dlg.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QSpinBox>
#include <QWindow>

#include <cstdlib>
#include <set>

namespace quarn {
namespace {

using namespace quarn::testing;

// Each test drives the running program through its menu actions and then reads the results from
// process-wide state: the current slide show player, the viewer list and the stored slide-show
// settings. The fixture starts the program, fixes the settings a show begins with and files small
// generated pictures for a test to play. Modal dialogs are answered by handlers registered before
// the action is triggered, because the dialog comes and goes while the trigger runs. Since the
// state outlives a test, the fixture stops the show, closes the viewers and resets the settings
// afterwards.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

QAction* menuAction(QWidget* frame, int id)
{
    // The search covers all descendants of the frame, not just its menu bar. An action without
    // data reads as 0, so an id of 0 would match the first such action.
    for (QAction* action : frame->findChildren<QAction*>())
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

std::string writePicture(const fs::path& path, int n)
{
    // Category folders do not exist in a fresh home, and saving an image does not create them.
    fs::create_directories(path.parent_path());
    QImage image(48, 32, QImage::Format_RGB32);
    // The multipliers are odd, so any 256 consecutive values of n give different colours. For n =
    // 72 the colour is (136, 136, 40), for n = 73 it is (177, 209, 69).
    image.fill(QColor((n * 41) % 256, (n * 73) % 256, (n * 29) % 256));
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return path.string();
}

class RandomPlayJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The show advances by keys only: a step a minute is never reached here.
        SlideshowSettings settings = SlideshowSettings::Get();
        settings.autoAdvance = true;
        settings.delay = 60;
        settings.prompt = false;
        SlideshowSettings::Set(settings);
    }
    // The program is a member of the fixture, so it is still alive here and is destroyed only
    // after this returns.
    void TearDown() override
    {
        // A test may end with no show ever created, or with one still playing; stopping it first
        // keeps it from working on viewers that are about to close.
        if (SlideShowPlayer* show = SlideShowPlayer::Current())
            show->Stop();
        ViewerList::CloseAllFor(nullptr, nullptr);
        FullScreen::End();
        // Events queued by the closing windows are handled while the program they belong to still
        // exists.
        QCoreApplication::processEvents();
        SlideshowSettings::Reset();
    }

    // Files pictures under a new category below "Subject"; their paths.
    std::vector<std::string> fileUnder(const char* category, int count, int& id)
    {
        Volume* volume = program.volume();
        id = volume->addCategory(category, program.subject());
        // Adding a link names no category: the volume's current selection decides where the file
        // goes, so the new category must be the only one selected.
        volume->clearSelectedCategories();
        volume->selectCategory(id);
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const fs::path path
                = fs::path(std::getenv("HOME")) / category / ("p" + std::to_string(i) + ".png");
            // The category's first letter offsets the colours: "Holiday" uses n = 72 to 76 and
            // "Work" 87 to 89, so no two pictures of that test look alike.
            paths.push_back(writePicture(path, i + static_cast<int>(category[0])));
            FileItem added;
            // A failed add is reported but does not end the loop, and its path stays in the
            // result.
            EXPECT_EQ(volume->addLinkByPath(added, paths.back().c_str()), 1) << paths.back();
        }
        volume->clearSelectedCategories();
        // The tree gets an item for the new category only now; tests look that item up by its id.
        program.page()->RebuildTree(true);
        return paths;
    }

    StartedProgram program;
};

TEST_F(RandomPlayJourney, ChoosingACategoryPlaysItsFivePicturesAtRandomEachOnce)
{
    int holiday = -1;
    int work = -1;
    const std::vector<std::string> five = fileUnder("Holiday", 5, holiday);
    fileUnder("Work", 3, work);
    SlideshowSettings settings = SlideshowSettings::Get();
    settings.prompt = true;
    SlideshowSettings::Set(settings);

    QAction* random = menuAction(program.frame(), res::kRandomPlay);
    ASSERT_NE(random, nullptr);
    program.frame()->UpdateCommandStates();
    ASSERT_TRUE(random->isEnabled());
    bool keptOpen = false;
    bool checked = false;
    bool subCategoriesOffered = false;
    // The results are kept in flags and checked after the dialog has closed.
    WhenModal<RandomPlayDlg> dialog([&](RandomPlayDlg* d) {
        auto* buttons = d->findChild<QDialogButtonBox*>();
        // The first time, the files of sub-categories are offered with their category's.
        subCategoriesOffered = d->subCategories()->isChecked();
        // Nothing checked: the dialog says so and stays.
        buttons->button(QDialogButtonBox::Ok)->click();
        // A count of exactly one also shows that nothing was announced before this click.
        keptOpen = d->isVisible() && program.prompts().messages.size() == 1
            && program.prompts().messages.back() == RandomPlayDlg::kNoCategoriesText;
        QTreeWidgetItem* item = d->tree()->findCategory(holiday);
        EXPECT_NE(item, nullptr);
        if (item != nullptr) {
            // The click goes to viewport coordinates, so the item has to be scrolled into view and
            // laid out before its check box rectangle is taken.
            d->tree()->scrollToItem(item);
            QApplication::processEvents();
            QTest::mouseClick(d->tree()->viewport(), Qt::LeftButton, {}, d->tree()->checkRect(item).center());
            checked = CheckTreeWidget::isChecked(item);
        }
        buttons->button(QDialogButtonBox::Ok)->click();
        // If the second OK is refused, the dialog is closed anyway, so that the trigger returns
        // and the test fails instead of hanging.
        if (d->isVisible())
            d->reject();
    });
    random->trigger();
    ASSERT_TRUE(dialog.done());
    EXPECT_TRUE(keptOpen);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(subCategoriesOffered);

    SlideShowPlayer* show = SlideShowPlayer::Current();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->State(), SlideShow::kPlaying);
    EXPECT_TRUE(show->show().random());
    EXPECT_EQ(show->show().fileCount(), 5);
    QObject* owner = TargetOwner(PlayTarget::FromMode(DisplayMode::kSlideShow).where);
    ASSERT_TRUE(PumpUntil([&] { return ViewerList::CountFor(owner) >= 1; }));

    // Five steps show the five pictures of "Holiday", none twice and none of "Work".
    std::set<std::string> shown;
    QWindow* window = program.frame()->windowHandle();
    for (int step = 0; step < 5; ++step) {
        // The picture the show opened with counts as the first step, so five pictures take four
        // key presses.
        if (step > 0)
            QTest::keyClick(window, Qt::Key_Right);
        QCoreApplication::processEvents();
        shown.insert(show->show().lastShown().path);
    }
    // A picture shown twice would leave the set with fewer than five paths, and one from "Work"
    // would add a foreign path; either makes the comparison fail.
    EXPECT_EQ(shown, std::set<std::string>(five.begin(), five.end()));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(show->State(), SlideShow::kStopped);
}

TEST_F(RandomPlayJourney, SequentialPlayShowsTheSelectedFilesInTheirOrder)
{
    int garden = -1;
    const std::vector<std::string> paths = fileUnder("Garden", 4, garden);
    program.clickLabel(program.page()->itemForCategory(garden));
    ThumbnailListCtrl* list = program.frame()->fileView()->volumeList();
    // Files are selected by index next, which needs all four to be listed first.
    ASSERT_TRUE(PumpUntil([&] { return program.page()->searchState() == 2 && listPageShown(*list, 4); }));
    // Indexes 1 and 3 leave a gap, so a show that ignored the selection would be noticed.
    list->setSelected(1, true);
    list->setSelected(3, true);

    QAction* sequential = menuAction(program.frame(), res::kSequentialPlay);
    ASSERT_NE(sequential, nullptr);
    sequential->trigger();
    SlideShowPlayer* show = SlideShowPlayer::Current();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->State(), SlideShow::kPlaying);
    EXPECT_FALSE(show->show().random());
    EXPECT_EQ(show->show().fileCount(), 2);
    QObject* owner = TargetOwner(PlayTarget::FromMode(DisplayMode::kSlideShow).where);
    ASSERT_TRUE(PumpUntil([&] { return ViewerList::CountFor(owner) >= 1; }));
    std::vector<FileItem> listed;
    // The expected order is taken from the list itself, not from the order in which the files were
    // added.
    list->CollectFiles(0, 4, listed);
    EXPECT_EQ(show->show().lastShown().path, listed[1].recordText());
    QTest::keyClick(program.frame()->windowHandle(), Qt::Key_Right);
    QCoreApplication::processEvents();
    EXPECT_EQ(show->show().lastShown().path, listed[3].recordText());
}

TEST_F(RandomPlayJourney, WithEveryKindSwitchedOffTheShowSaysSoAndDoesNotStart)
{
    SlideshowSettings settings = SlideshowSettings::Get();
    settings.showImages = settings.showMovies = settings.showAudio = false;
    SlideshowSettings::Set(settings);
    menuAction(program.frame(), res::kSequentialPlay)->trigger();
    ASSERT_FALSE(program.prompts().messages.empty());
    EXPECT_EQ(program.prompts().messages.back(), RandomPlayDlg::kNoKindsText);
    EXPECT_EQ(SlideShowPlayer::Current()->State(), SlideShow::kStopped);
}

TEST_F(RandomPlayJourney, SlideshowSettingsOpensAtTheSlideShowPageAndKeepsTheDelay)
{
    // The options commands are installed before the command states are refreshed, so that the
    // enabled state checked below takes them into account.
    InstallOptionsCommands(SpeechOutput::Buffer);
    program.frame()->UpdateCommandStates();
    QAction* settings = menuAction(program.frame(), res::kSlideshowSettings);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->isEnabled());
    // No page has index -1, so a handler that never ran cannot pass for the right page.
    int openedAt = -1;
    WhenModal<GenOptSheet> sheet([&](GenOptSheet* s) {
        openedAt = s->tabs()->currentIndex();
        // If the page is of another type, the delay stays at the 60 set by the fixture and the
        // check for 7 fails.
        if (auto* page = dynamic_cast<GenOptSlideShow*>(s->page(DisplayOptions::kSlideShowTab)))
            page->delay()->setValue(7);
        s->okButton()->click();
    });
    settings->trigger();
    ASSERT_TRUE(sheet.done());
    EXPECT_EQ(openedAt, DisplayOptions::kSlideShowTab);
    EXPECT_EQ(SlideshowSettings::Get().delay, 7);
    ShutdownOptions();
}

} // namespace
} // namespace quarn
