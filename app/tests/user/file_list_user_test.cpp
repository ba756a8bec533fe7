// The main window's file list as the user meets it: what an empty list says, the category page's
// total following the files that leave the list, and the keyword search.
#include "app/tests/user/file_list_support.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarn::user {
namespace {

// The text the empty volume list shows (a widget of the file view), empty when none shows.
QString emptyListText(const Screen& s)
{
    const Element* list = volumeList(s);
    if (list == nullptr)
        return {};
    const Element* hint = s.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLabel")) && !e.text.isEmpty()
            && !e.visible.isEmpty() && list->visible.contains(e.visible.center())
            && !e.text.startsWith(QLatin1String("Page "));
    });
    return hint != nullptr ? hint->text : QString();
}

TEST(FileListUser, AnEmptyListSaysHowToSeeFilesUntilACategoryIsTicked)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeVolume(
        user, user.defaultVolume(), { { "Imported", { "first.bmp", "second.bmp", "third.bmp" } } }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // The files are in the volume, but no category is ticked: the list says how to see them.
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Screen> empty = user.waitUntil(
        [](const Screen& s) { return volumeList(s) != nullptr && !emptyListText(s).isEmpty(); },
        "the empty file list to say how to see files", 10s);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(listedFiles(*empty).empty());
    EXPECT_TRUE(emptyListText(*empty).contains(QStringLiteral("Tick")))
        << emptyListText(*empty).toStdString();

    // Ticked, the category's files are listed and the hint goes.
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Imported")));
    const std::optional<Screen> listed = waitForTotal(user, 3);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(emptyListText(*listed).isEmpty()) << emptyListText(*listed).toStdString();

    // Unticked again, the list is empty and says so again.
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Imported")));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return listedFiles(s).empty() && emptyListText(s).contains(QStringLiteral("Tick"));
        },
        "the list to empty and say how to see files again"));
}

TEST(FileListUser, TheTotalFollowsAFileDeletedFromTheList)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeVolume(
        user, user.defaultVolume(), { { "Harbour", { "boats.bmp", "quay.bmp", "gulls.bmp", "nets.bmp" } } }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Harbour")));
    const std::optional<Screen> four = waitForTotal(user, 4);
    ASSERT_TRUE(four);

    // The thumbnail's menu: Delete, and Yes to the question.
    const Element* quay = listedFile(*four, QStringLiteral("quay"));
    ASSERT_NE(quay, nullptr);
    user.click(*quay);
    user.settle();
    user.rightClick(*quay);
    const std::optional<Element> remove = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("action") && e.text == QLatin1String("Delete") && e.enabled;
        },
        "the list's menu with Delete");
    ASSERT_TRUE(remove);
    user.click(*remove);
    ASSERT_TRUE(user.answer(QStringLiteral("quay"), QStringLiteral("Yes")));

    const std::optional<Screen> three = user.waitUntil(
        [](const Screen& s) { return listedFiles(s).size() == 3; }, "the deleted file to leave the list");
    ASSERT_TRUE(three);
    EXPECT_EQ(listedFile(*three, QStringLiteral("quay")), nullptr);
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return categoryTotal(s) == totalText(3); }, "the total to say 3 files", 5s))
        << categoryTotal(user.look()).toStdString();

    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    EXPECT_EQ(user.waitForExit(), 0);
    const VolumeContents volume = readVolume(user.defaultVolume());
    EXPECT_EQ(volume.file("quay"), nullptr);
    EXPECT_EQ(volume.files.size(), 3u);
}

TEST(FileListUser, TheTotalFollowsAFileDraggedOutOfTheTickedCategory)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeVolume(user, user.defaultVolume(),
        { { "Harbour", { "boats.bmp", "quay.bmp", "gulls.bmp" } }, { "Hills", { "ridge.bmp" } } }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Harbour")));
    const std::optional<Screen> three = waitForTotal(user, 3);
    ASSERT_TRUE(three);

    // The gulls' thumbnail dragged onto "Hills" (a move): it leaves "Harbour".
    const Element* gulls = listedFile(*three, QStringLiteral("gulls"));
    const Element* hills = three->item(QStringLiteral("Hills"));
    ASSERT_NE(gulls, nullptr);
    ASSERT_NE(hills, nullptr);
    user.drag(gulls->centre(), hills->centre());

    const std::optional<Screen> two = user.waitUntil(
        [](const Screen& s) { return listedFiles(s).size() == 2; }, "the moved file to leave the list");
    ASSERT_TRUE(two);
    EXPECT_EQ(listedFile(*two, QStringLiteral("gulls")), nullptr);
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return categoryTotal(s) == totalText(2); }, "the total to say 2 files", 5s))
        << categoryTotal(user.look()).toStdString();

    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    EXPECT_EQ(user.waitForExit(), 0);
    const VolumeContents volume = readVolume(user.defaultVolume());
    const VolumeContents::File* moved = volume.file("gulls");
    const VolumeContents::Category* hillsCategory = volume.category("Hills");
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(hillsCategory, nullptr);
    EXPECT_EQ(moved->categories, std::vector<int> { hillsCategory->id });
}

TEST(FileListUser, AKeywordTypedInTheSearchBoxListsTheMatchingFiles)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeVolume(user, user.defaultVolume(),
        { { "Zoo", { "Elephants.bmp", "elephant calf.bmp", "Giraffe.bmp", "Zebra.bmp", "Lion.bmp" } } }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Zoo")));
    ASSERT_TRUE(waitForTotal(user, 5));

    // The keyword box of the Volume tab: a word and Enter.
    const Screen ticked = user.look();
    const Element* combo = ticked.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QComboBox"))
            && e.name == QLatin1String("1526");
    });
    ASSERT_NE(combo, nullptr);
    const Element* box = ticked.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLineEdit"))
            && e.parent == combo->id;
    });
    ASSERT_NE(box, nullptr);
    user.click(*box);
    user.type(QStringLiteral("elephant"));
    user.press(QStringLiteral("Return"));

    const std::optional<Screen> found = waitForTotal(user, 2);
    ASSERT_TRUE(found);
    QStringList names = listedNames(*found);
    names.sort(Qt::CaseInsensitive);
    EXPECT_EQ(names, (QStringList { QStringLiteral("elephant calf"), QStringLiteral("Elephants") }));

    // The box emptied and Enter: every file of the category again.
    user.press(QStringLiteral("ctrl+a BackSpace Return"));
    const std::optional<Screen> all = waitForTotal(user, 5);
    ASSERT_TRUE(all);
    EXPECT_EQ(listedNames(*all).size(), 5);
}

} // namespace
} // namespace quarn::user
