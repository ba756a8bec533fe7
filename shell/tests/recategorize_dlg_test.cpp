// The Rename File and Re-Categorize Files dialogs: what they answer after OK and after Cancel, the
// names a file cannot take, and the categories chosen in the tree in the tree's order.
#include "shell/controls/recategorize_dlg.h"

#include "catalogue/category_kind.h"
#include "catalogue/volume.h"
#include "shell/controls/category_tree.h"
#include "shell/tests/controls_test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace quarn {
namespace {

using namespace quarn::testing;

class RecategorizeDlgTest : public ::testing::Test {
protected:
    void SetUp() override { ControlsApplication(); }
};

TEST_F(RecategorizeDlgTest, RenameAnswersTheNewNameOnlyAfterOkAndRefusesNamesNoFileCanHave)
{
    RenameFileDlg cancelled;
    cancelled.SetFileName(QStringLiteral("Beach.jpg"));
    OnNextModal([](QDialog& shown) {
        auto& d = static_cast<RenameFileDlg&>(shown);
        EXPECT_EQ(d.windowTitle(), "Rename File");
        EXPECT_EQ(d.nameEdit()->text(), "Beach.jpg");
        QTest::keyClicks(d.nameEdit(), QStringLiteral("Dune.jpg"));
        QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(cancelled.exec(), QDialog::Rejected);
    EXPECT_FALSE(cancelled.WasAccepted());
    EXPECT_EQ(cancelled.GetFileName(), "Beach.jpg");

    // Names that cannot stand for one file keep the dialog open with a message.
    for (const QString& bad : { QString(), QStringLiteral("  "), QStringLiteral(".."),
             QStringLiteral("a/b.jpg"), QStringLiteral("tab\there.jpg") }) {
        RecordedPrompts prompts;
        RenameFileDlg dialog;
        dialog.SetFileName(QStringLiteral("Beach.jpg"));
        dialog.nameEdit()->setText(bad);
        dialog.accept();
        EXPECT_FALSE(dialog.WasAccepted()) << bad.toStdString();
        EXPECT_EQ(dialog.GetFileName(), "Beach.jpg");
        ASSERT_EQ(prompts.shown.size(), 1u) << bad.toStdString();
    }

    RenameFileDlg dialog;
    dialog.SetFileName(QStringLiteral("Beach.jpg"));
    OnNextModal([](QDialog& shown) {
        auto& d = static_cast<RenameFileDlg&>(shown);
        QTest::keyClicks(d.nameEdit(), QStringLiteral("Dune.jpg")); // replaces the selected name
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(dialog.WasAccepted());
    EXPECT_EQ(dialog.GetFileName(), "Dune.jpg");
}

TEST_F(RecategorizeDlgTest, WithoutAPromptTheNameStaysHiddenAndNothingChosenEndsAtOnce)
{
    RecategorizeDlg dialog(QString::fromLatin1(RecategorizeDlg::kNoPrompt), nullptr);
    OnNextModal([](QDialog& shown) {
        auto& d = static_cast<RecategorizeDlg&>(shown);
        EXPECT_EQ(d.windowTitle(), "Re-Categorize Files");
        EXPECT_FALSE(d.nameEdit()->isVisible());
        EXPECT_FALSE(d.promptLabel()->isVisible());
        EXPECT_EQ(d.operationCombo()->currentText(), "Move Files to Selected Categories");
        QTest::mouseClick(d.recategorizeButton(), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.NextTargetCategory(true), -1);
    EXPECT_TRUE(dialog.GetName().isEmpty());
    EXPECT_EQ(dialog.operation(), RecategorizeDlg::kMove);
}

TEST_F(RecategorizeDlgTest, TheChosenCategoriesComeBackInTheTreesOrderWithTheNameAndOperation)
{
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "recategorize-dlg";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Volume volume((folder / "test.vol").string());
    ASSERT_TRUE(volume.loaded());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    const int zoo = volume.addCategory("Zoo", subject);
    const int apes = volume.addCategory("Apes", zoo);
    const int beach = volume.addCategory("Beach", subject);
    ASSERT_TRUE(zoo >= 0 && apes >= 0 && beach >= 0);

    RecategorizeDlg dialog(QStringLiteral("Define collection as"), &volume);
    OnNextModal([&](QDialog& shown) {
        auto& d = static_cast<RecategorizeDlg&>(shown);
        EXPECT_TRUE(d.nameEdit()->isVisible());
        EXPECT_EQ(d.promptLabel()->text(), "Define collection as");
        for (int id : { apes, beach, zoo }) {
            QTreeWidgetItem* item = d.tree()->findCategory(id);
            ASSERT_NE(item, nullptr);
            d.tree()->labelClicked(item, {}, false);
        }
        d.tree()->labelClicked(d.tree()->findCategory(zoo), {}, false); // and not Zoo after all
        d.operationCombo()->setCurrentIndex(RecategorizeDlg::kCopy);
        QTest::keyClicks(d.nameEdit(), QStringLiteral("Outing"));
        QTest::mouseClick(d.recategorizeButton(), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.NextTargetCategory(true), beach);
    EXPECT_EQ(dialog.NextTargetCategory(false), apes);
    EXPECT_EQ(dialog.NextTargetCategory(false), -1);
    EXPECT_EQ(dialog.NextTargetCategory(true), beach);
    EXPECT_EQ(dialog.GetName(), "Outing");
    EXPECT_EQ(dialog.operation(), RecategorizeDlg::kCopy);
}

} // namespace
} // namespace quarn
