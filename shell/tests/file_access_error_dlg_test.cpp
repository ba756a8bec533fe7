// The "File Access Error" dialog's texts and pictures by access status, its browse filters, the
// folders it gives the repair dialog, and the repair dialog's result codes (a repair of all links
// needs a new folder first).
#include "catalogue/file_item.h"
#include "catalogue/path_access.h"
#include "shell/app/file_access_error_dlg.h"
#include "shell/app/volume_link_repair_dlg.h"
#include "shell/tests/shell_test_support.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

TEST(FileAccessErrorDlg, EachStatusHasItsPictureAndAction)
{
    struct Case {
        int status;
        int picture;
        const char* action;
    };
    const Case cases[] = {
        { kNoFilePath, 508, " No file path exists - select `Repair ...' to delete." },
        { kNoDiskInDrive, 509, " Place disk in drive and select `Retry'." },
        { kWrongDiskInDrive, 509, " Wrong disk in drive - try another and select `Retry'." },
        { kDirectoryMissing, 507, " Browse for the new directory location and `Retry'." },
        { kFileMissing, 508, " Browse for an alternate location or select `Repair ...' to delete." },
        { kDirectoryAccessDenied, 507, " Login as a different user, or display another file." },
        { kFileHasNoData, 508, " Browse for another file to display, or select `Repair ...' to delete." },
        { kAccessOk, 508, " File path is OK, retry." },
        { 42, 508, " Check location of file path with Explorer." },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileAccessErrorDlg::pictureOf(c.status), c.picture) << c.status;
        EXPECT_STREQ(FileAccessErrorDlg::actionTextOf(c.status), c.action) << c.status;
    }
}

TEST(FileAccessErrorDlg, BrowseOffersTheOldExtensionThenAllFiles)
{
    EXPECT_EQ(FileAccessErrorDlg::browseFilters("/photos/a.b/meadow.jpg"),
        QStringLiteral("Files: *.jpg (*.jpg);;All Files: *.* (*)"));
    // A dot in a folder's name is no extension.
    EXPECT_EQ(FileAccessErrorDlg::browseFilters("/photos/a.b/README"), QStringLiteral("All Files: *.* (*)"));
}

// A Retry may only point the file at a readable regular file; anything else is named with why.
TEST(FileAccessErrorDlg, APathNamingNoReadableFileIsGivenItsReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    const std::string photo = root + "/meadow.jpg";
    std::ofstream(photo) << "bytes";
    const std::string empty = root + "/empty.jpg";
    std::ofstream(empty).flush();
    const std::string pipe = root + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string reason; // empty: readable
    } cases[] = {
        { photo, "" },
        { empty, "" }, // an empty file can still be read
        { "", "No File Path" },
        { root + "/gone.jpg", "File does not exist" },
        { root + "/Été 写真 🌼.jpg", "File does not exist" },
        { root + "/no folder/meadow.jpg", "Directory does not exist (" + root + "/no folder/)" },
        { root, "it is a folder, not a file" },
        { root + "/", "it is a folder, not a file" },
        { pipe, "it is not a regular file" },
        // A name longer than any the file system keeps, and a path longer than any it takes.
        { root + "/" + std::string(256, 'a') + ".jpg", "File does not exist" },
        { root + "/" + std::string(5000, 'a'), "File does not exist" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileAccessErrorDlg::unreadableReason(c.path), c.reason) << c.path;
}

TEST(FileAccessErrorDlg, RepairGetsTheOldFolderAloneUntilThePathMovesToAnotherFolder)
{
    TestApplication();
    std::vector<std::pair<std::string, std::string>> given;
    auto run = [&](const char* typed) {
        // A file record is needed for "Repair ..."; the handle is only passed along here.
        FileItem file;
        FileAccessErrorDlg dialog(&file, kFileMissing);
        dialog.SetPath("/photos/old/meadow.jpg");
        dialog.setRepairRunner([&](QWidget*, const std::string& oldFolder, const std::string& newFolder,
                                   const std::string& name) {
            given.emplace_back(oldFolder, newFolder);
            EXPECT_EQ(name, "meadow.jpg");
            return FileAccessErrorDlg::RepairAnswer {};
        });
        QTimer::singleShot(0, &dialog, [&] {
            if (typed != nullptr) {
                dialog.pathEdit()->selectAll();
                QTest::keyClicks(dialog.pathEdit(), QString::fromLatin1(typed));
            }
            dialog.repairButton()->click();
            dialog.reject();
        });
        dialog.exec();
    };
    run(nullptr);
    run("/photos/old/other.jpg");
    run("/photos/new/meadow.jpg");
    EXPECT_EQ(given,
        (std::vector<std::pair<std::string, std::string>> {
            { "/photos/old", "" }, { "/photos/old", "" }, { "/photos/old", "/photos/new" } }));
}

TEST(VolumeLinkRepairDlg, ChoicesGiveTheirCodesAndRepairingAllNeedsANewFolder)
{
    TestApplication();
    struct Case {
        bool remove;
        bool all;
        const char* newFolder;
        int code;
    };
    const Case cases[] = {
        { true, false, "", VolumeLinkRepairDlg::kDeleteThisLink },
        { true, true, "", VolumeLinkRepairDlg::kDeleteAllLinks },
        { false, false, "", VolumeLinkRepairDlg::kRepairThisLink },
        { false, true, "/photos/new", VolumeLinkRepairDlg::kRepairAllLinks },
    };
    for (const Case& c : cases) {
        VolumeLinkRepairDlg dialog;
        dialog.SetOldPath("/photos/old");
        dialog.SetNewPath(c.newFolder);
        QTimer::singleShot(0, &dialog, [&] {
            (c.remove ? dialog.deleteChoice() : dialog.repairChoice())->click();
            (c.all ? dialog.allLinksChoice() : dialog.selectedOnlyChoice())->click();
            dialog.accept();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(dialog.result(), c.code);
    }

    // All links without a new folder: told, and the dialog stays until a folder is browsed for.
    VolumeLinkRepairDlg dialog;
    dialog.SetOldPath("/photos/old");
    dialog.setFolderChooser([](QWidget*, const std::string&) { return std::string("/photos/new"); });
    QString told;
    QTimer::singleShot(0, &dialog, [&] {
        dialog.allLinksChoice()->click();
        QTimer::singleShot(0, &dialog, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                told = box->windowTitle() + "|" + box->text();
                box->accept();
            }
        });
        dialog.accept(); // the box runs here and is answered by the timer above
        EXPECT_TRUE(dialog.isVisible());
        dialog.browseButton()->click();
        dialog.accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(
        told, QStringLiteral("No New Directory Specified|Must first Browse for New Directory location"));
    EXPECT_EQ(dialog.result(), VolumeLinkRepairDlg::kRepairAllLinks);
    EXPECT_EQ(dialog.GetNewPath(), "/photos/new");
}

} // namespace
} // namespace quarn
