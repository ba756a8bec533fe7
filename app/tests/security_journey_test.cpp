// Journeys through the security of a volume: a user sets the volume's password in the "Security"
// dialog, closes the program, and opens the volume again, first with a wrong password, then with
// the right one; and a user secures three linked photos from the file list (they are enciphered
// on disk under their ".se!" names and still shown in the viewer as they were), then unsecures
// them; and a user sets every security option of a fresh volume in "Advanced Security Options"
// and finds them kept when the program starts again.
#include "app/tests/journey_support.h"

#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume_security.h"
#include "core/crypto/security_key.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_password.h"
#include "media/ui/bitmap_class_win.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "security/security_options.h"
#include "security/ui/confirm_vol_security_dlg.h"
#include "security/ui/password_dlgs.h"
#include "security/ui/sec_prop_sheet.h"
#include "security/ui/securing_progress_dlg.h"
#include "security/ui/security_commands.h"
#include "security/ui/security_dlg.h"
#include "shell/controls/pass_phrase_dlg.h"
#include "shell/controls/secret_line_edit.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <fstream>
#include <memory>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Answers the modal windows as they come up, one step per window: `act` gets the window and
// returns whether it acted on it (each window is acted on once).
class ModalAnswers {
public:
    explicit ModalAnswers(std::function<bool(QWidget*)> act)
        : act_(std::move(act))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* window = QApplication::activeModalWidget();
            if (window == nullptr || window->property("answered").toBool())
                return;
            if (act_(window))
                window->setProperty("answered", true);
        });
        timer_.start();
    }

private:
    std::function<bool(QWidget*)> act_;
    QTimer timer_;
};

TEST(SecurityJourney, AUserSetsTheVolumePasswordAndOpensTheVolumeAgainWithAWrongThenTheRightOne)
{
    InstallSecurityCommands();
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    std::string volumePath;
    {
        Start first(prompts);
        ASSERT_TRUE(first.init());
        volumePath = first.app().volume().path();
        Volume* volume = first.app().volume().get();
        ASSERT_FALSE(volume->password().HasPassword());

        // Tools, Security, "Security Settings": "Set / Change Password ...", the password twice,
        // encryption ticked, OK; the volume is enciphered behind "Securing Progress".
        bool setClicked = false;
        bool passwordTyped = false;
        ModalAnswers answers([&](QWidget* window) {
            if (auto* security = dynamic_cast<SecurityDlg*>(window)) {
                if (!setClicked) {
                    setClicked = true;
                    auto* set = security->findChild<QPushButton*>(QString::number(SecurityDlg::kSetPassword));
                    QTimer::singleShot(0, set, &QPushButton::click);
                    return false; // comes back once the password is typed
                }
                // The set-password step is over once the dialog has refreshed: "Delete Password"
                // is offered for the pending password.
                auto* remove
                    = security->findChild<QPushButton*>(QString::number(SecurityDlg::kDeletePassword));
                if (!passwordTyped || !remove->isEnabled())
                    return false;
                auto* encryption
                    = security->findChild<QCheckBox*>(QString::number(SecurityDlg::kEncryptionBox));
                // Once the password step has fully returned: encryption ticked, OK.
                QTimer::singleShot(0, security, [security, encryption] {
                    EXPECT_TRUE(encryption->isEnabled()); // a password is pending now
                    if (!encryption->isChecked()) // the volume's options may already ask for it
                        encryption->click();
                    EXPECT_TRUE(encryption->isChecked());
                    security->accept();
                });
                return true;
            }
            if (auto* dialog = dynamic_cast<PassPhraseDlg*>(window)) {
                QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("bright morning"));
                QTest::keyClicks(dialog->confirmEdit(), QStringLiteral("bright morning"));
                passwordTyped = true;
                QTest::keyClick(dialog->confirmEdit(), Qt::Key_Return);
                return true;
            }
            return false;
        });
        QAction* command = menuAction(first.app().mainFrame(), res::kSecuritySettings);
        ASSERT_NE(command, nullptr);
        ASSERT_TRUE(command->isEnabled());
        command->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(volume->password().HasPassword());
        EXPECT_NE(volume->options().securityOption(kAccessMode) & kAccessLinked, 0);
        first.exit();
    }
    // The password is not in the volume file in clear.
    EXPECT_EQ(readFile(volumePath).find("bright morning"), std::string::npos);

    // Opened again: a wrong password is refused and asked again, the right one opens.
    prompts.passwords = { "bright evening", "bright morning" };
    Start second(prompts);
    ASSERT_TRUE(second.init());
    EXPECT_EQ(prompts.passwordAsked, (std::vector<bool> { false, true }));
    EXPECT_TRUE(prompts.waits.empty()); // one wrong try costs no wait
    ASSERT_TRUE(second.app().volume().isOpen());
    EXPECT_TRUE(second.app().volume().get()->loaded());
    EXPECT_TRUE(prompts.problems.empty());
    second.exit();
}

// Security Settings, "Advanced ...": on a volume without a password only the volume password's
// "Set" is offered; once it is set, the linked-file password taken from the volume password
// offers "Secure Linked Files" at once. The choices of every page reach the volume's options,
// which the securing commands read, and are still there after a restart.
TEST(SecurityJourney, AUserSetsEveryOptionInAdvancedSecurityOptionsAndFindsThemAfterARestart)
{
    InstallSecurityCommands();
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    {
        Start first(prompts);
        ASSERT_TRUE(first.init());
        Volume* volume = first.app().volume().get();
        ASSERT_FALSE(volume->password().HasPassword());

        enum Step { kFresh, kTypingVolume, kVolumePending, kChoosingLinked, kLinkedPending, kDone };
        Step step = kFresh;
        bool advancedClicked = false;
        QString shownMinutes;
        ModalAnswers answers([&](QWidget* window) {
            if (auto* security = dynamic_cast<SecurityDlg*>(window)) {
                if (!advancedClicked) {
                    advancedClicked = true;
                    auto* advanced
                        = security->findChild<QPushButton*>(QString::number(SecurityDlg::kAdvanced));
                    QTimer::singleShot(0, advanced, &QPushButton::click);
                    return false; // comes back once the sheet has closed
                }
                if (step != kDone)
                    return false;
                QTimer::singleShot(0, security, [security] { security->accept(); });
                return true;
            }
            if (auto* sheet = dynamic_cast<SecPropSheet*>(window)) {
                auto button
                    = [sheet](int id) { return sheet->findChild<QAbstractButton*>(QString::number(id)); };
                auto label
                    = [sheet](int id) { return sheet->findChild<QLabel*>(QString::number(id))->text(); };
                switch (step) {
                case kFresh:
                    EXPECT_TRUE(button(SecPropSheet::kSetPassword[0])->isEnabled());
                    for (int id : { SecPropSheet::kDeletePassword[0], SecPropSheet::kSetPassword[1],
                             SecPropSheet::kSetPassword[2], SecPropSheet::kSecureInternal,
                             SecPropSheet::kSecureLinked, SecPropSheet::kSecureExternal,
                             SecPropSheet::kInactivityBox })
                        EXPECT_FALSE(button(id)->isEnabled()) << id;
                    EXPECT_EQ(label(SecPropSheet::kPasswordStatus[0]), QStringLiteral("not set"));
                    step = kTypingVolume;
                    QTimer::singleShot(0, button(SecPropSheet::kSetPassword[0]), &QAbstractButton::click);
                    return false;
                case kVolumePending:
                    if (label(SecPropSheet::kPasswordStatus[0]) != QStringLiteral("set"))
                        return false;
                    EXPECT_TRUE(button(SecPropSheet::kSetPassword[2])->isEnabled());
                    EXPECT_FALSE(button(SecPropSheet::kSecureLinked)->isEnabled());
                    step = kChoosingLinked;
                    QTimer::singleShot(0, button(SecPropSheet::kSetPassword[2]), &QAbstractButton::click);
                    return false;
                case kLinkedPending:
                    if (label(SecPropSheet::kPasswordStatus[2]) != QStringLiteral("set"))
                        return false;
                    EXPECT_TRUE(button(SecPropSheet::kSecureLinked)->isEnabled());
                    button(SecPropSheet::kSecureLinked)->click();
                    for (int id : { SecPropSheet::kLinkedChoices[kLinkedVolumePassword],
                             SecPropSheet::kWipeChoices[2], SecPropSheet::kFillChoices[2],
                             SecPropSheet::kInactivityBox, SecPropSheet::kPasswordWhenIconised }) {
                        EXPECT_TRUE(button(id)->isEnabled()) << id;
                        button(id)->click();
                    }
                    shownMinutes = label(SecPropSheet::kInactivityValue);
                    step = kDone;
                    QTimer::singleShot(0, sheet, [sheet] { sheet->accept(); });
                    return true;
                default:
                    return false;
                }
            }
            if (auto* dialog = dynamic_cast<PassPhraseDlg*>(window)) {
                if (step == kTypingVolume) {
                    QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("bright morning"));
                    QTest::keyClicks(dialog->confirmEdit(), QStringLiteral("bright morning"));
                    step = kVolumePending;
                    QTest::keyClick(dialog->confirmEdit(), Qt::Key_Return);
                    return true;
                }
                if (step == kChoosingLinked) {
                    EXPECT_TRUE(dialog->useVolumeBox()->isEnabled());
                    dialog->useVolumeBox()->click();
                    step = kLinkedPending;
                    dialog->accept();
                    return true;
                }
            }
            return false;
        });
        QAction* command = menuAction(first.app().mainFrame(), res::kSecuritySettings);
        ASSERT_NE(command, nullptr);
        command->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(step, kDone);
        EXPECT_EQ(shownMinutes, QStringLiteral("10.0")); // an unset period proposes 10 minutes
        EXPECT_TRUE(volume->password().HasPassword());
        first.exit();
    }
    prompts.passwords = { "bright morning" };
    Start second(prompts);
    ASSERT_TRUE(second.init());
    Volume* volume = second.app().volume().get();
    ASSERT_TRUE(volume->password().HasPassword());
    {
        RecursiveLockGuard hold(storeOf(*volume).lock());
        const int wanted = kAccessLinked | kAccessPasswordOnRestore;
        EXPECT_EQ(volume->options().securityOption(kAccessMode) & wanted, wanted);
        EXPECT_EQ(volume->options().securityOption(kLinkedFileOption), kLinkedVolumePassword);
        EXPECT_EQ(volume->options().securityOption(kWipeLevel), 2);
        EXPECT_EQ(volume->options().securityOption(kFillPattern), 2);
        EXPECT_EQ(volume->options().accessFlags(), 600);
        EXPECT_NE(storeOf(*volume).keys().keyBySelector(2), nullptr);
        EXPECT_TRUE(volume->options().SecurityModeApplies()); // linked files now get keys when secured
        EXPECT_EQ(wipeSettingsOf(VolumeSecurity(*volume)).passes(), WipeSettings::passesFor(2));
    }

    // "Delete" of the volume password, confirmed, and OK: the password goes through "Securing
    // Progress" and no kind of file may be secured any more.
    bool deleteClicked = false;
    bool confirmed = false;
    bool presentTyped = false;
    int looksAtStatus = 0;
    ModalAnswers answers([&](QWidget* window) {
        if (auto* sheet = dynamic_cast<SecPropSheet*>(window)) {
            if (!deleteClicked) {
                deleteClicked = true;
                auto* remove
                    = sheet->findChild<QPushButton*>(QString::number(SecPropSheet::kDeletePassword[0]));
                EXPECT_TRUE(remove->isEnabled());
                QTimer::singleShot(0, remove, &QPushButton::click);
                return false;
            }
            // The sheet is active again as each box closes, before the box's caller has gone on:
            // its status tells the deletion once the present password's box is answered and the
            // deletion chosen (looked at again for up to about ten seconds, then it must).
            if (!confirmed || !presentTyped)
                return false;
            QLabel* linkedStatus
                = sheet->findChild<QLabel*>(QString::number(SecPropSheet::kPasswordStatus[2]));
            if (linkedStatus->text() != QStringLiteral("not set") && ++looksAtStatus < 2000)
                return false;
            EXPECT_EQ(linkedStatus->text(), QStringLiteral("not set"));
            QTimer::singleShot(0, sheet, [sheet] { sheet->accept(); });
            return true;
        }
        if (auto* box = dynamic_cast<QMessageBox*>(window)) {
            EXPECT_EQ(box->text(), QStringLiteral("Confirm deletion of 'Volume' Password."));
            confirmed = true;
            box->button(QMessageBox::Ok)->click();
            return true;
        }
        // Deleting the password takes the present one first.
        if (auto* present = dynamic_cast<PasswordDlg*>(window)) {
            EXPECT_TRUE(confirmed);
            QTest::keyClicks(present->passwordEdit(), QStringLiteral("bright morning"));
            presentTyped = true;
            QTimer::singleShot(0, present->okButton(), &QPushButton::click);
            return true;
        }
        return false;
    });
    {
        SecPropSheet sheet(*volume, second.app().mainFrame());
        sheet.exec();
    }
    EXPECT_TRUE(confirmed);
    EXPECT_FALSE(volume->password().HasPassword());
    {
        RecursiveLockGuard hold(storeOf(*volume).lock());
        EXPECT_EQ(volume->options().securityOption(kAccessMode)
                & (kAccessInternal | kAccessLinked | kAccessExternal),
            0);
    }
    second.exit();
}

// A photo of one colour, as JPEG.
std::string writePhoto(const fs::path& folder, const char* name, QColor colour)
{
    fs::create_directories(folder);
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colour);
    const std::string path = (folder / name).string();
    EXPECT_TRUE(image.save(QString::fromStdString(path), "JPEG", 90));
    return path;
}

class SecuringJourney : public ::testing::Test {
protected:
    void SetUp() override { InstallSecurityCommands(); }

    ThumbnailListCtrl* list() const { return program.frame()->fileView()->volumeList(); }

    // Selects every file of the list and chooses `text` in the list's context menu.
    void chooseForAll(const char* text)
    {
        list()->SelectAll();
        ThumbnailView* view = program.frame()->fileView();
        ASSERT_EQ(view->ShowContextMenu(view->mapToGlobal(QPoint(20, 20))), ThumbnailView::kVolumeMenu);
        QAction* chosen = nullptr;
        for (QAction* action : view->menus().menu()->actions())
            if (action->text() == QString::fromLatin1(text))
                chosen = action;
        ASSERT_NE(chosen, nullptr) << text;
        view->menus().menu()->hide();
        chosen->trigger(); // the progress window comes and goes by itself
        QCoreApplication::processEvents();
    }

    std::vector<std::string> listedPaths() const
    {
        std::vector<std::string> paths;
        for (int i = 0; i < list()->pageItemCount(); ++i)
            paths.push_back(list()->GetItemPath(i));
        return paths;
    }

    StartedProgram program;
};

TEST_F(SecuringJourney, ThreeLinkedPhotosAreSecuredFromTheFileListStillShownAndUnsecuredAgain)
{
    Volume* volume = program.volume();
    {
        RecursiveLockGuard hold(storeOf(*volume).lock());
        ASSERT_TRUE(volume->password().SetPassword("bright morning", 0, nullptr));
        volume->options().setSecurityOption(kAccessMode, kAccessLinked);
        volume->options().setSecurityOption(kLinkedFileOption, kLinkedVolumePassword);
        ASSERT_TRUE(volume->password().SetPassword(SecurityKey::kUseVolumeProtection, 2, nullptr));
    }
    const fs::path folder = fs::path(std::getenv("HOME")) / "Photos";
    std::vector<std::string> photos = { writePhoto(folder, "a.jpg", QColor(210, 40, 40)),
        writePhoto(folder, "b.jpg", QColor(210, 40, 40)), writePhoto(folder, "c.jpg", QColor(210, 40, 40)) };
    std::vector<std::string> originals;
    for (const std::string& p : photos)
        originals.push_back(readFile(p));

    volume->clearSelectedCategories();
    volume->selectCategory(program.newAddition());
    for (const std::string& path : photos) {
        FileItem added;
        ASSERT_EQ(volume->addLinkByPath(added, path.c_str()), 1) << path;
    }
    volume->clearSelectedCategories();
    program.page()->RebuildTree(true);
    QTreeWidgetItem* item = program.page()->itemForCategory(program.newAddition());
    ASSERT_NE(item, nullptr);
    program.clickLabel(item);
    ASSERT_TRUE(PumpUntil([&] { return program.page()->searchState() == 2 && listPageShown(*list(), 3); }));

    chooseForAll("Secure");
    // On disk: each photo enciphered under its ".se!" name, 8 bytes longer, no longer a JPEG.
    for (size_t i = 0; i < photos.size(); ++i) {
        EXPECT_FALSE(fs::exists(photos[i])) << photos[i];
        const std::string secured = readFile(photos[i] + ".se!");
        EXPECT_EQ(secured.size(), originals[i].size() + 8) << photos[i];
        EXPECT_NE(secured.substr(8, 64), originals[i].substr(0, 64));
    }
    // The list shows them under their new names.
    std::vector<std::string> listed = listedPaths();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(
        listed, (std::vector<std::string> { photos[0] + ".se!", photos[1] + ".se!", photos[2] + ".se!" }));

    // The viewer shows the first as it was: red.
    QAbstractItemView* view = list()->activeView();
    list()->SelectNone();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list()->itemRect(0).center());
    QWidget* pane = program.frame()->previewView()->host();
    ASSERT_TRUE(PumpUntil([&] { return ViewerList::CountFor(pane) == 1; }));
    // The middle of the picture the viewer draws is the photo's red.
    EXPECT_TRUE(PumpUntil([&] {
        ShowPicObject* viewer = ViewerList::GetNth(0, pane);
        if (viewer == nullptr || viewer->bitmapWindow() == nullptr)
            return false;
        const QRect window = viewer->window()->geometry();
        const Rect16 d = viewer->bitmapWindow()->destRect();
        if (d.width() <= 0 || d.height() <= 0)
            return false;
        const QPoint middle
            = QRect(d.left, d.top, d.width(), d.height()).translated(window.topLeft()).center();
        const QImage shot = pane->grab().toImage();
        const QRgb p = shot.pixel(middle);
        return qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100;
    })) << "the secured photo is not shown as it was";
    ViewerList::CloseAllFor(nullptr, nullptr);
    QCoreApplication::processEvents();

    chooseForAll("Unsecure");
    for (size_t i = 0; i < photos.size(); ++i) {
        EXPECT_FALSE(fs::exists(photos[i] + ".se!")) << photos[i];
        EXPECT_EQ(readFile(photos[i]), originals[i]) << photos[i];
    }
    listed = listedPaths();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, photos);
}

// "Secure All ..." on a category: confirmed with its three boxes ticked, every linked photo of
// the category (and of its sub-category) is enciphered on disk; "Unsecure All ..." brings each
// back byte for byte.
TEST_F(SecuringJourney, SecureAllOnACategoryEnciphersItsLinkedPhotosAndUnsecureAllRestoresThem)
{
    Volume* volume = program.volume();
    {
        RecursiveLockGuard hold(storeOf(*volume).lock());
        ASSERT_TRUE(volume->password().SetPassword("bright morning", 0, nullptr));
        volume->options().setSecurityOption(kAccessMode, kAccessLinked);
        volume->options().setSecurityOption(kLinkedFileOption, kLinkedVolumePassword);
        ASSERT_TRUE(volume->password().SetPassword(SecurityKey::kUseVolumeProtection, 2, nullptr));
    }
    const int trips = volume->addCategory("Trips", program.newAddition());
    const fs::path folder = fs::path(std::getenv("HOME")) / "Album";
    std::vector<std::string> photos = { writePhoto(folder, "d.jpg", QColor(40, 40, 210)),
        writePhoto(folder, "e.jpg", QColor(40, 40, 210)), writePhoto(folder, "f.jpg", QColor(40, 40, 210)) };
    std::vector<std::string> originals;
    for (const std::string& p : photos)
        originals.push_back(readFile(p));
    for (size_t i = 0; i < photos.size(); ++i) {
        volume->clearSelectedCategories();
        volume->selectCategory(i == 2 ? trips : program.newAddition());
        FileItem added;
        ASSERT_EQ(volume->addLinkByPath(added, photos[i].c_str()), 1) << photos[i];
    }
    volume->clearSelectedCategories();
    program.page()->RebuildTree(true);

    // Right click on "New Addition", then the command of that text.
    auto choose = [&](const char* text) {
        QTreeWidgetItem* item = program.page()->itemForCategory(program.newAddition());
        ASSERT_NE(item, nullptr);
        program.page()->tree()->setCurrentItem(item);
        program.page()->setContextItem(item);
        std::unique_ptr<QMenu> menu(program.page()->edit().buildContextMenu());
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromLatin1(text))
                chosen = action;
        ASSERT_NE(chosen, nullptr) << text;
        ASSERT_TRUE(chosen->isEnabled()) << text;
        QString title;
        ModalAnswers answers([&](QWidget* window) {
            auto* confirm = dynamic_cast<ConfirmVolSecurityDlg*>(window);
            if (confirm == nullptr)
                return false;
            title = confirm->windowTitle();
            EXPECT_TRUE(confirm->subCategoriesBox()->isChecked());
            EXPECT_TRUE(confirm->linkedBox()->isChecked());
            QTimer::singleShot(0, confirm, &QDialog::accept);
            return true;
        });
        chosen->trigger(); // the progress window comes and goes by itself
        QCoreApplication::processEvents();
        EXPECT_EQ(title.toStdString(),
            std::string(text) == "Secure All ..." ? ConfirmVolSecurityDlg::kEnableTitle
                                                  : ConfirmVolSecurityDlg::kDisableTitle);
    };

    choose("Secure All ...");
    for (size_t i = 0; i < photos.size(); ++i) {
        EXPECT_FALSE(fs::exists(photos[i])) << photos[i];
        const std::string secured = readFile(photos[i] + ".se!");
        EXPECT_EQ(secured.size(), originals[i].size() + 8) << photos[i];
        EXPECT_NE(secured.substr(8, 64), originals[i].substr(0, 64));
    }

    choose("Unsecure All ...");
    for (size_t i = 0; i < photos.size(); ++i) {
        EXPECT_FALSE(fs::exists(photos[i] + ".se!")) << photos[i];
        EXPECT_EQ(readFile(photos[i]), originals[i]) << photos[i];
    }
}

// "Advanced Security Options" on a volume of linked photos without a password: a volume password,
// the linked-file password taken from it, "Secure Linked Files" with encryption by the volume
// password, OK. The photos are enciphered where they lie once every page is stored, and the list
// shows them under their new names.
TEST_F(SecuringJourney, AVolumePasswordSetInTheAdvancedSheetEnciphersTheLinkedPhotosWhereTheyLie)
{
    Volume* volume = program.volume();
    const fs::path folder = fs::path(std::getenv("HOME")) / "Garden";
    std::vector<std::string> photos = { writePhoto(folder, "g.jpg", QColor(40, 210, 40)),
        writePhoto(folder, "h.jpg", QColor(40, 210, 40)) };
    std::vector<std::string> originals;
    for (const std::string& p : photos)
        originals.push_back(readFile(p));
    volume->clearSelectedCategories();
    volume->selectCategory(program.newAddition());
    for (const std::string& path : photos) {
        FileItem added;
        ASSERT_EQ(volume->addLinkByPath(added, path.c_str()), 1) << path;
    }
    volume->clearSelectedCategories();

    enum Step { kFresh, kTypingVolume, kVolumePending, kChoosingLinked, kLinkedPending, kDone };
    Step step = kFresh;
    ModalAnswers answers([&](QWidget* window) {
        if (auto* sheet = dynamic_cast<SecPropSheet*>(window)) {
            auto button = [sheet](int id) { return sheet->findChild<QAbstractButton*>(QString::number(id)); };
            auto status = [sheet](int slot) {
                return sheet->findChild<QLabel*>(QString::number(SecPropSheet::kPasswordStatus[slot]))
                    ->text();
            };
            if (step == kFresh) {
                step = kTypingVolume;
                QTimer::singleShot(0, button(SecPropSheet::kSetPassword[0]), &QAbstractButton::click);
            } else if (step == kVolumePending && status(0) == QStringLiteral("set")) {
                step = kChoosingLinked;
                QTimer::singleShot(0, button(SecPropSheet::kSetPassword[2]), &QAbstractButton::click);
            } else if (step == kLinkedPending && status(2) == QStringLiteral("set")) {
                button(SecPropSheet::kSecureLinked)->click();
                button(SecPropSheet::kLinkedChoices[kLinkedVolumePassword])->click();
                step = kDone;
                QTimer::singleShot(0, sheet, [sheet] { sheet->accept(); });
                return true;
            }
            return false;
        }
        if (auto* dialog = dynamic_cast<PassPhraseDlg*>(window)) {
            if (step == kTypingVolume) {
                QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("green morning"));
                QTest::keyClicks(dialog->confirmEdit(), QStringLiteral("green morning"));
                step = kVolumePending;
                QTest::keyClick(dialog->confirmEdit(), Qt::Key_Return);
                return true;
            }
            if (step == kChoosingLinked) {
                dialog->useVolumeBox()->click();
                step = kLinkedPending;
                dialog->accept();
                return true;
            }
        }
        return false;
    });
    {
        SecPropSheet sheet(*volume, program.frame());
        sheet.exec();
    }
    ASSERT_EQ(step, kDone);
    ASSERT_TRUE(volume->password().HasPassword());
    for (size_t i = 0; i < photos.size(); ++i) {
        EXPECT_FALSE(fs::exists(photos[i])) << photos[i];
        const std::string secured = readFile(photos[i] + ".se!");
        EXPECT_EQ(secured.size(), originals[i].size() + 8) << photos[i];
        EXPECT_NE(secured.substr(8, 64), originals[i].substr(0, 64));
    }
}

} // namespace
} // namespace quarn
