/*
 * Drives the pass phrase controls as a user would, with key presses, input method commits and
 * pastes, and checks what they keep, refuse and report. The first tests work on a bare
 * SecretLineEdit, some with a PhraseCountLabel bound to it; later ones go through PassPhraseDlg or
 * PromptForPassword, and the last takes the wait label alone. Lengths are counted in code points,
 * while the secret itself is compared as UTF-8 bytes. Taking the text empties its holder, so a
 * test checks length and labels first and takes the text last. Messages the dialog raises are read
 * back from prompts_.shown, which loops clear before each round.
 */
#include "shell/controls/pass_phrase_dlg.h"
#include "shell/controls/password_wait_label.h"
#include "shell/controls/phrase_count_label.h"
#include "shell/controls/secret_line_edit.h"
#include "shell/tests/controls_test_support.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace quarn {
namespace {

using namespace quarn::testing;

// Registration happens while statics are initialised, before RUN_ALL_TESTS, which is when
// GoogleTest needs it. GoogleTest owns and deletes the environment, so the pointer kept here must
// not be deleted.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

// Types any text as the keyboard would, one key press per character (a character beyond the
// 16-bit range comes as its two halves in one key press).
void typeText(QWidget* widget, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The condition groups as (high surrogate and one more unit) ? 2 : 1. A high surrogate at
        // the very end of the text goes out alone instead of reading past it.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // Key_unknown leaves the event's text as the only thing that says what was typed.
        // sendEvent delivers at once and to this widget, so the event can live on the stack and
        // the widget needs no focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
        QApplication::sendEvent(widget, &press);
        // Together with the loop's own increment this steps over both halves: for "a😀b" i goes 0,
        // 1, 3.
        i += n - 1;
    }
}

// The text repeated until it has `characters` characters (code points).
QString repeated(const QString& text, int characters)
{
    // Splitting into code points first means a surrogate pair is never cut, though a joined
    // sequence may be. The unit must not be empty when characters is above zero, as the modulo
    // below would divide by zero.
    const QList<uint> unit = text.toUcs4();
    QList<uint> out;
    // The size of out doubles as the index into the unit: "abc" to 5 characters picks 0, 1, 2, 0,
    // 1 and gives "abcab". A smaller count therefore yields a prefix of a larger one, which the
    // tests use to build the expected text.
    while (out.size() < characters)
        out.append(unit.at(out.size() % unit.size()));
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()), out.size());
}

// GoogleTest builds a new fixture for each test, so recorded prompts do not carry over from one
// test to the next, only between rounds of a loop inside a test.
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
    // Six ASCII letters at one byte each plus 'ä' and 'ö' at two each make 10.
    EXPECT_EQ(edit.byteSize(), 10u); // UTF-8
    // The caret keys and Backspace work on characters, never inside one.
    QTest::keyClick(&edit, Qt::Key_Left);
    // Two steps left from the end of "pässwörd" put the caret between 'ö' and 'r', so Backspace
    // has a two-byte character to remove whole.
    QTest::keyClick(&edit, Qt::Key_Left);
    QTest::keyClick(&edit, Qt::Key_Backspace); // the 'ö'
    EXPECT_EQ(edit.length(), 7);
    // Delete at the start takes the 'p' from "pässwrd", and the '!' goes in at the end, which
    // gives "ässwrd!".
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClick(&edit, Qt::Key_End);
    QTest::keyClicks(&edit, QStringLiteral("!"));
    SecretText typed = edit.takeText();
    EXPECT_EQ(typed, std::string_view("ässwrd!"));
    EXPECT_TRUE(edit.isEmpty());

    // Select all, then typing replaces it; copying puts nothing on the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("clipboard before"));
    // The edit is empty again after takeText, so this part starts from a clean box. The clipboard
    // holds a known text beforehand, so that a copy or a cut would show as a change.
    QTest::keyClicks(&edit, QStringLiteral("secret"));
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(edit.allSelected());
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "clipboard before");
    QTest::keyClicks(&edit, QStringLiteral("new"));
    EXPECT_EQ(edit.takeText(), std::string_view("new"));
    // Paste takes the clipboard's text (a text of several lines is refused whole, below).
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.takeText(), std::string_view("pasted"));
    // Input methods learn nothing of the text (they may commit to it: below).
    for (const Qt::InputMethodQuery query : { Qt::ImSurroundingText, Qt::ImCurrentSelection,
             Qt::ImTextBeforeCursor, Qt::ImTextAfterCursor, Qt::ImCursorPosition })
        EXPECT_FALSE(static_cast<QWidget&>(edit).inputMethodQuery(query).isValid()) << query;
}

TEST_F(PassPhrase, TheEditKeepsEveryCharacterWholeAndTakesNoneBeyondItsLongest)
{
    // Typed one key at a time up to and past the box's longest: everything up to the longest is
    // kept byte for byte, the rest is refused (told), never cut.
    struct Case {
        const char* name;
        // Counts below are code points, not visible signs. The joined emoji and flag unit has
        // five, so 256 of them end after the first one of a new round (51 x 5 + 1).
        QString unit; // repeated
        int longest;
        int typed;
    } cases[] = {
        { "plain letters", QStringLiteral("abc"), 256, 300 },
        { "accents", QStringLiteral("éàü"), 256, 257 },
        { "CJK", QStringLiteral("東京都"), 256, 260 },
        { "emoji beyond 16 bits", QStringLiteral("😀🎉"), 256, 258 },
        { "a joined emoji and a flag", QStringLiteral("👩\u200d💻🇫🇷"), 256, 256 },
        { "the start-up password's box", QStringLiteral("ab😀"), 80, 81 },
        { "Select Volume's box", QStringLiteral("x東"), 260, 262 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecretLineEdit edit;
        edit.setLongest(c.longest);
        edit.show();
        int refusals = 0;
        // The signal's argument tells a refused paste (true) from a refused key press (false).
        // Only keys are sent here, so true would be an error.
        QObject::connect(&edit, &SecretLineEdit::refused, [&](bool pasted) {
            EXPECT_FALSE(pasted);
            ++refusals;
        });
        const QString typed = repeated(c.unit, c.typed);
        typeText(&edit, typed);
        const int kept = std::min(c.longest, c.typed);
        EXPECT_EQ(edit.length(), kept);
        // One refusal is expected for each key press past the limit: 300 letters into a box of 256
        // give 44.
        EXPECT_EQ(refusals, c.typed - kept);
        // The first characters typed are the ones that must survive, and repeating the unit to the
        // shorter count yields just that prefix.
        const QByteArray expected = repeated(c.unit, kept).toUtf8();
        EXPECT_EQ(edit.takeText(), std::string_view(expected.constData(), size_t(expected.size())));
    }
}

// An accent made with a dead key or a compose key reaches the edit as an input method's commit,
// between ordinary key presses: it is kept where it was typed, as the composed character; text
// still being composed is neither kept nor counted; a commit past the longest is refused whole.
TEST_F(PassPhrase, AccentsComposedByDeadKeysAreKeptAsTyped)
{
    SecretLineEdit edit;
    // Six is exactly what the accepted text needs: c, a, f, é, a space and ©.
    edit.setLongest(6);
    edit.show();
    edit.setFocus();
    int refusals = 0;
    QObject::connect(&edit, &SecretLineEdit::refused, [&](bool) { ++refusals; });
    // Plays one composition in two events: the first carries only the text being composed, the
    // second only the commit. The second has an empty preedit, which also ends the composition.
    const auto compose = [&](const QString& preedit, const QString& commit) {
        QInputMethodEvent composing(preedit, {});
        QApplication::sendEvent(&edit, &composing);
        QInputMethodEvent done;
        done.setCommitString(commit);
        QApplication::sendEvent(&edit, &done);
    };
    EXPECT_TRUE(edit.testAttribute(Qt::WA_InputMethodEnabled));
    // The call goes through QWidget, where inputMethodQuery is public and virtual, so the edit's
    // own answer is still the one returned.
    EXPECT_TRUE(static_cast<QWidget&>(edit).inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_FALSE(static_cast<QWidget&>(edit).inputMethodQuery(Qt::ImSurroundingText).isValid());
    typeText(&edit, QStringLiteral("caf"));
    compose(QStringLiteral("\u00b4"), QStringLiteral("\u00e9")); // dead acute, then e
    // Three letters plus the composed 'é' make 4; had the accent being composed been kept too, it
    // would be 5.
    EXPECT_EQ(edit.length(), 4);
    typeText(&edit, QStringLiteral(" "));
    compose(QStringLiteral("o"), QStringLiteral("\u00a9")); // compose, o, c
    EXPECT_EQ(edit.length(), 6);
    // The preedit is empty this time, so the single refusal counted below can only come from the
    // commit.
    compose(QString(), QStringLiteral("\u00fc")); // one more than the longest
    EXPECT_EQ(refusals, 1);
    const QByteArray expected = QStringLiteral("caf\u00e9 \u00a9").toUtf8();
    EXPECT_EQ(edit.takeText(), std::string_view(expected.constData(), size_t(expected.size())));
}

TEST_F(PassPhrase, APasteThatDoesNotFitIsRefusedWholeAndSaidSo)
{
    SecretLineEdit edit;
    edit.setLongest(10);
    edit.show();
    // The label reads its count and its maximum from the edit; 5 is the minimum it mentions.
    PhraseCountLabel count(&edit, 5, nullptr);
    // Each refusal is stored with its flag, so one comparison checks both how many there were and
    // that they came from a paste.
    std::vector<bool> refused;
    QObject::connect(&edit, &SecretLineEdit::refused, [&](bool pasted) { refused.push_back(pasted); });
    typeText(&edit, QStringLiteral("abcdef"));
    EXPECT_EQ(count.text(), QStringLiteral("Characters: 6 of at most 10 (at least 5)"));
    QGuiApplication::clipboard()->setText(QStringLiteral("東京😀!!"));
    // 6 characters are in the box and the clipboard has 5, so the total would be 11 against a
    // limit of 10.
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier); // 5 more: one too many
    EXPECT_EQ(edit.length(), 6);
    EXPECT_EQ(refused, std::vector<bool> { true });
    EXPECT_EQ(count.text(),
        QStringLiteral(
            "Characters: 6 of at most 10 (at least 5) - the text pasted does not fit and was not taken."));
    // Removing the 'f' leaves 5, and 5 + 5 fills the box to exactly 10. The accepted paste must
    // also take the earlier refusal note off the label.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier); // now it fits exactly
    EXPECT_EQ(edit.length(), 10);
    EXPECT_EQ(count.text(), QStringLiteral("Characters: 10 of at most 10 (at least 5)"));
    typeText(&edit, QStringLiteral("z"));
    EXPECT_EQ(count.text(),
        QStringLiteral(
            "Characters: 10 of at most 10 (at least 5) - the box is full: that key was not taken."));
    EXPECT_EQ(edit.takeText(), std::string_view("abcde東京😀!!"));
}

TEST_F(PassPhrase, APasteHoldingACharacterNoKeyTypesIsRefusedWholeAndSaidSo)
{
    // What typing cannot put in, a paste does not either: never cut at a NUL or a line break,
    // never a tab kept that the box's own Tab key would not type.
    const struct {
        const char* name;
        QString pasted;
    } cases[] = {
        { "a NUL inside", QStringLiteral("abcdef") + QChar(0) + QStringLiteral("ghij") },
        { "a tab", QStringLiteral("tab\there 55") },
        { "two lines", QStringLiteral("first line\nsecond line") },
        { "a line with its break", QStringLiteral("one line\r\n") },
        { "another control character", QStringLiteral("bell\x07ring") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SecretLineEdit edit;
        edit.show();
        PhraseCountLabel count(&edit, 5, nullptr);
        // A paste with unfit characters has its own signal, separate from refused, which is about
        // length.
        int notText = 0;
        QObject::connect(&edit, &SecretLineEdit::pasteNotText, [&] { ++notText; });
        // With text already in the box, a refused paste can be told from one that wiped or
        // replaced what was there.
        typeText(&edit, QStringLiteral("ab"));
        QGuiApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(notText, 1);
        // No longest was set on this edit, so the 256 shown is the control's own default.
        EXPECT_EQ(count.text(),
            QStringLiteral("Characters: 2 of at most 256 (at least 5)")
                + QString::fromLatin1(PhraseCountLabel::kPasteNotText));
        EXPECT_EQ(edit.takeText(), std::string_view("ab"));
    }
    // A paste of text alone, in any script, is taken whole.
    SecretLineEdit edit;
    edit.show();
    QGuiApplication::clipboard()->setText(QStringLiteral("Crème 東京 😀 x"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.takeText(), std::string_view("Crème 東京 😀 x"));
}

TEST_F(PassPhrase, ANewPassPhraseNeedsItsConfirmationAndFiveCharactersCountedAsTyped)
{
    const std::string tooShort = "Password must be at least 5 characters in length.";
    const std::string mismatch = "Password does not match Confirmation - retype.";
    const QString longest = repeated(QStringLiteral("Crème brûlée 東京 😀"), 256);
    // Each row is a pair of entries and the message they must lead to. The order of the dialog's
    // checks matters: an empty password with "abcde" as confirmation is also too short, yet the
    // mismatch is what must be reported.
    struct Case {
        QString password;
        QString confirmation;
        std::string message; // empty: accepted
    } cases[] = {
        { QStringLiteral("abcde"), QStringLiteral("abcde"), "" },
        { QStringLiteral("abcd"), QStringLiteral("abcd"), tooShort },
        // Characters as typed, never bytes or halves: three emoji are three, five are enough.
        { QStringLiteral("😀😀😀"), QStringLiteral("😀😀😀"), tooShort },
        { QStringLiteral("😀a😀b😀"), QStringLiteral("😀a😀b😀"), "" },
        { QStringLiteral("ééé"), QStringLiteral("ééé"), tooShort },
        { QStringLiteral("東京都港区"), QStringLiteral("東京都港区"), "" },
        // The emoji are part of the phrase: without them it is another one.
        { QStringLiteral("😀a😀b😀c😀d😀e"), QStringLiteral("abcde"), mismatch },
        { QStringLiteral("abcde"), QStringLiteral("abcdf"), mismatch },
        // What is missing is told by the confirmation: typed, it does not match; empty, it is
        // asked for.
        { QString(), QStringLiteral("abcde"), mismatch },
        { QStringLiteral("abcde"), QString(), "Please confirm password." },
        // The longest phrase is taken whole, whatever its script.
        { longest, longest, "" },
        { repeated(QStringLiteral("😀"), 256), repeated(QStringLiteral("😀"), 256), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        // The recorder outlives each round, so without this the count of one prompt below would
        // include those of earlier cases.
        prompts_.shown.clear();
        PassPhraseDlg dialog(PassPhraseDlg::Mode::NewPassPhrase);
        dialog.show();
        typeText(dialog.passwordEdit(), c.password);
        typeText(dialog.confirmEdit(), c.confirmation);
        // Calls the slot directly instead of pressing OK, so a refusal has to come from accept
        // itself.
        dialog.accept();
        if (c.message.empty()) {
            EXPECT_TRUE(dialog.accepted());
            EXPECT_TRUE(prompts_.shown.empty());
            // Handed over once: the dialog keeps nothing, and the confirmation is wiped.
            const QByteArray bytes = c.password.toUtf8();
            EXPECT_EQ(dialog.takePassPhrase(), std::string_view(bytes.constData(), size_t(bytes.size())));
            EXPECT_TRUE(dialog.takePassPhrase().empty());
            EXPECT_TRUE(dialog.confirmEdit()->isEmpty());
            EXPECT_TRUE(dialog.passwordEdit()->isEmpty());
        } else {
            EXPECT_FALSE(dialog.accepted());
            EXPECT_TRUE(dialog.isVisible());
            // An ASSERT, because the next line indexes the list and would read past its end if
            // nothing was recorded.
            ASSERT_EQ(prompts_.shown.size(), 1u);
            EXPECT_EQ(prompts_.shown[0].text, c.message);
        }
    }
}

TEST_F(PassPhrase, EachBoxTellsItsLimitsBeforeOk)
{
    PassPhraseDlg setting(PassPhraseDlg::Mode::NewPassPhrase);
    // Set once on the dialog, the limit must reach both edits, as the two labels below show.
    setting.SetLongest(80);
    PassPhraseDlg asking(PassPhraseDlg::Mode::VolumePassword);
    // Gathers the labels by type from the dialog's children, shown or not, so neither dialog has
    // to be opened first.
    auto countsOf = [](QDialog& dialog) {
        QStringList texts;
        for (PhraseCountLabel* label : dialog.findChildren<PhraseCountLabel*>())
            texts << label->text();
        return texts;
    };
    EXPECT_EQ(countsOf(setting),
        QStringList({ QStringLiteral("Characters: 0 of at most 80 (at least 5)"),
            QStringLiteral("Characters: 0 of at most 80 (at least 5)") }));
    // Asking for an existing password has a single edit to count and no minimum to mention.
    EXPECT_EQ(countsOf(asking), QStringList({ QStringLiteral("Characters: 0 of at most 256") }));
    typeText(asking.passwordEdit(), QStringLiteral("😀東é"));
    EXPECT_EQ(countsOf(asking), QStringList({ QStringLiteral("Characters: 3 of at most 256") }));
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
    // Both edits are empty here, which would be refused for a typed phrase; the ticked box lifts
    // that demand.
    dialog.accept();
    EXPECT_TRUE(dialog.accepted());
    EXPECT_TRUE(dialog.UsesVolumePassword());
    EXPECT_TRUE(dialog.takePassPhrase().empty());
}

TEST_F(PassPhrase, ThePromptAnswersWithTheDialogsChoiceFromAnyThread)
{
    QtPasswordPrompt prompt;
    // The prompt is registered by address and lives on this stack, so it has to be unregistered
    // before the test returns. An ASSERT in between could return early and leave a dangling
    // pointer behind.
    SetPasswordPrompt(&prompt);
    // A pass phrase.
    OnNextModal([](QDialog& shown) {
        // The cast is unchecked: it relies on the next modal dialog being the pass phrase one. The
        // handler must be set before PromptForPassword, since that call returns only once the
        // dialog is closed.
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
    // Written by the worker and read here only after join, so it needs no lock; the atomic flag
    // merely says when joining will not block.
    PasswordAnswer fromWorker;
    std::atomic<bool> done { false };
    std::thread worker([&] {
        fromWorker = PromptForPassword(PassPhraseUse::NewKey);
        done = true;
    });
    // Qt widgets belong to the GUI thread, so the dialog the worker asks for has to run on this
    // one. Joining straight away would block both threads for good.
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(fromWorker.outcome, PasswordAnswer::Outcome::UseVolumeProtection);
    EXPECT_TRUE(fromWorker.passPhrase.empty());

    // Cancel.
    OnNextModal([](QDialog& shown) { shown.reject(); });
    EXPECT_EQ(PromptForPassword(PassPhraseUse::NewKey).outcome, PasswordAnswer::Outcome::Cancel);
    SetPasswordPrompt(nullptr);
}

TEST_F(PassPhrase, TheFilePromptTakesAPhraseOfAnyLengthAndScriptForANewKeyAsForAnOldOne)
{
    const QString cases[] = {
        QStringLiteral("twenty-two characters!"),
        QStringLiteral("eighteen chars: ééé"),
        QStringLiteral("a pass phrase of one hundred and twenty characters that an earlier build took "
                       "whole, though only its first bytes count"),
        repeated(QStringLiteral("東京😀"), 256),
    };
    QtPasswordPrompt prompt;
    SetPasswordPrompt(&prompt);
    for (const PassPhraseUse use : { PassPhraseUse::NewKey, PassPhraseUse::ExistingKey }) {
        for (const QString& phrase : cases) {
            SCOPED_TRACE(phrase.toStdString());
            prompts_.shown.clear();
            // Capturing phrase by reference is fine because the handler runs inside the
            // PromptForPassword call below, within the same round.
            OnNextModal([&](QDialog& shown) {
                auto& dialog = static_cast<PassPhraseDlg&>(shown);
                typeText(dialog.passwordEdit(), phrase);
                typeText(dialog.confirmEdit(), phrase);
                dialog.accept();
                // A refused phrase would leave the modal dialog open and the call below waiting.
                // Rejecting turns that into a Cancel answer, so the test fails on the outcome
                // instead of hanging.
                if (!dialog.accepted())
                    dialog.reject();
            });
            const PasswordAnswer answer = PromptForPassword(use);
            EXPECT_EQ(answer.outcome, PasswordAnswer::Outcome::PassPhrase);
            const QByteArray bytes = phrase.toUtf8();
            EXPECT_EQ(answer.passPhrase, std::string_view(bytes.constData(), size_t(bytes.size())));
            EXPECT_TRUE(prompts_.shown.empty());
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
    // The control's object name is its numeric id written as text, which is how it can be found
    // without an accessor.
    auto* name = dialog.findChild<QLineEdit*>(QString::number(PassPhraseDlg::kVolumeNameEdit));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "holidays.vol");
    EXPECT_TRUE(name->isReadOnly());
    // Nothing has been typed yet, so this attempt must be refused and leave the dialog usable for
    // the one below.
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
    // The dialog hands each typed text to this callback, and its answer decides whether the
    // password is right. The counter is declared before the dialog, so it outlives the callback
    // that refers to it.
    dialog.SetVolume([&](const SecretText& typed) {
        ++checked;
        return typed.view() == "open sesame";
    });
    dialog.show();
    // Taken once the dialog is shown and laid out, to compare with the sizes after the wait line
    // has appeared and gone.
    const QSize shownSize = dialog.size();
    const QSize editSize = dialog.passwordEdit()->size();
    for (int wrong = 1; wrong <= PasswordRetry::kFreeTries; ++wrong) {
        SCOPED_TRACE(wrong);
        prompts_.shown.clear();
        // One letter short of the right password. Each round types it afresh, which works only
        // because a wrong try empties the edit.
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
    // The edit still takes keys during the wait. Even the right password is turned away by accept,
    // and the unchanged counter shows the callback was not asked.
    QTest::keyClicks(dialog.passwordEdit(), QStringLiteral("open sesame"));
    dialog.accept();
    EXPECT_FALSE(dialog.accepted());
    EXPECT_EQ(checked, PasswordRetry::kFreeTries);
    // Ends the wait by hand so that the test need not sit through it.
    dialog.endWait();
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    EXPECT_TRUE(dialog.waitLabel()->text().isEmpty());
    EXPECT_EQ(dialog.size(), shownSize);
    // Nothing is typed again: the password entered during the wait must still be in the edit for
    // Return to succeed.
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog.accepted());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.takePassPhrase(), std::string_view("open sesame"));
}

TEST_F(PassPhrase, TheWaitLineCountsDownAndGivesOkBackWhenTheWaitIsOver)
{
    QWidget dialog;
    // Both controls are children of the plain widget, which deletes them. The label is given the
    // button because it disables and enables it itself.
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    auto* line = new PasswordWaitLabel(ok, &dialog);
    dialog.show();
    line->start(0); // no wait: nothing changes
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(line->text().isEmpty());
    // The shortest real wait, which also covers the singular "1 second" in the text.
    line->start(1);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(
        line->text(), QStringLiteral("Too many incorrect passwords: OK can be pressed again in 1 second."));
    // qWaitFor keeps handling events, so the countdown can run, and returns as soon as the wait is
    // over; the 10000 ms are only an upper bound for slow machines.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !line->waiting(); }, 10000));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(line->text().isEmpty());
    EXPECT_EQ(line->secondsLeft(), 0);
}

} // namespace
} // namespace quarn
