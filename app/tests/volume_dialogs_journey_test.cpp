// Journeys through the volume dialogs: a user looks at "Volume Properties" of a catalogue of
// photos, a sound and a text, and finds the same figures after the program starts again; and a
// user whose last volume is gone picks another one in "Select Volume" at start-up, typing its
// password (a wrong one first), and the program opens it then and at the next start.
#include "app/tests/journey_support.h"

#include "catalogue/file_item.h"
#include "core/store/volume_store_password.h"
#include "options/ui/options_commands.h"
#include "options/ui/volume_props.h"
#include "shell/app/select_volume_dlg.h"
#include "shell/app/user_prompts.h"
#include "shell/app/volume_holder.h"
#include "shell/controls/secret_line_edit.h"
#include "shell/tests/controls_test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <fstream>
#include <map>

namespace quarn {
namespace {

using namespace quarn::testing;

// Drives the real dialogs and checks what they show and what they leave in the settings. The two
// journeys start the program several times over one home folder: each Start lives in its own scope
// or follows the exit() of the one before, so a later run sees what an earlier one stored.
// Handlers for modal dialogs are registered before the call that opens the dialog, because that
// call does not return until the dialog is closed. The handlers put what they saw into local
// variables, which the test checks afterwards. The remaining test needs no Start and opens the
// dialog directly on an empty VolumeHolder.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Creates missing parent folders and replaces an existing file. Binary mode keeps the length on
// disk equal to bytes.size(), which the expected size totals rely on.
void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Ties the options commands to a scope. Declared first in a test, it is destroyed last, so
// ShutdownOptions() runs after the Start objects are gone.
struct OptionsInstalled {
    OptionsInstalled() { InstallOptionsCommands(SpeechOutput::Buffer); }
    ~OptionsInstalled() { ShutdownOptions(); }
};

// "&Properties ..." of the category tree's root: the fields of "Volume Properties".
std::map<int, QString> volumeProperties(CMainFrame* frame)
{
    LeftCat* page = frame->categoryPage();
    page->tree()->setCurrentItem(page->rootItem());
    page->setContextItem(page->rootItem());
    // The menu must outlive entry->trigger() below, since entry is only a pointer taken from its
    // action list.
    std::unique_ptr<QMenu> menu(page->edit().buildContextMenu());
    QAction* entry = nullptr;
    for (QAction* action : menu->actions())
        if (action->data().toInt() == res::kProperties)
            entry = action;
    std::map<int, QString> fields;
    // An absent or disabled entry gives an empty map, which the caller has to tell apart from real
    // fields by its size.
    if (entry == nullptr || !entry->isEnabled())
        return fields;
    // Has to be in place before trigger(): the handler reads the fields while the dialog is open,
    // and accept() then lets trigger() return.
    WhenModal<VolumePropertiesDlg> dialog([&](VolumePropertiesDlg* d) {
        for (int f = 0; f < VolumePropertiesDlg::kFieldCount; ++f)
            fields[f] = d->fieldText(static_cast<VolumePropertiesDlg::Field>(f));
        d->accept();
    });
    entry->trigger();
    return fields;
}

TEST(VolumeDialogsJourney, VolumePropertiesShowTheCatalogueAndTheSameFiguresAfterARestart)
{
    OptionsInstalled options;
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    const fs::path folder = home.root() / "home" / "Media";
    // The sizes add up to 600 + 900 + 1500 + 20 = 3020 bytes. The expected "3.0 KBytes" fits a
    // divisor of 1000 (3.02); 1024 would give 2.9.
    const std::vector<std::pair<std::string, int>> files
        = { { "a.jpg", 600 }, { "b.jpg", 900 }, { "call.wav", 1500 }, { "notes.txt", 20 } };
    std::map<int, QString> first;
    {
        Start start(prompts);
        ASSERT_TRUE(start.init());
        Volume* volume = start.app().volume().get();
        for (const auto& [name, size] : files) {
            // Every file holds nothing but the letter m, so the type counts expected below can
            // only come from the names.
            writeFile(folder / name, std::string(static_cast<size_t>(size), 'm'));
            FileItem added;
            ASSERT_EQ(volume->addLinkByPath(added, (folder / name).c_str()), 1) << name;
        }
        // The files were added straight to the volume, not through the window, so the tree is
        // rebuilt before its root is used.
        start.app().mainFrame()->categoryPage()->RebuildTree(true);
        first = volumeProperties(start.app().mainFrame());
        // Stops here if the dialog never came up; otherwise first[...] would quietly insert empty
        // strings.
        ASSERT_EQ(first.size(), static_cast<size_t>(VolumePropertiesDlg::kFieldCount));
        EXPECT_EQ(first[VolumePropertiesDlg::kName].toStdString(), volume->path());
        EXPECT_EQ(first[VolumePropertiesDlg::kFiles], QStringLiteral("4 total files"));
        // The two .jpg files count as images, call.wav as audio and notes.txt as other, which
        // together make the four files above.
        EXPECT_EQ(first[VolumePropertiesDlg::kTypes],
            QStringLiteral("2 Images;   0 Movie;   1 Audio;   1 Other files"));
        EXPECT_EQ(first[VolumePropertiesDlg::kFileSizes], QStringLiteral("Total file size is 3.0 KBytes"));
        // The volume was written out before it was measured: the size is the file's on disk.
        EXPECT_EQ(first[VolumePropertiesDlg::kVolumeSize].toStdString(),
            SizeText("Volume size is ", static_cast<double>(fs::file_size(volume->path())), ""));
        EXPECT_TRUE(first[VolumePropertiesDlg::kVersion].startsWith(QStringLiteral("Volume version ")));
        start.exit();
    }
    Start again(prompts);
    ASSERT_TRUE(again.init());
    std::map<int, QString> second = volumeProperties(again.app().mainFrame());
    // kVolumeSize is left out, so the test does not demand that the volume file keeps its exact
    // size across the restart.
    for (int f : { VolumePropertiesDlg::kName, VolumePropertiesDlg::kFiles, VolumePropertiesDlg::kTypes,
             VolumePropertiesDlg::kCategories, VolumePropertiesDlg::kFileSizes,
             VolumePropertiesDlg::kVersion })
        EXPECT_EQ(second[f], first[f]) << f;
    again.exit();
}

// Scripted answers, except that the start-up volume is chosen in the real "Select Volume" dialog.
class SelectingPrompts : public ScriptedPrompts {
public:
    bool selectVolume(VolumeHolder& slot, AppSettings& settings, const std::string& problem) override
    {
        problems.push_back(problem);
        return qt.selectVolume(slot, settings, problem);
    }
    QtUserPrompts qt;
};

TEST(VolumeDialogsJourney, SelectVolumesFileDialogsShowTheirFilterAsQuarnVolumes)
{
    EnvironmentKeeper environment;
    FreshHome home;
    // No Start is made in this test, and Qt needs an application object before the first widget is
    // built.
    quarn::testing::TestApplication();
    VolumeHolder slot;
    AppSettings settings;
    settings.installationFolder = home.root().string();
    SelectVolumeDlg dialog(slot, settings);
    for (QPushButton* button : { dialog.newButton(), dialog.openButton() }) {
        QString title, shown;
        // Rejecting the file dialog leaves nothing created or opened, so the same SelectVolumeDlg
        // can serve both buttons.
        OnNextModal([&](QDialog& files) {
            title = files.windowTitle();
            // This is the object name Qt's own file dialog gives its filter box. If it is not
            // found, shown stays empty and the comparison below fails.
            if (auto* types = files.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                shown = types->currentText();
            files.reject();
        });
        button->click();
        EXPECT_EQ(shown, "Quarn Volumes *.vol") << title.toStdString();
    }
}

TEST(VolumeDialogsJourney, AUserWhoseLastVolumeIsGoneOpensAnotherInSelectVolumeWithItsPassword)
{
    EnvironmentKeeper environment;
    FreshHome home;
    const fs::path photos = home.root() / "home" / "Volumes" / "photos.vol";
    const fs::path gone = home.root() / "home" / "usb-stick" / "old.vol";
    {
        ScriptedPrompts prompts;
        Start first(prompts);
        ASSERT_TRUE(first.init());
        // Set before exit(), so that the next start reads it. Nothing in this test creates that
        // file, hence the "was not found" expected later.
        first.app().settings().volume.volumeLocation = gone.string(); // the stick is taken away
        first.exit();
    }
    {
        fs::create_directories(photos.parent_path());
        VolumeHolder maker;
        ASSERT_TRUE(maker.create(photos).ok());
        ASSERT_TRUE(maker.get()->password().SetPassword("bright morning", 0, nullptr));
        // Closed before the program starts, so that the second run opens the finished file itself.
        ASSERT_TRUE(maker.close());
    }

    SelectingPrompts prompts;
    // Progress of the answers: kOpening opens the file and types the wrong password, kWrong waits
    // for the message box, kToldWrong types the right one, kRight is the end. Because each action
    // moves step on, it happens once however often the handler is called.
    enum Step { kOpening, kWrong, kToldWrong, kRight, kDone };
    Step step = kOpening;
    QString firstStatus;
    QString openedStatus;
    QString told;
    // Starts as true so that the later EXPECT_FALSE also proves the handler ran.
    bool passwordOffered = true;
    std::vector<QString> titles;
    ModalSteps answers([&](QWidget* window) {
        if (auto* box = dynamic_cast<QMessageBox*>(window)) {
            if (step == kWrong && !box->property("answered").toBool()) {
                box->setProperty("answered", true);
                told = box->text();
                step = kToldWrong;
                // The click is queued, so the handler returns before the box closes.
                QTimer::singleShot(0, box->button(QMessageBox::Ok), &QPushButton::click);
            }
            return;
        }
        auto* dialog = dynamic_cast<SelectVolumeDlg*>(window);
        if (dialog == nullptr)
            return;
        switch (step) {
        case kOpening:
            firstStatus = dialog->statusLabel()->text();
            passwordOffered = dialog->passwordEdit()->isEnabled();
            // "&Open...": the name typed without its extension.
            dialog->setFileChooser([&](QWidget*, const QString& title, bool) {
                titles.push_back(title);
                // Returns ".../photos" while the test later expects ".../photos.vol", so the
                // dialog has to add the extension.
                return (photos.parent_path() / "photos").string();
            });
            dialog->openButton()->click();
            openedStatus = dialog->statusLabel()->text();
            EXPECT_TRUE(dialog->passwordEdit()->isEnabled());
            QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("bright evening"));
            // Advanced before the queued OK click is delivered, because the message box which that
            // click raises is answered only in kWrong.
            step = kWrong;
            QTimer::singleShot(0, dialog->okButton(), &QPushButton::click);
            return;
        case kToldWrong:
            step = kRight;
            // The field must have been emptied after the refusal, or the keys typed next would be
            // appended to "bright evening".
            EXPECT_TRUE(dialog->passwordEdit()->isEmpty());
            QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("bright morning"));
            QTimer::singleShot(0, dialog->okButton(), &QPushButton::click);
            return;
        default:
            return;
        }
    });
    {
        Start second(prompts);
        ASSERT_TRUE(second.init());
        // Reached only by way of the message box, so the wrong password was really refused before
        // the right one was typed.
        EXPECT_EQ(step, kRight);
        // One entry means selectVolume() was called once: the wrong password was handled inside
        // the open dialog, not by asking for a volume again.
        ASSERT_EQ(prompts.problems.size(), 1u);
        EXPECT_NE(prompts.problems[0].find("was not found"), std::string::npos);
        // The dialog says first why the last volume is not opened.
        EXPECT_TRUE(firstStatus.contains(QStringLiteral("was not found"))) << firstStatus.toStdString();
        EXPECT_FALSE(passwordOffered); // the default volume has no password
        EXPECT_EQ(titles, std::vector<QString> { QStringLiteral("Open Volume") });
        EXPECT_EQ(openedStatus, QString::fromLatin1(SelectVolumeDlg::kOpened));
        EXPECT_EQ(told, QString::fromLatin1(SelectVolumeDlg::kWrongPassword));
        EXPECT_EQ(second.app().volume().path(), photos.string());
        EXPECT_TRUE(second.app().volume().get()->loaded());
        // The chosen path replaces the lost one in the settings, which is what the third start
        // depends on.
        EXPECT_EQ(second.app().settings().volume.volumeLocation, photos.string());
        second.exit();
    }
    // The next start opens the chosen volume at once, asking only its password.
    ScriptedPrompts plain;
    plain.passwords = { "bright morning" };
    Start third(plain);
    ASSERT_TRUE(third.init());
    EXPECT_TRUE(plain.problems.empty());
    EXPECT_EQ(third.app().volume().path(), photos.string());
    third.exit();
}

} // namespace
} // namespace quarn
