// The password dialogs as a user meets them: the volume's password asked at the start says a
// wrong one is invalid and stays open for another try; the set-password dialog says what is
// missing by what the confirmation holds. Proven from outside: the messages and windows on the
// screen, and the volume, read by the engine once the program has ended, still taking only its
// own password.
#include "app/tests/user/file_list_support.h"
#include "core/store/volume_store_password.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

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
    user.click(*edit);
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

TEST(PasswordDialogsUser, AWrongVolumePasswordIsCalledInvalidAndTheSetPasswordDialogAsksByTheConfirmation)
{
    UserSession user;
    user.markSetUp();
    const QString present = QStringLiteral("Harbour lights 4");
    {
        Volume volume(user.defaultVolume().string());
        ASSERT_TRUE(volume.loaded());
        ASSERT_TRUE(volume.password().SetPassword(present.toLatin1().constData(), 0, nullptr));
        ASSERT_TRUE(volume.flush(-1));
    }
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

} // namespace
} // namespace quarn::user
