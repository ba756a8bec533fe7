// The key slots of "Advanced Security Options" when the volume cannot take a key: the failure is
// told in words, the sheet stays open and the slot shows what the volume holds (not set), where it
// once showed the key as set and closed.
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_password.h"
#include "security/ui/sec_prop_sheet.h"
#include "shell/controls/pass_phrase_dlg.h"
#include "shell/controls/secret_line_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Answers each modal window once, every 5 ms while the timer runs: a message box is accepted and
// its text kept in `told`; a pass-phrase dialog is handed to `onDialog`.
void answerModals(QTimer& timer, QString& told, std::function<void(PassPhraseDlg*)> onDialog)
{
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&told, onDialog = std::move(onDialog)] {
        QWidget* window = QApplication::activeModalWidget();
        if (window == nullptr || window->property("answered").toBool())
            return;
        window->setProperty("answered", true);
        if (auto* box = dynamic_cast<QMessageBox*>(window)) {
            told = box->text();
            QTimer::singleShot(0, box, &QMessageBox::accept);
        } else if (auto* dialog = dynamic_cast<PassPhraseDlg*>(window)) {
            onDialog(dialog);
        }
    });
    timer.start();
}

constexpr const char* kVolumePhrase = "bright morning";

TEST(SecPropSheetKeys, AKeyTheVolumeCannotTakeIsToldAndItsSlotStaysNotSet)
{
    static int argc = 1;
    static char name[] = "sec_prop_sheet_test";
    static char* argv[] = { name, nullptr };
    QApplication application(argc, argv);

    const fs::path folder = fs::path(std::getenv("HOME")) / "sec-prop-sheet";
    fs::create_directories(folder);
    const std::string path = (folder / "keys.vol").string();
    {
        Volume made(path);
        ASSERT_TRUE(made.loaded());
        ASSERT_TRUE(made.password().SetPassword(kVolumePhrase, 0, nullptr));
        ASSERT_TRUE(made.close());
    }
    // Open for reading only: the volume takes no new key.
    Volume volume(path, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    ASSERT_TRUE(volume.password().CheckPassword(kVolumePhrase));
    ASSERT_FALSE(volume.canWrite());

    SecPropSheet sheet(volume);
    auto status = [&](int slot) {
        return sheet.findChild<QLabel*>(QString::number(SecPropSheet::kPasswordStatus[slot]))->text();
    };
    ASSERT_EQ(status(1), QStringLiteral("not set"));
    // The new packing pass phrase typed twice, as a user does; the message told is kept.
    QString told;
    QTimer answer;
    answerModals(answer, told, [](PassPhraseDlg* dialog) {
        QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("packing phrase"));
        QTest::keyClicks(dialog->confirmEdit(), QStringLiteral("packing phrase"));
        QTest::keyClick(dialog->confirmEdit(), Qt::Key_Return);
    });
    sheet.OnSetPassword(1);
    EXPECT_EQ(status(1), QStringLiteral("set")); // chosen, not yet applied

    EXPECT_FALSE(sheet.Apply());
    EXPECT_EQ(told, QStringLiteral("The 'Mangle' Password could not be set."));
    EXPECT_EQ(status(1), QStringLiteral("not set"));
    EXPECT_EQ(storeOf(volume).keys().keyBySelector(1), nullptr);
    answer.stop();

    // A linked-file or packing pass phrase longer than a key's own bytes is taken where it is
    // typed (every character of it counts): no message, and the slot shows it chosen.
    QTimer typeLong;
    answerModals(typeLong, told, [&](PassPhraseDlg* dialog) {
        QTimer::singleShot(0, dialog, [dialog] {
            const QString phrase = QStringLiteral("twenty-two characters! Crème brûlée 東京");
            for (QWidget* edit : { static_cast<QWidget*>(dialog->passwordEdit()),
                     static_cast<QWidget*>(dialog->confirmEdit()) })
                for (const QChar c : phrase) {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                    QApplication::sendEvent(edit, &press);
                }
            QTest::keyClick(dialog->confirmEdit(), Qt::Key_Return);
        });
    });
    for (const int slot : { 1, 2 }) {
        SCOPED_TRACE(slot);
        told.clear();
        sheet.OnSetPassword(slot);
        EXPECT_TRUE(told.isEmpty()) << told.toStdString();
        EXPECT_EQ(status(slot), QStringLiteral("set"));
    }
    typeLong.stop();
    volume.close();
    fs::remove_all(folder);
}

} // namespace
} // namespace quarn
