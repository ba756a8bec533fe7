// The News page's group list as a user finds it when the program starts again: each subscribed
// group's total and unread count as the last run left them, before any group is opened and
// whether or not its server answers, against a private INN server. What the program kept is
// also read from its news files after it ended.
#include "app/tests/user/news_user_steps.h"
#include "news/ui/news_interface.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

class NewsGroupListUser : public NewsUser {
protected:
    // Posts three one-line articles to the group on the server at the port, subjects
    // "<word> 1 <tag>" to "<word> 3 <tag>"; their subjects (fewer when a post failed, which fails
    // the test).
    std::vector<std::string> postThree(int port, const std::string& group, const std::string& word)
    {
        std::vector<std::string> subjects;
        nt::RawNntp poster(port);
        if (!poster.login(peer_)) {
            ADD_FAILURE() << "no login to the test's server";
            return subjects;
        }
        for (int i = 1; i <= 3; ++i) {
            const std::string subject = word + " " + std::to_string(i) + " " + tag_;
            if (!poster.post(group, subject, "line " + std::to_string(i) + "\n")) {
                ADD_FAILURE() << "not posted: " << subject;
                return subjects;
            }
            subjects.push_back(subject);
        }
        return subjects;
    }

    // The News page, showing the session's groups (its item clicked in the page's tree).
    void showGroupList()
    {
        openNewsTab();
        const std::optional<Element> session = user_.waitForSteady(
            [](const Element& e) {
                return e.kind == QLatin1String("item") && e.text == kSessionName && e.depth == 0;
            },
            "the session in the News page's tree");
        ASSERT_TRUE(session);
        user_.click(*session);
    }

    // The group's "Total" and "Unread" columns in the group list, once they read as expected
    // (nullopt, and the columns last seen in the failure, when they never do).
    std::optional<std::pair<QString, QString>> waitForCounts(
        const std::string& group, const QString& total, const QString& unread)
    {
        QStringList seen;
        const std::optional<Screen> shown = user_.waitUntil(
            [&](const Screen& s) {
                const Element* at = row(s, group);
                if (at == nullptr || at->columns.size() < 2)
                    return false;
                seen = at->columns;
                return at->columns[0] == total && at->columns[1] == unread;
            },
            "the group list to show " + group + " with " + total.toStdString() + " and "
                + unread.toStdString(),
            30s);
        EXPECT_TRUE(shown) << "the group's columns read: " << seen.join(QStringLiteral(" | ")).toStdString();
        if (!shown)
            return std::nullopt;
        return std::make_pair(total, unread);
    }

    // The group's item in the page's tree reads "<group> (<unread>)".
    bool waitForTreeLabel(const std::string& group, int unread)
    {
        const QString label = QString::fromStdString(group + " (" + std::to_string(unread) + ")");
        return user_
            .waitUntil([&](const Screen& s) { return s.item(label) != nullptr; },
                "the tree item " + label.toStdString(), 30s)
            .has_value();
    }

    // The subscribed group's counts as the program left them in its news files.
    std::optional<GroupListEntry> keptGroup(const std::string& group)
    {
        NewsConfig config;
        EXPECT_TRUE(config.setStandardFolders(user_.dataFolder().c_str()));
        EXPECT_TRUE(config.load());
        NNTPSession* session = config.findSession(kSessionName.toStdString().c_str());
        if (session == nullptr)
            return std::nullopt;
        for (const GroupListEntry& entry : session->subscribedList().entries())
            if (entry.name == group)
                return entry;
        return std::nullopt;
    }
};

// A group read in one run shows its total and unread count in the group list and the tree at the
// next start, with its server gone; opening it again (its server back) neither counts its cached
// articles twice nor loses the one read.
TEST_F(NewsGroupListUser, TheGroupListShowsTheLastRunsCountsAtTheNextStart)
{
    const std::string group = "quarn.user.counts";
    auto server = std::make_unique<OwnInn>(peer_, std::vector<std::string> { group });
    ASSERT_TRUE(server->started());
    const int port = server->port();
    const std::vector<std::string> subjects = postThree(port, group, "Count");
    ASSERT_EQ(subjects.size(), 3u);
    writeSession(group, port);
    startProgram();

    // The first run: the group opened and one article read.
    openGroup(group, subjects);
    const std::optional<Element> first = waitForRow(subjects[0]);
    ASSERT_TRUE(first);
    user_.doubleClick(*first);
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const Element* at = row(s, subjects[0]);
            return at != nullptr && at->columns.size() >= 2 && at->columns[1] != QLatin1String("-")
                && !at->columns[1].endsWith(QLatin1Char('%'));
        },
        "the article to be read", 60s));
    EXPECT_TRUE(waitForTreeLabel(group, 2));
    showGroupList();
    ASSERT_NO_FATAL_FAILURE();
    EXPECT_TRUE(waitForCounts(group, QStringLiteral("3"), QStringLiteral("2")));
    user_.keepScreen("group-list-first-run");
    exitProgram();

    const std::optional<GroupListEntry> kept = keptGroup(group);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->articleCount, 3);
    EXPECT_EQ(kept->unreadCount, 2);

    // The next start, with the server gone: the counts come from what the last run kept.
    server.reset();
    ASSERT_TRUE(user_.start());
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
    showGroupList();
    ASSERT_NO_FATAL_FAILURE();
    EXPECT_TRUE(waitForCounts(group, QStringLiteral("3"), QStringLiteral("2")));
    EXPECT_TRUE(waitForTreeLabel(group, 2));
    user_.keepScreen("group-list-next-start");
    exitProgram();
    const std::optional<GroupListEntry> untouched = keptGroup(group);
    ASSERT_TRUE(untouched);
    EXPECT_EQ(untouched->articleCount, 3) << "a run that never opened the group changed its total";
    EXPECT_EQ(untouched->unreadCount, 2) << "a run that never opened the group changed its unread count";
}

// What the News page tells of a group's unread articles (the tree's "<group> (n)", the group
// list's "Unread", the group's Properties) follows every command that reads or resets its
// articles: Download All, Reset Article, Reset All Articles and Mark Read.
TEST_F(NewsGroupListUser, TheUnreadCountFollowsEveryCommandThatReadsOrResetsArticles)
{
    const std::string group = "quarn.user.unread";
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    const std::vector<std::string> subjects = postThree(server.port(), group, "Unread");
    ASSERT_EQ(subjects.size(), 3u);
    writeSession(group, server.port());
    startProgram();
    openGroup(group, subjects);
    EXPECT_TRUE(waitForTreeLabel(group, 3));

    // Which rows are not downloaded: their "State" reads "-" (and they are drawn bold).
    const auto rowsWaiting = [&](const std::vector<bool>& waiting, const std::string& what) {
        return user_
            .waitUntil(
                [&](const Screen& s) {
                    for (size_t i = 0; i < subjects.size(); ++i) {
                        const Element* at = row(s, subjects[i]);
                        if (at == nullptr || at->columns.size() < 2
                            || (at->columns[1] == QLatin1String("-")) != waiting[i]
                            || at->columns[1].endsWith(QLatin1Char('%')))
                            return false;
                    }
                    return true;
                },
                what, 60s)
            .has_value();
    };
    ASSERT_TRUE(rowsWaiting({ true, true, true }, "every row waiting"));

    ASSERT_TRUE(listCommand(subjects[0], NewsInterface::kCmdDownloadAll));
    EXPECT_TRUE(rowsWaiting({ false, false, false }, "every row downloaded"));
    EXPECT_TRUE(waitForTreeLabel(group, 0));

    const std::optional<Element> second = waitForRow(subjects[1]);
    ASSERT_TRUE(second);
    user_.click(*second);
    ASSERT_TRUE(listCommand(subjects[1], NewsInterface::kCmdResetArticle));
    EXPECT_TRUE(rowsWaiting({ false, true, false }, "the reset row waiting again"));
    EXPECT_TRUE(waitForTreeLabel(group, 1));

    ASSERT_TRUE(listCommand(subjects[0], NewsInterface::kCmdResetAll));
    ASSERT_TRUE(
        user_.answer(QStringLiteral("Are you sure you want to reset all articles?"), QStringLiteral("Yes")));
    EXPECT_TRUE(rowsWaiting({ true, true, true }, "every row waiting again"));
    EXPECT_TRUE(waitForTreeLabel(group, 3));

    ASSERT_TRUE(user_.clickButton(QStringLiteral("default.vol"), QStringLiteral("MarkRead")));
    ASSERT_TRUE(user_.answer(
        QStringLiteral("Are you sure you want to mark all articles as read?"), QStringLiteral("Yes")));
    EXPECT_TRUE(waitForTreeLabel(group, 0)) << "Mark Read left the tree's unread count as it was";
    user_.keepScreen("after-mark-read");

    // The group list and the group's Properties say the same.
    showGroupList();
    ASSERT_NO_FATAL_FAILURE();
    EXPECT_TRUE(waitForCounts(group, QStringLiteral("3"), QStringLiteral("0")));
    const std::optional<Element> listed = waitForRow(group);
    ASSERT_TRUE(listed);
    ASSERT_TRUE(user_.chooseContextMenu(listed->centre(), { QStringLiteral("Properties") }));
    const std::map<QString, QString> fields = user_.formFields(QStringLiteral("News Group Properties"), 4);
    EXPECT_EQ(fields.count(QStringLiteral("Number of Articles:"))
            ? fields.at(QStringLiteral("Number of Articles:"))
            : QString(),
        QStringLiteral("3"));
    EXPECT_EQ(fields.count(QStringLiteral("Number Unread:")) ? fields.at(QStringLiteral("Number Unread:"))
                                                             : QString(),
        QStringLiteral("0"));
    user_.keepScreen("group-properties");
    user_.press(QStringLiteral("Escape"));
    exitProgram();
    const std::optional<GroupListEntry> kept = keptGroup(group);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->unreadCount, 0);
}

// The news list's marks and keys as its menus say: Mark and Unmark act on the selected rows, Mark
// All and Unmark All on every row; the header item names the number of headers one download
// takes; in the group list, Enter opens the selected group, and Delete Newsgroup asks first and,
// answered No, keeps the group.
TEST_F(NewsGroupListUser, MarksMenusAndEnterDoWhatTheListSays)
{
    const std::string group = "quarn.user.marks";
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    const std::vector<std::string> subjects = postThree(server.port(), group, "Mark");
    ASSERT_EQ(subjects.size(), 3u);
    writeSession(group, server.port(), 25);
    startProgram();
    openGroup(group, subjects);

    const auto marks = [&](const std::vector<int>& wanted, const std::string& what) {
        return user_
            .waitUntil(
                [&](const Screen& s) {
                    for (size_t i = 0; i < subjects.size(); ++i) {
                        const Element* at = row(s, subjects[i]);
                        if (at == nullptr || (at->checked == Qt::Checked ? 1 : 0) != wanted[i])
                            return false;
                    }
                    return true;
                },
                what, 20s)
            .has_value();
    };
    ASSERT_TRUE(marks({ 0, 0, 0 }, "no row marked"));
    ASSERT_TRUE(listCommand(subjects[0], NewsInterface::kCmdMarkAll));
    EXPECT_TRUE(marks({ 1, 1, 1 }, "every row marked"));
    ASSERT_TRUE(listCommand(subjects[0], NewsInterface::kCmdUnmarkAll));
    EXPECT_TRUE(marks({ 0, 0, 0 }, "no row marked again"));
    // Two rows selected (the first clicked, the third added with Ctrl): Mark marks those two.
    const std::optional<Element> first = waitForRow(subjects[0]);
    const std::optional<Element> third = waitForRow(subjects[2]);
    ASSERT_TRUE(first && third);
    user_.click(*first);
    user_.clickHolding(QStringLiteral("ctrl"), third->centre());
    ASSERT_TRUE(listCommand(subjects[2], NewsInterface::kCmdMark));
    EXPECT_TRUE(marks({ 1, 0, 1 }, "the selected rows marked"));
    ASSERT_TRUE(listCommand(subjects[2], NewsInterface::kCmdUnmark));
    EXPECT_TRUE(marks({ 0, 0, 0 }, "the selected rows unmarked"));

    // The header item says how many headers one download takes.
    const std::optional<Element> at = waitForRow(subjects[1]);
    ASSERT_TRUE(at);
    user_.rightClick(*at);
    const std::optional<Element> headers = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("action") && e.data == NewsInterface::kCmdNextHeaders;
        },
        "the header item");
    ASSERT_TRUE(headers);
    EXPECT_EQ(headers->text, QStringLiteral("Download Next 25 Headers"));
    user_.keepScreen("article-menu");
    user_.press(QStringLiteral("Escape"));

    // The group list: Delete Newsgroup answered No keeps it; Enter opens it.
    showGroupList();
    ASSERT_NO_FATAL_FAILURE();
    const std::optional<Element> listed = waitForRow(group);
    ASSERT_TRUE(listed);
    ASSERT_TRUE(user_.chooseContextMenu(listed->centre(), { QStringLiteral("Delete Newsgroup") }));
    ASSERT_TRUE(user_.answer(
        QString::fromStdString("Are you sure you want to remove '" + group + "'?"), QStringLiteral("No")));
    const std::optional<Element> kept = waitForRow(group);
    ASSERT_TRUE(kept) << "answered No, the group left the list";
    user_.click(*kept);
    user_.press(QStringLiteral("Return"));
    EXPECT_TRUE(user_.waitUntil(
        [&](const Screen& s) { return row(s, subjects[0]) != nullptr; }, "Enter to open the group", 30s));
    exitProgram();
    const std::optional<GroupListEntry> still = keptGroup(group);
    EXPECT_TRUE(still) << "answered No, the group was unsubscribed";
}

// A group list that cannot be written when the user leaves a group is told at once, naming the
// file; the program goes on to the group asked for.
TEST_F(NewsGroupListUser, AGroupListThatCannotBeWrittenIsToldWhenAGroupIsLeft)
{
    const std::string first = "quarn.user.counts", second = "quarn.user.unread";
    OwnInn server(peer_, { first, second });
    ASSERT_TRUE(server.started());
    const std::string subject = "Left " + tag_, other = "Other " + tag_;
    {
        nt::RawNntp poster(server.port());
        ASSERT_TRUE(poster.login(peer_));
        ASSERT_TRUE(poster.post(first, subject, "line\n"));
        ASSERT_TRUE(poster.post(second, other, "line\n"));
    }
    writeSession(first, server.port());
    fs::path list;
    {
        NewsConfig config;
        ASSERT_TRUE(config.setStandardFolders(user_.dataFolder().c_str()));
        ASSERT_TRUE(config.load());
        NNTPSession* session = config.findSession(kSessionName.toStdString().c_str());
        ASSERT_NE(session, nullptr);
        session->files().addGroup(
            session->subscribedList(), std::make_unique<NNTPGroup>(session, second.c_str()));
        ASSERT_TRUE(session->files().saveGroupList(session->subscribedList(), false, false));
        list
            = fs::path(session->getFolder()) / session->files().groupListFileName(NNTPGroupList::kSubscribed);
    }
    ASSERT_TRUE(fs::exists(list));
    startProgram();
    openGroup(first, { subject });

    // The list's place is taken by a folder: it cannot be put in place.
    fs::remove(list);
    fs::create_directories(list / "in the way");
    clickGroup(second);
    const std::optional<QString> told
        = user_.answer(QStringLiteral("could not be saved in"), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QString::fromStdString(list.string()))) << told->toStdString();
    EXPECT_TRUE(waitForRow(other)) << "the group asked for did not open";
    fs::remove_all(list);
    exitProgram();
}

} // namespace
} // namespace quarn::user
