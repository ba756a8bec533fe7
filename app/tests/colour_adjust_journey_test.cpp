// Journey through the colour adjustment of a picture: a user looks at a grey picture in the
// preview pane, chooses the viewer's Color Edit, raises the red gamma to 2 (the linked green and
// blue follow) and sees the preview and the picture lighten; after quitting and starting again
// the picture is shown lightened and the sheet opens with the gamma of 2.
#include "app/tests/journey_support.h"

#include "catalogue/file_item.h"
#include "media/dib_image.h"
#include "media/file_colour_values.h"
#include "media/media_settings.h"
#include "media/ui/colour_properties.h"
#include "media/ui/full_screen.h"
#include "media/ui/show_pic_object.h"
#include "shell/frame/preview_view.h"

#include <QImage>
#include <QLineEdit>

#include <cmath>
#include <cstdlib>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

constexpr int kGrey = 100;

// A grey level through a gamma of 2.
int lightened(int grey)
{
    return static_cast<int>(255.0 * std::sqrt(grey / 255.0) + 0.5);
}

std::string writeGrey(const fs::path& folder)
{
    fs::create_directories(folder);
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(QColor(kGrey, kGrey, kGrey));
    const std::string path = (folder / "grey.png").string();
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    return path;
}

// The red of the viewer's picture at its centre, as the viewer holds it.
int redAtCentre(ShowPicObject* viewer)
{
    DibImage* picture = viewer->picture();
    if (picture == nullptr)
        return -1;
    const std::uint8_t* row = picture->rowPointer(picture->height() / 2);
    if (row == nullptr)
        return -1;
    std::uint8_t rgb[3] = {};
    picture->pixelRgb(row, picture->width() / 2, rgb, false);
    return rgb[0];
}

// Looks at the picture under its category and waits for the preview pane's viewer.
ShowPicObject* showInPane(CMainFrame* frame, int category)
{
    frame->categoryPage()->RebuildTree(true);
    clickCategory(frame, frame->categoryPage()->itemForCategory(category));
    ThumbnailListCtrl* list = frame->fileView()->volumeList();
    if (!PumpUntil([&] { return frame->categoryPage()->searchState() == 2 && list->entryCount() == 1; }))
        return nullptr;
    QAbstractItemView* view = list->activeView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list->itemRect(0).center());
    QWidget* pane = frame->previewView()->host();
    if (!PumpUntil([&] { return ShowPicObject::CountFor(pane) == 1; }))
        return nullptr;
    return ShowPicObject::GetNth(0, pane);
}

TEST(ColourAdjustJourney, AGammaOfTwoLightensThePictureAtOnceAndAfterARestart)
{
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    resetMediaSettings();
    const std::string path = writeGrey(fs::path(std::getenv("HOME")) / "Pictures");
    int category = -1;
    int lightGrey = 0;
    {
        Start first(prompts);
        ASSERT_TRUE(first.init());
        CMainFrame* frame = first.app().mainFrame();
        frame->resize(1000, 640);
        frame->show();
        Volume* volume = first.app().volume().get();
        category = volume->addCategory("Greys", volume->idArrayAt(CategoryKind::kUser));
        volume->clearSelectedCategories();
        volume->selectCategory(category);
        FileItem added;
        ASSERT_EQ(volume->addLinkByPath(added, path.c_str()), 1);
        volume->clearSelectedCategories();

        ShowPicObject* viewer = showInPane(frame, category);
        ASSERT_NE(viewer, nullptr);
        // The grey as the picture reader gives it (the file's own gamma may move it a little).
        const int grey = redAtCentre(viewer);
        EXPECT_NEAR(grey, kGrey, 20);
        lightGrey = lightened(grey);

        int previewBefore = -1;
        int previewAfter = -1;
        bool linked = false;
        WhenModal<CColourProperties> sheet([&](CColourProperties* s) {
            ColourChannelPage* levels = s->page(CColourProperties::kLevelPage);
            const QImage& preview = s->preview();
            previewBefore
                = preview.isNull() ? -1 : qRed(preview.pixel(preview.width() / 2, preview.height() / 2));
            QLineEdit* red = levels->edit(0);
            red->selectAll();
            QTest::keyClicks(red, "2");
            QTest::keyClick(red, Qt::Key_Return);
            linked = levels->edit(1)->text() == "2" && levels->edit(2)->text() == "2";
            const QImage& after = s->preview();
            previewAfter = after.isNull() ? -1 : qRed(after.pixel(after.width() / 2, after.height() / 2));
            s->okButton()->click();
        });
        viewer->OnCommand(kCmdColourEdit);
        ASSERT_TRUE(sheet.done());
        EXPECT_TRUE(linked);
        EXPECT_NEAR(previewBefore, grey, 2);
        EXPECT_NEAR(previewAfter, lightGrey, 3);
        // The viewer shows the lightened picture at once.
        ASSERT_EQ(ShowPicObject::CountFor(frame->previewView()->host()), 1);
        EXPECT_NEAR(redAtCentre(viewer), lightGrey, 3);
        const QImage shot = viewer->window()->grab().toImage();
        EXPECT_NEAR(qRed(shot.pixel(shot.width() / 2, shot.height() / 2)), lightGrey, 3);
        first.exit();
    }
    resetMediaSettings();

    Start second(prompts);
    ASSERT_TRUE(second.init());
    CMainFrame* frame = second.app().mainFrame();
    frame->resize(1000, 640);
    frame->show();
    ShowPicObject* viewer = showInPane(frame, category);
    ASSERT_NE(viewer, nullptr);
    EXPECT_NEAR(redAtCentre(viewer), lightGrey, 3);
    std::vector<FileItem> files;
    frame->fileView()->volumeList()->CollectFiles(0, 1, files);
    ASSERT_EQ(files.size(), 1u);
    AdjustValues stored;
    ASSERT_TRUE(FileColourValues(files[0], stored));
    EXPECT_EQ(stored.redGamma, 102);
    EXPECT_EQ(stored.greenGamma, 102);
    EXPECT_EQ(stored.blueGamma, 102);
    WhenModal<CColourProperties> again([&](CColourProperties* s) {
        EXPECT_EQ(s->page(CColourProperties::kLevelPage)->edit(0)->text(), "2");
        s->reject();
    });
    viewer->OnCommand(kCmdColourEdit);
    EXPECT_TRUE(again.done());
    ShowPicObject::CloseAllFor(nullptr, nullptr);
    second.exit();
}

} // namespace
} // namespace quarn
