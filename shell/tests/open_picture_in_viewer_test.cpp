/*
 * Double-clicks a catalogued picture in a thumbnail view and checks which object owns the viewer
 * that opens. A small BMP is written to disk and linked into a fresh volume, and a helper then
 * fills the view's list by messages and reports the double-click. The first test builds the view,
 * engine and opener by hand and goes through the preview, full screen and desktop targets in turn.
 * The second starts the whole program and expects the viewer in the main window's own preview
 * pane. Viewers and display modes are shared between tests, so open viewers are closed after each
 * round and the modes restored after each test.
 */
#include "catalogue/store_access/volume_store_access.h"
#include "core/store/volume_store_files.h"
#include "shell_test_support.h"

#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/settings/app_settings.h"
#include "core/store/file_record.h"
#include "media/readers/dib_image.h"
#include "media/settings/display_mode.h"
#include "media/ui/full_screen.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_host.h"
#include "media/ui/viewer_list.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/fileview/viewer_file_opener.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/engine/thumbnail_engine.h"
#include "shell/thumbnails/engine_cell_painter.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// A volume in the test's home with one catalogued picture: a linked record of a BMP file on disk.
class OnePictureVolume {
public:
    // Failure is reported through ok() rather than thrown, so a test has to check ok() before it
    // uses file(), which stays empty when no record could be added.
    OnePictureVolume()
    {
        // HOME must be set by now, since std::getenv gives null for an unset variable and a path
        // cannot be built from null. The fixture's home member is constructed before the test body
        // gets here.
        const std::filesystem::path dir = std::filesystem::path(std::getenv("HOME")) / "open";
        std::filesystem::create_directories(dir);
        picture_ = (dir / "red square.bmp").string();
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(200, 20, 20));
        ok_ = image.save(QString::fromStdString(picture_), "BMP");
        path_ = (dir / "open.vol").string();
        volume_ = std::make_unique<Volume>(path_);
        FileRecord* record = storeOf(*volume_).files().addPathRecord(picture_);
        if (record == nullptr) {
            ok_ = false;
            return;
        }
        record->setTypeByte(MediaType::kDib);
        // The size repeats that of the image saved above, 40 by 30, and the first test expects the
        // same numbers from the opened picture.
        record->setImageInfo(40, 30, 24);
        file_ = FileItem(volume_.get(), record);
    }
    ~OnePictureVolume()
    {
        // The item was built with a pointer to the volume, so it is emptied before the volume is
        // destroyed. Left to the members' own destruction, it would go only after this body had
        // already released the volume.
        file_ = FileItem();
        volume_.reset();
    }

    bool ok() const { return ok_; }
    Volume& volume() { return *volume_; }
    const FileItem& file() const { return file_; }

private:
    bool ok_ = false;
    std::string picture_;
    std::string path_;
    std::unique_ptr<Volume> volume_;
    FileItem file_;
};

// Fills a view's volume list with the file as the category page does, then double-clicks it.
void fillAndDoubleClick(ThumbnailView& view, const FileItem& file)
{
    view.SetListMode(ThumbnailView::kVolumeMode);
    MessageTarget& target = view.messageTarget();
    target.send(kMsgEmptyVolumeList, 0, 0);
    target.send(kMsgAddVolumeFile, toWParam(&file), 0);
    // This message is posted while the ones before it are sent, so the list fills once events run.
    // That is why the next line pumps until an item appears.
    target.post(kMsgVolumeListFilled, 0, 0);
    // A failed ASSERT leaves only this helper, not the test that called it. Both callers therefore
    // wait for a viewer with an ASSERT of their own.
    ASSERT_TRUE(PumpUntil([&] { return view.volumeList()->pageItemCount() > 0; }));
    // The volume holds one picture, so it is item 0, the same index that the double-click reports.
    view.volumeList()->setSelected(0, true);
    target.send(0, 0, 0);
    view.volumeList()->actions().notify(ThumbnailListCtrl::kDoubleClick, 0);
}

// A host with a preview pane of its own.
class PreviewHost : public ViewerHost {
public:
    PreviewHost()
    {
        main.resize(600, 400);
        // The pane is a child of main, which deletes it, so the raw pointer needs no delete.
        preview = new QWidget(&main);
        preview->setGeometry(10, 10, 500, 350);
        main.show();
    }
    QWidget* GetPreviewCurrentItem() override { return preview; }
    QWidget* GetMainWindowHandle() override { return &main; }

    QWidget main;
    QWidget* preview = nullptr;
};

class OpenPictureInViewerTest : public ::testing::Test {
protected:
    void SetUp() override { TestApplication(); }
    // Runs after a failed ASSERT too, so viewers or a full screen window left by a test broken off
    // early do not reach the next one. The changed double-click mode is put back last.
    void TearDown() override
    {
        ViewerList::CloseAllFor(nullptr, nullptr);
        FullScreen::End();
        QCoreApplication::processEvents();
        DisplayMode::RestoreDefaults();
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the home exists
    // for the whole test.
    FreshHome home;
};

TEST_F(OpenPictureInViewerTest, DoubleClickShowsThePictureInTheOwnerOfTheDisplayTarget)
{
    OnePictureVolume volume;
    ASSERT_TRUE(volume.ok());
    PreviewHost host;
    ViewerHost::Install(&host);
    // The engine, opener and settings are handed to each view by address. They stand outside the
    // loop so that they outlive every view made in it.
    CMRQThumbnailEngine engine(EngineCellPainter::factory());
    ASSERT_TRUE(engine.start());
    ViewerFileOpener opener;
    ThumbnailDisplaySettings settings;

    struct Case {
        int where;
        const char* owner;
    };
    for (const Case& c : { Case { kWherePreview, "preview" }, Case { kWhereFullScreen, "full screen" },
             Case { kWhereDesktop, "desktop" } }) {
        SCOPED_TRACE(c.owner);
        // Starts from a copy of the current mode, so that only the target differs between rounds.
        DisplayMode mode = *DisplayMode::Get(1);
        mode.where = c.where;
        DisplayMode::Set(1, mode);
        {
            // The view lives only in this inner block. The checks after it therefore run on a
            // viewer that has outlived the view it was opened from.
            ThumbnailViewServices services;
            services.engine = &engine;
            services.settings = &settings;
            services.opener = &opener;
            services.volume = &volume.volume();
            ThumbnailView view(std::move(services));
            view.resize(400, 300);
            view.show();
            fillAndDoubleClick(view, volume.file());
            ASSERT_TRUE(PumpUntil([] { return ViewerList::CountFor(nullptr) > 0; }));
        }
        QObject* expected = c.where == kWherePreview ? static_cast<QObject*>(host.preview)
            : c.where == kWhereFullScreen            ? static_cast<QObject*>(FullScreen::Window())
                                                     : ViewerList::DesktopOwner();
        ASSERT_NE(expected, nullptr);
        ASSERT_EQ(ViewerList::CountFor(nullptr), 1);
        ShowPicObject* viewer = ViewerList::GetNth(0, nullptr);
        EXPECT_EQ(viewer->owner(), expected);
        EXPECT_EQ(viewer->ownerKind(), c.where);
        ASSERT_NE(viewer->picture(), nullptr);
        EXPECT_EQ(viewer->picture()->width(), 40);
        EXPECT_EQ(viewer->picture()->height(), 30);
        ASSERT_NE(viewer->file(), nullptr);
        // Another image could also measure 40 by 30; the matching record id ties the viewer to the
        // catalogued file.
        EXPECT_EQ(viewer->file()->recordId(), volume.file().fileId());
        // Each round has to end without viewers. One left over would satisfy the next round's wait
        // at once and spoil its count of exactly 1.
        ViewerList::CloseAllFor(nullptr, nullptr);
        FullScreen::End();
        QCoreApplication::processEvents();
    }
    ViewerHost::Install(nullptr);
    engine.stop();
}

TEST_F(OpenPictureInViewerTest, TheMainWindowOpensPicturesInItsPreviewPane)
{
    OnePictureVolume volume;
    ASSERT_TRUE(volume.ok());
    ScriptedPrompts prompts;
    Start start(prompts);
    ASSERT_TRUE(start.init());
    CMainFrame* frame = start.app().mainFrame();
    ASSERT_NE(frame, nullptr);
    frame->resize(1000, 700);
    frame->show();
    QCoreApplication::processEvents();
    QWidget* pane = nullptr;
    ASSERT_EQ(frame->previewView()->GetCurrentItem(&pane), 1);
    // This test installs no host of its own, so the answers have to come from the running program:
    // its preview pane and its main frame.
    EXPECT_EQ(ViewerHost::Get().GetPreviewCurrentItem(), pane);
    EXPECT_EQ(ViewerHost::Get().GetMainWindowHandle(), frame);

    // The user's double-click mode shows pictures in the main window.
    DisplayMode mode = *DisplayMode::Get(1);
    mode.where = kWherePreview;
    DisplayMode::Set(1, mode);
    fillAndDoubleClick(*frame->fileView(), volume.file());
    ASSERT_TRUE(PumpUntil([] { return ViewerList::CountFor(nullptr) > 0; }));
    // Counts only the viewers owned by the pane, whereas the wait above accepts a viewer with any
    // owner.
    ASSERT_EQ(ViewerList::CountFor(pane), 1);
    // The viewer sits in a window of its own whose parent is the pane. Were it embedded as a plain
    // child, window() would return the top-level window around the pane instead.
    EXPECT_EQ(ViewerList::GetNth(0, pane)->window()->parentWidget(), pane);
    ViewerList::CloseAllFor(nullptr, nullptr);
    QCoreApplication::processEvents();
    start.exit();
}

} // namespace
} // namespace quarn
