/*
 * Runs NNTPSession through login, group list download and new-group queries, partly against an INN
 * server and partly against a scripted local peer whose replies the test chooses. The INN tests go
 * through a fixture that builds a fresh configuration in a temporary folder, so what a session
 * stores can be read back from All.dat and New.dat in the host's folder. Login needs the user name
 * and password set before the first connection is opened. The scripted tests cover refusals and
 * dropped lines, where the exact error text and the untouched old list matter.
 */
#include "news/config_access/news_config.h"
#include "news/nntp_session.h"
#include "news/tests/news_test_support.h"

#include <gtest/gtest.h>

#include <chrono>

#include <sys/socket.h>

namespace quarn {
namespace {

using newstest::innPeer;
using newstest::RawNntp;
using newstest::readFile;
using newstest::splitLines;
using newstest::TempFolder;
using newstest::writeFile;

// The parameter picks the INN server, so each test body below runs once for every kind listed at
// the end.
class SessionWithInn : public ::testing::TestWithParam<newstest::InnKind> {
protected:
    void SetUp() override
    {
        peer_ = innPeer(GetParam());
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // port of zero or a null session_.
        ASSERT_GT(peer_.port, 0) << "QUARN_INN_PEER is not set";
        dir_ = temp_.path();
        config_ = std::make_unique<NewsConfig>();
        config_->setNewsFolder((dir_ / "news").c_str());
        config_->setDownloadFolder((dir_ / "download").c_str());
        config_->setCacheFolder((dir_ / "cache").c_str());
        config_->options().setCacheMode(NewsOptions::kNoCache);
        session_ = config_->addSession("Test", "127.0.0.1", peer_.port, true);
        session_->setLoginRequired(true);
        session_->setUserName(peer_.user.c_str());
        session_->setPassword(peer_.password.c_str());
    }
    // The folder is named after the host alone, not the session or the port. That is why two
    // sessions of one host find the same All.dat.
    std::filesystem::path hostFolder() const { return dir_ / "news" / "127.0.0.1"; }

    newstest::InnPeer peer_;
    TempFolder temp_; // removed last, after everything that writes into it
    std::filesystem::path dir_;
    std::unique_ptr<NewsConfig> config_;
    NNTPSession* session_ = nullptr;
};

TEST_P(SessionWithInn, LogsInAndStoresTheServerDateWithoutItsCentury)
{
    ConnectionUse use(session_, 0, session_);
    // Starts as true so that the check for false below proves the call wrote to it.
    bool closed = true;
    NNTPClient* client = session_->checkConnection(&closed, false, 0);
    ASSERT_NE(client, nullptr) << session_->getErrorText();
    EXPECT_FALSE(closed);
    ASSERT_TRUE(client->date(session_));
    const std::string date = session_->serverDate();
    // Six date digits, a blank and six time digits make 13 characters, the form also used in
    // "000101 000000" further down.
    ASSERT_EQ(date.size(), 13u);
    EXPECT_EQ(date[6], ' ');
    RawNntp raw(peer_.port);
    const std::string reply = raw.command("date"); // "111 YYYYMMDDhhmmss"
    ASSERT_EQ(reply.rfind("111 ", 0), 0u);
    // Index 4 is where the year starts, so index 6 skips its first two digits: "111
    // 20240305101500" gives "240305". Only the date is compared, because the seconds may move on
    // between the two commands.
    EXPECT_EQ(date.substr(0, 6), reply.substr(6, 6));
    // Asking for the date must not count as a check for new groups, or the next check would be put
    // off.
    EXPECT_TRUE(session_->lastNewGroupsCheck().IsMoreThanADay());

    // A dropped connection is reported and opened again.
    session_->disconnect(0);
    client = session_->checkConnection(&closed, false, 0);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->date(session_));
}

TEST_P(SessionWithInn, WrongPasswordIsRefused)
{
    // Replaces the password from SetUp before anything has connected, so the first login already
    // uses the wrong one.
    session_->setPassword("not-the-password");
    ConnectionUse use(session_, 0, session_);
    EXPECT_EQ(session_->checkConnection(nullptr, false, 0), nullptr);
    EXPECT_EQ(session_->getErrorText(), "Invalid login or password.  Connection to NNTP Server failed.");
    EXPECT_FALSE(session_->isConnected(0));
}

TEST_P(SessionWithInn, ListWithoutLoginLeavesAllDatUntouched)
{
    // A known old list, so that a failed download that emptied or replaced the file would show.
    writeFile(hostFolder() / "All.dat", "old.group 0 0 5 1 y 0\n");
    session_->setLoginRequired(false);
    EXPECT_FALSE(session_->downloadGroupList());
    // Searching backwards from position 0 can only match at the start, so this tests a prefix. The
    // rest of the line is the server's own wording and may differ between servers.
    EXPECT_EQ(session_->getErrorText().rfind("Download failure.  Server Message is: 480", 0), 0u)
        << session_->getErrorText();
    EXPECT_EQ(readFile(hostFolder() / "All.dat"), "old.group 0 0 5 1 y 0\n");
    // A caller that polls for the end of a download waits on this flag, so it has to become true
    // after a failure too.
    bool done = false;
    session_->getListCount(&done);
    EXPECT_TRUE(done);
}

TEST_P(SessionWithInn, FullGroupListGoesIntoAllDat)
{
    ASSERT_TRUE(session_->startListDownload());
    bool done = false;
    // Waits at most 200 times 50 ms, about ten seconds, for the download that startListDownload()
    // began in the background.
    for (int i = 0; i < 200 && !done; ++i) {
        session_->getListCount(&done);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(done);
    EXPECT_TRUE(session_->stop());
    EXPECT_FALSE(session_->getError()) << session_->getErrorText();
    const auto lines = splitLines(readFile(hostFolder() / "All.dat"));
    // One line is stored per group, so the count reported by the session and the lines in the file
    // must agree.
    EXPECT_EQ(static_cast<int>(lines.size()), session_->getListCount(nullptr));
    // The letter is the group's posting status: y for the test group, n for control. The status
    // check further down reads the same y back through loadGroupList().
    EXPECT_NE(std::find(lines.begin(), lines.end(), "quarn.test.lists 0 0 0 1 y 0"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "control 0 0 0 1 n 0"), lines.end());
    ASSERT_TRUE(session_->files().loadGroupList(session_->allList(), true));
    NNTPGroup* g = session_->allList().find("quarn.test.lists");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->record().status(), 'y');
    EXPECT_EQ(g->record().subscribed(), 0);

    // A second session of the same host reads the same file.
    NNTPSession* other = config_->addSession("Other", "127.0.0.1", peer_.port, false);
    ASSERT_TRUE(other->files().loadGroupList(other->allList(), true));
    EXPECT_EQ(other->allList().size(), session_->allList().size());
}

TEST_P(SessionWithInn, NewGroupsSinceTheStoredDateGoIntoNewDat)
{
    EXPECT_TRUE(session_->listNewGroups(nullptr)); // no date yet: only DATE is sent
    EXPECT_EQ(session_->newList().size(), 0u);
    const std::string fresh = session_->serverDate();
    EXPECT_EQ(fresh.size(), 13u);
    // The call above already counted as a check even though it listed nothing.
    EXPECT_FALSE(session_->listNewGroups(nullptr)); // not due again within the interval

    // Midnight on 1 January 2000, early enough that the test groups count as new. The default
    // DateTime on the next line clears the time of the last check, so the query is due again at
    // once.
    session_->setServerDate("000101 000000");
    session_->setLastNewGroupsCheck(DateTime());
    ASSERT_TRUE(session_->listNewGroups(nullptr)) << session_->getErrorText();
    bool done = false;
    EXPECT_GE(session_->getNewGroupCount(&done), 12);
    EXPECT_TRUE(done);
    ASSERT_NE(session_->newList().find("quarn.test.lists"), nullptr);
    const auto lines = splitLines(readFile(hostFolder() / "New.dat"));
    // The last field is 1 here, where the same group has 0 in All.dat.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "quarn.test.lists 0 0 0 1 y 1"), lines.end());
    // A successful query moves the stored date on, so the next one asks only for groups made
    // since.
    EXPECT_NE(session_->serverDate(), "000101 000000");
}

TEST_P(SessionWithInn, SessionWithoutNameOrHostDoesNotConnect)
{
    session_->setHost("");
    EXPECT_FALSE(session_->connect(0));
    EXPECT_EQ(session_->getErrorText(), "Session Name or Host Name invalid.  Connect failed.");
    EXPECT_FALSE(session_->connect(2));
    // The host is still the refused one, yet the error names the connection number, so the number
    // is checked first.
    EXPECT_EQ(session_->getErrorText(), "Invalid connection number.  Connect failed.");
    EXPECT_EQ(session_->getFolder(), "");
}

// Logins a real server cannot be made to refuse in every way: each case with the replies to
// the user and password lines, and the error the session reports.
struct LoginCase {
    // Also becomes the end of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* userReply; // "<close>" drops the connection instead
    const char* passReply;
    const char* error;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const LoginCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionLogin : public ::testing::TestWithParam<LoginCase> { };

TEST_P(SessionLogin, SaysWhyALoginFailed)
{
    const LoginCase& c = GetParam();
    // Greets, then answers one command at a time until the client goes away or the case asks for a
    // drop. The commands are matched in lower case, as the session sends them, and an unknown one
    // gets a bare line end.
    newstest::FakePeer peer([&](int fd, newstest::FakePeer& p) {
        newstest::FakePeer::send(fd, "200 transit server ready\r\n");
        for (;;) {
            const std::string command = p.readLine(fd);
            std::string reply;
            if (command.empty())
                return;
            // Refusing "mode reader" must not end the login: the session still has to go on to the
            // authinfo lines for the expected errors to appear.
            if (command == "mode reader")
                reply = "500 what?";
            else if (command.rfind("authinfo user", 0) == 0)
                reply = c.userReply;
            else if (command.rfind("authinfo pass", 0) == 0)
                reply = c.passReply;
            if (reply == "<close>")
                return;
            newstest::FakePeer::send(fd, reply + "\r\n");
        }
    });
    NNTPSession session;
    session.setName("Fake");
    session.setHost("127.0.0.1");
    session.setPort(peer.port());
    session.setLoginRequired(true);
    session.setUserName("reader");
    session.setPassword("secret");
    ConnectionUse use(&session, 0, &session);
    EXPECT_EQ(session.checkConnection(nullptr, false, 0), nullptr);
    EXPECT_EQ(session.getErrorText(), c.error);
    EXPECT_FALSE(session.isConnected(0));
}

// A 481, or a second 381 after the password was sent, counts as a wrong login and gives the fixed
// text. Codes such as 502 and 403 say something else is wrong, so the server's own line is passed
// on.
INSTANTIATE_TEST_SUITE_P(Replies, SessionLogin,
    ::testing::Values(LoginCase { "TransitModeRefusesAuthinfo", "502 Authentication will fail", "",
                          "User Login failed.  Server Message is: 502 Authentication will fail" },
        LoginCase {
            "WrongPassword", "381 more", "481 Authentication failed", NNTPSession::kInvalidLoginText },
        LoginCase { "UnknownUser", "481 no such user", "", NNTPSession::kInvalidLoginText },
        LoginCase { "PasswordAskedAgain", "381 more", "381 more", NNTPSession::kInvalidLoginText },
        LoginCase { "ServerTrouble", "381 more", "403 internal fault",
            "User Login failed.  Server Message is: 403 internal fault" },
        LoginCase { "DroppedDuringLogin", "<close>", "", "NNTP Server connection closed." }),
    [](const auto& info) { return std::string(info.param.name); });

// A group list cut part-way by a reset, or by a close, says so as a refused list does
// ("Download failure.") with how the line went, and the list held before stays as it was.
TEST(SessionListCut, SaysHowTheLineWentAndKeepsTheListBefore)
{
    for (const bool reset : { true, false }) {
        SCOPED_TRACE(reset ? "reset" : "close");
        newstest::FakePeer peer([reset](int fd, newstest::FakePeer& p) {
            newstest::FakePeer::send(fd, "200 ready\r\n");
            p.readLine(fd); // mode reader
            newstest::FakePeer::send(fd, "200 reader\r\n");
            p.readLine(fd); // list
            // The closing line with a single dot is left out, so two complete group lines arrive
            // but the list is unfinished.
            newstest::FakePeer::send(fd, "215 list follows\r\nnew.one 5 1 y\r\nnew.two 5 1 y\r\n");
            if (reset) {
                // Lingering switched on with a time of zero makes closing the socket send a reset
                // instead of an orderly end, so the client sees a read error rather than end of
                // stream.
                linger hard { 1, 0 };
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
        });
        TempFolder temp;
        NewsConfig config;
        config.setNewsFolder((temp.path() / "news").c_str());
        config.setCacheFolder((temp.path() / "cache").c_str());
        NNTPSession* session = config.addSession("Fake", "127.0.0.1", peer.port(), true);
        const auto list = temp.path() / "news" / "127.0.0.1" / "All.dat";
        writeFile(list, "old.group 0 0 3 1 y 0\n");
        EXPECT_FALSE(session->downloadGroupList());
        EXPECT_EQ(session->getErrorText(),
            std::string("Download failure.  ") + (reset ? NNTPClient::kResetText : NNTPClient::kClosedText));
        bool done = false;
        session->getListCount(&done);
        EXPECT_TRUE(done);
        EXPECT_EQ(readFile(list), "old.group 0 0 3 1 y 0\n");
        config.removeAllSessions();
    }
}

// Every case against both servers: the one that serves readers at once, and the one set up
// as a stock install is, which greets the local host in transit mode.
INSTANTIATE_TEST_SUITE_P(Peers, SessionWithInn,
    ::testing::Values(newstest::InnKind::kReaders, newstest::InnKind::kStock), [](const auto& info) {
        return std::string(info.param == newstest::InnKind::kStock ? "StockInn" : "ReaderInn");
    });

} // namespace
} // namespace quarn
