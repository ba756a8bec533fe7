// Journey through the magnifier: a user clicks the Magnify button of the category page's toolbar,
// a round magnifier opens over the main window and shows it enlarged (only Quarn's own windows
// here, which its title says), the user picks a stronger zoom from its menu and closes it with
// Escape. Over a picture shown in the preview pane, the magnifier shows the picture's own pixels
// at the picture's resolution (more of them than the screen shows there), and turns black when
// the picture is closed.
#include "app/tests/journey_support.h"

#include "media/readers/dib_image.h"
#include "media/settings/magnifier_settings.h"
#include "media/ui/magnify_pic_object.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "shell/frame/preview_view.h"

#include <cstdlib>

#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

TEST(MagnifierJourney, TheMagnifyButtonOpensAMagnifierOverTheWindowThatZoomsAndCloses)
{
    StartedProgram program;
    MagnifierSettings settings;
    settings.underWindow = true;
    MagnifierSettings::Set(settings);
    QToolBar* bar = program.frame()->bars().paneToolbar(1);
    ASSERT_NE(bar, nullptr);
    bar->show();
    QAction* magnify = nullptr;
    for (QAction* action : bar->actions())
        if (action->data().toInt() == res::kButtonMagnify)
            magnify = action;
    ASSERT_NE(magnify, nullptr);
    program.frame()->UpdateCommandStates();
    ASSERT_TRUE(magnify->isEnabled());
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(magnify));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(MagnifyPicObject::All().size(), 1u);
    MagnifyPicObject* m = MagnifyPicObject::All().front();
    EXPECT_TRUE(m->isVisible());

    // Over the middle of the main window it shows the window's own pixels.
    const QRect frame = program.frame()->geometry();
    m->move(frame.center() - QPoint(m->width() / 2, m->height() / 2));
    m->Refresh();
    const QImage expected = program.frame()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint inFrame = m->sourceRect().center() - frame.topLeft();
    const QImage capture = m->capture();
    ASSERT_FALSE(capture.isNull());
    EXPECT_EQ(capture.pixel(capture.width() / 2, capture.height() / 2), expected.pixel(inFrame));
    EXPECT_TRUE(m->ownWindowsOnly());
    EXPECT_EQ(m->windowTitle(), MagnifyPicObject::kOwnWindowsText);

    // "Zoom 4x" from its menu: a smaller area, shown larger.
    const int before = m->sourceRect().width();
    std::unique_ptr<QMenu> menu(m->BuildMenu(nullptr));
    for (QAction* action : menu->actions())
        if (action->text() == "Zoom 4x")
            action->trigger();
    EXPECT_EQ(m->magnification(), 0.25);
    EXPECT_LT(m->sourceRect().width(), before);

    QTest::keyClick(m, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(MagnifyPicObject::All().empty());
    MagnifierSettings::Reset();
}

// A picture whose every pixel tells where it is: red and green the column and row (modulo
// 256), blue which 256-pixel block.
QImage positionPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 64 + (y / 256) * 16));
    return image;
}

TEST(MagnifierJourney, OverAViewerItShowsThePicturesOwnPixelsAndBlackWhenItCloses)
{
    StartedProgram program;
    MagnifierSettings settings;
    settings.underWindow = true;
    MagnifierSettings::Set(settings);
    const fs::path folder = fs::path(std::getenv("HOME")) / "Pictures";
    fs::create_directories(folder);
    const QImage picture = positionPicture(900, 700);
    const std::string path = (folder / "positions.png").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
    Volume* volume = program.volume();
    volume->clearSelectedCategories();
    volume->selectCategory(program.newAddition());
    FileItem added;
    ASSERT_EQ(volume->addLinkByPath(added, path.c_str()), 1);
    volume->clearSelectedCategories();
    program.page()->RebuildTree(true);
    program.clickLabel(program.page()->itemForCategory(program.newAddition()));
    ThumbnailListCtrl* list = program.frame()->fileView()->volumeList();
    ASSERT_TRUE(PumpUntil([&] { return program.page()->searchState() == 2 && listPageShown(*list, 1); }));
    QWidget* pane = program.frame()->previewView()->host();
    // A click on the picture shows it in the preview pane (once more if the list was still
    // laying itself out under the first).
    bool shownInPane = false;
    for (int attempt = 0; attempt < 2 && !shownInPane; ++attempt) {
        QTest::mouseClick(list->activeView()->viewport(), Qt::LeftButton, {}, list->itemRect(0).center());
        shownInPane = PumpUntil([&] { return ViewerList::CountFor(pane) == 1; });
    }
    ASSERT_TRUE(shownInPane);
    ShowPicObject* viewer = ViewerList::GetNth(0, pane);
    ASSERT_NE(viewer->picture(), nullptr);
    // The pane shows the picture smaller than it is.
    QWidget* shown = viewer->window();
    ASSERT_LT(shown->width(), picture.width());

    // The Magnify button, then the magnifier over the middle of the picture, "Zoom Normal".
    program.frame()->UpdateCommandStates();
    QAction* magnify = nullptr;
    for (QAction* action : program.frame()->bars().paneToolbar(1)->actions())
        if (action->data().toInt() == res::kButtonMagnify)
            magnify = action;
    ASSERT_NE(magnify, nullptr);
    magnify->trigger();
    ASSERT_EQ(MagnifyPicObject::All().size(), 1u);
    MagnifyPicObject* m = MagnifyPicObject::All().front();
    m->SetMagnification(1.0);
    const QPoint centre = shown->mapToGlobal(shown->rect().center());
    m->move(centre - QPoint(m->width() / 2, m->height() / 2));
    m->Refresh();
    EXPECT_EQ(m->FindViewerAt(-1, -1), viewer);
    ASSERT_EQ(m->viewer(), viewer);
    EXPECT_FALSE(m->ownWindowsOnly());
    const QImage capture = m->capture();
    const QRect source = m->pictureSource();
    ASSERT_FALSE(capture.isNull());
    ASSERT_EQ(capture.size(), source.size());
    // More picture pixels than screen pixels: the picture's resolution, not the screen's.
    EXPECT_GT(source.width(), m->sourceRect().width());
    EXPECT_TRUE(source.contains(QRect(QPoint(0, 0), picture.size()).center()))
        << source.x() << "," << source.y() << " " << source.width() << "x" << source.height();
    // They are the viewer's picture's own pixels (as read from the file).
    DibImage* held = viewer->picture();
    for (const QPoint at : { QPoint(0, 0), QPoint(capture.width() / 2, capture.height() / 3),
             QPoint(capture.width() - 1, capture.height() - 1) }) {
        const QPoint p = source.topLeft() + at;
        std::uint8_t rgb[3] = {};
        pixelRgb(*held, held->rowPointer(held->height() - 1 - p.y()), p.x(), rgb, false);
        EXPECT_EQ(capture.pixel(at) & 0xFFFFFF, qRgb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF)
            << at.x() << "," << at.y();
    }
    // What the magnifier paints is those pixels, unblended: the colour in the middle of its
    // picture is one of the capture's pixels near the matching place.
    const QImage painted = m->grab().toImage();
    const QRect target = m->pictureTarget();
    ASSERT_FALSE(target.isEmpty());
    const QPoint middle = target.center();
    const int px = (middle.x() - target.left()) * source.width() / target.width();
    const int py = (middle.y() - target.top()) * source.height() / target.height();
    bool found = false;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            found = found
                || (capture.valid(px + dx, py + dy)
                    && (capture.pixel(px + dx, py + dy) & 0xFFFFFF) == (painted.pixel(middle) & 0xFFFFFF));
    EXPECT_TRUE(found);

    // "Zoom 4x": a quarter of the part, each picture pixel larger.
    m->OnCommand(7);
    EXPECT_EQ(m->magnification(), 0.25);
    EXPECT_LT(m->pictureSource().width(), source.width());
    EXPECT_EQ(m->viewer(), viewer);

    // The picture closes: the magnifier forgets it and shows black.
    viewer->Close();
    EXPECT_EQ(m->viewer(), nullptr);
    EXPECT_TRUE(m->capture().isNull());
    const QImage black = m->grab().toImage();
    EXPECT_EQ(black.pixel(m->rect().center()) & 0xFFFFFF, 0u);
    MagnifyPicObject::CloseAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MagnifierSettings::Reset();
}

} // namespace
} // namespace quarn
