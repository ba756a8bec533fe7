// Journeys through the security tool and the folder securing commands: a user enciphers a linked
// photo and makes it read-only with "Security Tool ..." of the file list, then undoes both; and a
// user secures every file of a folder with "Secure All ..." of the folder tree (the files on disk
// enciphered, a file of unknown kind left alone, a file that cannot be secured listed with the
// reason and left as it was), then unsecures the folder back byte for byte; and a user secures
// and unsecures the whole volume from Tools, Security.
#include "app/tests/journey_support.h"

#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "core/crypto/security_key.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_password.h"
#include "security/file_attributes.h"
#include "security/security_options.h"
#include "security/ui/confirm_dir_security_dlg.h"
#include "security/ui/security_commands.h"
#include "security/ui/security_tool_dlg.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/left_ctrl.h"
#include "shell/leftpane/left_file_pg.h"
#include "shell/leftpane/shell_folder_tree.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include <fstream>
#include <unistd.h>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Bytes that look like nothing in particular, different for each seed.
std::string someBytes(int size, int seed)
{
    std::string bytes(static_cast<size_t>(size), '\0');
    unsigned x = 2166136261u + static_cast<unsigned>(seed);
    for (char& c : bytes) {
        x = x * 16777619u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

QAction* menuEntry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Each modal window is answered once by `act` (which returns whether it acted).
class Answers {
public:
    explicit Answers(std::function<bool(QWidget*)> act)
        : steps_([act = std::move(act)](QWidget* window) {
            if (!window->property("answered").toBool() && act(window))
                window->setProperty("answered", true);
        })
    { }

private:
    ModalSteps steps_;
};

class SecurityToolJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallSecurityCommands();
        program.frame()->UpdateCommandStates(); // the menu offers the commands just installed
        RecursiveLockGuard hold(storeOf(*program.volume()).lock());
        ASSERT_TRUE(program.volume()->password().SetPassword("bright morning", 0, nullptr));
    }

    StartedProgram program;
};

// The tool on a linked photo of the volume list: "Encrypt Contents" and "Read-Only Attribute"
// ticked, Apply; the photo is enciphered on disk under its ".se!" name, read-only, and the list
// shows the new name. The volume had no linked-file password: the volume password now takes its
// place. Both boxes cleared, Apply: the photo is back byte for byte and writable.
TEST_F(SecurityToolJourney, TheToolEnciphersAPhotoAndMakesItReadOnlyThenUndoesBoth)
{
    Volume* volume = program.volume();
    const fs::path photo = fs::path(std::getenv("HOME")) / "Photos" / "harbour.jpg";
    const std::string original = someBytes(5000, 1);
    writeFile(photo, original);
    volume->clearSelectedCategories();
    volume->selectCategory(program.newAddition());
    FileItem added;
    ASSERT_EQ(volume->addLinkByPath(added, photo.c_str()), 1);
    volume->clearSelectedCategories();
    program.page()->RebuildTree(true);
    program.clickLabel(program.page()->itemForCategory(program.newAddition()));
    ThumbnailListCtrl* list = program.frame()->fileView()->volumeList();
    ASSERT_TRUE(PumpUntil([&] { return program.page()->searchState() == 2 && listPageShown(*list, 1); }));

    // Selects the photo and runs the tool with each box clicked `clicks` times; what the tool
    // said it did, in report.
    QString report;
    auto runTool = [&](int clicks) {
        report.clear();
        list->SelectAll();
        ThumbnailView* view = program.frame()->fileView();
        ASSERT_EQ(view->ShowContextMenu(view->mapToGlobal(QPoint(20, 20))), ThumbnailView::kVolumeMenu);
        QAction* tool = menuEntry(view->menus().menu(), QStringLiteral("Security Tool ..."));
        ASSERT_NE(tool, nullptr);
        view->menus().menu()->hide();
        QString title;
        QString notesBefore;
        QString notesAfter;
        Answers answers([&](QWidget* window) {
            // The report of what was done to each file, read and closed.
            if (auto* box = dynamic_cast<QMessageBox*>(window)) {
                report = box->text();
                QTimer::singleShot(0, box->button(QMessageBox::Ok), &QPushButton::click);
                return true;
            }
            auto* dialog = dynamic_cast<SecurityToolDlg*>(window);
            if (dialog == nullptr)
                return false;
            title = dialog->windowTitle();
            notesBefore = dialog->notesText();
            for (int id : { SecurityToolDlg::kEncryptBox, SecurityToolDlg::kReadOnlyBox })
                for (int n = 0; n < clicks; ++n)
                    dialog->findChild<QCheckBox*>(QString::number(id))->click();
            notesAfter = dialog->notesText();
            QTimer::singleShot(0, dialog->findChild<QPushButton*>(QStringLiteral("1")), &QPushButton::click);
            return true;
        });
        tool->trigger(); // the progress window comes and goes by itself
        QCoreApplication::processEvents();
        EXPECT_EQ(title, QString::fromLatin1(SecurityToolDlg::kVolumeToolTitle));
        EXPECT_EQ(notesBefore, QStringLiteral("Select file security changes in `Action' above."));
        EXPECT_EQ(notesAfter,
            clicks == 1 ? QStringLiteral("Affected files will be encrypted.")
                        : QStringLiteral("Affected files will be unencrypted."));
    };

    runTool(1);
    const fs::path secured = photo.string() + ".se!";
    EXPECT_TRUE(report.contains(QString::fromStdString(photo.string())
        + QStringLiteral(": enciphered, made read-only (now harbour.jpg.se!)")))
        << report.toStdString();
    EXPECT_FALSE(fs::exists(photo));
    const std::string enciphered = readFile(secured);
    EXPECT_EQ(enciphered.size(), original.size() + 8);
    EXPECT_EQ(enciphered.find(original.substr(100, 64)), std::string::npos);
    EXPECT_TRUE(IsFileReadOnly(secured.string()));
    EXPECT_EQ(list->GetItemPath(0), secured.string());
    {
        RecursiveLockGuard hold(storeOf(*volume).lock());
        EXPECT_NE(storeOf(*volume).keys().keyBySelector(2), nullptr);
        EXPECT_EQ(volume->options().securityOption(kLinkedFileOption), kLinkedVolumePassword);
        EXPECT_EQ(volume->options().securityOption(kExternalFileOption), kExternalVolumePassword);
    }

    runTool(2); // ticked, then cleared: undo
    EXPECT_TRUE(report.contains(QString::fromStdString(secured.string())
        + QStringLiteral(": made read-write, deciphered (now harbour.jpg)")))
        << report.toStdString();
    EXPECT_FALSE(fs::exists(secured));
    EXPECT_EQ(readFile(photo), original);
    EXPECT_FALSE(IsFileReadOnly(photo.string()));
    EXPECT_EQ(list->GetItemPath(0), photo.string());
}

// "Secure All ..." on a folder of the folder tree, sub-folders included, supported files only:
// the photos (also the one in the sub-folder) are enciphered on disk, the file of unknown kind is
// left alone, and a photo with a second name elsewhere cannot be replaced safely: it is listed
// at the end with the reason and its bytes are untouched. "Unsecure All ..." brings every photo
// back byte for byte.
TEST_F(SecurityToolJourney, SecureAllOnAFolderEnciphersItsFilesAndUnsecureAllRestoresThem)
{
    Volume* volume = program.volume();
    {
        RecursiveLockGuard hold(storeOf(*volume).lock());
        volume->options().setSecurityOption(kAccessMode, kAccessExternal);
        volume->options().setSecurityOption(kExternalFileOption, kExternalVolumePassword);
    }
    const fs::path home = std::getenv("HOME");
    const fs::path folder = home / "Private";
    const std::vector<fs::path> photos = { folder / "a.jpg", folder / "b.png", folder / "trip" / "c.jpg" };
    std::vector<std::string> originals;
    for (size_t i = 0; i < photos.size(); ++i) {
        originals.push_back(someBytes(3000 + 700 * static_cast<int>(i), static_cast<int>(i) + 10));
        writeFile(photos[i], originals[i]);
    }
    const fs::path unknown = folder / "README";
    writeFile(unknown, "plain words");
    const fs::path shared = folder / "shared.jpg";
    const std::string sharedBytes = someBytes(2000, 99);
    writeFile(home / "elsewhere.jpg", sharedBytes);
    ASSERT_EQ(::link((home / "elsewhere.jpg").c_str(), shared.c_str()), 0);

    // The user opens the "Files " tab and right-clicks "Private" under Home.
    QTabBar* tabs = program.frame()->leftPane()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(LeftCtrl::kFolderPage).center());
    LeftFilePg* page = program.frame()->folderPage();
    ASSERT_NE(page, nullptr);
    QTreeWidgetItem* homeRow = page->tree()->topLevelItem(0);
    ASSERT_NE(homeRow, nullptr);
    homeRow->setExpanded(true);
    // The folder tree was read when the program started: the new folder shows once its change
    // notice comes.
    QTreeWidgetItem* row = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (row = page->tree()->rowOf(folder.string())) != nullptr; }));

    auto choose = [&](const char* text, QString& failures) {
        QMenu* menu = page->ShowContextMenu(row, page->tree()->mapToGlobal(QPoint(10, 10)));
        QAction* chosen = menuEntry(menu, QString::fromLatin1(text));
        ASSERT_NE(chosen, nullptr) << text;
        ASSERT_TRUE(chosen->isEnabled()) << text;
        menu->hide();
        QString title;
        Answers answers([&](QWidget* window) {
            if (auto* confirm = dynamic_cast<ConfirmDirSecurityDlg*>(window)) {
                title = confirm->windowTitle();
                EXPECT_TRUE(confirm->subDirectoriesBox()->isChecked());
                EXPECT_TRUE(confirm->externalBox()->isChecked());
                EXPECT_TRUE(confirm->supportedOnlyChoice()->isChecked());
                EXPECT_TRUE(confirm->supportedOnlyChoice()->isEnabled());
                QTimer::singleShot(0, confirm, &QDialog::accept);
                return true;
            }
            if (auto* box = dynamic_cast<QMessageBox*>(window)) {
                failures = box->text();
                QTimer::singleShot(0, box->button(QMessageBox::Ok), &QPushButton::click);
                return true;
            }
            return false;
        });
        chosen->trigger(); // the progress window comes and goes by itself
        QCoreApplication::processEvents();
        EXPECT_EQ(title.toStdString(),
            std::string(text) == "Secure All ..." ? ConfirmDirSecurityDlg::kEnableTitle
                                                  : ConfirmDirSecurityDlg::kDisableTitle);
    };

    QString failures;
    choose("Secure All ...", failures);
    for (size_t i = 0; i < photos.size(); ++i) {
        EXPECT_FALSE(fs::exists(photos[i])) << photos[i];
        const std::string secured = readFile(photos[i].string() + ".se!");
        EXPECT_EQ(secured.size(), originals[i].size() + 8) << photos[i];
        EXPECT_EQ(secured.find(originals[i].substr(64, 64)), std::string::npos) << photos[i];
    }
    EXPECT_EQ(readFile(unknown), "plain words");
    EXPECT_EQ(readFile(shared), sharedBytes);
    EXPECT_FALSE(fs::exists(shared.string() + ".se!"));
    EXPECT_TRUE(failures.contains(QString::fromStdString(shared.string()))) << failures.toStdString();
    EXPECT_TRUE(failures.contains(QStringLiteral("other links"))) << failures.toStdString();
    EXPECT_FALSE(failures.contains(QStringLiteral("a.jpg"))) << failures.toStdString();

    failures.clear();
    choose("Unsecure All ...", failures);
    for (size_t i = 0; i < photos.size(); ++i) {
        EXPECT_FALSE(fs::exists(photos[i].string() + ".se!")) << photos[i];
        EXPECT_EQ(readFile(photos[i]), originals[i]) << photos[i];
    }
    EXPECT_EQ(readFile(unknown), "plain words");
    EXPECT_EQ(readFile(shared), sharedBytes);
    EXPECT_TRUE(failures.isEmpty()) << failures.toStdString();
}

// Tools, Security, "Secure Volume": every linked photo of the volume is enciphered on disk;
// "Unsecure Volume" brings each back byte for byte.
TEST_F(SecurityToolJourney, SecureVolumeEnciphersEveryLinkedFileAndUnsecureVolumeRestoresThem)
{
    Volume* volume = program.volume();
    const fs::path folder = fs::path(std::getenv("HOME")) / "Linked";
    const std::vector<fs::path> photos = { folder / "x.jpg", folder / "y.jpg" };
    std::vector<std::string> originals;
    volume->clearSelectedCategories();
    volume->selectCategory(program.newAddition());
    for (size_t i = 0; i < photos.size(); ++i) {
        originals.push_back(someBytes(1800, static_cast<int>(i) + 40));
        writeFile(photos[i], originals[i]);
        FileItem added;
        ASSERT_EQ(volume->addLinkByPath(added, photos[i].c_str()), 1);
    }
    volume->clearSelectedCategories();
    // Linked files may be secured from now on (files linked before stay as they are).
    {
        RecursiveLockGuard hold(storeOf(*volume).lock());
        volume->options().setSecurityOption(kAccessMode, kAccessLinked);
        volume->options().setSecurityOption(kLinkedFileOption, kLinkedVolumePassword);
        ASSERT_TRUE(volume->password().SetPassword(SecurityKey::kUseVolumeProtection, 2, nullptr));
    }
    for (const fs::path& photo : photos)
        ASSERT_TRUE(fs::exists(photo)) << photo;

    QAction* secureVolume = menuAction(program.frame(), res::kSecureVolume);
    ASSERT_NE(secureVolume, nullptr);
    ASSERT_TRUE(secureVolume->isEnabled());
    secureVolume->trigger(); // the progress window comes and goes by itself
    QCoreApplication::processEvents();
    for (size_t i = 0; i < photos.size(); ++i) {
        EXPECT_FALSE(fs::exists(photos[i])) << photos[i];
        EXPECT_EQ(readFile(photos[i].string() + ".se!").size(), originals[i].size() + 8) << photos[i];
    }

    QAction* unsecureVolume = menuAction(program.frame(), res::kUnsecureVolume);
    ASSERT_NE(unsecureVolume, nullptr);
    unsecureVolume->trigger();
    QCoreApplication::processEvents();
    for (size_t i = 0; i < photos.size(); ++i) {
        EXPECT_FALSE(fs::exists(photos[i].string() + ".se!")) << photos[i];
        EXPECT_TRUE(readFile(photos[i]) == originals[i]) << photos[i];
    }
}

} // namespace
} // namespace quarn
