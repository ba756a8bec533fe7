/*
 * Drives NNTPClient over real loopback sockets against a FakePeer, whose script plays the server
 * on the peer's own thread. The client passes reply lines to a RecordingHandler, whose return
 * value can make the running command fail. Tests then check the command's result, the recorded
 * lines or error text, and often what the peer received. A command needs a successful open first,
 * which takes in the greeting and the "mode reader" exchange. Whatever a script captures by
 * reference must be declared before its peer, because the peer's destructor is what joins the
 * thread.
 */
#include "core/debug_printf.h"
#include "news/nntp_client.h"
#include "news/tests/news_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/socket.h>

namespace quarn {
namespace {

using newstest::FakePeer;

// Records every line with the reply state it came with; accepts them unless told otherwise.
class RecordingHandler : public NNTPHandle {
public:
    // The reply state is read while the line is being delivered, so states[i] belongs to lines[i].
    // Returning 0 rejects the line and makes the running command return false; 1 accepts it.
    int processReply(NNTPClient* client, const char* line, int) override
    {
        lines.push_back(line);
        states.push_back(client->replyState());
        // Runs after the line is recorded, so a line that onLine rejects is still found in lines.
        if (onLine)
            return onLine(client, line);
        return 1;
    }
    std::vector<std::string> lines;
    std::vector<int> states;
    std::function<int(NNTPClient*, const char*)> onLine;
};

// Greets, takes reader mode, then answers each command with the script's reply for it.
FakePeer::Script answering(
    std::function<std::string(const std::string&)> reply, const char* greeting = "200 ready\r\n")
{
    // The script runs on the peer's thread after this function has returned, so reply is captured
    // by value. Only the pointer of greeting is copied, so its text must outlive the peer, as a
    // string literal does.
    return [reply, greeting](int fd, FakePeer& peer) {
        FakePeer::send(fd, greeting);
        for (;;) {
            std::string command = peer.readLine(fd, 10000);
            // An empty string means the client went away, sent nothing for 10 seconds, or the peer
            // is being stopped. Returning lets FakePeer close the connection and accept the next
            // one.
            if (command.empty())
                return;
            // Answered here so that the tests' reply functions see only the commands after open.
            // The line still shows up in received().
            if (command == "mode reader") {
                FakePeer::send(fd, "200 reader ready\r\n");
                continue;
            }
            std::string answer = reply(command);
            // The two bracketed words are instructions to this script and are not sent. "<close>"
            // returns, upon which FakePeer closes the socket; "<silent>" keeps the connection open
            // without a word until the client closes it or the peer stops.
            if (answer == "<close>")
                return;
            if (answer == "<silent>") {
                peer.waitForClose(fd);
                return;
            }
            // Sent exactly as given: a reply function supplies its own line ends and, for a
            // multi-line reply, the closing dot line.
            FakePeer::send(fd, answer);
        }
    };
}

TEST(NNTPClient, ReplyLinesArriveWholeAndUnstuffed)
{
    const std::string longLine(3000, 'x');
    // One reply mixes the framing cases: a 3000-character line, a line ended by a bare LF, and a
    // line with a stuffed dot, which must arrive as ".dotted".
    FakePeer peer(answering([&](const std::string&) {
        return "215 list follows\r\n" + longLine + "\r\nbare\n..dotted\r\n.\r\n";
    }));
    NNTPClient client;
    RecordingHandler h;
    ASSERT_TRUE(client.open(&h, "127.0.0.1", peer.port()));
    EXPECT_EQ(client.statusCode(), 200);
    // Drops what open passed to the handler, so the counts and indexes below cover the list reply
    // alone.
    h.lines.clear();
    h.states.clear();
    ASSERT_TRUE(client.list(&h));
    ASSERT_EQ(h.lines.size(), 5u);
    EXPECT_EQ(h.lines[0], "215 list follows");
    EXPECT_EQ(h.lines[1], longLine);
    EXPECT_EQ(h.lines[2], "bare");
    EXPECT_EQ(h.lines[3], ".dotted");
    EXPECT_EQ(h.lines[4], ".");
    // One state for each line: 4 for the status line, 5 for each of the three data lines, 6 for
    // the closing dot.
    EXPECT_EQ(h.states, (std::vector<int> { 4, 5, 5, 5, 6 }));
}

TEST(NNTPClient, ErrorStatusEndsAMultiLineReply)
{
    // The reply has no closing dot line. A client that went on waiting for one after an error
    // status would sit there until its reply time-out.
    FakePeer peer(answering([](const std::string&) { return "480 authentication required\r\n"; }));
    NNTPClient client;
    RecordingHandler h;
    ASSERT_TRUE(client.open(&h, "127.0.0.1", peer.port()));
    EXPECT_TRUE(client.xover(&h, "1-2")); // accepted by the handler, ended by its status line
    EXPECT_EQ(h.lines.back(), "480 authentication required");
    // The server's reply is the same as before; only the handler's 0 turns the result into false.
    h.onLine = [](NNTPClient*, const char*) { return 0; };
    EXPECT_FALSE(client.list(&h));
}

TEST(NNTPClient, OverlongLineDropsTheConnection)
{
    FakePeer peer([](int fd, FakePeer& p) {
        FakePeer::send(fd, "200 ready\r\n");
        p.readLine(fd); // mode reader
        FakePeer::send(fd, "200 reader\r\n");
        // Waits for the list command, so that the reply is not sent ahead of it.
        p.readLine(fd);
        FakePeer::send(fd, "215 list\r\n");
        std::string chunk(8192, 'y');
        // Sends at least 16384 bytes more than the limit without a single line feed, so the line
        // never completes and only its length can end it. The stopping() test lets the peer's
        // destructor end the loop early.
        for (size_t sent = 0; sent < NNTPClient::kMaxLineLength + 16384 && !p.stopping();
             sent += chunk.size())
            FakePeer::send(fd, chunk);
        p.waitForClose(fd);
    });
    NNTPClient client;
    RecordingHandler h;
    ASSERT_TRUE(client.open(&h, "127.0.0.1", peer.port()));
    EXPECT_FALSE(client.list(&h));
    EXPECT_TRUE(h.getError());
    EXPECT_EQ(h.getErrorText(), "NNTP Server sent a reply line that is too long.");
    EXPECT_FALSE(client.isOpen());
}

TEST(NNTPClient, GreetingMustBeReady)
{
    // The greeting decides this case by itself: 502 makes open fail, so the empty reply function
    // is just a filler.
    FakePeer refusing(answering([](const std::string&) { return ""; }, "502 go away\r\n"));
    NNTPClient client;
    RecordingHandler h;
    EXPECT_FALSE(client.open(&h, "127.0.0.1", refusing.port()));
    EXPECT_EQ(h.getErrorText(), "NNTP Server refused the connection.  Server Message is: 502 go away");
    EXPECT_FALSE(client.isOpen());

    // 201 means the server is ready but takes no posts, which is enough for a reading client.
    FakePeer readOnly(answering([](const std::string&) { return ""; }, "201 no posting\r\n"));
    NNTPClient other;
    EXPECT_TRUE(other.open(&h, "127.0.0.1", readOnly.port()));
}

struct ReaderModeCase {
    const char* name;
    const char* reply; // to "mode reader"
    bool ok;
};

// GoogleTest finds this through the parameter's namespace and prints the case's name instead of
// the raw bytes of the struct.
void PrintTo(const ReaderModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class NNTPClientReaderMode : public ::testing::TestWithParam<ReaderModeCase> { };

TEST_P(NNTPClientReaderMode, IsAskedForAfterTheGreeting)
{
    const ReaderModeCase& c = GetParam();
    // Written out rather than built with answering(), which would give its own fixed reply to
    // "mode reader" and leave no room for the case's.
    FakePeer peer([&](int fd, FakePeer& p) {
        FakePeer::send(fd, "200 transit server ready\r\n");
        if (p.readLine(fd) == "mode reader")
            FakePeer::send(fd, std::string(c.reply) + "\r\n");
        p.waitForClose(fd);
    });
    NNTPClient client;
    RecordingHandler h;
    EXPECT_EQ(client.open(&h, "127.0.0.1", peer.port()), c.ok);
    EXPECT_EQ(client.isOpen(), c.ok);
    ASSERT_FALSE(peer.received().empty());
    EXPECT_EQ(peer.received()[0], "mode reader");
    if (!c.ok) {
        EXPECT_EQ(
            h.getErrorText(), std::string("NNTP Server refused reader mode.  Server Message is: ") + c.reply);
    }
}

// 500 counts as success, since a server that does not know the command may serve readers without
// it. Of these four replies only 502 makes open fail.
INSTANTIATE_TEST_SUITE_P(Replies, NNTPClientReaderMode,
    ::testing::Values(ReaderModeCase { "PostingAllowed", "200 reader ready", true },
        ReaderModeCase { "NoPosting", "201 reader ready, no posting", true },
        ReaderModeCase { "UnknownCommand", "500 what?", true },
        ReaderModeCase { "NotPermitted", "502 reading not permitted", false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NNTPClient, ConnectFailureIsReported)
{
    int port = 0;
    {
        // Borrows a port the system just handed out. At the end of the block the peer is destroyed
        // and its listener closed, so the connect below finds nobody listening.
        FakePeer gone(answering([](const std::string&) { return ""; }));
        port = gone.port();
    }
    NNTPClient client;
    RecordingHandler h;
    EXPECT_FALSE(client.open(&h, "127.0.0.1", port));
    EXPECT_EQ(h.getErrorText(),
        "Connection to the NNTP server failed. Please check your network status and settings.");
}

struct AuthCase {
    const char* name;
    const char* userReply;
    const char* passReply;
    bool ok;
    // Whether the password line must have reached the server, checked separately from the result:
    // a refused password was sent, while a refused user name must stop the exchange before it.
    bool passSent;
};

void PrintTo(const AuthCase& c, std::ostream* os)
{
    *os << c.name;
}

class NNTPClientAuth : public ::testing::TestWithParam<AuthCase> { };

TEST_P(NNTPClientAuth, SendsThePasswordOnlyWhenAsked)
{
    const AuthCase& c = GetParam();
    FakePeer peer(answering([&](const std::string& command) {
        if (command.rfind("authinfo user", 0) == 0)
            return std::string(c.userReply) + "\r\n";
        if (command.rfind("authinfo pass", 0) == 0)
            return std::string(c.passReply) + "\r\n";
        return std::string("500 what\r\n");
    }));
    NNTPClient client;
    RecordingHandler h;
    // Rejects an authinfo reply other than 281 or 381 and lets the lines seen during open pass. A
    // second 381 is therefore accepted here, so in "PasswordAskedAgain" the failure has to come
    // from authinfo itself.
    h.onLine = [](NNTPClient* cl, const char* line) {
        int code = std::atoi(line);
        return cl->pendingCommand() == "authinfo" && code != 281 && code != 381 ? 0 : 1;
    };
    ASSERT_TRUE(client.open(&h, "127.0.0.1", peer.port()));
    // Tracing is switched on and standard error captured around the login, so a password written
    // to the trace would be found in it. The record of the pending command is checked for the same
    // reason.
    ScopedTraceToStandardError traceOn;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(client.authinfo(&h, "reader", "Very$ecret"), c.ok);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(trace.find("Very$ecret"), std::string::npos);
    EXPECT_EQ(client.pendingRecord().find("Very$ecret"), std::string::npos);
    bool passSent = false;
    // No wait is needed: the peer records a line before it answers it, so each command the client
    // got a reply to is already in the list.
    for (const auto& line : peer.received())
        if (line == "authinfo pass Very$ecret")
            passSent = true;
    EXPECT_EQ(passSent, c.passSent);
}

INSTANTIATE_TEST_SUITE_P(Replies, NNTPClientAuth,
    ::testing::Values(AuthCase { "AcceptedAtUser", "281 ok", "", true, false },
        AuthCase { "AskedForPassword", "381 more", "281 ok", true, true },
        AuthCase { "PasswordAskedAgain", "381 more", "381 more", false, true },
        AuthCase { "PasswordRefused", "381 more", "481 no", false, true },
        AuthCase { "UserRefused", "481 no", "", false, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NNTPClient, ArgumentsCannotBreakTheCommandLine)
{
    FakePeer peer(answering([](const std::string&) { return "211 0 1 0 x\r\n"; }));
    NNTPClient client;
    RecordingHandler h;
    ASSERT_TRUE(client.open(&h, "127.0.0.1", peer.port()));
    // A line break inside an argument would reach the server as a second command. Length is
    // bounded too: 200 characters are refused, 199 pass. The loop at the end shows that a bad
    // password stops the login before even the user name is sent.
    EXPECT_FALSE(client.group(&h, "a\r\nquit"));
    EXPECT_FALSE(client.group(&h, std::string(200, 'g').c_str()));
    EXPECT_FALSE(client.authinfo(&h, "u", "p\r\nlist"));
    EXPECT_TRUE(client.group(&h, std::string(199, 'g').c_str()));
    for (const auto& line : peer.received())
        EXPECT_TRUE(line == "mode reader" || line.rfind("group ggg", 0) == 0) << line;
}

TEST(NNTPClient, SilentServerTimesOut)
{
    FakePeer peer(answering([](const std::string&) { return "<silent>"; }));
    NNTPClient client;
    client.setReplyTimeout(600);
    RecordingHandler h;
    ASSERT_TRUE(client.open(&h, "127.0.0.1", peer.port()));
    EXPECT_FALSE(client.date(&h));
    EXPECT_EQ(h.getErrorText(), "NNTP Server did not reply in time.");
    EXPECT_FALSE(client.isOpen());

    // This peer accepts the connection but never greets, so the time-out has to cover the wait
    // inside open as well.
    FakePeer mute([](int fd, FakePeer& p) { p.waitForClose(fd); });
    NNTPClient other;
    other.setReplyTimeout(600);
    EXPECT_FALSE(other.open(&h, "127.0.0.1", mute.port()));
}

TEST(NNTPClient, StopRequestEndsTheWait)
{
    FakePeer peer(answering([](const std::string&) { return "<silent>"; }));
    NNTPClient client;
    RecordingHandler h;
    ASSERT_TRUE(client.open(&h, "127.0.0.1", peer.port()));
    // The flag is set from another thread some 200 ms into the wait for a reply that never comes.
    // The connection is given up too, as a late answer could otherwise be taken for the next
    // command's reply.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        h.setStopRequested(true);
    });
    EXPECT_FALSE(client.article(&h, 5));
    stopper.join();
    EXPECT_FALSE(client.isOpen());
}

TEST(NNTPClient, DroppedConnectionIsNoticedByTheCheck)
{
    FakePeer peer(answering([](const std::string&) { return "<close>"; }));
    NNTPClient client;
    RecordingHandler h;
    ASSERT_TRUE(client.open(&h, "127.0.0.1", peer.port()));
    EXPECT_FALSE(client.date(&h));
    EXPECT_EQ(h.getErrorText(), "NNTP Server connection closed.");
    // date has already met the close; the check must report the connection as gone too and leave
    // the state at closed.
    EXPECT_FALSE(client.checkConnection(&h));
    EXPECT_EQ(client.replyState(), NNTPClient::kReplyClosed);
}

TEST(NNTPClient, SecondCommandDuringAReplyFailsWithoutSending)
{
    FakePeer peer(answering([](const std::string& command) {
        return command == "date" ? std::string("111 20261212101500\r\n") : std::string("211 1 1 1 g\r\n");
    }));
    NNTPClient client;
    RecordingHandler h;
    // Starts as true so that the test also fails if the handler is never called during the group
    // reply.
    bool inner = true;
    // Issues date from inside the delivery of group's reply. The script has a proper answer for
    // date, so a client that did send it would be caught by the received lines rather than by a
    // hang.
    h.onLine = [&](NNTPClient* c, const char*) {
        if (c->pendingCommand() == "group")
            inner = c->date(&h);
        return 1;
    };
    ASSERT_TRUE(client.open(&h, "127.0.0.1", peer.port()));
    EXPECT_TRUE(client.group(&h, "g")); // the running command is not disturbed
    EXPECT_FALSE(inner);
    for (const auto& line : peer.received())
        EXPECT_NE(line, "date");
}

// How the server lets the line go in the middle of a reply, and what the client says of it.
struct LineEnd {
    const char* name;
    bool reset; // a reset (RST); otherwise an orderly close (FIN)
    bool beforeReply; // before a word of the reply; otherwise after part of it
    const char* text;
    NNTPClient::Loss loss;
};

class NNTPClientLineEnds : public ::testing::TestWithParam<LineEnd> { };

// A reset and a close are each told in their own words, at once (not after the reply time-out),
// and only a command the server never began to answer may be sent again on a new connection.
TEST_P(NNTPClientLineEnds, AreToldInTheirOwnWordsAtOnce)
{
    const LineEnd& end = GetParam();
    FakePeer peer([&end](int fd, FakePeer& p) {
        FakePeer::send(fd, "200 ready\r\n");
        p.readLine(fd); // mode reader
        FakePeer::send(fd, "200 reader\r\n");
        // Takes the command off the socket before the script ends. Closing with unread data can
        // send a reset, which would spoil the orderly-close cases.
        p.readLine(fd);
        if (!end.beforeReply) {
            FakePeer::send(fd, "215 list follows\r\n");
            for (int i = 0; i < 5; ++i) {
                FakePeer::send(fd, "some.group 1 1 y\r\n");
                // Spreads the five lines over about 100 ms, so the client is in the middle of
                // reading the reply when the connection ends.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (end.reset) {
            // Lingering switched on with a time of zero makes the close that FakePeer does after
            // the script send a reset instead of an orderly end.
            linger hard { 1, 0 };
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
    });
    NNTPClient client;
    // Set far above the 30-second bound checked below, so a loss noticed only through the time-out
    // fails the test.
    client.setReplyTimeout(60000);
    RecordingHandler h;
    ASSERT_TRUE(client.open(&h, "127.0.0.1", peer.port()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.list(&h));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "told by the time-out";
    EXPECT_EQ(h.getErrorText(), end.text);
    EXPECT_EQ(client.loss(), end.loss);
    EXPECT_EQ(client.closedUnanswered(), end.beforeReply);
    EXPECT_FALSE(client.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Ends, NNTPClientLineEnds,
    ::testing::Values(
        LineEnd { "ResetMidReply", true, false, NNTPClient::kResetText, NNTPClient::Loss::kResetByServer },
        LineEnd {
            "ClosedMidReply", false, false, NNTPClient::kClosedText, NNTPClient::Loss::kClosedByServer },
        LineEnd {
            "ResetBeforeTheReply", true, true, NNTPClient::kResetText, NNTPClient::Loss::kResetByServer },
        LineEnd { "ClosedBeforeTheReply", false, true, NNTPClient::kClosedText,
            NNTPClient::Loss::kClosedByServer }),
    [](const auto& info) { return std::string(info.param.name); });

// A reply that stops coming is a time-out, not a close: it is not sent again.
TEST(NNTPClient, ATimeOutIsNoCloseToSendAgain)
{
    FakePeer peer(answering([](const std::string&) { return "<silent>"; }));
    NNTPClient client;
    client.setReplyTimeout(400);
    RecordingHandler h;
    ASSERT_TRUE(client.open(&h, "127.0.0.1", peer.port()));
    EXPECT_FALSE(client.date(&h));
    EXPECT_EQ(client.loss(), NNTPClient::Loss::kTimedOut);
    EXPECT_EQ(client.lossText(), std::string(NNTPClient::kTimedOutText));
    EXPECT_FALSE(client.closedUnanswered());
}

// A server that says goodbye to an idle connection ("400 Idle timeout.") before it closes it has
// left the exchange: the liveness check lets the connection go (so that it is opened anew), rather
// than leaving the goodbye to be read as the next command's reply; a check that hears nothing
// keeps the connection.
TEST(NNTPClient, AGoodbyeWhileIdleLetsTheConnectionGo)
{
    for (const bool goodbye : { false, true }) {
        SCOPED_TRACE(goodbye ? "goodbye" : "quiet");
        FakePeer peer([goodbye](int fd, FakePeer& p) {
            FakePeer::send(fd, "200 ready\r\n");
            p.readLine(fd); // mode reader
            FakePeer::send(fd, "200 reader\r\n");
            // The peer keeps the socket open after this line, so the check must judge by the
            // goodbye itself and cannot rely on seeing a close.
            if (goodbye)
                FakePeer::send(fd, "400 Idle timeout.\r\n"); // and the close follows later
            p.waitForClose(fd);
        });
        NNTPClient client;
        RecordingHandler h;
        ASSERT_TRUE(client.open(&h, "127.0.0.1", peer.port()));
        // Gives the goodbye time to arrive, since the check can only react to what has reached the
        // client.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(client.checkConnection(&h), !goodbye);
        EXPECT_EQ(client.isOpen(), !goodbye);
        // The loss is reported as a close by the server although the peer has not closed its end
        // yet.
        if (goodbye) {
            EXPECT_EQ(client.replyState(), NNTPClient::kReplyClosed);
            EXPECT_EQ(client.lossText(), std::string(NNTPClient::kClosedText));
        }
    }
}

} // namespace
} // namespace quarn
