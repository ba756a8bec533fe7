// The steps of importing files that the import journeys share: the File menu's "Import Files",
// its dialog's method box, name box and "Import" button, the end of the adding, and pictures to
// import copied from the picture readers' own sample files.
//
// Threads: no lock of its own; a test drives it from its own thread.
#pragma once

#include "app/tests/user/user_session.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace quarn::user {

inline const QString kImportDialogTitle = QStringLiteral("Import Files Into Volume");
inline const QString kAddingTitle = QStringLiteral("Adding files");

// A sample picture of the picture readers' tests (media/tests/data).
inline fs::path samplePicture(const char* name)
{
    return fs::path(QUARN_SOURCE_DIR) / "media/tests/data" / name;
}

inline std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void copySample(const char* name, const fs::path& to)
{
    writeBytes(to, bytesOf(samplePicture(name)));
}

// A 24-bit BMP of w x h pixels in greys and blues (no strong red anywhere), its shades drawn
// from the seed.
inline void writeGreyBmp(const fs::path& path, int w, int h, uint32_t seed)
{
    const int rowBytes = (w * 3 + 3) / 4 * 4;
    const uint32_t pixelBytes = static_cast<uint32_t>(rowBytes * h);
    std::string b(54, '\0');
    auto put16 = [&](size_t at, uint32_t v) {
        b[at] = static_cast<char>(v & 0xFF);
        b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 54 + pixelBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, pixelBytes);
    for (int y = 0; y < h; ++y) {
        std::string row(static_cast<size_t>(rowBytes), '\0');
        for (int x = 0; x < w; ++x) {
            const auto grey = static_cast<char>((x * 7 + y * 3 + static_cast<int>(seed) * 29) % 160 + 40);
            row[static_cast<size_t>(x) * 3] = static_cast<char>(std::min(255, (grey & 0xFF) + 60)); // blue
            row[static_cast<size_t>(x) * 3 + 1] = grey;
            row[static_cast<size_t>(x) * 3 + 2] = grey;
        }
        b += row;
    }
    writeBytes(path, b);
}

// File > Import Files; the import dialog once it shows.
inline std::optional<Element> openImportDialog(UserSession& user)
{
    if (!user.chooseMenu(
            { QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kImportFiles) }))
        return std::nullopt;
    return user.waitForWindow(kImportDialogTitle);
}

// Picks the import method ("Keep original", "Delete original", "Link to original") in the
// dialog's drop-down list with two clicks.
inline bool chooseMethod(UserSession& user, const QString& method)
{
    const std::optional<Element> box = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("widget") && e.name == QLatin1String("1558"); },
        "the import method box");
    if (!box)
        return false;
    if (box->text == method)
        return true;
    user.click(*box);
    const std::optional<Element> entry = user.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == method && e.window != box->window;
        },
        "the entry \"" + method.toStdString() + "\" of the method box");
    if (!entry)
        return false;
    user.click(*entry);
    return user
        .waitUntil(
            [&](const Screen& s) {
                const Element* b = s.byId(box->id);
                return b != nullptr && b->text == method;
            },
            "the method box to show \"" + method.toStdString() + "\"")
        .has_value();
}

// The dialog's name box.
inline std::optional<Element> nameBox(UserSession& user)
{
    return user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.name == QLatin1String("fileNameEdit");
        },
        "the import dialog's name box");
}

// Replaces what the name box holds by the text (typed key by key). With closeCompletions, the
// names the box then offers to complete the text are sent away with Escape, as a user does
// before clicking elsewhere.
inline bool typeIntoNameBox(UserSession& user, const QString& text, bool closeCompletions = true)
{
    const std::optional<Element> box = nameBox(user);
    if (!box)
        return false;
    user.click(*box);
    user.press(QStringLiteral("ctrl+a BackSpace"));
    user.type(text);
    const std::optional<Screen> typed = user.waitUntil(
        [&](const Screen& s) {
            const Element* b = s.byId(box->id);
            return b != nullptr && b->text == text;
        },
        "the name box to hold \"" + text.toStdString() + "\"");
    if (!typed)
        return false;
    if (!closeCompletions)
        return true;
    user.settle();
    if (user.look().byId(user.look().popup) == nullptr)
        return true;
    user.press(QStringLiteral("Escape"));
    return user
        .waitUntil(
            [](const Screen& s) { return s.byId(s.popup) == nullptr; }, "the name box's completions to close")
        .has_value();
}

// A question or message of the adding that shows now (its text), else empty.
inline QString addingMessage(const Screen& s)
{
    const Element* label = s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLabel"))
            && e.text.contains(QStringLiteral("Error getting state of"));
    });
    return label != nullptr ? label->text : QString();
}

// Waits until the import dialog and the "Adding files" dialog have both gone. A question of the
// adding that shows meanwhile fails the wait (and the test) with its text.
inline bool waitForAddingToEnd(UserSession& user, std::chrono::milliseconds timeout = 120s)
{
    QString asked;
    const bool ended
        = user.waitUntil(
                  [&](const Screen& s) {
                      asked = addingMessage(s);
                      return !asked.isEmpty()
                          || (s.window(kImportDialogTitle) == nullptr && s.window(kAddingTitle) == nullptr);
                  },
                  "the adding of files to end", timeout)
              .has_value();
    if (!asked.isEmpty()) {
        user.keepScreen("asked");
        ADD_FAILURE() << "the adding asked: " << asked.toStdString();
        return false;
    }
    user.settle();
    return ended;
}

// Picks the dialog's file type "All Files" (the dialog shows the types' names without their
// patterns), so that a folder's every file is taken, not only the kinds of the picture type.
inline bool chooseAllFiles(UserSession& user)
{
    auto everyFile = [](const QString& text) { return text.startsWith(QStringLiteral("All Files")); };
    const std::optional<Element> dialog = user.waitForWindow(kImportDialogTitle);
    if (!dialog)
        return false;
    // The dialog's own box (the main window's folder list has one of its own).
    const std::optional<Element> types = user.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QComboBox"))
                && e.window == dialog->id && std::any_of(e.entries.begin(), e.entries.end(), everyFile);
        },
        "the import dialog's file types");
    if (!types)
        return false;
    if (everyFile(types->text))
        return true;
    // The list opened by a click, the last entry chosen from it by the keyboard.
    user.click(*types);
    const std::optional<Element> all = user.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && everyFile(e.text) && e.window != types->window;
        },
        "the entry \"All Files\"");
    if (!all)
        return false;
    user.press(QStringLiteral("End"));
    user.press(QStringLiteral("Return"));
    return user
        .waitUntil(
            [&](const Screen& s) {
                const Element* box = s.byId(types->id);
                return box != nullptr && everyFile(box->text);
            },
            "the file types to show \"All Files\"")
        .has_value();
}

// The import dialog run on a folder: the method chosen (and every file taken, with allFiles),
// the folder's path typed into the name box and "Import" clicked; true once clicked (the adding
// goes on).
inline bool startImportingFolder(
    UserSession& user, const fs::path& folder, const QString& method, bool allFiles = false)
{
    if (!openImportDialog(user) || !chooseMethod(user, method) || (allFiles && !chooseAllFiles(user)))
        return false;
    if (!typeIntoNameBox(user, QString::fromStdString(folder.string())))
        return false;
    return user.clickButton(kImportDialogTitle, QStringLiteral("Import"));
}

// startImportingFolder; true once the adding has ended (within the timeout).
inline bool importFolder(UserSession& user, const fs::path& folder, const QString& method,
    bool allFiles = false, std::chrono::milliseconds timeout = 120s)
{
    return startImportingFolder(user, folder, method, allFiles) && waitForAddingToEnd(user, timeout);
}

// File > Exit; true when the program ended well.
inline bool exitProgram(UserSession& user)
{
    if (!user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }))
        return false;
    return user.waitForExit() == 0;
}

} // namespace quarn::user
