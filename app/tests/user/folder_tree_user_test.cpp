// The folder tree of the "Files" tab shows the home folder first and the drives, none of the
// machine's own mounts; it keeps its place while a branch is read again: a folder made
// in the home folder by another program, while the user has a folder of pictures chosen near the
// top and the tree scrolled down, leaves every row where it was, and a click aimed at a row lands
// on it. (Reading the branch again makes the chosen folder's row anew; choosing that new row must
// not scroll the tree back to it.)
#include "app/tests/user/user_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace quarn::user {
namespace {

constexpr int kFolders = 60;

QString folderName(int n)
{
    return QStringLiteral("Album %1").arg(n, 2, 10, QLatin1Char('0'));
}

const Element* tree(const Screen& s)
{
    return s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == QLatin1String("ShellFolderTree");
    });
}

// The tree's row of the folder, when the tree shows it within its visible part.
const Element* row(const Screen& s, const QString& name)
{
    const Element* view = tree(s);
    if (view == nullptr)
        return nullptr;
    return s.find([&](const Element& e) {
        return e.kind == QLatin1String("item") && e.parent == view->id && e.text == name
            && view->visible.contains(e.rect.center());
    });
}

TEST(FolderTreeUser, TheTreeKeepsItsPlaceWhileABranchIsReadAgain)
{
    UserSession user;
    for (int n = 0; n < kFolders; ++n)
        fs::create_directories(user.home() / folderName(n).toStdString());
    const QString chosen = folderName(1);
    for (int n = 0; n < 3; ++n)
        writeBmp(user.home() / chosen.toStdString() / ("picture " + std::to_string(n) + ".bmp"), 40, 30,
            static_cast<uint32_t>(n));
    user.markSetUp();
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    std::optional<Element> files = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == "Files"; },
        "the Files tab");
    ASSERT_TRUE(files);
    user.click(*files);
    std::optional<Screen> shown = user.waitUntil(
        [](const Screen& s) { return row(s, folderName(0)) != nullptr; }, "the home folder's folders");
    ASSERT_TRUE(shown);

    // A folder of pictures near the top chosen (its files go to the file view).
    user.click(row(*shown, chosen)->centre());
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* r = row(s, chosen);
            return r != nullptr && r->current;
        },
        "the chosen folder to be current"));
    user.settle();

    // Scrolled down until the last folders are in view.
    const QPoint over = tree(*shown)->visible.center();
    std::optional<Screen> scrolled;
    for (int round = 0; round < 20 && !scrolled; ++round) {
        user.wheel(over, -5);
        user.settle();
        const Screen s = user.look();
        if (row(s, folderName(kFolders - 1)) != nullptr && row(s, folderName(0)) == nullptr)
            scrolled = s;
    }
    ASSERT_TRUE(scrolled) << "the tree did not scroll";
    const QString aim = folderName(kFolders - 10);
    const Element* aimed = row(*scrolled, aim);
    ASSERT_NE(aimed, nullptr);
    const QRect before = aimed->rect;

    // Another program makes a folder in the home folder: the home branch is read again.
    fs::create_directories(user.home() / "Zeta downloads");
    // Until the tree shows it, or the row aimed at has left its place (the tree moved).
    std::optional<Screen> refreshed = user.waitUntil(
        [&](const Screen& s) {
            const Element* view = tree(s);
            const Element* aimedNow = row(s, aim);
            return view != nullptr
                && (aimedNow == nullptr || aimedNow->rect.topLeft() != before.topLeft()
                    || s.find([&](const Element& e) {
                           return e.kind == QLatin1String("item") && e.parent == view->id
                               && e.text == QLatin1String("Zeta downloads");
                       })
                        != nullptr);
        },
        "the new folder in the tree");
    ASSERT_TRUE(refreshed);
    user.settle();
    const Screen after = user.look();
    const Element* same = row(after, aim);
    ASSERT_NE(same, nullptr) << aim.toStdString() << " went out of view";
    EXPECT_EQ(same->rect.topLeft(), before.topLeft());

    // A click where the row was chooses it.
    user.click(before.center());
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* chosen = row(s, aim);
            return chosen != nullptr && chosen->current;
        },
        "the row aimed at to be chosen"));
}

// The machine's own mounts of this computer, read from /proc/self/mountinfo: the kernel's views
// and memory file systems, wherever they are mounted, and whatever lies under /proc, /sys, /dev or
// /run (but /run/media).
std::set<QString> machineMounts()
{
    static const std::set<std::string> types = { "proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs",
        "mqueue", "debugfs", "tracefs", "securityfs", "pstore", "bpf", "configfs", "tmpfs", "ramfs" };
    std::set<QString> found;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        const auto dash = std::find(words.begin(), words.end(), "-");
        if (words.size() < 5 || dash == words.end() || dash + 1 == words.end())
            continue;
        const QString path = QString::fromStdString(words[4]);
        const bool place = path.startsWith(QLatin1String("/proc")) || path.startsWith(QLatin1String("/sys"))
            || path.startsWith(QLatin1String("/dev"))
            || (path.startsWith(QLatin1String("/run/")) && !path.startsWith(QLatin1String("/run/media/")));
        if (path != QLatin1String("/") && (place || types.count(*(dash + 1)) != 0))
            found.insert(path);
    }
    return found;
}

TEST(FolderTreeUser, TheTopRowsAreTheHomeFolderAndTheDrivesWithoutTheMachinesOwnMounts)
{
    UserSession user;
    fs::create_directories(user.home() / "Album 00");
    user.markSetUp();
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    std::optional<Element> files = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == "Files"; },
        "the Files tab");
    ASSERT_TRUE(files);
    user.click(*files);
    std::optional<Screen> shown = user.waitUntil(
        [](const Screen& s) {
            return row(s, folderName(0)) != nullptr && row(s, QStringLiteral("/")) != nullptr;
        },
        "the home folder's folders and the root folder");
    ASSERT_TRUE(shown);
    user.keepScreen("folder tree");

    // The top rows stand furthest left.
    const Element* view = tree(*shown);
    ASSERT_NE(view, nullptr);
    std::vector<const Element*> rows = shown->all([&](const Element& e) {
        return e.kind == QLatin1String("item") && e.parent == view->id && !e.visible.isEmpty();
    });
    ASSERT_FALSE(rows.empty());
    int left = rows.front()->rect.left();
    for (const Element* r : rows)
        left = std::min(left, r->rect.left());
    QStringList top;
    for (const Element* r : rows)
        if (r->rect.left() == left)
            top << r->text;
    ASSERT_FALSE(top.isEmpty());
    EXPECT_EQ(top.front(), QStringLiteral("Home")) << top.join(u'|').toStdString();
    EXPECT_TRUE(top.contains(QStringLiteral("/"))) << top.join(u'|').toStdString();
    for (const QString& mount : machineMounts())
        EXPECT_FALSE(top.contains(mount)) << mount.toStdString() << " shows as a drive";
}

} // namespace
} // namespace quarn::user
