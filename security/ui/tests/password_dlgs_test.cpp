// The password dialogs that check what is typed: right means Accepted, wrong keeps the dialog
// open and, after three wrong tries, holds OK back for a wait that grows but always ends.
#include "core/store/volume_store_password.h"
#include "shell/tests/shell_test_support.h"

#include "catalogue/volume.h"
#include "core/crypto/startup_password.h"
#include "security/password_retry.h"
#include "security/ui/password_dlgs.h"
#include "shell/controls/password_wait_label.h"
#include "shell/controls/secret_line_edit.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstring>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Closes every message box as it comes and keeps its text.
class BoxCloser {
public:
    BoxCloser()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text().toStdString());
                box->accept();
            }
        });
        timer_.start();
    }
    std::vector<std::string> texts;

private:
    QTimer timer_;
};

void type(CheckedPasswordDlg& dialog, const char* text)
{
    QTest::keyClicks(dialog.passwordEdit(), QString::fromUtf8(text));
    dialog.accept();
}

TEST(PasswordDialogs, TheStartupPasswordIsAcceptedOnlyExactlyAndTheRightOneMeansAccepted)
{
    TestApplication();
    StartupPassword stored;
    ASSERT_TRUE(stored.set("Open Sesame"));
    BoxCloser boxes;
    StartupPasswordDlg dialog(stored);
    dialog.show();
    type(dialog, "open sesame"); // differs in case only
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(boxes.texts, (std::vector<std::string> { StartupPasswordDlg::kIncorrect }));
    EXPECT_EQ(dialog.passwordEdit()->byteSize(), 0u); // what was typed is gone
    type(dialog, "Open Sesame");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A start-up password set before (the set box then took up to 256 bytes, the box that asks it at
// most 80): typed whole it opens, whatever its length in bytes or characters; a look-alike does not.
TEST(PasswordDialogs, AStartupPasswordOfAnyLengthSetBeforeOpensOnlyTypedWhole)
{
    TestApplication();
    const QString accented = QString(50, QChar(0xE9)); // 50 characters, 100 bytes
    const QString longer = QString(120, QLatin1Char('k'));
    struct Case {
        QString stored;
        QString typed;
        bool opens;
    } cases[] = {
        { accented, accented, true },
        { longer, longer, true },
        { longer, longer.left(80), false },
        { accented, accented.left(49), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.size());
        StartupPassword stored;
        const QByteArray bytes = c.stored.toUtf8();
        ASSERT_TRUE(stored.set(std::string_view(bytes.constData(), size_t(bytes.size()))));
        BoxCloser boxes;
        StartupPasswordDlg dialog(stored);
        dialog.show();
        for (const QChar ch : c.typed) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(dialog.passwordEdit(), &press);
        }
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.opens);
        EXPECT_EQ(boxes.texts.empty(), c.opens);
    }
}

TEST(PasswordDialogs, WrongVolumePasswordsHoldOkBackForAGrowingWaitButTheRightOneStillOpens)
{
    TestApplication();
    FreshHome home;
    const std::string path = (home.root() / "home" / "secret.vol").string();
    Volume volume(path);
    ASSERT_TRUE(volume.isOpen());
    ASSERT_TRUE(volume.password().SetPassword("bright morning", 0, nullptr));

    BoxCloser boxes;
    PasswordDlg dialog(volume);
    dialog.show();
    const QSize shownSize = dialog.size();
    std::vector<int> waits;
    for (int i = 0; i < 5; ++i) {
        type(dialog, "bright evening");
        waits.push_back(dialog.currentWait());
        EXPECT_EQ(dialog.okButton()->isEnabled(), dialog.currentWait() == 0);
        // A held-back OK is never left unexplained: the line says why and for how long.
        EXPECT_EQ(!dialog.waitLabel()->text().isEmpty(), dialog.currentWait() > 0);
        EXPECT_EQ(dialog.size(), shownSize) << "the line must not change the dialog's size";
        if (dialog.currentWait() > 0) {
            EXPECT_TRUE(dialog.waitLabel()->text().contains(QStringLiteral("Too many incorrect passwords")));
            EXPECT_TRUE(
                dialog.waitLabel()->text().contains(QString::number(dialog.currentWait()) + " seconds"));
        }
        // While OK is held back, even the right password is not tried.
        if (dialog.currentWait() > 0) {
            type(dialog, "bright morning");
            EXPECT_TRUE(dialog.isVisible());
        }
        dialog.endWait();
        dialog.passwordEdit()->clear();
    }
    EXPECT_EQ(waits, (std::vector<int> { 0, 0, 2, 4, 8 }));
    EXPECT_EQ(boxes.texts.size(), 5u);
    EXPECT_EQ(boxes.texts.front(), PasswordDlg::kIncorrect);
    type(dialog, "bright morning");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

// The open volume's password asked again: a wrong one stays in the box, all selected, so the
// next keys replace it and the right one then opens; the dialog stands in the middle of the
// screen's work area, not over the window that asked.
TEST(PasswordDialogs, TheVolumePasswordDialogKeepsAWrongOneSelectedAndStandsInTheMiddleOfTheScreen)
{
    TestApplication();
    FreshHome home;
    Volume volume((home.root() / "home" / "kept.vol").string());
    ASSERT_TRUE(volume.isOpen());
    ASSERT_TRUE(volume.password().SetPassword("bright morning", 0, nullptr));

    QWidget asker;
    asker.setGeometry(10, 10, 200, 150);
    asker.show();
    BoxCloser boxes;
    PasswordDlg dialog(volume, &asker);
    dialog.show();
    const QRect work = dialog.screen()->availableGeometry();
    EXPECT_LE((dialog.frameGeometry().center() - work.center()).manhattanLength(), 2)
        << "at " << dialog.frameGeometry().center().x() << "," << dialog.frameGeometry().center().y();

    type(dialog, "bright evening");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(boxes.texts, (std::vector<std::string> { PasswordDlg::kIncorrect }));
    EXPECT_EQ(dialog.passwordEdit()->byteSize(), std::strlen("bright evening"));
    EXPECT_TRUE(dialog.passwordEdit()->allSelected());
    type(dialog, "bright morning"); // replaces the selected text
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.passwordEdit()->byteSize(), 0u); // nothing stays once it has opened
}

} // namespace
} // namespace quarn
