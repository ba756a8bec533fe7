#include "shell/controls/pass_phrase_dlg.h"
#include "shell/controls/password_wait_label.h"
#include "shell/controls/secret_line_edit.h"
#include "shell/tests/controls_test_support.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

// Types any text as the keyboard would, one key press per character.
void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

class PassPhrase : public ::testing::Test {
protected:
    void SetUp() override { ControlsApplication(); }
    RecordedPrompts prompts_;
};

TEST_F(PassPhrase, TheSecretEditTakesKeysWithoutKeepingAQtString)
{
    SecretLineEdit edit;
    edit.show();
    edit.setFocus();
    typeText(&edit, QStringLiteral("pässwörd"));
    EXPECT_EQ(edit.length(), 8);
    EXPECT_EQ(edit.byteSize(), 10u); // UTF-8
    // The caret keys and Backspace work on characters, never inside one.
    QTest::keyClick(&edit, Qt::Key_Left);
    QTest::keyClick(&edit, Qt::Key_Left);
    QTest::keyClick(&edit, Qt::Key_Backspace); // the 'ö'
    EXPECT_EQ(edit.length(), 7);
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClick(&edit, Qt::Key_End);
    QTest::keyClicks(&edit, QStringLiteral("!"));
    SecretText typed = edit.takeText();
    EXPECT_EQ(typed, std::string_view("ässwrd!"));
    EXPECT_TRUE(edit.isEmpty());

    // Select all, then typing replaces it; copying puts nothing on the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("clipboard before"));
    QTest::keyClicks(&edit, QStringLiteral("secret"));
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(edit.allSelected());
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "clipboard before");
    QTest::keyClicks(&edit, QStringLiteral("new"));
    EXPECT_EQ(edit.takeText(), std::string_view("new"));
    // Paste takes the clipboard's first line.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted\nsecond line"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.takeText(), std::string_view("pasted"));
    // Accessibility and input methods learn nothing.
    EXPECT_FALSE(static_cast<QWidget&>(edit).inputMethodQuery(Qt::ImSurroundingText).isValid());
    EXPECT_FALSE(edit.testAttribute(Qt::WA_InputMethodEnabled));
}

TEST_F(PassPhrase, TheEditHoldsAtMostTheLongestPassPhrase)
{
    SecretLineEdit edit;
    edit.show();
    edit.setFocus();
    QTest::keyClicks(&edit, QString(300, u'x'));
    EXPECT_EQ(edit.byteSize(), SecretText::kCapacity);
    // A character that does not fit whole is refused, not cut.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    typeText(&edit, QStringLiteral("é"));
    EXPECT_EQ(edit.byteSize(), SecretText::kCapacity - 1);
}

TEST_F(PassPhrase, ANewPassPhraseNeedsItsConfirmationFiveCharactersAndNoMoreThanTheLongest)
{
    const std::string tooLong = "Password must be at most 25 characters in length (a letter outside plain "
                                "ASCII counts as two or more).";
    struct Case {
        const char* password;
        const char* confirmation;
        std::string message; // empty: accepted
        int longest = 0; // the caller's longest length (0: none)
    } cases[] = {
        { "abcde", "abcde", "" }, { "abcd", "abcd", "Password must be at least 5 characters in length." },
        { "abcde", "abcdf", "Password does not match Confirmation - retype." },
        // What is missing is told by the confirmation: typed, it does not match; empty, it is
        // asked for.
        { "", "abcde", "Password does not match Confirmation - retype." },
        { "abcde", "", "Please confirm password." },
        // The longest length, counted in bytes as the volume keeps them.
        { "twenty-five characters ok", "twenty-five characters ok", "", 25 },
        { "twenty-six characters long", "twenty-six characters long", tooLong, 25 },
        { "twenty-four characters é", "twenty-four characters é", "", 25 }, // 25 bytes
        { "twenty-five characters éé", "twenty-five characters éé", tooLong, 25 }, // 27 bytes
        { "twenty-six characters long", "twenty-six characters long", "" }, // no longest: any
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        prompts_.shown.clear();
        PassPhraseDlg dialog(PassPhraseDlg::Mode::NewPassPhrase);
        dialog.SetLongestLength(c.longest);
        dialog.show();
        typeText(dialog.passwordEdit(), QString::fromUtf8(c.password));
        typeText(dialog.confirmEdit(), QString::fromUtf8(c.confirmation));
        dialog.accept();
        if (c.message.empty()) {
            EXPECT_TRUE(dialog.accepted()) << c.password;
            EXPECT_TRUE(prompts_.shown.empty());
            // Handed over once: the dialog keeps nothing, and the confirmation is wiped.
            EXPECT_EQ(dialog.takePassPhrase(), std::string_view(c.password));
            EXPECT_TRUE(dialog.takePassPhrase().empty());
            EXPECT_TRUE(dialog.confirmEdit()->isEmpty());
            EXPECT_TRUE(dialog.passwordEdit()->isEmpty());
        } else {
            EXPECT_FALSE(dialog.accepted()) << c.password;
            EXPECT_TRUE(dialog.isVisible());
            ASSERT_EQ(prompts_.shown.size(), 1u) << c.password;
            EXPECT_EQ(prompts_.shown[0].text, c.message);
        }
    }
}

TEST_F(PassPhrase, TheVolumePasswordBoxClearsAndDisablesTheEdits)
{
    PassPhraseDlg dialog(PassPhraseDlg::Mode::NewPassPhrase);
    EXPECT_EQ(dialog.windowTitle(), "Enter Password:");
    EXPECT_FALSE(dialog.useVolumeBox()->isEnabled()); // not allowed unless asked for
    dialog.AllowVolumePassword(true);
    dialog.show();
    QTest::keyClicks(dialog.passwordEdit(), QStringLiteral("typed"));
    dialog.useVolumeBox()->setChecked(true);
    EXPECT_TRUE(dialog.passwordEdit()->isEmpty());
    EXPECT_FALSE(dialog.passwordEdit()->isEnabled());
    EXPECT_FALSE(dialog.confirmEdit()->isEnabled());
    dialog.accept();
    EXPECT_TRUE(dialog.accepted());
    EXPECT_TRUE(dialog.UsesVolumePassword());
    EXPECT_TRUE(dialog.takePassPhrase().empty());
}

TEST_F(PassPhrase, ThePromptAnswersWithTheDialogsChoiceFromAnyThread)
{
    QtPasswordPrompt prompt;
    SetPasswordPrompt(&prompt);
    // A pass phrase.
    OnNextModal([](QDialog& shown) {
        auto& dialog = static_cast<PassPhraseDlg&>(shown);
        EXPECT_TRUE(dialog.useVolumeBox()->isEnabled());
        QTest::keyClicks(dialog.passwordEdit(), QStringLiteral("long enough"));
        QTest::keyClicks(dialog.confirmEdit(), QStringLiteral("long enough"));
        dialog.accept();
    });
    PasswordAnswer answer = PromptForPassword(PassPhraseUse::NewKey);
    EXPECT_EQ(answer.outcome, PasswordAnswer::Outcome::PassPhrase);
    EXPECT_EQ(answer.passPhrase, std::string_view("long enough"));

    // The volume's own protection, asked from a worker thread.
    OnNextModal([](QDialog& shown) {
        auto& dialog = static_cast<PassPhraseDlg&>(shown);
        dialog.useVolumeBox()->setChecked(true);
        dialog.accept();
    });
    PasswordAnswer fromWorker;
    std::atomic<bool> done { false };
    std::thread worker([&] {
        fromWorker = PromptForPassword(PassPhraseUse::NewKey);
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(fromWorker.outcome, PasswordAnswer::Outcome::UseVolumeProtection);
    EXPECT_TRUE(fromWorker.passPhrase.empty());

    // Cancel.
    OnNextModal([](QDialog& shown) { shown.reject(); });
    EXPECT_EQ(PromptForPassword(PassPhraseUse::NewKey).outcome, PasswordAnswer::Outcome::Cancel);
    SetPasswordPrompt(nullptr);
}

TEST_F(PassPhrase, TheFilePromptRefusesANewPassPhraseLongerThanAKeyTakesButOpensWithAnyLength)
{
    const std::string tooLong = "Password must be at most 21 characters in length (a letter outside plain "
                                "ASCII counts as two or more).";
    const std::string longPhrase = "a pass phrase of one hundred and twenty characters that an "
                                   "earlier build took whole, though only its first bytes count";
    struct Case {
        PassPhraseUse use;
        std::string phrase;
        std::string refusal; // empty: taken at once
    } cases[] = {
        { PassPhraseUse::NewKey, "twenty-one characters", "" },
        { PassPhraseUse::NewKey, "twenty-two characters!", tooLong },
        { PassPhraseUse::NewKey, "eighteen chars: \xc3\xa9\xc3\xa9\xc3\xa9",
            tooLong }, // 19 letters, 22 bytes
        { PassPhraseUse::NewKey, longPhrase, tooLong },
        // A file secured before with a longer phrase still opens with it.
        { PassPhraseUse::ExistingKey, longPhrase, "" },
    };
    QtPasswordPrompt prompt;
    SetPasswordPrompt(&prompt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrase);
        prompts_.shown.clear();
        bool refused = false;
        OnNextModal([&](QDialog& shown) {
            auto& dialog = static_cast<PassPhraseDlg&>(shown);
            typeText(dialog.passwordEdit(), QString::fromStdString(c.phrase));
            typeText(dialog.confirmEdit(), QString::fromStdString(c.phrase));
            dialog.accept();
            if (dialog.accepted())
                return;
            // Refused: the prompt stays up for a shorter one.
            refused = dialog.isVisible();
            dialog.passwordEdit()->clear();
            dialog.confirmEdit()->clear();
            QTest::keyClicks(dialog.passwordEdit(), QStringLiteral("shorter one"));
            QTest::keyClicks(dialog.confirmEdit(), QStringLiteral("shorter one"));
            dialog.accept();
        });
        const PasswordAnswer answer = PromptForPassword(c.use);
        EXPECT_EQ(answer.outcome, PasswordAnswer::Outcome::PassPhrase);
        if (c.refusal.empty()) {
            EXPECT_EQ(answer.passPhrase, std::string_view(c.phrase));
            EXPECT_TRUE(prompts_.shown.empty());
        } else {
            EXPECT_TRUE(refused);
            EXPECT_EQ(answer.passPhrase, std::string_view("shorter one"));
            ASSERT_EQ(prompts_.shown.size(), 1u);
            EXPECT_EQ(prompts_.shown[0].text, c.refusal);
        }
    }
    SetPasswordPrompt(nullptr);
}

TEST_F(PassPhrase, TheVolumesPasswordIsAskedWithItsName)
{
    PassPhraseDlg dialog(PassPhraseDlg::Mode::VolumePassword);
    EXPECT_EQ(dialog.windowTitle(), "Volume Requires a Password");
    dialog.SetVolumeName(QStringLiteral("holidays.vol"));
    dialog.show();
    auto* name = dialog.findChild<QLineEdit*>(QString::number(PassPhraseDlg::kVolumeNameEdit));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "holidays.vol");
    EXPECT_TRUE(name->isReadOnly());
    dialog.accept();
    EXPECT_FALSE(dialog.accepted());
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].title, "Password Entry Error");
    EXPECT_EQ(prompts_.shown[0].text, "Please enter a password or select Cancel.");
    // Return in the edit is the dialog's OK.
    QTest::keyClicks(dialog.passwordEdit(), QStringLiteral("x"));
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog.accepted());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.takePassPhrase(), std::string_view("x"));
}

TEST_F(PassPhrase, AWrongVolumePasswordIsInvalidAndTheDialogStaysForAnotherTry)
{
    int checked = 0;
    PassPhraseDlg dialog(PassPhraseDlg::Mode::VolumePassword);
    dialog.SetVolume([&](const SecretText& typed) {
        ++checked;
        return typed.view() == "open sesame";
    });
    dialog.show();
    const QSize shownSize = dialog.size();
    const QSize editSize = dialog.passwordEdit()->size();
    for (int wrong = 1; wrong <= PasswordRetry::kFreeTries; ++wrong) {
        SCOPED_TRACE(wrong);
        prompts_.shown.clear();
        QTest::keyClicks(dialog.passwordEdit(), QStringLiteral("open sesam"));
        QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
        EXPECT_FALSE(dialog.accepted());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.passwordEdit()->isEmpty()) << "the wrong text is kept";
        ASSERT_EQ(prompts_.shown.size(), 1u);
        EXPECT_EQ(prompts_.shown[0].title, "Password Entry Error");
        EXPECT_EQ(prompts_.shown[0].text, "Invalid password - try again.");
        EXPECT_EQ(prompts_.shown[0].icon, PanePrompts::Icon::Stop);
    }
    // After a few wrong ones OK waits a while, and the dialog says why and for how long;
    // meanwhile nothing is checked.
    EXPECT_EQ(dialog.currentWait(), PasswordRetry::kFirstWaitSeconds);
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    ASSERT_NE(dialog.waitLabel(), nullptr);
    EXPECT_TRUE(dialog.waitLabel()->isVisible());
    // The line had its room from the start: the dialog keeps its size.
    EXPECT_EQ(dialog.size(), shownSize);
    EXPECT_EQ(dialog.passwordEdit()->size(), editSize);
    EXPECT_EQ(dialog.waitLabel()->text(),
        QStringLiteral("Too many incorrect passwords: OK can be pressed again in 2 seconds."));
    QTest::keyClicks(dialog.passwordEdit(), QStringLiteral("open sesame"));
    dialog.accept();
    EXPECT_FALSE(dialog.accepted());
    EXPECT_EQ(checked, PasswordRetry::kFreeTries);
    dialog.endWait();
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    EXPECT_TRUE(dialog.waitLabel()->text().isEmpty());
    EXPECT_EQ(dialog.size(), shownSize);
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog.accepted());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.takePassPhrase(), std::string_view("open sesame"));
}

TEST_F(PassPhrase, TheWaitLineCountsDownAndGivesOkBackWhenTheWaitIsOver)
{
    QWidget dialog;
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    auto* line = new PasswordWaitLabel(ok, &dialog);
    dialog.show();
    line->start(0); // no wait: nothing changes
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(line->text().isEmpty());
    line->start(1);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(
        line->text(), QStringLiteral("Too many incorrect passwords: OK can be pressed again in 1 second."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !line->waiting(); }, 10000));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(line->text().isEmpty());
    EXPECT_EQ(line->secondsLeft(), 0);
}

} // namespace
} // namespace quarn
