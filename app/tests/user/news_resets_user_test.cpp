// The News page as a user meets a news server whose line is reset or closed under it, and one that
// closes connections left idle: a reset or a close is told as soon as it happens, in words that
// name it, whether the group list, a group's headers or an article was coming; a connection the
// server closed while idle is opened again at the next command, without a word of failure.
// The lines are relays of the test's own in front of the private INN server; the idle server is a
// private INN told to close idle readers after a few seconds.
#include "app/tests/user/news_user_steps.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

using Failure = DrippingRelay::Failure;

// A time-out far beyond every wait of these journeys: what they see told comes from the reset or
// the close itself, never from a wait that ran out.
constexpr int kLongTimeoutMs = 120000;

struct LineFailure {
    Failure failure;
    const char* name;
    const char* words; // what the page says of it
};

const LineFailure kFailures[] = {
    { Failure::kReset, "reset", "NNTP Server reset the connection." },
    { Failure::kClose, "close", "NNTP Server connection closed." },
};

class NewsResetsUser : public NewsUser {
protected:
    // The page's status line.
    static QString status(const Screen& s)
    {
        const Element* label = s.find([](const Element& e) {
            return e.is(QStringLiteral("QLabel")) && e.name == QLatin1String("NewsStatus");
        });
        return label != nullptr ? label->text : QString();
    }

    // Waits until the status line contains the part; the moment it was seen and the text.
    std::optional<std::pair<DrippingRelay::Clock::time_point, QString>> waitForStatusContaining(
        const QString& part, const std::string& what, std::chrono::milliseconds timeout = 60s)
    {
        QString seen;
        QStringList said; // every text the line showed meanwhile, for a failure's message
        const std::optional<Screen> shown = user_.waitUntil(
            [&](const Screen& s) {
                seen = status(s);
                if (said.isEmpty() || said.back() != seen)
                    said << seen;
                return seen.contains(part);
            },
            what, timeout);
        if (!shown) {
            ADD_FAILURE() << what << ": the status line said "
                          << said.join(QStringLiteral(" | ")).toStdString();
            return std::nullopt;
        }
        return std::make_pair(DrippingRelay::Clock::now(), seen);
    }

    // How long after the line failed the page told it, for the test's record.
    static double secondsAfter(
        DrippingRelay::Clock::time_point failed, DrippingRelay::Clock::time_point told, const char* what)
    {
        const double seconds = std::chrono::duration<double>(told - failed).count();
        std::printf("%s told %.2f s after the line failed\n", what, seconds);
        ::testing::Test::RecordProperty(what, std::to_string(seconds));
        return seconds;
    }

    bool stopOffered(const Screen& s)
    {
        const Element* stop = s.command(NewsTab::kToolStop);
        return stop != nullptr && stop->enabled;
    }
};

// How a server lets the connection of a reader that stays idle go.
struct IdleServer {
    const char* name;
    // The private INN closes idle readers itself, without a word, after this many seconds (0:
    // a relay in front of it does, after three seconds).
    int innIdleSeconds;
    const char* goodbye; // what the relay says before it closes
};

const IdleServer kIdleServers[] = {
    { "inn", 3, "" },
    { "goodbye", 0, "400 Idle timeout.\r\n" },
};

class NewsIdleUser : public NewsResetsUser, public ::testing::WithParamInterface<IdleServer> { };

// The server closes a reader's connection after three idle seconds, as servers do after their own
// idle time (INN without a word; others after a goodbye line): a download asked for after the
// group has lain open longer than that opens the connection again and brings the picture, with
// no box and no word of failure; so does the next one.
TEST_P(NewsIdleUser, AConnectionTheServerClosedWhileIdleIsOpenedAgainAtTheNextDownload)
{
    const IdleServer& idle = GetParam();
    const std::string group = "quarn.user.idle";
    OwnInn server(peer_, { group }, idle.innIdleSeconds);
    ASSERT_TRUE(server.started());
    std::unique_ptr<DrippingRelay> relay;
    if (idle.innIdleSeconds == 0) {
        relay = std::make_unique<DrippingRelay>(server.port(), 0);
        relay->closeIdle(3s, idle.goodbye);
    }
    nt::RawNntp poster(server.port());
    ASSERT_TRUE(poster.login(peer_));
    std::vector<std::pair<std::string, std::string>> pictures; // subject, bytes
    for (int i = 1; i <= 2; ++i) {
        const std::string name = "Idle" + std::to_string(i) + "_" + tag_ + ".bmp";
        const std::string bytes = noisePicture(tool_ / name, 40, 80 + static_cast<unsigned>(i));
        ASSERT_TRUE(poster.post(group, name, uuencodedParts(tool_ / name, name, 1)[0]));
        pictures.emplace_back(name, bytes);
    }
    writeSession(group, relay ? relay->port() : server.port());
    startProgram();
    openGroup(group, { pictures[0].first, pictures[1].first });
    for (const auto& picture : pictures) {
        const std::string& subject = picture.first;
        const std::string& bytes = picture.second;
        SCOPED_TRACE(subject);
        // Longer than the server lets a reader idle.
        std::this_thread::sleep_for(5s);
        const std::optional<Element> at = waitForRow(subject);
        ASSERT_TRUE(at);
        user_.doubleClick(*at);
        QStringList said;
        const std::optional<Screen> came = user_.waitUntil(
            [&](const Screen& s) {
                const QString now = status(s);
                if (said.isEmpty() || said.back() != now)
                    said << now;
                return !filesNamed(downloads(), subject).empty() && !stopOffered(s);
            },
            "the picture", 30s);
        ASSERT_TRUE(came) << said.join(QStringLiteral(" | ")).toStdString();
        user_.settle();
        const Screen after = user_.look();
        EXPECT_EQ(after.find([](const Element& e) {
            return e.kind == QLatin1String("window") && e.is(QStringLiteral("QMessageBox"));
        }),
            nullptr)
            << "a box came up";
        said << status(after);
        for (const QString& text : said)
            EXPECT_FALSE(text.contains(QStringLiteral("fail"), Qt::CaseInsensitive)
                || text.contains(QStringLiteral("closed"), Qt::CaseInsensitive)
                || text.contains(QStringLiteral("incomplete"), Qt::CaseInsensitive))
                << said.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(
            filesNamed(downloads(), subject), (std::map<std::string, std::string> { { subject, bytes } }));
    }
    if (relay) {
        EXPECT_GE(relay->idleClosed(), 2);
    }
    exitProgram();
}

// The same server, and groups chosen in the News page's tree after the connection lay idle
// longer than the server allows: the group chosen opens with its articles, then the first one
// chosen again brings the article posted to it meanwhile, each with no box and no word of failure.
TEST_P(NewsIdleUser, AGroupChosenAfterTheConnectionLayIdleOpensWithItsArticles)
{
    const IdleServer& idle = GetParam();
    const std::string first = "quarn.user.idle.first";
    const std::string second = "quarn.user.idle.second";
    OwnInn server(peer_, { first, second }, idle.innIdleSeconds);
    ASSERT_TRUE(server.started());
    std::unique_ptr<DrippingRelay> relay;
    if (idle.innIdleSeconds == 0) {
        relay = std::make_unique<DrippingRelay>(server.port(), 0);
        relay->closeIdle(3s, idle.goodbye);
    }
    // Posts an article on a connection of its own (the server lets an idle poster go as well).
    const auto post = [&](const std::string& group, const std::string& subject) {
        nt::RawNntp poster(server.port());
        return poster.login(peer_) && poster.post(group, subject, "Body of " + subject + "\r\n");
    };
    const std::string opened = "Opened_" + tag_;
    const std::string chosen = "Chosen_" + tag_;
    const std::string later = "Later_" + tag_;
    ASSERT_TRUE(post(first, opened));
    ASSERT_TRUE(post(second, chosen));
    writeSessionOf({ first, second }, relay ? relay->port() : server.port());
    startProgram();
    openGroup(first, { opened });

    const struct {
        const std::string& group;
        const std::string& subject; // a row that shows only once the group is read from the server
        bool postFirst; // posted to the group while the connection lay idle
    } steps[] = { { second, chosen, false }, { first, later, true } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.group);
        // Longer than the server lets a reader idle.
        std::this_thread::sleep_for(5s);
        if (step.postFirst) {
            ASSERT_TRUE(post(step.group, step.subject));
        }
        clickGroup(step.group);
        QStringList said;
        const std::optional<Screen> shown = user_.waitUntil(
            [&](const Screen& s) {
                const QString now = status(s);
                if (said.isEmpty() || said.back() != now)
                    said << now;
                return row(s, step.subject) != nullptr;
            },
            "the row " + step.subject, 30s);
        ASSERT_TRUE(shown) << said.join(QStringLiteral(" | ")).toStdString();
        user_.settle();
        const Screen after = user_.look();
        EXPECT_EQ(after.find([](const Element& e) {
            return e.kind == QLatin1String("window") && e.is(QStringLiteral("QMessageBox"));
        }),
            nullptr)
            << "a box came up";
        said << status(after);
        for (const QString& text : said)
            EXPECT_FALSE(text.contains(QStringLiteral("fail"), Qt::CaseInsensitive)
                || text.contains(QStringLiteral("closed"), Qt::CaseInsensitive)
                || text.contains(QStringLiteral("reset"), Qt::CaseInsensitive))
                << said.join(QStringLiteral(" | ")).toStdString();
    }
    if (relay) {
        EXPECT_GE(relay->idleClosed(), 2);
    }
    exitProgram();
}

INSTANTIATE_TEST_SUITE_P(Servers, NewsIdleUser, ::testing::ValuesIn(kIdleServers),
    [](const ::testing::TestParamInfo<IdleServer>& info) { return std::string(info.param.name); });

// The line fails one way or the other, the table's cases.
class NewsLineFailsUser : public NewsResetsUser, public ::testing::WithParamInterface<LineFailure> { };

// The Newsgroups dialog fetches the server's list of groups, which comes slowly and is reset, or
// closed, part-way: the box that says so comes at once and names what happened, not a time-out;
// nothing of the broken list is kept.
TEST_P(NewsLineFailsUser, AGroupListCutPartWayIsToldAtOnceInItsOwnWords)
{
    const LineFailure& line = GetParam();
    std::vector<std::string> groups;
    for (int i = 0; i < 60; ++i)
        groups.push_back("quarn.user.list." + std::string(line.name) + ".g" + std::to_string(i));
    OwnInn server(peer_, groups);
    ASSERT_TRUE(server.started());
    DrippingRelay relay(server.port(), 40); // 4 KB a second
    relay.failAfter("list", 1200, line.failure);
    writeSession(groups.front(), relay.port(), -1, {}, kLongTimeoutMs);
    startProgram();
    openNewsTab();
    const std::optional<Element> newsgroups = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.data == NewsTab::kToolNewsgroups && e.enabled;
        },
        "Display News Groups");
    ASSERT_TRUE(newsgroups);
    user_.click(*newsgroups);
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return relay.failed(); }, "the list to be cut", 60s));
    const std::optional<QString> box
        = user_.answer(QString::fromLatin1(line.words), QStringLiteral("OK"), 30s);
    ASSERT_TRUE(box) << "the cut list was not told in its own words";
    secondsAfter(*relay.failedAt(), DrippingRelay::Clock::now(), "the group list's cut");
    EXPECT_FALSE(box->contains(QStringLiteral("did not reply in time"))) << box->toStdString();
    user_.press(QStringLiteral("Escape"));
    exitProgram();
    EXPECT_FALSE(fs::exists(user_.dataFolder() / "news" / "127.0.0.1" / "All.dat"))
        << "a list cut part-way was kept";
}

// A group's headers come slowly and the line is reset, or closed, part-way: the page says at once
// that the header download was cut off and why, keeps the rows that came and comes to rest.
TEST_P(NewsLineFailsUser, AHeaderDownloadCutPartWayIsToldAtOnceInItsOwnWords)
{
    const LineFailure& line = GetParam();
    const std::string group = "quarn.user.headers." + std::string(line.name);
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    const std::string stem = "Header" + tag_ + "_";
    {
        nt::RawNntp poster(server.port());
        ASSERT_TRUE(poster.login(peer_));
        for (int i = 1; i <= 200; ++i)
            ASSERT_TRUE(poster.post(group, stem + std::to_string(i), "line\n"));
    }
    DrippingRelay relay(server.port(), 100); // 10 KB a second
    relay.failAfter("xover", 8000, line.failure);
    writeSession(group, relay.port(), 0, {}, kLongTimeoutMs);
    startProgram();
    clickGroup(group);
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return relay.failed(); }, "the headers to be cut", 60s));
    const auto told = waitForStatusContaining(QString::fromLatin1(line.words), "the cut to be told", 30s);
    ASSERT_TRUE(told);
    secondsAfter(*relay.failedAt(), told->first, "the header download's cut");
    EXPECT_TRUE(told->second.contains(QStringLiteral("cut off"))) << told->second.toStdString();
    const std::optional<Screen> rest = user_.waitUntil(
        [&](const Screen& s) {
            return !stopOffered(s) && s.find([&](const Element& e) {
                return e.kind == QLatin1String("item") && e.text.startsWith(QString::fromStdString(stem));
            }) != nullptr;
        },
        "the page at rest with the rows that came", 60s);
    if (!rest) {
        const Screen now = user_.look();
        ADD_FAILURE() << "not at rest: status \"" << status(now).toStdString() << "\", Stop "
                      << (stopOffered(now) ? "offered" : "greyed");
    }
    exitProgram();
}

// The parts of a three-part set come slowly and the line is reset, or closed, in the middle of
// part 1: the page says at once that part 1 could not be fetched and why; while parts 2 and 3 are
// still being fetched it does not call the download incomplete; once they came, it ends saying
// what the post lacks, and no file is made without part 1.
TEST_P(NewsLineFailsUser, APartCutPartWayIsToldAtOnceAndTheSetEndsIncompleteOnlyOnceTried)
{
    const LineFailure& line = GetParam();
    const std::string group = "quarn.user.parts." + std::string(line.name);
    const std::string name = "Severed" + tag_ + ".bmp";
    const PostedSet set = postSet(group, name, 150, 71, { 1, 2, 3 });
    DrippingRelay relay(peer_.port, 200); // 20 KB a second
    writeSession(group, relay.port(), -1, {}, kLongTimeoutMs);
    startProgram();
    openGroup(group, set.subjects);

    relay.failAfter("article", set.parts[0].size() / 2, line.failure);
    const std::optional<Element> first = waitForRow(set.subjects[0]);
    ASSERT_TRUE(first);
    user_.click(*first);
    ASSERT_TRUE(user_.answer(QStringLiteral("Download all articles?"), QStringLiteral("Yes")));
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return relay.failed(); }, "part 1 to be cut", 60s));
    // Everything the status line says from the cut to the set's end.
    QStringList said;
    const auto told = waitForStatusContaining(QString::fromLatin1(line.words), "the cut to be told", 30s);
    ASSERT_TRUE(told);
    secondsAfter(*relay.failedAt(), told->first, "the part's cut");
    EXPECT_TRUE(told->second.contains(QStringLiteral("Part 1 of 3"))) << told->second.toStdString();
    const QString end = QStringLiteral("Download incomplete: ") + QString::fromStdString(name)
        + QStringLiteral(": Part 1 of 3 could not be fetched.");
    const std::optional<Screen> ended = user_.waitUntil(
        [&](const Screen& s) {
            const QString now = status(s);
            if (said.isEmpty() || said.back() != now)
                said << now;
            return !stopOffered(s) && now.startsWith(QStringLiteral("Download "));
        },
        "the set to end", 60s);
    ASSERT_TRUE(ended) << said.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(status(*ended), end) << said.join(QStringLiteral(" | ")).toStdString();
    // Until the set ended, nothing called it incomplete.
    for (int i = 0; i + 1 < said.size(); ++i)
        EXPECT_FALSE(said[i].contains(QStringLiteral("incomplete"), Qt::CaseInsensitive))
            << said.join(QStringLiteral(" | ")).toStdString();
    exitProgram();
    EXPECT_TRUE(filesNamed(downloads(), "Severed" + tag_).empty()) << "a file was made without part 1";
}

INSTANTIATE_TEST_SUITE_P(ResetOrClose, NewsLineFailsUser, ::testing::ValuesIn(kFailures),
    [](const ::testing::TestParamInfo<LineFailure>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quarn::user
