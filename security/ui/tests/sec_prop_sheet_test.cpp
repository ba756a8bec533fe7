// The key slots of "Advanced Security Options" when the volume cannot take a key: the failure is
// told in words, the sheet stays open and the slot shows what the volume holds (not set), where it
// once showed the key as set and closed.
#include "catalogue/volume.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_password.h"
#include "security/ui/sec_prop_sheet.h"
#include "shell/controls/pass_phrase_dlg.h"
#include "shell/controls/secret_line_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

namespace quarn {
namespace {

namespace fs = std::filesystem;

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
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (window == nullptr || window->property("answered").toBool())
            return;
        window->setProperty("answered", true);
        if (auto* box = dynamic_cast<QMessageBox*>(window)) {
            told = box->text();
            QTimer::singleShot(0, box, &QMessageBox::accept);
        } else if (auto* dialog = dynamic_cast<PassPhraseDlg*>(window)) {
            QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("packing phrase"));
            QTest::keyClicks(dialog->confirmEdit(), QStringLiteral("packing phrase"));
            QTest::keyClick(dialog->confirmEdit(), Qt::Key_Return);
        }
    });
    answer.start();
    sheet.OnSetPassword(1);
    EXPECT_EQ(status(1), QStringLiteral("set")); // chosen, not yet applied

    EXPECT_FALSE(sheet.Apply());
    EXPECT_EQ(told, QStringLiteral("The 'Mangle' Password could not be set."));
    EXPECT_EQ(status(1), QStringLiteral("not set"));
    EXPECT_EQ(volume.keys().keyBySelector(1), nullptr);
    answer.stop();
    volume.close();
    fs::remove_all(folder);
}

} // namespace
} // namespace quarn
