// The steps of the security journeys: the Security window and its dialogs reached through the
// menu, passwords typed into the program's secret fields, a volume of linked photos made with the
// engine before the program starts, and what is read back from the volume and from disk.
//
// Threads: no lock of its own; a test drives it from its own thread.
#pragma once

#include "app/tests/user/file_list_support.h"
#include "app/tests/user/import_user_steps.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/store/volume_store_password.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarn::user {

inline const QString kSecurityTitle = QStringLiteral("Security");
inline const QString kSheetTitle = QStringLiteral("Advanced Security Options");

// The window whose title is exactly the text.
inline const Element* windowTitled(const Screen& s, const QString& title)
{
    return s.find([&](const Element& e) { return e.kind == QLatin1String("window") && e.text == title; });
}

inline std::optional<Element> waitForWindowTitled(UserSession& user, const QString& title)
{
    return user.waitFor(
        [&](const Element& e) { return e.kind == QLatin1String("window") && e.text == title; },
        "the window \"" + title.toStdString() + "\"");
}

inline bool waitForWindowGone(
    UserSession& user, const QString& title, std::chrono::milliseconds timeout = 20s)
{
    return user
        .waitUntil([&](const Screen& s) { return windowTitled(s, title) == nullptr; },
            "the window \"" + title.toStdString() + "\" to close", timeout)
        .has_value();
}

// Clicks the enabled button (push, check or radio) with the text in the window with the title.
inline bool clickIn(UserSession& user, const QString& title, const QString& text)
{
    std::optional<Element> button;
    user.waitUntil(
        [&](const Screen& s) {
            const Element* window = windowTitled(s, title);
            const Element* b = window != nullptr ? s.button(text, window) : nullptr;
            if (b == nullptr || !b->enabled || b->visible.isEmpty())
                return false;
            button = *b;
            return true;
        },
        "the button \"" + text.toStdString() + "\" of \"" + title.toStdString() + "\"");
    if (!button)
        return false;
    // A radio or check box takes a click on its mark or its text, not on the room beside them.
    if (button->is(QStringLiteral("QRadioButton")) || button->is(QStringLiteral("QCheckBox")))
        user.click(QPoint(button->visible.left() + 8, button->visible.center().y()));
    else
        user.click(*button);
    return true;
}

// Tools > Security > Security Settings: the Security window.
inline bool openSecurity(UserSession& user)
{
    return user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Security"),
               QStringLiteral("Security Settings ...") })
        && waitForWindowTitled(user, kSecurityTitle).has_value();
}

// Types into the window with the title: into the field that has the keyboard focus, else into
// its first field, clicked first (a dialog that comes up is not always made active at once).
inline bool typeInto(UserSession& user, const QString& title, const QString& text)
{
    std::optional<Element> field;
    bool focused = false;
    user.waitUntil(
        [&](const Screen& s) {
            const Element* window = windowTitled(s, title);
            if (window == nullptr)
                return false;
            // Password fields are the program's own secret edits.
            const Element* edit = s.find([&](const Element& e) {
                return e.kind == QLatin1String("widget") && e.window == window->id && e.enabled
                    && e.is(QStringLiteral("quarn::SecretLineEdit")) && !e.visible.isEmpty();
            });
            const Element* has = s.focused();
            focused = has != nullptr && has->window == window->id
                && (has->is(QStringLiteral("quarn::SecretLineEdit")) || has->is(QStringLiteral("QLineEdit")));
            if (edit != nullptr)
                field = *edit;
            return focused || edit != nullptr;
        },
        "a field of \"" + title.toStdString() + "\"");
    if (!focused && !field)
        return false;
    if (!focused && !user.clickUntilFocused(*field, "a field of \"" + title.toStdString() + "\""))
        return false;
    user.type(text);
    return true;
}

// The set-password dialog ("Enter Password:"): the password, Tab, the confirmation, Enter.
inline bool enterNewPassword(UserSession& user, const QString& password)
{
    const QString title = QStringLiteral("Enter Password:");
    if (!waitForWindowTitled(user, title) || !typeInto(user, title, password))
        return false;
    user.press(QStringLiteral("Tab"));
    user.type(password);
    user.press(QStringLiteral("Return"));
    return waitForWindowGone(user, title);
}

// A volume at the path with the files linked (left where they are, not copied) under one category,
// with the password when one is given.
inline bool makeLinkedVolume(const fs::path& path, const std::string& category,
    const std::vector<fs::path>& files, const char* password = nullptr)
{
    Volume volume(path.string());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    if (!volume.loaded() || subject < 0)
        return false;
    const int id = volume.addCategory(category.c_str(), subject);
    volume.clearSelectedCategories();
    volume.selectCategory(id);
    for (const fs::path& file : files) {
        FileItem added;
        if (volume.addLinkByPath(added, file.c_str()) != 1) {
            ADD_FAILURE() << file << " could not be linked: " << volume.lastAddError();
            return false;
        }
    }
    volume.clearSelectedCategories();
    if (!volume.flush(-1))
        return false;
    return password == nullptr || volume.password().SetPassword(password, 0, nullptr);
}

// Selects the listed file, Delete from its menu, Yes to the question.
inline bool deleteListed(UserSession& user, const QString& name)
{
    std::optional<Element> file;
    user.waitUntil(
        [&](const Screen& s) {
            if (const Element* listed = listedFile(s, name))
                file = *listed;
            return file.has_value();
        },
        "the file \"" + name.toStdString() + "\" listed");
    if (!file)
        return false;
    user.click(*file);
    user.settle();
    user.rightClick(*file);
    const std::optional<Element> remove = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("action") && e.text == QLatin1String("Delete") && e.enabled;
        },
        "the list's menu with Delete");
    if (!remove)
        return false;
    user.click(*remove);
    return user.answer(name, QStringLiteral("Yes")).has_value();
}

// Whether the volume (read by the engine) has a password and it is this one.
inline bool volumeTakes(const fs::path& path, const char* password)
{
    Volume volume(path.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    return volume.password().HasPassword() && volume.password().CheckPassword(password);
}

inline std::string readAll(int fd, size_t size)
{
    std::string bytes(size, '\0');
    return ::pread(fd, bytes.data(), size, 0) == static_cast<ssize_t>(size) ? bytes : std::string();
}

inline bool startsAsJpeg(const std::string& bytes)
{
    return bytes.size() > 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0;
}

// Answers the start's "Volume Requires a Password": the password typed, then Return.
inline bool answerPasswordQuestion(UserSession& user, const QString& password)
{
    const std::optional<Element> asked
        = waitForWindowTitled(user, QStringLiteral("Volume Requires a Password"));
    if (!asked || !typeInto(user, asked->text, password))
        return false;
    user.press(QStringLiteral("Return"));
    return true;
}

// Starts the program on a volume with a password: the password typed into "Volume Requires a
// Password", the main window up.
inline bool startWithPassword(UserSession& user, const QString& password)
{
    return user.start() && answerPasswordQuestion(user, password)
        && user.waitForWindow(QStringLiteral("default.vol")).has_value();
}

// Security, "Delete Password", confirmed, the present password typed: the Security window is up
// again with the removal pending for its OK.
inline bool askPasswordDeletion(UserSession& user, const QString& password)
{
    const QString checkTitle = QStringLiteral("Enter QUARN Password:");
    if (!openSecurity(user) || !clickIn(user, kSecurityTitle, QStringLiteral("Delete Password"))
        || !user.answer(QStringLiteral("Confirm deletion of password"), QStringLiteral("OK"))
        || !waitForWindowTitled(user, checkTitle) || !typeInto(user, checkTitle, password))
        return false;
    user.press(QStringLiteral("Return"));
    return waitForWindowGone(user, checkTitle);
}

// The removal carried out: askPasswordDeletion, then OK, and the linked files unsecured.
inline bool deletePasswordInSecurity(UserSession& user, const QString& password)
{
    return askPasswordDeletion(user, password) && clickIn(user, kSecurityTitle, QStringLiteral("OK"))
        && waitForWindowGone(user, kSecurityTitle, 90s);
}

} // namespace quarn::user
