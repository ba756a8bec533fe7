// Journeys through the display options: a user opens Tools, Options, Display, makes the
// thumbnails larger and gives them another background colour, and sees the file view drawn again
// with them at once; after quitting and starting again the thumbnails keep their size and colour.
// From the file view's own menu, "Settings ..." opens the same sheet at its Thumbnails page; on
// the Area page the user drags the desktop area's edges on the picture of the screen.
#include "app/tests/journey_support.h"

#include "catalogue/category_kind.h"
#include "core/settings/colour_schemes.h"
#include "media/settings/media_settings.h"
#include "options/display_options.h"
#include "options/ui/area_picture.h"
#include "options/ui/gen_opt_sheet.h"
#include "options/ui/options_commands.h"
#include "shell/thumbnails/thumb_painter.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

constexpr uint32_t kRed = 0x0000C0; // COLORREF: blue in the high byte, red in the low one
constexpr int kLargerThumbnails = 110;

void forgetProcessState()
{
    resetMediaSettings();
    ThumbPainter::setColourScheme(3);
    ThumbPainter::setColour(ThumbPainter::kCaptionTextSlot, 0);
    ThumbPainter::setColour(ThumbPainter::kBackgroundSlot, 0);
    ThumbPainter::setWindowColour(ColorSchemes::systemColour(SystemColour::Window));
}

bool isRed(QRgb p)
{
    return qRed(p) > 150 && qGreen(p) < 60 && qBlue(p) < 60;
}

// The share of the volume list's cells drawn in the thumbnails' red background.
int redPixels(CMainFrame* frame)
{
    QCoreApplication::processEvents();
    ThumbnailListCtrl* list = frame->fileView()->volumeList();
    const QImage shot = list->activeView()->viewport()->grab().toImage();
    shot.save(QString::fromStdString((outputFolder() / "display_options_cells.png").string()));
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            red += isRed(shot.pixel(x, y));
    return red;
}

// Looks at the pictures under one category in the file view.
void showPictures(CQelApp& app, const std::vector<std::string>& pictures, int& category)
{
    Volume* volume = app.volume().get();
    CMainFrame* frame = app.mainFrame();
    if (category < 0) {
        category = volume->addCategory("Garden", volume->idArrayAt(CategoryKind::kUser));
        volume->clearSelectedCategories();
        volume->selectCategory(category);
        for (const std::string& path : pictures) {
            FileItem added;
            ASSERT_EQ(volume->addLinkByPath(added, path.c_str()), 1) << path;
        }
        volume->clearSelectedCategories();
    }
    frame->categoryPage()->RebuildTree(true);
    clickCategory(frame, frame->categoryPage()->itemForCategory(category));
    ASSERT_TRUE(PumpUntil([&] { return listedPage(frame) == pageOf(volume, pictures); }));
}

TEST(DisplayOptionsJourney, LargerThumbnailsInANewColourShowAtOnceAndAreKeptAfterARestart)
{
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    forgetProcessState();
    InstallOptionsCommands(SpeechOutput::Buffer);
    const std::vector<std::string> pictures
        = writePictures(fs::path(std::getenv("HOME")) / "Pictures" / "garden", 3);
    int garden = -1;
    QSize before, after;
    int redAfter = 0;
    {
        Start first(prompts);
        ASSERT_TRUE(first.init());
        CMainFrame* frame = first.app().mainFrame();
        frame->resize(1000, 640);
        frame->show();
        clickVolumeTab(frame);
        showPictures(first.app(), pictures, garden);
        ThumbnailListCtrl* list = frame->fileView()->volumeList();
        before = list->cellSize();
        const int redBefore = redPixels(frame);

        QAction* display = menuAction(frame, res::kOptionsDisplay);
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(display->isEnabled());
        bool changed = false;
        WhenModal<GenOptSheet> sheet([&](GenOptSheet* s) {
            s->tabs()->setCurrentIndex(DisplayOptions::kThumbnailsTab);
            auto* thumbnails = dynamic_cast<GenOptThumbnail*>(s->page(DisplayOptions::kThumbnailsTab));
            s->tabs()->setCurrentIndex(DisplayOptions::kColorsTab);
            auto* colours = dynamic_cast<GenOptColor*>(s->page(DisplayOptions::kColorsTab));
            if (thumbnails != nullptr && colours != nullptr) {
                thumbnails->displayedSize()->setValue(kLargerThumbnails);
                colours->button(ColorScheme::kThumbnailBackground)->choose(kRed);
                // A colour of one's own is no named scheme any more.
                changed = colours->schemeList()->selectedItems().isEmpty() && s->applyButton()->isEnabled();
            }
            s->okButton()->click();
        });
        display->trigger();
        ASSERT_TRUE(sheet.done());
        EXPECT_TRUE(changed);

        // The file view is drawn again at once: larger cells, on red.
        after = list->cellSize();
        EXPECT_GT(after.width(), before.width());
        EXPECT_GT(after.height(), before.height());
        EXPECT_EQ(first.app().settings().thumbnails.thumbnailSizeX, kLargerThumbnails);
        EXPECT_EQ(ThumbPainter::getColour(ThumbPainter::kBackgroundSlot), kRed);
        ASSERT_TRUE(
            PumpUntil([&] { return listedPage(frame) == pageOf(first.app().volume().get(), pictures); }));
        redAfter = redPixels(frame);
        EXPECT_GT(redAfter, redBefore + 2000);
        first.exit();
    }
    forgetProcessState();

    Start second(prompts);
    ASSERT_TRUE(second.init());
    CMainFrame* frame = second.app().mainFrame();
    frame->resize(1000, 640);
    frame->show();
    clickVolumeTab(frame);
    EXPECT_EQ(second.app().settings().thumbnails.thumbnailSizeX, kLargerThumbnails);
    EXPECT_EQ(second.app().colourSchemes().GetColor(ColorScheme::kThumbnailBackground), kRed);
    showPictures(second.app(), pictures, garden);
    EXPECT_EQ(frame->fileView()->volumeList()->cellSize(), after);
    EXPECT_EQ(redPixels(frame), redAfter);
    second.exit();
    ShutdownOptions();
}

TEST(DisplayOptionsJourney, SettingsInTheFileViewsMenuOpensTheThumbnailPageAndTheAreaIsDraggedOnItsPicture)
{
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    forgetProcessState();
    InstallOptionsCommands(SpeechOutput::Buffer);
    struct Uninstall {
        ~Uninstall() { ShutdownOptions(); }
    } uninstall;
    const std::vector<std::string> pictures
        = writePictures(fs::path(std::getenv("HOME")) / "Pictures" / "garden", 2);
    int garden = -1;
    Start program(prompts);
    ASSERT_TRUE(program.init());
    CMainFrame* frame = program.app().mainFrame();
    frame->resize(1000, 640);
    frame->show();
    clickVolumeTab(frame);
    showPictures(program.app(), pictures, garden);
    ThumbnailListCtrl* list = frame->fileView()->volumeList();
    const QSize before = list->cellSize();
    const ScreenRect desktopBefore = ScreenSettings::Get(ScreenSettings::kDesktop);

    // The right button on the thumbnails brings the view's menu, with "Settings ...".
    QAbstractItemView* view = list->activeView();
    QContextMenuEvent click(QContextMenuEvent::Mouse, list->itemRect(0).center(),
        view->viewport()->mapToGlobal(list->itemRect(0).center()));
    QCoreApplication::sendEvent(view->viewport(), &click);
    EXPECT_EQ(frame->fileView()->menus().lastMenu(), ThumbnailView::kVolumeMenu);
    QMenu* menu = frame->fileView()->menus().menu();
    ASSERT_NE(menu, nullptr);
    QAction* settings = nullptr;
    for (QAction* action : menu->actions())
        if (action->data().toInt() == res::kThumbnailSettings)
            settings = action;
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->text(), QStringLiteral("S&ettings ..."));
    EXPECT_EQ(settings->statusTip(), QStringLiteral("Thumbnail Settings"));
    EXPECT_TRUE(settings->isEnabled());
    menu->hide();

    int openedAt = -1;
    int draggedLeft = -1;
    WhenModal<GenOptSheet> sheet([&](GenOptSheet* s) {
        openedAt = s->tabs()->currentIndex();
        if (auto* thumbnails = dynamic_cast<GenOptThumbnail*>(s->page(DisplayOptions::kThumbnailsTab)))
            thumbnails->displayedSize()->setValue(kLargerThumbnails);
        s->tabs()->setCurrentIndex(DisplayOptions::kAreaTab);
        auto* area = dynamic_cast<GenOptDispArea*>(s->page(DisplayOptions::kAreaTab));
        QCoreApplication::processEvents();
        if (area != nullptr && QTest::qWaitForWindowExposed(area->picture())) {
            // The desktop area's left edge is dragged to the right on the ruler above.
            AreaPicture* picture = area->picture();
            const QPoint from = picture->markerRect(AreaPicture::kLeft).center();
            const QPoint to = from + QPoint(picture->screenRect().width() / 4, 0);
            QTest::mousePress(picture, Qt::LeftButton, {}, from);
            QMouseEvent move(QEvent::MouseMove, QPointF(to), picture->mapToGlobal(QPointF(to)), Qt::NoButton,
                Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(picture, &move);
            QTest::mouseRelease(picture, Qt::LeftButton, {}, to);
            draggedLeft = area->edit(AreaPicture::kLeft)->value();
        }
        s->okButton()->click();
    });
    settings->trigger();
    ASSERT_TRUE(sheet.done());
    EXPECT_EQ(openedAt, DisplayOptions::kThumbnailsTab);
    // The thumbnails are laid out again at once in their new size.
    EXPECT_GT(list->cellSize().width(), before.width());
    EXPECT_EQ(program.app().settings().thumbnails.thumbnailSizeX, kLargerThumbnails);
    // The dragged edge is the desktop area's, kept in the settings.
    EXPECT_GT(draggedLeft, desktopBefore.left);
    const ScreenRect desktop = ScreenSettings::Get(ScreenSettings::kDesktop);
    EXPECT_EQ(desktop.left, draggedLeft);
    ScreenSettings::Set(ScreenSettings::kDesktop, desktopBefore);
    ScreenSettings::Load(program.app().profile());
    EXPECT_EQ(ScreenSettings::Get(ScreenSettings::kDesktop).left, draggedLeft);
    program.exit();
}

} // namespace
} // namespace quarn
