// The password dialogs as a user meets them: the volume's password asked at the start says a
// wrong one is invalid and stays open for another try; the set-password dialog says what is
// missing by what the confirmation holds. Proven from outside: the messages and windows on the
// screen, and the volume, read by the engine once the program has ended, still taking only its
// own password.
#include "app/tests/user/volume_user_steps.h"
#include "app/tests/user/window_manager.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store_password.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

namespace quarn::user {
namespace {

const QString kAskTitle = QStringLiteral("Volume Requires a Password");
const QString kSetTitle = QStringLiteral("Enter Password:");
const QString kSecurityTitle = QStringLiteral("Security");

const Element* windowTitled(const Screen& s, const QString& title)
{
    return s.find([&](const Element& e) { return e.kind == QLatin1String("window") && e.text == title; });
}

// The password edits of the window, in their order on the screen (top to bottom).
std::vector<Element> secretEdits(const Screen& s, const Element& window)
{
    std::vector<Element> edits;
    for (const Element* e : s.all([&](const Element& e) {
             return e.kind == QLatin1String("widget") && e.window == window.id
                 && e.is(QStringLiteral("quarn::SecretLineEdit")) && !e.visible.isEmpty();
         }))
        edits.push_back(*e);
    std::sort(edits.begin(), edits.end(),
        [](const Element& a, const Element& b) { return a.rect.y() < b.rect.y(); });
    return edits;
}

// Clicks into the n-th password edit of the window with the title, empties it and types the text.
bool typeIntoEdit(UserSession& user, const QString& title, size_t n, const QString& text)
{
    std::optional<Element> edit;
    user.waitUntil(
        [&](const Screen& s) {
            const Element* window = windowTitled(s, title);
            const std::vector<Element> edits
                = window != nullptr ? secretEdits(s, *window) : std::vector<Element>();
            if (edits.size() <= n || !edits[n].enabled)
                return false;
            edit = edits[n];
            return true;
        },
        "password box " + std::to_string(n + 1) + " of \"" + title.toStdString() + "\"");
    if (!edit)
        return false;
    if (!user.clickUntilFocused(
            *edit, "password box " + std::to_string(n + 1) + " of \"" + title.toStdString() + "\""))
        return false;
    user.press(QStringLiteral("ctrl+a BackSpace"));
    if (!text.isEmpty())
        user.type(text);
    return true;
}

// Waits for a message box saying the text, checks its caption when one is given, answers OK.
bool answerMessage(UserSession& user, const QString& text, const QString& caption = {})
{
    std::optional<QString> title;
    user.waitUntil(
        [&](const Screen& s) {
            const Element* label = s.textContaining(text);
            const Element* window = label != nullptr ? s.byId(label->window) : nullptr;
            if (window == nullptr)
                return false;
            title = window->text;
            return true;
        },
        "the message \"" + text.toStdString() + "\"");
    if (!title)
        return false;
    if (!caption.isEmpty()) {
        EXPECT_EQ(*title, caption) << text.toStdString();
    }
    return user.answer(text, QStringLiteral("OK")).has_value();
}

bool clickIn(UserSession& user, const QString& title, const QString& text)
{
    std::optional<Element> button;
    user.waitUntil(
        [&](const Screen& s) {
            const Element* window = windowTitled(s, title);
            const Element* b = window != nullptr ? s.button(text, window) : nullptr;
            if (b == nullptr || !b->enabled)
                return false;
            button = *b;
            return true;
        },
        "the button \"" + text.toStdString() + "\" of \"" + title.toStdString() + "\"");
    if (button)
        user.click(*button);
    return button.has_value();
}

bool volumeTakes(const fs::path& path, const char* password)
{
    Volume volume(path.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    return volume.password().HasPassword() && volume.password().CheckPassword(password);
}

// Gives the user's default volume a password before the program starts.
void protectVolume(UserSession& user, const QString& password)
{
    Volume volume(user.defaultVolume().string());
    ASSERT_TRUE(volume.loaded());
    ASSERT_TRUE(volume.password().SetPassword(password.toLatin1().constData(), 0, nullptr));
    ASSERT_TRUE(volume.flush(-1));
}

TEST(PasswordDialogsUser, AWrongVolumePasswordIsCalledInvalidAndTheSetPasswordDialogAsksByTheConfirmation)
{
    UserSession user;
    user.markSetUp();
    const QString present = QStringLiteral("Harbour lights 4");
    ASSERT_NO_FATAL_FAILURE(protectVolume(user, present));
    ASSERT_TRUE(user.start());

    // A wrong password: told it is invalid, and the same dialog stays for the next try.
    ASSERT_TRUE(user.waitForWindow(kAskTitle));
    ASSERT_TRUE(typeIntoEdit(user, kAskTitle, 0, QStringLiteral("harbour lights 4")));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(answerMessage(
        user, QStringLiteral("Invalid password - try again."), QStringLiteral("Password Entry Error")));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            const Element* window = windowTitled(s, kAskTitle);
            return window != nullptr && secretEdits(s, *window).size() == 1;
        },
        "the password dialog still open"));
    ASSERT_TRUE(typeIntoEdit(user, kAskTitle, 0, present));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // Set / Change Password: the present one first, then the new one with its confirmation.
    ASSERT_TRUE(user.chooseMenu(
        { QStringLiteral("Tools"), QStringLiteral("Security"), QStringLiteral("Security Settings ...") }));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Set / Change Password ...")));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("Enter QUARN Password:")));
    ASSERT_TRUE(typeIntoEdit(user, QStringLiteral("Enter QUARN Password:"), 0, present));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitForWindow(kSetTitle));

    // A password without its confirmation: asked to confirm it.
    const QString next = QStringLiteral("Quiet meadow 9");
    ASSERT_TRUE(typeIntoEdit(user, kSetTitle, 0, next));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(answerMessage(user, QStringLiteral("Please confirm password.")));
    // A confirmation without the password: they do not match.
    ASSERT_TRUE(typeIntoEdit(user, kSetTitle, 0, {}));
    ASSERT_TRUE(typeIntoEdit(user, kSetTitle, 1, next));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(answerMessage(user, QStringLiteral("Password does not match Confirmation - retype.")));
    // Two different texts: they do not match either.
    ASSERT_TRUE(typeIntoEdit(user, kSetTitle, 0, QStringLiteral("Quiet meadow 8")));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(answerMessage(user, QStringLiteral("Password does not match Confirmation - retype.")));
    ASSERT_TRUE(clickIn(user, kSetTitle, QStringLiteral("Cancel")));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Cancel")));
    ASSERT_TRUE(user.waitUntil([](const Screen& s) { return windowTitled(s, kSecurityTitle) == nullptr; },
        "the Security window closed"));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_TRUE(user.waitForExit().has_value());

    EXPECT_TRUE(volumeTakes(user.defaultVolume(), present.toLatin1().constData()));
    EXPECT_FALSE(volumeTakes(user.defaultVolume(), next.toLatin1().constData()));
}

TEST(PasswordDialogsUser, TheQuarnPasswordStandsInTheMiddleOfTheScreenAndAWrongOneStaysSelectedForRetyping)
{
    UserSession user;
    user.markSetUp();
    const QString present = QStringLiteral("Harbour lights 4");
    const QString ask = QStringLiteral("Enter QUARN Password:");
    ASSERT_NO_FATAL_FAILURE(protectVolume(user, present));
    // A desktop gives the focus back to the dialog once the message about a wrong password closes.
    WindowManager desktop(user);
    ASSERT_TRUE(desktop.running());
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(kAskTitle));
    ASSERT_TRUE(typeIntoEdit(user, kAskTitle, 0, present));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // Asked from the Security window, the dialog stands in the middle of the screen, not over
    // the window that asked (the window manager's title bar above it moves it down a little).
    ASSERT_TRUE(user.chooseMenu(
        { QStringLiteral("Tools"), QStringLiteral("Security"), QStringLiteral("Security Settings ...") }));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Set / Change Password ...")));
    const std::optional<Screen> shown
        = user.waitUntil([&](const Screen& s) { return windowTitled(s, ask) != nullptr; },
            "the window \"Enter QUARN Password:\"");
    ASSERT_TRUE(shown);
    const QPoint middle = windowTitled(*shown, ask)->rect.center();
    const QPoint screenMiddle = QRect(QPoint(0, 0), user.screenSize()).center();
    EXPECT_LE(std::abs(middle.x() - screenMiddle.x()), 12) << middle.x();
    EXPECT_LE(std::abs(middle.y() - screenMiddle.y()), 16) << middle.y();

    // A wrong password is told, and stays in the box wholly selected: typing replaces it.
    const QString wrong = QStringLiteral("harbour lights 4");
    ASSERT_TRUE(typeIntoEdit(user, ask, 0, wrong));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(answerMessage(user, QStringLiteral("Incorrect Password")));
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* window = windowTitled(s, ask);
            return window != nullptr
                && s.textContaining(QStringLiteral("Characters: %1 ").arg(wrong.size()), window) != nullptr;
        },
        "the wrong password kept in the box"));
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            return windowTitled(s, ask) != nullptr && s.focused() != nullptr
                && s.focused()->is(QStringLiteral("quarn::SecretLineEdit"));
        },
        "the password box focused again"));
    user.type(present);
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitForWindow(kSetTitle));
    ASSERT_TRUE(clickIn(user, kSetTitle, QStringLiteral("Cancel")));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Cancel")));
    ASSERT_TRUE(user.waitUntil([](const Screen& s) { return windowTitled(s, kSecurityTitle) == nullptr; },
        "the Security window closed"));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_TRUE(user.waitForExit().has_value());
    EXPECT_TRUE(volumeTakes(user.defaultVolume(), present.toLatin1().constData()));
}

// A user whose keyboard makes accents with dead keys (US international: the apostrophe key, then
// the letter) types the volume's password at the start: the box keeps the accented character
// as typed, so the password set with it opens the volume.
TEST(PasswordDialogsUser, AnAccentTypedWithADeadKeyIsKeptAndOpensTheVolume)
{
    UserSession user;
    user.markSetUp();
    const QString present = QStringLiteral("Caf\u00e9 cr\u00e8me 7");
    {
        Volume volume(user.defaultVolume().string());
        ASSERT_TRUE(volume.loaded());
        ASSERT_TRUE(volume.password().SetPassword(present.toUtf8().constData(), 0, nullptr));
        ASSERT_TRUE(volume.flush(-1));
    }
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(kAskTitle));
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"),
                  { QStringLiteral("-display"), QString::fromStdString(user.display()), QStringLiteral("us"),
                      QStringLiteral("-variant"), QStringLiteral("intl") }),
        0);
    ASSERT_TRUE(typeIntoEdit(user, kAskTitle, 0, QString()));
    user.press(QStringLiteral("shift+c a f dead_acute e space c r dead_grave e m e space 7"));
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* window = windowTitled(s, kAskTitle);
            return window != nullptr
                && s.textContaining(QStringLiteral("Characters: %1 ").arg(present.size()), window) != nullptr;
        },
        "the twelve characters counted, the accents with their letters"));
    user.press(QStringLiteral("Return"));
    EXPECT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    EXPECT_TRUE(user.waitForExit().has_value());
}

// A pass phrase of the length, the same every time.
QString phraseOf(int length, const QString& seed)
{
    QString phrase;
    while (phrase.size() < length)
        phrase += seed;
    return phrase.left(length);
}

// Whether the volume (read by the engine) takes the pass phrase, loading nothing.
bool volumeVerifies(Volume& volume, const QString& phrase)
{
    return volume.password().VerifyPassword(phrase.toUtf8().constData());
}

TEST(PasswordDialogsUser, APasswordOfAnyLengthIsTakenWhenSetAndOneSetLongerBeforeStillOpens)
{
    UserSession user;
    user.markSetUp();
    // A volume whose password was set by an earlier version of the program, whose dialogs took any
    // length (the phrase itself in the field; made by that version).
    const QString earlier = phraseOf(124, QStringLiteral("Seven swans over the grey water 41 "));
    fs::create_directories(user.defaultVolume().parent_path());
    fs::copy_file(fs::path(QUARN_SOURCE_DIR) / "core/tests/data/earlier_passwords/long.vol",
        user.defaultVolume(), fs::copy_options::overwrite_existing);
    fs::permissions(user.defaultVolume(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(kAskTitle));
    ASSERT_TRUE(typeIntoEdit(user, kAskTitle, 0, earlier));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // A new one of 26 characters, past the 25 the field holds of a phrase itself, is taken whole.
    const QString next = phraseOf(26, QStringLiteral("Quiet meadow by the mill 9 "));
    ASSERT_TRUE(user.chooseMenu(
        { QStringLiteral("Tools"), QStringLiteral("Security"), QStringLiteral("Security Settings ...") }));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Set / Change Password ...")));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("Enter QUARN Password:")));
    ASSERT_TRUE(typeIntoEdit(user, QStringLiteral("Enter QUARN Password:"), 0, earlier));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitForWindow(kSetTitle));
    ASSERT_TRUE(typeIntoEdit(user, kSetTitle, 0, next));
    ASSERT_TRUE(typeIntoEdit(user, kSetTitle, 1, next));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitUntil([](const Screen& s) { return windowTitled(s, kSetTitle) == nullptr; },
        "the set-password dialog closed"));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(user.waitUntil([](const Screen& s) { return windowTitled(s, kSecurityTitle) == nullptr; },
        "the Security window closed", 60s));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_TRUE(user.waitForExit().has_value());

    // On disk: the new password opens the volume; without its last character, with one more, or
    // with any one of its characters changed it does not.
    Volume volume(user.defaultVolume().string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    ASSERT_TRUE(volume.password().HasPassword());
    EXPECT_TRUE(volumeVerifies(volume, next));
    EXPECT_FALSE(volumeVerifies(volume, next.left(25)));
    EXPECT_FALSE(volumeVerifies(volume, next + QStringLiteral("-")));
    EXPECT_FALSE(volumeVerifies(volume, earlier));
    for (int i = 0; i < next.size(); ++i) {
        QString changed = next;
        changed[i] = changed[i] == QLatin1Char('x') ? QLatin1Char('y') : QLatin1Char('x');
        EXPECT_FALSE(volumeVerifies(volume, changed)) << "character " << i + 1 << " does not count";
    }
}

TEST(PasswordDialogsUser, AfterSeveralWrongPasswordsTheDialogSaysWhyOkWaitsAndForHowLong)
{
    UserSession user;
    user.markSetUp();
    const QString present = QStringLiteral("Harbour lights 4");
    ASSERT_NO_FATAL_FAILURE(protectVolume(user, present));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(kAskTitle));

    // OK of the dialog, and the line that explains a wait, as the screen shows them.
    auto okOf = [](const Screen& s) -> const Element* {
        const Element* window = windowTitled(s, kAskTitle);
        return window != nullptr ? s.button(QStringLiteral("OK"), window) : nullptr;
    };
    auto waitLineOf = [](const Screen& s) -> const Element* {
        const Element* window = windowTitled(s, kAskTitle);
        return window != nullptr ? s.textContaining(QStringLiteral("Too many incorrect passwords"), window)
                                 : nullptr;
    };
    // The dialog's size and its password box's as first shown: the wait line must not change them.
    auto sizesOf = [](const Screen& s) -> std::optional<std::pair<QSize, QSize>> {
        const Element* window = windowTitled(s, kAskTitle);
        const std::vector<Element> edits
            = window != nullptr ? secretEdits(s, *window) : std::vector<Element>();
        if (edits.empty())
            return std::nullopt;
        return std::pair { window->rect.size(), edits[0].rect.size() };
    };
    const std::optional<Screen> first = user.waitUntil(
        [&](const Screen& s) { return sizesOf(s).has_value(); }, "the dialog's password box");
    ASSERT_TRUE(first);
    const std::pair<QSize, QSize> shown = *sizesOf(*first);
    // The first wrong passwords cost nothing; then OK waits 2, 4 and 8 seconds.
    for (int wrong = 1; wrong <= 5; ++wrong) {
        SCOPED_TRACE("wrong password " + std::to_string(wrong));
        ASSERT_TRUE(user.waitUntil(
            [&](const Screen& s) {
                const Element* ok = okOf(s);
                return ok != nullptr && ok->enabled;
            },
            "OK enabled", 40s));
        ASSERT_TRUE(typeIntoEdit(user, kAskTitle, 0, QStringLiteral("harbour lights 4")));
        user.press(QStringLiteral("Return"));
        ASSERT_TRUE(answerMessage(user, QStringLiteral("Invalid password - try again.")));
    }
    // While OK is grey the dialog says why and how many seconds are left.
    const std::optional<Screen> waiting = user.waitUntil(
        [&](const Screen& s) {
            const Element* ok = okOf(s);
            const Element* line = waitLineOf(s);
            return ok != nullptr && !ok->enabled && line != nullptr && !line->visible.isEmpty();
        },
        "a grey OK with its reason shown");
    ASSERT_TRUE(waiting);
    user.keepScreen("waiting");
    EXPECT_EQ(sizesOf(*waiting), shown) << "the wait line changed the dialog's layout";
    const QString line = waitLineOf(*waiting)->text;
    const QRegularExpressionMatch seconds = QRegularExpression(QStringLiteral("(\\d+) seconds?")).match(line);
    ASSERT_TRUE(seconds.hasMatch()) << line.toStdString();
    EXPECT_GE(seconds.captured(1).toInt(), 1);
    EXPECT_LE(seconds.captured(1).toInt(), 8);
    // When the wait is over the line goes, and the right password opens the volume.
    const std::optional<Screen> over = user.waitUntil(
        [&](const Screen& s) {
            const Element* ok = okOf(s);
            return ok != nullptr && ok->enabled && waitLineOf(s) == nullptr;
        },
        "OK back and the line gone", 40s);
    ASSERT_TRUE(over);
    EXPECT_EQ(sizesOf(*over), shown);
    ASSERT_TRUE(typeIntoEdit(user, kAskTitle, 0, present));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_TRUE(user.waitForExit().has_value());
    EXPECT_TRUE(volumeTakes(user.defaultVolume(), present.toLatin1().constData()));
}

TEST(PasswordDialogsUser, APasswordChangeCutShortIsUndoneBeforeThePasswordIsAskedAndTheUserIsToldSo)
{
    UserSession user;
    user.markSetUp();
    const fs::path path = user.defaultVolume();
    const char* before = "Harbour lights 4";
    const char* after = "Quiet meadow 9";
    makeVolume(path, 3);
    {
        Volume volume(path.string());
        ASSERT_TRUE(volume.loaded());
        ASSERT_TRUE(volume.password().SetPassword(before, 0, nullptr));
    }
    // The change to the new password is killed once its save has written the volume, before that
    // save was made whole: its journal is left beside the volume.
    cutShortAfterItsJournal(path, VolumeIoEvent::VolumeSync, [&] {
        Volume volume(path.string());
        if (volume.password().CheckPassword(before))
            (void)volume.password().SetPassword(after, 0, nullptr);
    });
    ASSERT_TRUE(fs::exists(VolumeJournal::pathFor(path.string()))) << "the change was not cut short";

    // Before the password is asked, the user hears that the change was undone.
    ASSERT_TRUE(user.start());
    const std::optional<QString> told
        = user.answer(QStringLiteral("while its password was being changed"), QStringLiteral("OK"));
    EXPECT_TRUE(told);
    if (told) {
        EXPECT_TRUE(told->contains(QStringLiteral("opens with the password it had before")))
            << told->toStdString();
    }
    // The prompt checks against the volume as it is now: the new password is refused, the old one opens.
    ASSERT_TRUE(user.waitForWindow(kAskTitle));
    ASSERT_TRUE(typeIntoEdit(user, kAskTitle, 0, QString::fromLatin1(after)));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(answerMessage(user, QStringLiteral("Invalid password - try again.")));
    ASSERT_TRUE(typeIntoEdit(user, kAskTitle, 0, QString::fromLatin1(before)));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    // Told once: nothing more about the cut-short save once the volume is open.
    user.settle();
    EXPECT_FALSE(everyText(user.look()).contains(QStringLiteral("cut short")));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_TRUE(user.waitForExit().has_value());

    // On disk, and at every later open: the password from before the change, every file there.
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(path.string())));
    EXPECT_TRUE(volumeTakes(path, before));
    EXPECT_FALSE(volumeTakes(path, after));
    EXPECT_EQ(readVolume(path, before).files.size(), 3u);
}

} // namespace
} // namespace quarn::user
