// Journey through the colour adjustment of a picture: a user looks at a grey picture in the
// preview pane, chooses the viewer's Color Edit, raises the red gamma to 2 (the linked green and
// blue follow) and sees the preview and the picture lighten; after quitting and starting again
// the picture is shown lightened and the sheet opens with the gamma of 2. From the volume list's
// context menu, "Colour Adjust..." opens the same sheet on the selected picture (grey for a
// text file, refused outside the volume list) and the open viewer of it shows the new values.
#include "app/tests/journey_support.h"

#include "catalogue/file_item.h"
#include "media/colour/file_colour_values.h"
#include "media/readers/dib_image.h"
#include "media/settings/media_settings.h"
#include "media/ui/colour_properties.h"
#include "media/ui/full_screen.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "shell/frame/preview_view.h"

#include <QImage>
#include <QLineEdit>
#include <QMenu>

#include <cmath>
#include <cstdlib>
#include <fstream>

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
    pixelRgb(*picture, row, picture->width() / 2, rgb, false);
    return rgb[0];
}

// Looks at the picture under its category and waits for the preview pane's viewer.
ShowPicObject* showInPane(CMainFrame* frame, int category)
{
    frame->categoryPage()->RebuildTree(true);
    clickCategory(frame, frame->categoryPage()->itemForCategory(category));
    ThumbnailListCtrl* list = frame->fileView()->volumeList();
    if (!PumpUntil([&] { return frame->categoryPage()->searchState() == 2 && listPageShown(*list, 1); }))
        return nullptr;
    QAbstractItemView* view = list->activeView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list->itemRect(0).center());
    QWidget* pane = frame->previewView()->host();
    if (!PumpUntil([&] { return ViewerList::CountFor(pane) == 1; }))
        return nullptr;
    return ViewerList::GetNth(0, pane);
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
        clickVolumeTab(frame);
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
        ASSERT_EQ(ViewerList::CountFor(frame->previewView()->host()), 1);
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
    clickVolumeTab(frame);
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
    ViewerList::CloseAllFor(nullptr, nullptr);
    second.exit();
}

// The entry of the file view's context menu, the menu closed again.
QAction* viewMenuEntry(ThumbnailView* view, const QString& text)
{
    ThumbnailListCtrl* list = view->volumeList();
    view->ShowContextMenu(list->activeView()->viewport()->mapToGlobal(QPoint(5, 5)));
    view->menus().menu()->close();
    for (QAction* action : view->menus().menu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

int itemNamed(ThumbnailListCtrl* list, const std::string& name)
{
    for (int i = 0; i < list->pageItemCount(); ++i)
        if (const ThumbnailListEntry* e = list->GetEntry(i);
            e != nullptr && (e->file().name() == name || fs::path(e->file().recordText()).filename() == name))
            return i;
    return -1;
}

TEST(ColourAdjustJourney, TheVolumeListsColourAdjustOpensTheSheetOnTheSelectedPicture)
{
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    ScriptedPanePrompts panePrompts;
    resetMediaSettings();
    const fs::path pictures = fs::path(std::getenv("HOME")) / "Pictures";
    const std::string path = writeGrey(pictures);
    const std::string notePath = (pictures / "note.txt").string();
    {
        std::ofstream note(notePath);
        note << "not a picture\n";
    }
    Start program(prompts);
    ASSERT_TRUE(program.init());
    CMainFrame* frame = program.app().mainFrame();
    frame->resize(1000, 640);
    frame->show();
    clickVolumeTab(frame);
    Volume* volume = program.app().volume().get();
    const int category = volume->addCategory("Greys", volume->idArrayAt(CategoryKind::kUser));
    volume->clearSelectedCategories();
    volume->selectCategory(category);
    FileItem added;
    ASSERT_EQ(volume->addLinkByPath(added, path.c_str()), 1);
    ASSERT_EQ(volume->addLinkByPath(added, notePath.c_str()), 1);
    volume->clearSelectedCategories();
    frame->categoryPage()->RebuildTree(true);
    clickCategory(frame, frame->categoryPage()->itemForCategory(category));
    ThumbnailView* view = frame->fileView();
    ThumbnailListCtrl* list = view->volumeList();
    ASSERT_TRUE(
        PumpUntil([&] { return frame->categoryPage()->searchState() == 2 && listPageShown(*list, 2); }));
    const int grey = itemNamed(list, "grey.png");
    const int note = itemNamed(list, "note.txt");
    ASSERT_GE(grey, 0);
    ASSERT_GE(note, 0);
    QAbstractItemView* cells = list->activeView();

    // The text file selected: the entry is there but grey; run anyway, it is refused.
    QTest::mouseClick(cells->viewport(), Qt::LeftButton, {}, list->itemRect(note).center());
    QAction* entry = viewMenuEntry(view, QStringLiteral("Colour Adjust..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_FALSE(view->ColourAdjust());
    ASSERT_FALSE(panePrompts.messages.empty());
    EXPECT_EQ(panePrompts.messages.back().text, "Colour Editing restricted to Image Files only.");

    // The picture selected (and shown in the preview pane by the click): the entry opens the
    // sheet, gamma 2 lightens the viewer of the picture and is stored with the file.
    QTest::mouseClick(cells->viewport(), Qt::LeftButton, {}, list->itemRect(grey).center());
    QWidget* pane = frame->previewView()->host();
    ASSERT_TRUE(PumpUntil([&] { return ViewerList::CountFor(pane) == 1; }));
    ShowPicObject* viewer = ViewerList::GetNth(0, pane);
    const int before = redAtCentre(viewer);
    entry = viewMenuEntry(view, QStringLiteral("Colour Adjust..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    bool opened = false;
    WhenModal<CColourProperties> sheet([&](CColourProperties* s) {
        opened = s->windowTitle() == CColourProperties::kCaption;
        QLineEdit* red = s->page(CColourProperties::kLevelPage)->edit(0);
        red->selectAll();
        QTest::keyClicks(red, "2");
        QTest::keyClick(red, Qt::Key_Return);
        s->okButton()->click();
    });
    entry->trigger();
    ASSERT_TRUE(sheet.done());
    EXPECT_TRUE(opened);
    EXPECT_NEAR(redAtCentre(viewer), lightened(before), 3);
    std::vector<FileItem> files;
    list->CollectFiles(grey, 1, files);
    ASSERT_EQ(files.size(), 1u);
    AdjustValues stored;
    ASSERT_TRUE(FileColourValues(files[0], stored));
    EXPECT_EQ(stored.redGamma, 102);

    // Outside the volume list the command says where it works.
    view->SetListMode(ThumbnailView::kFolderMode);
    EXPECT_FALSE(view->ColourAdjust());
    EXPECT_EQ(panePrompts.messages.back().text, "Color Editing restricted to Volume files only.");
    view->SetListMode(ThumbnailView::kVolumeMode);
    ViewerList::CloseAllFor(nullptr, nullptr);
    program.exit();
}

} // namespace
} // namespace quarn
