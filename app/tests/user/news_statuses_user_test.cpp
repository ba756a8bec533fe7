// The News page's status line as a user reads it: a download the user stopped ends saying so and
// stays saying so, and the next download still works; a group its server emptied is told, its
// vanished rows go (after a restart too), and a status too long for the line is read whole from
// its tool tip.
#include "app/tests/user/news_user_steps.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

class NewsStatusesUser : public NewsUser {
protected:
    static const Element* statusLine(const Screen& s)
    {
        return s.find([](const Element& e) {
            return e.is(QStringLiteral("QLabel")) && e.name == QLatin1String("NewsStatus");
        });
    }
    static QString status(const Screen& s)
    {
        const Element* line = statusLine(s);
        return line != nullptr ? line->text : QString();
    }
    static bool stopOffered(const Screen& s)
    {
        const Element* stop = s.command(NewsTab::kToolStop);
        return stop != nullptr && stop->enabled;
    }
};

// A three-part set comes on a slow line and the user presses Stop in the middle of it: the page
// comes to rest saying "Download stopped." and goes on saying it (not that it is connected, nor
// that anything is being retrieved); no file is made. The same download asked again brings the
// whole picture.
TEST_F(NewsStatusesUser, StopEndsTheDownloadSayingSoAndTheNextDownloadBringsThePicture)
{
    const std::string group = "quarn.user.stopped";
    const std::string name = "Halted" + tag_ + ".bmp";
    const PostedSet set = postSet(group, name, 200, 91, { 1, 2, 3 });
    ThinLine line(peer_.port, 100); // 10 KB a second: the set takes about 16 s
    writeSession(group, line.port());
    startProgram();
    openGroup(group, set.subjects);

    const std::optional<Element> first = waitForRow(set.subjects[0]);
    ASSERT_TRUE(first);
    user_.click(*first);
    ASSERT_TRUE(user_.answer(QStringLiteral("Download all articles?"), QStringLiteral("Yes")));
    const std::optional<Screen> running = user_.waitUntil(
        [](const Screen& s) { return stopOffered(s) && status(s).startsWith(QStringLiteral("Retriev")); },
        "the download to run", 30s);
    ASSERT_TRUE(running);
    std::this_thread::sleep_for(2s);
    // The screen looked at holds the button the click aims at.
    const Screen shown = user_.look();
    const Element* stop = shown.command(NewsTab::kToolStop);
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(stop->enabled) << "the download ended before Stop could be pressed";
    user_.click(*stop);
    const std::optional<Screen> stopped = user_.waitUntil(
        [](const Screen& s) { return !stopOffered(s) && status(s) == QLatin1String("Download stopped."); },
        "the page at rest saying that the download stopped", 20s);
    ASSERT_TRUE(stopped) << status(user_.look()).toStdString();
    // It goes on saying so: nothing after the stop takes its place.
    QStringList said;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(500ms);
        const QString now = status(user_.look());
        if (said.isEmpty() || said.back() != now)
            said << now;
    }
    EXPECT_EQ(said, QStringList { QStringLiteral("Download stopped.") })
        << said.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(filesNamed(downloads(), "Halted" + tag_).empty())
        << "a file was made from a stopped download";
    // No row is left showing how far its body had come: a part not had reads "-".
    for (const std::string& subject : set.subjects) {
        const std::optional<Element> row = waitForRow(subject);
        ASSERT_TRUE(row);
        ASSERT_GE(row->columns.size(), 2);
        const QString state = row->columns[1];
        EXPECT_TRUE(state == QLatin1String("-") || state == QLatin1String("100%"))
            << subject << ": " << state.toStdString();
    }

    // Asked again, the download brings the whole picture.
    line.release();
    const std::optional<Element> again = waitForRow(set.subjects[0]);
    ASSERT_TRUE(again);
    user_.click(*again);
    ASSERT_TRUE(user_.answer(QStringLiteral("Download all articles?"), QStringLiteral("Yes")));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) { return !stopOffered(s) && !filesNamed(downloads(), "Halted" + tag_).empty(); },
        "the picture", 60s));
    exitProgram();
    EXPECT_EQ(filesNamed(downloads(), "Halted" + tag_),
        (std::map<std::string, std::string> { { name, set.bytes } }));
}

// A download runs on a slow line and the user looks at the Files page and the Web page, then
// comes back to News: the toolbar still offers Stop (and not the commands that start work) while
// the download runs, and that Stop stops it. Once the page is at rest, a trip through the other
// pages brings it back at rest.
TEST_F(NewsStatusesUser, TheToolbarShowsARunningDownloadAfterATripThroughTheOtherPages)
{
    const std::string group = "quarn.user.tabtrip";
    const std::string name = "Tripped" + tag_ + ".bmp";
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    nt::RawNntp poster(server.port());
    ASSERT_TRUE(poster.login(peer_));
    const PostedSet set = postSet(group, name, 200, 93, { 1, 2, 3 }, &poster);
    ThinLine line(server.port(), 100); // 10 KB a second: the set takes about 16 s
    writeSession(group, line.port());
    startProgram();
    openGroup(group, set.subjects);

    const auto offered = [](const Screen& s, int button) {
        const Element* found = s.command(button);
        return found != nullptr && found->enabled;
    };
    const auto visit = [&](const QString& page) {
        const std::optional<Element> tab = user_.waitFor(
            [&](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == page; },
            "the " + page.toStdString() + " tab");
        ASSERT_TRUE(tab);
        user_.click(*tab);
        user_.settle();
    };
    const auto trip = [&] {
        visit(QStringLiteral("Files"));
        visit(QStringLiteral("Web"));
        visit(QStringLiteral("News"));
    };

    const std::optional<Element> first = waitForRow(set.subjects[0]);
    ASSERT_TRUE(first);
    user_.click(*first);
    ASSERT_TRUE(user_.answer(QStringLiteral("Download all articles?"), QStringLiteral("Yes")));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            return offered(s, NewsTab::kToolStop) && status(s).startsWith(QStringLiteral("Retriev"));
        },
        "the download to run", 30s));
    trip();
    const std::optional<Screen> back = user_.waitUntil(
        [&](const Screen& s) { return offered(s, NewsTab::kToolStop); }, "Stop offered again", 10s);
    ASSERT_TRUE(back) << "Stop is greyed while the download runs; status: "
                      << status(user_.look()).toStdString();
    user_.keepScreen("news-after-trip-running");
    ASSERT_TRUE(filesNamed(downloads(), "Tripped" + tag_).empty()) << "the download ended during the trip";
    for (const int button : { NewsTab::kToolAddSession, NewsTab::kToolNewsgroups, NewsTab::kToolNextHeaders,
             NewsTab::kToolDownloadArticles, NewsTab::kToolMarkRead })
        EXPECT_FALSE(offered(*back, button)) << "button " << button << " is offered during the download";

    // The toolbar's Stop, pressed after the trip, stops the download.
    const Element* stop = back->command(NewsTab::kToolStop);
    ASSERT_NE(stop, nullptr);
    user_.click(*stop);
    ASSERT_TRUE(
        user_.waitUntil([](const Screen& s) { return status(s) == QLatin1String("Download stopped."); },
            "the download to stop", 20s))
        << status(user_.look()).toStdString();

    // At rest, a second trip keeps the page at rest: work can start, nothing to stop.
    trip();
    const std::optional<Screen> rest = user_.waitUntil(
        [&](const Screen& s) {
            return !offered(s, NewsTab::kToolStop) && offered(s, NewsTab::kToolNextHeaders)
                && offered(s, NewsTab::kToolDownloadArticles);
        },
        "the toolbar at rest", 10s);
    EXPECT_TRUE(rest);
    exitProgram();
    EXPECT_TRUE(filesNamed(downloads(), "Tripped" + tag_).empty()) << "a stopped download made a file";
}

// The group's two posts are listed; then the server's administrator empties the group. When the
// user asks for the next headers the page says the group is empty on the server and that its
// articles are no longer there, the rows go, and they stay gone after a restart. The text is too
// long for the status line: the line shows its start and pointing at it shows it whole.
TEST_F(NewsStatusesUser, AGroupEmptiedOnTheServerIsToldAndItsRowsGo)
{
    const std::string group = "quarn.user.emptied";
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    std::vector<std::string> subjects;
    {
        nt::RawNntp poster(server.port());
        ASSERT_TRUE(poster.login(peer_));
        for (int i = 1; i <= 2; ++i) {
            subjects.push_back("Vanishing" + std::to_string(i) + "_" + tag_);
            ASSERT_TRUE(poster.post(group, subjects.back(), "line\n"));
        }
    }
    writeSession(group, server.port());
    startProgram();
    openGroup(group, subjects);
    user_.settle();
    ASSERT_TRUE(server.emptyGroup(group));

    const std::optional<Element> next = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.data == NewsTab::kToolNextHeaders && e.enabled;
        },
        "Download Next Headers");
    ASSERT_TRUE(next);
    user_.click(*next);
    const QString told = QStringLiteral("The group ") + QString::fromStdString(group)
        + QStringLiteral(" is empty on the server: the 2 articles listed are no longer there.");
    const std::optional<Screen> emptied = user_.waitUntil(
        [&](const Screen& s) {
            return status(s).contains(told) && !stopOffered(s) && row(s, subjects[0]) == nullptr
                && row(s, subjects[1]) == nullptr;
        },
        "the page to say the group is empty, without its rows", 30s);
    ASSERT_TRUE(emptied) << status(user_.look()).toStdString();

    // The group's name in the tree counts no unread article any more.
    const QString emptiedLabel = QString::fromStdString(group + " (0)");
    EXPECT_NE(emptied->find([&](const Element& e) {
        return e.kind == QLatin1String("item") && e.text == emptiedLabel;
    }),
        nullptr);

    // The line is too narrow for the text: its tool tip holds it whole, and pointing at the line
    // shows the tip.
    const Element* line = statusLine(*emptied);
    ASSERT_NE(line, nullptr);
    const QString whole = line->text;
    ASSERT_EQ(line->tip, whole) << "the status line is wide enough for the whole text; its width "
                                << line->rect.width();
    user_.moveTo(line->centre() + QPoint(3, 0));
    user_.moveTo(line->centre());
    EXPECT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            return s.find([&](const Element& e) {
                return e.kind == QLatin1String("window") && e.is(QStringLiteral("QTipLabel"));
            }) != nullptr;
        },
        "a tool tip over the status line", 10s));
    // The pointer leaves the line, and the tip goes.
    const std::optional<Element> tree = user_.waitFor(
        [&](const Element& e) { return e.kind == QLatin1String("item") && e.text == emptiedLabel; },
        "the group");
    ASSERT_TRUE(tree);
    user_.moveTo(tree->centre());
    EXPECT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            return s.find([&](const Element& e) {
                return e.kind == QLatin1String("window") && e.is(QStringLiteral("QTipLabel"));
            }) == nullptr;
        },
        "the tool tip to go", 10s));
    exitProgram();

    // The rows do not come back with the program, nor does the unread count.
    startProgram();
    clickGroup(group);
    // The group made again is new on the server since the program last asked.
    EXPECT_TRUE(user_.answer(QStringLiteral("There are new news groups"), QStringLiteral("No"), 30s));
    user_.settle();
    const Screen after = user_.look();
    EXPECT_NE(after.find([&](const Element& e) {
        return e.kind == QLatin1String("item") && e.text == emptiedLabel;
    }),
        nullptr);
    EXPECT_EQ(row(after, subjects[0]), nullptr);
    EXPECT_EQ(row(after, subjects[1]), nullptr);
    exitProgram();
}

// Display Article from the news list's menu opens "Article Contents": the sender, date, groups
// and subject under their labels, and the post as the text it is (markup and backslashes shown,
// not read as markup).
TEST_F(NewsStatusesUser, DisplayArticleShowsThePostUnderItsLabelledHeaderFields)
{
    const std::string group = "quarn.user.why";
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    const std::string subject = "Reading_" + tag_;
    const std::string line = "<b>plain</b> C:\\photos\\new";
    {
        nt::RawNntp poster(server.port());
        ASSERT_TRUE(poster.login(peer_));
        ASSERT_TRUE(poster.post(group, subject, line + "\n"));
    }
    writeSession(group, server.port());
    startProgram();
    openGroup(group, { subject });
    ASSERT_TRUE(listCommand(subject, NewsInterface::kCmdDisplayArticle));
    const QString title = QStringLiteral("Article Contents");
    ASSERT_TRUE(user_.waitForWindow(title, 30s));
    const std::optional<Screen> shown = user_.waitUntil(
        [&](const Screen& s) {
            const Element* window = s.window(title);
            const Element* text = window == nullptr ? nullptr : s.find([&](const Element& e) {
                return e.window == window->id && e.is(QStringLiteral("QTextBrowser"));
            });
            return text != nullptr && text->text.contains(QString::fromStdString(line));
        },
        "the post's text in the window");
    ASSERT_TRUE(shown);
    const Element* window = shown->window(title);
    for (const char* label : { "From:", "Date:", "Newsgroups:", "Subject:" })
        EXPECT_NE(shown->widget(QStringLiteral("QLabel"), QString::fromLatin1(label), window), nullptr)
            << label;
    EXPECT_NE(shown->widget(QStringLiteral("QLabel"), QString::fromStdString(subject), window), nullptr);
    EXPECT_NE(shown->widget(QStringLiteral("QLabel"), QString::fromStdString(group), window), nullptr);
    user_.keepScreen("article-contents");
    exitProgram();
}

} // namespace
} // namespace quarn::user
