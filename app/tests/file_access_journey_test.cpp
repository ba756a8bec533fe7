// Journeys through a linked photo that is no longer where the volume keeps it: the user clicks it
// in the file list and the program asks "File Access Error"; typing the photo's new place shows it
// and stores that place, and "Repair ...", "Delete Link(s)" removes the file from the volume
// without asking again.
#include "app/tests/journey_support.h"

#include "catalogue/file_item.h"
#include "catalogue/path_access.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "shell/app/file_access_error_dlg.h"
#include "shell/app/volume_link_repair_dlg.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QAbstractItemView>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

std::string writePhoto(const fs::path& folder, const char* name)
{
    fs::create_directories(folder);
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor(30, 160, 40));
    const std::string path = (folder / name).string();
    EXPECT_TRUE(image.save(QString::fromStdString(path), "JPEG", 90));
    return path;
}

class FileAccessJourney : public ::testing::Test {
protected:
    ThumbnailListCtrl* list() const { return program.frame()->fileView()->volumeList(); }

    // Links the photo into "New Addition" and shows that category's files.
    void linkAndShow(const std::string& photo)
    {
        Volume* volume = program.volume();
        volume->clearSelectedCategories();
        volume->selectCategory(program.newAddition());
        FileItem added;
        ASSERT_EQ(volume->addLinkByPath(added, photo.c_str()), 1);
        fileId = added.fileId();
        volume->clearSelectedCategories();
        program.page()->RebuildTree(true);
        QTreeWidgetItem* item = program.page()->itemForCategory(program.newAddition());
        ASSERT_NE(item, nullptr);
        program.clickLabel(item);
        ASSERT_TRUE(
            PumpUntil([&] { return program.page()->searchState() == 2 && listPageShown(*list(), 1); }));
        // The thumbnail is drawn before the photo goes away.
        ASSERT_TRUE(PumpUntil([&] { return listedPage(program.frame()).cellsDrawn == 1; }));
    }

    void clickFirstFile()
    {
        QAbstractItemView* view = list()->activeView();
        list()->SelectNone();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list()->itemRect(0).center());
        QCoreApplication::processEvents();
    }

    QWidget* pane() const { return program.frame()->previewView()->host(); }

    StartedProgram program;
    int fileId = -1;
};

TEST_F(FileAccessJourney, AMovedPhotoIsShownFromTheNewPathTheUserTypes)
{
    const fs::path folder = fs::path(std::getenv("HOME")) / "Photos";
    const std::string photo = writePhoto(folder, "meadow.jpg");
    linkAndShow(photo);
    const std::string moved = (folder / "kept" / "meadow.jpg").string();
    fs::create_directories(folder / "kept");
    fs::rename(photo, moved);

    int asked = 0;
    ModalSteps steps([&](QWidget* window) {
        auto* dialog = dynamic_cast<FileAccessErrorDlg*>(window);
        if (dialog == nullptr || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        ++asked;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("File Access Error"));
        EXPECT_EQ(dialog->pathEdit()->text(), QString::fromStdString(photo));
        auto* error = dialog->findChild<QLabel*>(QString::number(FileAccessErrorDlg::kErrorText));
        auto* action = dialog->findChild<QLabel*>(QString::number(FileAccessErrorDlg::kActionText));
        auto* picture = dialog->findChild<QLabel*>(QString::number(FileAccessErrorDlg::kStatusPicture));
        EXPECT_EQ(error->text(), QStringLiteral(" File does not exist"));
        EXPECT_EQ(action->text(),
            QStringLiteral(" Browse for an alternate location or select `Repair ...' to delete."));
        EXPECT_EQ(picture->property("picture").toInt(), FileAccessErrorDlg::kFilePicture);
        dialog->pathEdit()->selectAll();
        QTest::keyClicks(dialog->pathEdit(), QString::fromStdString(moved));
        QTimer::singleShot(0, dialog->retryButton(), &QPushButton::click);
    });

    clickFirstFile();
    // The photo is shown from where it is now, and the volume keeps that place.
    ASSERT_TRUE(PumpUntil([&] { return ViewerList::CountFor(pane()) == 1; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(program.volume()->fileItem(fileId).recordText(), moved);
    ViewerList::CloseAllFor(nullptr, nullptr);
    QCoreApplication::processEvents();
}

TEST_F(FileAccessJourney, DeletingTheLinkThroughRepairRemovesTheFileWithoutAskingAgain)
{
    const fs::path folder = fs::path(std::getenv("HOME")) / "Photos";
    const std::string photo = writePhoto(folder, "harbour.jpg");
    linkAndShow(photo);
    fs::remove(photo);

    int asked = 0;
    bool repairShown = false;
    ModalSteps steps([&](QWidget* window) {
        if (auto* repair = dynamic_cast<VolumeLinkRepairDlg*>(window)) {
            if (repair->property("answered").toBool())
                return;
            repair->setProperty("answered", true);
            repairShown = true;
            EXPECT_TRUE(repair->repairChoice()->isChecked()); // the dialog opens on repairing
            EXPECT_TRUE(repair->selectedOnlyChoice()->isChecked());
            repair->deleteChoice()->click();
            QTimer::singleShot(0, repair, &QDialog::accept);
            return;
        }
        auto* dialog = dynamic_cast<FileAccessErrorDlg*>(window);
        if (dialog == nullptr)
            return;
        if (!dialog->property("answered").toBool()) {
            dialog->setProperty("answered", true);
            ++asked;
            QTimer::singleShot(0, dialog->repairButton(), &QPushButton::click);
        } else if (repairShown && !dialog->property("applied").toBool()
            && dialog->repairChoice() == VolumeLinkRepairDlg::kDeleteThisLink) {
            // The repair dialog's answer has reached this dialog (a tick of the timer can come
            // between the repair dialog closing and its answer being taken): Retry applies it.
            dialog->setProperty("applied", true);
            QTimer::singleShot(0, dialog->retryButton(), &QPushButton::click);
        }
    });

    clickFirstFile();
    ASSERT_TRUE(PumpUntil([&] { return program.volume()->fileItem(fileId).fileId() < 0; }));
    EXPECT_TRUE(settle(program.app()));
    EXPECT_EQ(asked, 1); // the removed file is not tried again
    FileItem gone(program.volume(), photo.c_str());
    EXPECT_EQ(gone.resolve(), 0);
    // The file list and the search's total follow: the category holds nothing now.
    EXPECT_TRUE(PumpUntil([&] {
        return list()->entryCount() == 0 && program.page()->searchState() != 1
            && program.page()->progressBar()->format() == QStringLiteral("Total: 0 files");
    })) << list()->entryCount()
        << " " << program.page()->progressBar()->format().toStdString();
    ViewerList::CloseAllFor(nullptr, nullptr);
    QCoreApplication::processEvents();
}

} // namespace
} // namespace quarn
