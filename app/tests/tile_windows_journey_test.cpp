// The Tile button of the pane toolbars and its drop-down of arrangements, from the main window: a
// user opens a picture collection, whose three pictures open together in the preview pane, then
// picks arrangements from the drop-down and presses Tile for the next one, and sees the windows
// cascade, pack, tile on slots and tile on a grid, and go back to a single image; the choice is
// kept in the display settings. With no picture window open the button is grey.
#include "app/tests/journey_support.h"

#include "catalogue/file_item.h"
#include "media/readers/dib_image.h"
#include "media/settings/display_mode.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "platform/registry.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <map>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The button of a pane toolbar that runs command id.
QToolButton* toolButton(CMainFrame* frame, int toolbar, int id)
{
    MOToolBar* bar = frame->bars().paneToolbar(toolbar);
    for (QAction* action : bar->actions())
        if (action->data().isValid() && action->data().toInt() == id)
            return qobject_cast<QToolButton*>(bar->widgetForAction(action));
    return nullptr;
}

// Opens the button's drop-down with a click on its arrow and clicks the entry of command id.
// Answers the entry checked while the menu was open (0 when none), or -1 when the entry was
// not there or not enabled.
int pickFromDropDown(QToolButton* button, int id)
{
    int checkedBefore = -1;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        poll.stop();
        QAction* entry = nullptr;
        int checked = 0;
        for (QAction* action : menu->actions()) {
            if (action->isChecked())
                checked = action->data().toInt();
            if (action->data().toInt() == id && action->isEnabled())
                entry = action;
        }
        if (entry == nullptr) {
            menu->close();
            return;
        }
        checkedBefore = checked;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    });
    poll.start();
    // The arrow is the right-hand part of the button.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 3, button->height() / 2));
    QCoreApplication::processEvents();
    return checkedBefore;
}

// A click on the button itself (left of its arrow).
void press(QToolButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    QCoreApplication::processEvents();
}

// The windows of the preview pane's viewers by serial, in the pane's coordinates.
std::map<int, QRect> windowsOf(QObject* pane)
{
    std::map<int, QRect> out;
    for (int n = 0; n < ViewerList::CountFor(pane); ++n) {
        ShowPicObject* viewer = ViewerList::GetNth(n, pane);
        out[viewer->serial()] = viewer->window()->geometry();
    }
    return out;
}

// No two windows share a pixel, and each lies inside the pane.
void expectApartInside(const std::map<int, QRect>& windows, const QRect& pane, const char* what)
{
    SCOPED_TRACE(what);
    for (auto a = windows.begin(); a != windows.end(); ++a) {
        EXPECT_TRUE(pane.contains(a->second)) << a->first;
        for (auto b = std::next(a); b != windows.end(); ++b)
            EXPECT_FALSE(a->second.intersects(b->second)) << a->first << " and " << b->first;
    }
}

TEST(TileJourney, TheTileButtonAndItsDropDownArrangeThePicturesOpenInThePreviewPane)
{
    StartedProgram program;
    CMainFrame* frame = program.frame();
    QToolButton* tile = toolButton(frame, 1, res::kButtonTile);
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->defaultAction()->menu(), nullptr);
    // Nothing open yet: nothing to arrange.
    EXPECT_FALSE(tile->isEnabled());

    // Three pictures of different shapes, kept together as the collection "Trio".
    const fs::path home(std::getenv("HOME"));
    Volume* volume = program.volume();
    const std::vector<std::pair<int, int>> sizes = { { 160, 120 }, { 90, 160 }, { 240, 100 } };
    std::vector<FileItem> added(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string path
            = writePictures(home / ("shape" + std::to_string(i)), 1, sizes[i].first, sizes[i].second).front();
        ASSERT_EQ(volume->addLinkByPath(added[i], path.c_str()), 1);
    }
    const std::vector<CollectionMember> members = {
        { added[0].fileId(), { 0, 0, 160, 120 }, { 0, 0, 160, 120 } },
        { added[1].fileId(), { 170, 0, 260, 160 }, { 170, 0, 260, 160 } },
        { added[2].fileId(), { 0, 170, 240, 270 }, { 0, 170, 240, 270 } },
    };
    FileItem collection;
    ASSERT_EQ(volume->collections().storeCollection(collection, "Trio", members, 0), 1);
    ShortList categories;
    categories.add(static_cast<uint16_t>(program.newAddition()));
    collection.setCategories(categories);
    volume->flush(-1);
    program.page()->RebuildTree(true);
    program.clickLabel(program.page()->itemForCategory(program.newAddition()));
    ThumbnailListCtrl* list = frame->fileView()->volumeList();
    ASSERT_TRUE(PumpUntil([&] { return program.page()->searchState() == 2 && listPageShown(*list, 1); }));

    // The user clicks the collection: its three pictures open in the preview pane.
    QWidget* pane = frame->previewView()->host();
    QTest::mouseClick(list->activeView()->viewport(), Qt::LeftButton, {}, list->itemRect(0).center());
    ASSERT_TRUE(PumpUntil([&] { return ViewerList::CountFor(pane) == 3; })) << ViewerList::CountFor(pane);
    ASSERT_TRUE(PumpUntil([&] { return tile->isEnabled(); }));
    const QRect area = pane->rect();

    // Cascade from the drop-down: the windows step down the pane from its top by equal steps,
    // a third of the pane's height less a window's, each window at most half the pane high
    // (keeping its picture's shape) and inside the pane.
    const int checkedAtStart = pickFromDropDown(tile, res::kTileCascade);
    EXPECT_GE(checkedAtStart, res::kTileSingleImage);
    EXPECT_LE(checkedAtStart, res::kTileDynamic);
    EXPECT_EQ(frame->arrangeCommand(), res::kTileCascade);
    {
        std::vector<QRect> cascade;
        for (const auto& [serial, rect] : windowsOf(pane))
            cascade.push_back(rect);
        std::sort(
            cascade.begin(), cascade.end(), [](const QRect& a, const QRect& b) { return a.y() < b.y(); });
        ASSERT_EQ(cascade.size(), 3u);
        const int step = (area.height() - area.height() / 2) / 3;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cascade[static_cast<size_t>(i)].y(), i * step);
            EXPECT_LE(cascade[static_cast<size_t>(i)].height(), area.height() / 2);
            EXPECT_TRUE(area.contains(cascade[static_cast<size_t>(i)]));
        }
    }
    // The choice is the single click's arrangement, kept in the settings.
    EXPECT_EQ(DisplayMode::GetMode(0), kArrangeCascade);
    EXPECT_EQ(program.app().profile().GetProfileInt("Settings", "DispSCMode", -1), kArrangeCascade);

    // Tile: the next arrangement, mosaic: the windows packed apart inside the pane, each
    // keeping its picture's shape.
    press(tile);
    EXPECT_EQ(frame->arrangeCommand(), res::kTileMosaic);
    EXPECT_EQ(DisplayMode::GetMode(0), kArrangePack);
    expectApartInside(windowsOf(pane), area, "mosaic");
    for (int n = 0; n < 3; ++n) {
        ShowPicObject* viewer = ViewerList::GetNth(n, pane);
        const QSize picture(viewer->picture()->width(), viewer->picture()->height());
        const QSize window = viewer->window()->size();
        EXPECT_NEAR(static_cast<double>(window.width()) / window.height(),
            static_cast<double>(picture.width()) / picture.height(), 0.1)
            << viewer->title().toStdString();
    }

    // Tile again: fixed, then dynamic: both tile the pane, every window apart and framed.
    for (int expected : { res::kTileFixed, res::kTileDynamic }) {
        const std::map<int, QRect> before = windowsOf(pane);
        press(tile);
        EXPECT_EQ(frame->arrangeCommand(), expected);
        EXPECT_EQ(DisplayMode::GetMode(0), expected - res::kTileSingleImage);
        EXPECT_EQ(ViewerLayout::GetValue(kWherePreview), expected - res::kTileSingleImage);
        const std::map<int, QRect> now = windowsOf(pane);
        expectApartInside(now, area, expected == res::kTileFixed ? "fixed" : "dynamic");
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(ViewerList::GetNth(n, pane)->layoutKind(), 2);
        if (expected == res::kTileFixed) {
            EXPECT_NE(now, before) << "the mosaic's windows did not move";
        }
        // The tiles share the pane: together they cover at least half of it.
        int covered = 0;
        for (const auto& [serial, rect] : now)
            covered += rect.width() * rect.height();
        EXPECT_GE(covered * 2, area.width() * area.height());
    }

    // Tile after the last arrangement wraps to a single image: nothing moves, the newest
    // picture is framed, and the drop-down shows it checked.
    const std::map<int, QRect> tiled = windowsOf(pane);
    press(tile);
    EXPECT_EQ(frame->arrangeCommand(), res::kTileSingleImage);
    EXPECT_EQ(DisplayMode::GetMode(0), kArrangeNone);
    EXPECT_EQ(windowsOf(pane), tiled);
    EXPECT_EQ(ViewerList::GetNth(2, pane)->layoutKind(), 2);
    EXPECT_EQ(program.app().profile().GetProfileInt("Settings", "DispSCMode", -1), kArrangeNone);
    EXPECT_EQ(pickFromDropDown(tile, res::kTileDynamic), res::kTileSingleImage);
    EXPECT_EQ(frame->arrangeCommand(), res::kTileDynamic);

    // The user closes every picture from a viewer's menu: nothing is left to arrange.
    ViewerList::GetNth(0, pane)->OnCommand(kCmdCloseAll);
    ASSERT_TRUE(PumpUntil([&] { return !tile->isEnabled(); }));
    EXPECT_EQ(ViewerList::CountFor(pane), 0);
    EXPECT_FALSE(frame->CommandEnabled(res::kTileCascade));
    DisplayMode::RestoreDefaults();
}

} // namespace
} // namespace quarn
