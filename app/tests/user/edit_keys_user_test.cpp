// The main window's edit keys as a user presses them: Ctrl+C on a file of the folder list and
// Ctrl+V on another folder copies it there, Ctrl+X and Ctrl+V move it; a text box with the focus
// keeps the keys for its own text. Proven from outside: the files on disk.
#include "app/tests/user/file_list_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace quarn::user {
namespace {

const Element* folderTree(const Screen& s)
{
    return s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == QLatin1String("ShellFolderTree");
    });
}

// The tree's row of the folder, when it is in the tree's visible part.
const Element* folderRow(const Screen& s, const QString& name)
{
    const Element* view = folderTree(s);
    if (view == nullptr)
        return nullptr;
    return s.find([&](const Element& e) {
        return e.kind == QLatin1String("item") && e.parent == view->id && e.text == name
            && view->visible.contains(e.rect.center());
    });
}

// Clicks the folder's row in the tree and waits until it is the current one.
bool chooseFolder(UserSession& user, const QString& name)
{
    const std::optional<Screen> shown = user.waitUntil(
        [&](const Screen& s) { return folderRow(s, name) != nullptr; }, "the folder " + name.toStdString());
    if (!shown)
        return false;
    user.click(folderRow(*shown, name)->centre());
    return user
        .waitUntil(
            [&](const Screen& s) {
                const Element* row = folderRow(s, name);
                return row != nullptr && row->current;
            },
            "the folder " + name.toStdString() + " chosen")
        .has_value();
}

// The folder's file listed in the file view's folder list ("List3") by its name.
const Element* folderFile(const Screen& s, const QString& name)
{
    const Element* list = s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == QLatin1String("List3");
    });
    if (list == nullptr)
        return nullptr;
    return s.find([&](const Element& e) {
        const Element* view = e.kind == QLatin1String("item") ? s.byId(e.parent) : nullptr;
        return view != nullptr && view->parent == list->id && e.accessible == name;
    });
}

// Clicks the listed file once it is listed.
bool clickListedFile(UserSession& user, const QString& name)
{
    std::optional<Element> file;
    user.waitUntil(
        [&](const Screen& s) {
            if (const Element* listed = folderFile(s, name))
                file = *listed;
            return file.has_value();
        },
        "the file " + name.toStdString() + " listed");
    if (!file)
        return false;
    user.click(*file);
    user.settle();
    return true;
}

std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool waitForFile(UserSession& user, const fs::path& path, bool present)
{
    return user
        .waitUntil([&](const Screen&) { return fs::exists(path) == present; },
            path.filename().string() + (present ? " on disk" : " gone from disk"))
        .has_value();
}

TEST(EditKeysUser, CtrlCCtrlXAndCtrlVCopyAndMoveTheChosenFilesBetweenFolders)
{
    UserSession user;
    const fs::path source = user.home() / "Harbour";
    const fs::path target = user.home() / "Quay";
    fs::create_directories(target);
    writeBmp(source / "boats.bmp", 40, 30, 3);
    writeBmp(source / "gulls.bmp", 40, 30, 5);
    const std::string boats = contentsOf(source / "boats.bmp");
    const std::string gulls = contentsOf(source / "gulls.bmp");
    ASSERT_FALSE(boats.empty());
    user.markSetUp();
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(showFilesTab(user));

    // Copy: the file stays where it was and a whole copy lands in the other folder.
    ASSERT_TRUE(chooseFolder(user, QStringLiteral("Harbour")));
    ASSERT_TRUE(clickListedFile(user, QStringLiteral("boats.bmp")));
    user.press(QStringLiteral("ctrl+c"));
    user.settle();
    ASSERT_TRUE(chooseFolder(user, QStringLiteral("Quay")));
    user.press(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(waitForFile(user, target / "boats.bmp", true));
    user.settle();
    EXPECT_EQ(contentsOf(target / "boats.bmp"), boats);
    EXPECT_EQ(contentsOf(source / "boats.bmp"), boats);
    user.keepScreen("copied with ctrl+c, ctrl+v");

    // Cut: the file leaves its folder for the other one, whole.
    ASSERT_TRUE(chooseFolder(user, QStringLiteral("Harbour")));
    ASSERT_TRUE(clickListedFile(user, QStringLiteral("gulls.bmp")));
    user.press(QStringLiteral("ctrl+x"));
    user.settle();
    ASSERT_TRUE(chooseFolder(user, QStringLiteral("Quay")));
    user.press(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(waitForFile(user, target / "gulls.bmp", true));
    ASSERT_TRUE(waitForFile(user, source / "gulls.bmp", false));
    EXPECT_EQ(contentsOf(target / "gulls.bmp"), gulls);
    EXPECT_TRUE(fs::exists(source / "boats.bmp"));

    // In a text box the keys are the box's own: they cut and paste its text, not files.
    ASSERT_TRUE(showVolumeTab(user));
    const auto keywordBox = [](const Screen& s) -> const Element* {
        const Element* combo = s.find([](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QComboBox"))
                && e.name == kKeywordBoxName;
        });
        return combo == nullptr ? nullptr : s.find([&](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLineEdit"))
                && e.parent == combo->id;
        });
    };
    const std::optional<Screen> volumePage
        = user.waitUntil([&](const Screen& s) { return keywordBox(s) != nullptr; }, "the keyword box");
    ASSERT_TRUE(volumePage);
    user.click(*keywordBox(*volumePage));
    user.type(QStringLiteral("harbour"));
    user.press(QStringLiteral("ctrl+a ctrl+x"));
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* box = keywordBox(s);
            return box != nullptr && box->text.isEmpty();
        },
        "the keyword box emptied by ctrl+x"));
    user.press(QStringLiteral("ctrl+v ctrl+v"));
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* box = keywordBox(s);
            return box != nullptr && box->text == QLatin1String("harbourharbour");
        },
        "the keyword pasted back twice by ctrl+v"));
    user.settle();
    EXPECT_EQ(namesIn(target), (std::vector<std::string> { "boats.bmp", "gulls.bmp" }));
    EXPECT_EQ(namesIn(source), (std::vector<std::string> { "boats.bmp" }));
    EXPECT_TRUE(user.running());
}

} // namespace
} // namespace quarn::user
