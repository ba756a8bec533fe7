/*
 * Runs the folder dialog and the two browser classes against a small real folder tree that each
 * test builds under HOME and removes afterwards. The dialog is driven directly, while the browsers
 * block inside Browse() until their dialog closes. A handler therefore has to be queued with
 * OnNextModal before each Browse() call; it acts as the user and must end the dialog. What
 * Browse() returns and the path or status left in the browser are then checked.
 */
#include "shell/controls/folder_browser.h"
#include "shell/tests/controls_test_support.h"

#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace quarn {
namespace {

using namespace quarn::testing;
namespace fs = std::filesystem;

// Registered during static initialisation, so it is in place before the tests run; GoogleTest owns
// the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

class FolderChoosers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget is built.
        ControlsApplication();
        // The running test's name gives each test its own folder, so one test's tree cannot
        // disturb another's.
        root_
            = fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(root_ / "alpha" / "inner");
        fs::create_directories(root_ / "beta");
        std::FILE* file = std::fopen((root_ / "picture.jpg").c_str(), "w");
        std::fclose(file);
    }
    void TearDown() override { fs::remove_all(root_); }

    QString root() const { return QString::fromStdString(root_.string()); }

    // Finds the button by its standard role, which stays Open even though its text reads "Select".
    // Gives null if the dialog has no button box or no such button.
    static QPushButton* acceptButton(QDialog& dialog)
    {
        auto* box = dialog.findChild<QDialogButtonBox*>();
        return box != nullptr ? box->button(QDialogButtonBox::Open) : nullptr;
    }

    fs::path root_;
};

TEST_F(FolderChoosers, TheFolderDialogGivesTheShownFolderAndTheChosenName)
{
    CFolderDialog dialog(nullptr, root());
    EXPECT_EQ(dialog.windowTitle(), "Choose folder");
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Select");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // These are the object names Qt gives the parts of its own file dialog; a native dialog has no
    // such children.
    EXPECT_FALSE(dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->isVisible());
    EXPECT_FALSE(dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->isVisible());
    // OK with nothing chosen: the shown folder, a separator and an empty name.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetFolderPath(), root() + u'/');

    CFolderDialog choosing(nullptr, root());
    choosing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&choosing));
    choosing.selectFile(QStringLiteral("alpha"));
    choosing.selectFile(QStringLiteral("beta")); // the last one chosen wins
    ASSERT_NE(acceptButton(choosing), nullptr);
    EXPECT_EQ(acceptButton(choosing)->text(), "Select");
    QTest::mouseClick(acceptButton(choosing), Qt::LeftButton);
    EXPECT_EQ(choosing.result(), QDialog::Accepted);
    EXPECT_EQ(choosing.selectedName(), "beta");
    EXPECT_EQ(choosing.GetFolderPath(), root() + QStringLiteral("/beta"));
}

TEST_F(FolderChoosers, TheBrowserAnswersTheChosenFolderOrNothing)
{
    FolderBrowser browser(nullptr, root(), 128);
    EXPECT_EQ(browser.title(), "Quarn Professional");
    EXPECT_EQ(FolderBrowser(nullptr, {}, 0).title(), "");

    // Cancelled: no path, false.
    OnNextModal([](QDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(browser.Browse());
    EXPECT_TRUE(browser.chosenPath().isEmpty());
    EXPECT_FALSE(browser.isOpen());

    OnNextModal([this](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        EXPECT_EQ(files.fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(files.testOption(QFileDialog::DontUseNativeDialog));
        // The name selected next is relative to this folder, so "inner" ends up as
        // root/alpha/inner.
        files.setDirectory(root() + QStringLiteral("/alpha"));
        files.selectFile(QStringLiteral("inner"));
        QTest::mouseClick(acceptButton(files), Qt::LeftButton);
    });
    EXPECT_TRUE(browser.Browse());
    EXPECT_EQ(browser.chosenPath(), root() + QStringLiteral("/alpha/inner"));

    // A folder outside the root is not taken: the dialog goes back to the root.
    OnNextModal([this](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        files.setDirectory(QStringLiteral("/"));
        // QFileDialog declares accept() protected, so the call goes through QDialog; being
        // virtual, it still reaches the dialog's own version.
        static_cast<QDialog&>(files).accept();
        EXPECT_TRUE(files.isVisible());
        EXPECT_EQ(files.directory().absolutePath(), root());
        // The refused accept left the dialog open, so without this Browse() would not return.
        dialog.reject();
    });
    EXPECT_FALSE(browser.Browse());
    // Owner and root stay while it is open.
    OnNextModal([&browser](QDialog& dialog) {
        browser.SetRoot(QStringLiteral("/tmp"));
        dialog.reject();
    });
    EXPECT_FALSE(browser.Browse());
}

TEST_F(FolderChoosers, TheInitialBrowserStartsAtItsFolderAndShowsThePathAsStatus)
{
    InitialFolderBrowser browser(nullptr);
    browser.SetStartFolder(root() + QStringLiteral("/beta"));
    QString status;
    OnNextModal([&](QDialog& dialog) {
        ASSERT_TRUE(WaitFor([&] { return !browser.statusText().isEmpty(); }));
        // Copied now because highlighting "alpha" below changes the status; the copy still holds
        // root/beta for the check after Browse().
        status = browser.statusText();
        auto& files = static_cast<QFileDialog&>(dialog);
        // The start folder is shown as an entry in its parent: starting at root/beta lists root.
        EXPECT_EQ(files.directory().absolutePath(), root());
        // The user highlights another folder in the list.
        auto* list = files.findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(list, nullptr);
        auto* model = qobject_cast<QFileSystemModel*>(list->model());
        ASSERT_NE(model, nullptr);
        // QFileSystemModel reads folders on another thread, so the entry may take a moment to
        // appear.
        ASSERT_TRUE(WaitFor([&] { return model->index(root() + QStringLiteral("/alpha")).isValid(); }));
        list->setCurrentIndex(model->index(root() + QStringLiteral("/alpha")));
        EXPECT_EQ(browser.statusText(), root() + QStringLiteral("/alpha"));
        dialog.reject();
    });
    EXPECT_FALSE(browser.Browse());
    EXPECT_EQ(status, root() + QStringLiteral("/beta"));
}

} // namespace
} // namespace quarn
