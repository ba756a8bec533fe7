// The security tool's window and the folder confirmation: what the notes say for each choice,
// what a volume without a password offers, what Apply refuses, and the scope a user confirms.
#include "core/store/volume_store_password.h"
#include "shell/tests/shell_test_support.h"

#include "catalogue/volume.h"
#include "security/security_tool_job.h"
#include "security/ui/confirm_dir_security_dlg.h"
#include "security/ui/security_tool_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>

namespace quarn {
namespace {

using namespace quarn::testing;

// Drives the security tool and the folder confirmation in code, without a user, against volumes
// made in a fresh home. Check boxes are found by control number, set or clicked, and the dialog's
// notes, action bits and enabled states are read back straight after. Where a message box is
// expected, a BoxCloser must already be running, because it answers the box from inside the call
// that shows it. No test carries an action through to a file: they stop at what the windows offer
// and refuse.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Closes every message box as it comes and keeps its text.
class BoxCloser {
public:
    // A modal message box keeps its caller waiting in a nested event loop, so the test's next line
    // cannot run until the box is closed. The timer still fires in that loop and closes it; create
    // this object before the call that may show a box, or the test hangs.
    BoxCloser()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The cast gives null both when no modal window is up and when the modal one is not a
            // message box, so such a tick does nothing.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text().toStdString());
                // Accepting hides the box, so a later tick does not find it again and its text is
                // kept once; the tests compare the whole list.
                box->accept();
            }
        });
        timer_.start();
    }
    std::vector<std::string> texts;

private:
    // Declared after texts, so it is destroyed first and no tick can write to a list that is gone.
    QTimer timer_;
};

// Gives null when no check box has that number as its object name; the callers use the result
// unchecked.
QCheckBox* box(SecurityToolDlg& dialog, int id)
{
    return dialog.findChild<QCheckBox*>(QString::number(id));
}

TEST(SecurityToolDlg, TheNotesFollowTheBoxesAndApplyRefusesWhenNothingIsAsked)
{
    TestApplication();
    FreshHome home;
    Volume volume((home.root() / "home" / "tool.vol").string());
    ASSERT_TRUE(volume.isOpen());
    // The encrypt and mangle boxes can be moved only on a volume with a password; the next test
    // shows them held at the middle without one.
    ASSERT_TRUE(volume.password().SetPassword("bright morning", 0, nullptr));
    SecurityToolDlg dialog(volume);
    // With a target named, the refusal at the end is about the missing action, not about missing
    // files. The file itself is not created.
    dialog.SetTarget((home.root() / "home" / "a.jpg").string(), true);

    // All nine pairs of the two boxes' states. A middle state adds no bit: Checked with
    // PartiallyChecked gives kEncrypt alone, while Checked with Unchecked gives kEncrypt |
    // kUnmangle.
    const struct {
        Qt::CheckState encrypt;
        Qt::CheckState mangle;
        const char* notes;
        int bits;
    } cases[] = {
        { Qt::PartiallyChecked, Qt::PartiallyChecked, "Select file security changes in `Action' above.", 0 },
        { Qt::Checked, Qt::Unchecked, "Affected files will be encrypted and file names demangled.",
            SecurityToolJob::kEncrypt | SecurityToolJob::kUnmangle },
        { Qt::Checked, Qt::Checked, "Affected files will be encrypted and file names mangled.",
            SecurityToolJob::kEncrypt | SecurityToolJob::kMangle },
        { Qt::Checked, Qt::PartiallyChecked, "Affected files will be encrypted.", SecurityToolJob::kEncrypt },
        { Qt::Unchecked, Qt::Unchecked, "Affected files will be unencrypted and file names demangled.",
            SecurityToolJob::kDecrypt | SecurityToolJob::kUnmangle },
        { Qt::Unchecked, Qt::Checked, "Affected files will be unencrypted and file names mangled.",
            SecurityToolJob::kDecrypt | SecurityToolJob::kMangle },
        { Qt::Unchecked, Qt::PartiallyChecked, "Affected files will be unencrypted.",
            SecurityToolJob::kDecrypt },
        { Qt::PartiallyChecked, Qt::Checked, "Affected file names will be mangled.",
            SecurityToolJob::kMangle },
        { Qt::PartiallyChecked, Qt::Unchecked, "Affected file names will be unmangled.",
            SecurityToolJob::kUnmangle },
    };
    // One dialog serves every row, so both boxes are set each time; the hidden and read-only boxes
    // stay in the middle and add no bits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes);
        box(dialog, SecurityToolDlg::kEncryptBox)->setCheckState(c.encrypt);
        box(dialog, SecurityToolDlg::kMangleBox)->setCheckState(c.mangle);
        EXPECT_EQ(dialog.notesText().toStdString(), c.notes);
        EXPECT_EQ(dialog.actionBits(), c.bits);
    }

    // A click goes from "no change" to "do it" to "undo it" and round again.
    QCheckBox* hidden = box(dialog, SecurityToolDlg::kHiddenBox);
    EXPECT_EQ(hidden->checkState(), Qt::PartiallyChecked);
    for (const Qt::CheckState next : { Qt::Checked, Qt::Unchecked, Qt::PartiallyChecked }) {
        // Unlike setCheckState, a click goes through nextCheckState. Three clicks end at the
        // middle again, so this box adds nothing to the bits checked below.
        hidden->click();
        EXPECT_EQ(hidden->checkState(), next);
    }
    EXPECT_EQ(dialog.findChild<QLabel*>(QString::number(SecurityToolDlg::kHiddenText))->text(),
        QStringLiteral("Action = do nothing"));

    // Nothing asked: Apply says so and the window stays.
    box(dialog, SecurityToolDlg::kEncryptBox)->setCheckState(Qt::PartiallyChecked);
    // The last row left this box clear, which still asks for kUnmangle; without this reset Apply
    // would have something to do.
    box(dialog, SecurityToolDlg::kMangleBox)->setCheckState(Qt::PartiallyChecked);
    ASSERT_EQ(dialog.actionBits(), 0);
    BoxCloser boxes;
    // Shown without exec, so the test keeps control; an unshown dialog would fail the visibility
    // check whatever accept did.
    dialog.show();
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(boxes.texts, (std::vector<std::string> { SecurityToolDlg::kNoActionSelected }));
}

TEST(SecurityToolDlg, WithoutAVolumePasswordOnlyTheAttributesAreOfferedAndNoFilesMeansNoWindow)
{
    TestApplication();
    FreshHome home;
    Volume volume((home.root() / "home" / "open.vol").string());
    ASSERT_TRUE(volume.isOpen());
    {
        SecurityToolDlg dialog(volume);
        dialog.SetTarget((home.root() / "home" / "a.jpg").string(), true);
        // A disabled box ignores clicks but not a state set from code, so the dialog itself has to
        // put it back to the middle.
        box(dialog, SecurityToolDlg::kEncryptBox)->setCheckState(Qt::Checked);
        EXPECT_FALSE(box(dialog, SecurityToolDlg::kEncryptBox)->isEnabled());
        EXPECT_FALSE(box(dialog, SecurityToolDlg::kMangleBox)->isEnabled());
        EXPECT_EQ(box(dialog, SecurityToolDlg::kEncryptBox)->checkState(), Qt::PartiallyChecked);
        EXPECT_TRUE(box(dialog, SecurityToolDlg::kHiddenBox)->isEnabled());
        EXPECT_EQ(dialog.notesText(),
            QStringLiteral("Volume does not have a password. Select `Options ...' to enter a password."));
    }
    BoxCloser boxes;
    // Nothing is added to this dialog, so exec must return without opening it. BoxCloser closes
    // message boxes only, and an opened tool window would keep the test waiting.
    SecurityToolDlg empty(volume);
    EXPECT_EQ(empty.exec(), QDialog::Rejected);
    EXPECT_EQ(boxes.texts, (std::vector<std::string> { SecurityToolDlg::kNoFilesSelected }));
}

TEST(ConfirmDirSecurityDlg, TheExternalChoicesAreOfferedOnlyWhileExternalFilesAreTicked)
{
    TestApplication();
    ConfirmDirSecurityDlg dialog(QString::fromLatin1(ConfirmDirSecurityDlg::kEnableTitle), "/photos");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enable directory security"));
    EXPECT_TRUE(dialog.includeSubDirectories());
    EXPECT_TRUE(dialog.applyToLinked());
    EXPECT_TRUE(dialog.applyToExternal());
    EXPECT_TRUE(dialog.supportedOnly());
    dialog.allExternalChoice()->click();
    EXPECT_FALSE(dialog.supportedOnly());
    // Unticking external files must disable both choices below it, and ticking the box again must
    // bring them back.
    dialog.externalBox()->click();
    EXPECT_FALSE(dialog.applyToExternal());
    EXPECT_FALSE(dialog.supportedOnlyChoice()->isEnabled());
    EXPECT_FALSE(dialog.allExternalChoice()->isEnabled());
    dialog.externalBox()->click();
    EXPECT_TRUE(dialog.allExternalChoice()->isEnabled());
}

} // namespace
} // namespace quarn
