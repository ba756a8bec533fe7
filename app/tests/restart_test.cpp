// Quitting and starting again: the volume with its pictures and categories, what the program keeps
// of the category tree and of the import dialog, the viewers' settings the user changed and the
// colour scheme all come back, read through the program that runs after the restart.
#include "app/tests/journey_support.h"

#include "catalogue/category_kind.h"
#include "media/settings/bookmark_settings.h"
#include "media/settings/colour_settings.h"
#include "media/settings/display_mode.h"
#include "media/settings/magnifier_settings.h"
#include "media/settings/media_settings.h"
#include "media/settings/screen_settings.h"
#include "media/settings/slideshow_settings.h"
#include "shell/thumbnails/thumb_painter.h"

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// What the program keeps for the whole process is as a new process has it: the restart below
// runs in this process, and must find everything in the stored settings.
void forgetProcessState()
{
    resetMediaSettings();
    ThumbPainter::setColourScheme(3);
    ThumbPainter::setColour(ThumbPainter::kCaptionTextSlot, 0);
    ThumbPainter::setColour(ThumbPainter::kBackgroundSlot, 0);
    ThumbPainter::setWindowColour(ColorSchemes::systemColour(SystemColour::Window));
}

CMainFrame* shownFrame(Start& start)
{
    CMainFrame* frame = start.app().mainFrame();
    frame->resize(1000, 640);
    frame->show();
    return frame;
}

TEST(RestartJourney, TheVolumeItsCategoriesAndTheSettingsComeBackAfterARestart)
{
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    ScriptedPanePrompts panePrompts;
    forgetProcessState();
    const fs::path folder = fs::path(std::getenv("HOME")) / "Pictures" / "beach";
    const std::vector<std::string> pictures = writePictures(folder, 6);
    const ScreenRect fullScreen {
        .left = 10, .right = 809, .top = 20, .bottom = 619, .width = 1024, .height = 768
    };
    std::string volumePath;
    int holiday = -1, beach = -1, paper = -1;

    {
        Start first(prompts);
        ASSERT_TRUE(first.init());
        CMainFrame* frame = shownFrame(first);
        Volume* volume = first.app().volume().get();
        volumePath = first.app().volume().path();
        holiday = volume->addCategory("Holiday", volume->idArrayAt(CategoryKind::kUser));
        beach = volume->addCategory("Beach", holiday);
        frame->categoryPage()->RebuildTree(true);

        ASSERT_TRUE(importFolder(frame, folder, "Keep original", beach));
        ASSERT_EQ(volume->findFileIndex(), 6);
        ASSERT_TRUE(settle(first.app()));
        // The user opens "Holiday" and looks at "Beach".
        frame->categoryPage()->itemForCategory(holiday)->setExpanded(true);
        clickCategory(frame, frame->categoryPage()->itemForCategory(beach));
        ASSERT_TRUE(PumpUntil([&] { return listedPage(frame) == pageOf(volume, pictures); }));

        // What the user changed while the program ran: the pictures' colour adjustment, how a
        // single click shows a picture, the slide show's delay, the full-screen rectangle, the
        // magnifier, the screen bookmarks and the colour scheme.
        ColourSettings::SetValue(ColourSettings::kContrast, 25);
        ColourSettings::SetApply(ColourSettings::kContrast, true);
        DisplayMode singleClick = *DisplayMode::Get(0);
        singleClick.where = kWhereDesktop;
        singleClick.mode = kArrangeCascade;
        DisplayMode::Set(0, singleClick);
        SlideshowSettings show = SlideshowSettings::Get();
        show.delay = 7;
        SlideshowSettings::Set(show);
        ScreenSettings::Set(ScreenSettings::kFullScreen, fullScreen);
        MagnifierSettings magnifier = MagnifierSettings::Get();
        magnifier.magnification = 1.25;
        MagnifierSettings::Set(magnifier);
        BookmarkSettings::Get().imageQuality = 90;
        BookmarkSettings::Get().storeThumb = false;
        ColorSchemes& schemes = first.app().colourSchemes();
        schemes.SetCurrent(schemes.Find("paper", &paper));
        schemes.setCurrentIndex(paper);
        frame->ApplyColourScheme();

        first.exit(); // the user closes the main window
    }
    forgetProcessState();

    Start second(prompts);
    ASSERT_TRUE(second.init());
    CMainFrame* frame = shownFrame(second);
    EXPECT_TRUE(prompts.problems.empty());

    // The same volume with its pictures and categories; "Holiday" open as it was left, "Beach"
    // ticked alone and with the caret, and the list showing its pictures again.
    Volume* volume = second.app().volume().get();
    EXPECT_EQ(second.app().volume().path(), volumePath);
    EXPECT_EQ(volume->findFileIndex(), 6);
    QTreeWidgetItem* holidayItem = frame->categoryPage()->itemForCategory(holiday);
    QTreeWidgetItem* beachItem = frame->categoryPage()->itemForCategory(beach);
    ASSERT_NE(holidayItem, nullptr);
    ASSERT_NE(beachItem, nullptr);
    EXPECT_EQ(holidayItem->text(0), "Holiday");
    EXPECT_EQ(beachItem->parent(), holidayItem);
    EXPECT_EQ(beachItem->text(0), "Beach");
    EXPECT_TRUE(holidayItem->isExpanded());
    EXPECT_EQ(tickedCategories(frame), 1);
    EXPECT_TRUE(CheckTreeWidget::isChecked(beachItem));
    EXPECT_EQ(frame->categoryPage()->tree()->currentItem(), beachItem);
    EXPECT_TRUE(PumpUntil([&] { return listedPage(frame) == pageOf(volume, pictures); }));

    // The import dialog offers the method chosen last time.
    QString offered;
    WhenModal<AddFilesOpenDlg> chooser([&](AddFilesOpenDlg* dialog) {
        offered = dialog->methodCombo()->currentText();
        dialog->cancelButton()->click();
    });
    menuAction(frame, res::kImportFiles)->trigger();
    ASSERT_TRUE(chooser.done());
    EXPECT_EQ(offered, "Keep original");

    // The viewers' settings as the user left them.
    EXPECT_DOUBLE_EQ(ColourSettings::GetValue(ColourSettings::kContrast), 25);
    EXPECT_TRUE(ColourSettings::GetApply(ColourSettings::kContrast));
    EXPECT_EQ(DisplayMode::GetWhere(0), kWhereDesktop);
    EXPECT_EQ(DisplayMode::GetMode(0), kArrangeCascade);
    EXPECT_EQ(SlideshowSettings::Get().delay, 7);
    EXPECT_EQ(ScreenSettings::Get(ScreenSettings::kFullScreen), fullScreen);
    EXPECT_DOUBLE_EQ(MagnifierSettings::Get().magnification, 1.25);
    EXPECT_EQ(BookmarkSettings::Get().imageQuality, 90);
    EXPECT_FALSE(BookmarkSettings::Get().storeThumb);

    // The colour scheme "paper", chosen and applied: the trees, the thumbnail painter, the lists.
    const ColorSchemes& schemes = second.app().colourSchemes();
    EXPECT_EQ(schemes.currentIndex(), paper);
    ASSERT_NE(schemes.Find("paper"), nullptr);
    EXPECT_EQ(schemes.current().colours, schemes.Find("paper")->colours);
    EXPECT_EQ(frame->categoryPage()->tree()->palette().color(QPalette::Base), QColor(0xFE, 0xFA, 0xED));
    EXPECT_EQ(frame->categoryPage()->tree()->palette().color(QPalette::Text), QColor(0x4D, 0x4D, 0x4D));
    EXPECT_EQ(ThumbPainter::colourScheme(), 0);
    EXPECT_EQ(ThumbPainter::getColour(ThumbPainter::kBackgroundSlot), 0xEDFAFEu);
    EXPECT_EQ(ThumbPainter::getColour(ThumbPainter::kCaptionTextSlot), 0x000000u);
    EXPECT_EQ(frame->fileView()->volumeList()->appliedBack(), 0xEDFAFEu);
    second.exit();
}

} // namespace
} // namespace quarn
