// The preview pane as a user resizes the main window: with the preview's pictures tiled, the
// picture shown there is tiled anew into the larger pane once the resizing has settled.
#include "app/tests/journey_support.h"

#include "catalogue/file_item.h"
#include "media/settings/display_mode.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QAbstractItemView>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

TEST(PreviewPane, ATiledPictureIsTiledAnewWhenThePaneHasSettledLarger)
{
    StartedProgram program;
    // A single click shows pictures in the preview pane, tiled.
    DisplayMode tiled = *DisplayMode::Get(0);
    tiled.where = kWherePreview;
    tiled.mode = kArrangeSlots;
    DisplayMode::Set(0, tiled);

    const fs::path folder = fs::path(std::getenv("HOME")) / "Pictures";
    Volume* volume = program.volume();
    volume->clearSelectedCategories();
    volume->selectCategory(program.newAddition());
    FileItem added;
    ASSERT_EQ(volume->addLinkByPath(added, writePictures(folder, 1, 160, 120).front().c_str()), 1);
    volume->clearSelectedCategories();
    program.page()->RebuildTree(true);
    program.clickLabel(program.page()->itemForCategory(program.newAddition()));
    ThumbnailListCtrl* list = program.frame()->fileView()->volumeList();
    ASSERT_TRUE(PumpUntil([&] { return program.page()->searchState() == 2 && listPageShown(*list, 1); }));
    QAbstractItemView* view = list->activeView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list->itemRect(0).center());
    PreviewDisplayArea* pane = program.frame()->previewView()->host();
    ASSERT_TRUE(PumpUntil([&] { return ViewerList::CountFor(pane) == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return !pane->settling(); }));
    QWidget* window = ViewerList::GetNth(0, pane)->window();
    const QSize before = pane->size();
    EXPECT_TRUE(pane->rect().contains(window->geometry()));

    // The user makes the main window larger in a few steps.
    const QSize frame = program.frame()->size();
    for (int step : { 100, 200, 300 })
        program.frame()->resize(frame + QSize(step, step / 2));
    ASSERT_TRUE(PumpUntil([&] { return pane->size() != before && !pane->settling(); }));
    QCoreApplication::processEvents();
    // One cell filling the larger pane.
    EXPECT_GT(window->width(), before.width());
    EXPECT_GT(window->height(), before.height());
    EXPECT_TRUE(pane->rect().contains(window->geometry()));
    EXPECT_GE(window->width() * 10, pane->width() * 9);
    program.frame()->grab().save(
        QString::fromStdString((outputFolder() / "preview-pane-tiled-anew.png").string()));
    ViewerList::CloseAllFor(nullptr, nullptr);
    DisplayMode::RestoreDefaults();
}

} // namespace
} // namespace quarn
