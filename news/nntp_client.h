// One NNTP connection to a news server. Each operation of the news engine (connect, log in,
// group list, new groups, server date, select group, header overview, fetch article, liveness
// check) becomes one lower-case command line; the client pumps the socket until the reply has
// ended and hands every reply line, one at a time, to the handler that issued the command.
//
// Replies: lines end at a line feed; a CR LF or LF ending is removed, nothing else. A line
// longer than kMaxLineLength fails the command and drops the connection. In multi-line
// replies ("article", "list", "newgroups", "xover") a line holding only "." ends the reply and
// the doubled dot of dot-stuffed lines is removed before the handler sees the line.
// After the greeting the client asks for reader mode ("mode reader"), as a server that serves
// feeding peers and readers on one port expects; 200 or 201 is taken as ready, and so is a
// server that does not know the command (500, 501).
// Every wait is bounded: the connect within the connect time-out, the greeting and each reply
// must make progress within the reply time-out, and every wait (the connect included) gives up
// within a pump step once the stop request of the command's handler, or of the owner that
// holds the use lock, is set.
// A connection that goes is told by how it went, as soon as the socket says so: the server
// closed it (kClosedText), reset it (kResetText), or left a reply unfinished past the reply
// time-out (kTimedOutText). A server that speaks while no command waits (a goodbye such as
// "400 idle timeout" before it closes an idle connection) has left the exchange: the liveness
// check lets such a connection go, so that it is opened again rather than used.
//
// Threads: a connection is used by one thread at a time (the session's use lock, see
// acquire); every hook and handler call runs on that thread. The password given to authinfo is
// never traced.
#pragma once

#include "core/threads/recursive_lock.h"
#include "net/tcp.h"
#include "news/nntp_handle.h"

#include <atomic>
#include <string>

namespace quarn {

class NNTPClient : public TCPClient {
public:
    enum ReplyState {
        kReplyNone = 0, // no reply outstanding (also: greeting received)
        kReplySent = 3, // command sent, no reply line yet
        kReplyStatus = 4, // the status line arrived
        kReplyMore = 5, // a further reply line arrived
        kReplyDone = 6, // the reply is complete
        kReplyClosed = 7, // the connection closed
    };
    enum CommandState { kCommandIdle = 0, kCommandRefused = 1, kCommandWaiting = 3, kCommandClosed = 7 };

    static constexpr int kInputQueueBytes = 20480;
    static constexpr size_t kMaxLineLength = 65536;
    static constexpr int kPumpMs = 300;
    // The connect is waited for in steps of this length, watching for a stop between them.
    static constexpr int kConnectStepMs = 250;
    static constexpr int kDefaultConnectTimeoutMs = 2000;
    static constexpr int kDefaultReplyTimeoutMs = 60000;
    static constexpr size_t kMaxArgument = 199;
    static constexpr const char* kClosedText = "NNTP Server connection closed.";
    static constexpr const char* kResetText = "NNTP Server reset the connection.";
    static constexpr const char* kTimedOutText = "NNTP Server did not reply in time.";

    // How the last connection went (kStillOpen while it is open or was never opened).
    enum class Loss {
        kStillOpen,
        kClosedByServer, // an orderly close from the server's side
        kResetByServer, // the server (or the line) reset it
        kTimedOut, // a reply stopped coming for longer than the reply time-out
        kDropped, // given up here: a stop asked for, a reply line too long
    };

    NNTPClient();
    ~NNTPClient() override;

    using TCPClient::open;
    // Connects, waits for the greeting, which must be 200 or 201, and asks for reader mode.
    bool open(NNTPHandle* handler, const char* host, int port);
    bool article(NNTPHandle* handler, int number);
    // Sends the user line, and the password line only when the server asks for it with 381;
    // succeeds when the server answers 281.
    bool authinfo(NNTPHandle* handler, const char* user, const char* password);
    bool group(NNTPHandle* handler, const char* name);
    bool list(NNTPHandle* handler);
    bool newgroups(NNTPHandle* handler, const char* dateText);
    bool date(NNTPHandle* handler);
    bool xover(NNTPHandle* handler, const char* range);
    // One pump of kPumpMs (pending input goes to the handler, a closed connection is noticed),
    // then whether the connection is open.
    bool checkConnection(NNTPHandle* handler);

    bool isOpen();
    // Closes the connection (onClose fires when it was open).
    void disconnect();

    int replyState() const { return replyState_; }
    int commandState() const { return commandState_; }
    const std::string& pendingCommand() const { return pendingCommand_; }
    // The number leading the status line of the current reply (0 when none yet).
    int statusCode() const { return statusCode_; }
    const std::string& statusLine() const { return statusLine_; }
    // The last formatted command (a password is shown as asterisks).
    const std::string& pendingRecord() const { return pendingRecord_; }
    Loss loss() const { return loss_; }
    // The words that tell how the connection went (kClosedText unless it was reset or timed out).
    const char* lossText() const;
    // Whether the last command failed because the server closed or reset the connection before
    // a line of its reply came: the server had let go of a connection that lay idle, or went
    // the moment the command was sent. Such a command may be sent once more on a connection
    // opened again.
    bool closedUnanswered() const { return closedUnanswered_; }

    void setConnectTimeout(int ms) { connectTimeout_ = ms; }
    int connectTimeout() const { return connectTimeout_; }
    void setReplyTimeout(int ms) { replyTimeout_ = ms; }
    int replyTimeout() const { return replyTimeout_; }

    // The group the server has selected on this connection ("" after a reconnect).
    const std::string& selectedGroup() const { return selectedGroup_; }
    void setSelectedGroup(const std::string& name) { selectedGroup_ = name; }

    // The use lock: the thread that holds it may issue commands. Waits in steps while the
    // waiter's stop request is clear, at most maxWaitMs (below 0: as long as it takes). While
    // the lock is held, every wait of the connection also watches the waiter's stop (it owns
    // the exchange: a group's worker, an article, the session's list thread). True when the
    // lock was taken; every taking is matched by a release on the same thread.
    [[nodiscard]] bool acquire(const NNTPHandle* waiter, int maxWaitMs = -1) TRY_ACQUIRE(true, useLock_);
    // Lets go one taking of the use lock; a thread that does not hold it lets nothing go.
    void release();
    // States that the calling thread holds the use lock (see ASSERT_CAPABILITY); checked while the
    // program runs in builds with assertions (every build the tests run in keeps them on).
    void AssertUseHeld() const ASSERT_CAPABILITY(useLock_) { useLock_.AssertHeld(); }
    // The waiter that holds the use lock (null when none).
    const NNTPHandle* owner() const { return owner_.load(); }

    // Hands bytes to the reply handling as if they had arrived on the connection for the
    // command with the given keyword ("article", "xover", ...), with no network: the lines go to
    // the handler as in a real exchange. The command state afterwards (kCommandIdle when the
    // reply ended well). For tests and fuzzing; the connection must not be open.
    int replayReply(NNTPHandle* handler, const char* command, const char* bytes, size_t size);

    void onOpen(NetStream* stream) override;
    void onClose(NetStream* stream, intptr_t user) override;
    void onData(NetStream* stream, intptr_t user) override;
    // The socket calls, watched for the moment the connection goes, to tell how it went.
    int receive(void* buffer, int length, bool peek, bool waitAll) override;
    int transmit(const void* buffer, int length, bool waitAll) override;
    bool isAlive() override;

private:
    // Notes how the socket went, from the error its last call left (none: an orderly close).
    void noteLoss();
    bool stopWanted() const;
    bool connectInSteps();
    bool askReaderMode();
    // Splits bytes into reply lines; false when the handling of the reply stopped (the rest of
    // the bytes are not wanted).
    bool takeBytes(const char* p, size_t count);
    bool issue(
        const char* keyword, NNTPHandle* handler, const std::string& line, const char* shown, bool busyError);
    bool writeCommand(const std::string& line, const char* shown);
    bool onLine(std::string& line);
    bool isMultiLine() const;
    void failWith(const char* text);

    NNTPHandle* handler_ = nullptr;
    std::atomic<const NNTPHandle*> owner_ { nullptr };
    std::string pendingRecord_;
    // Held while a reply line is handed to the handler, so that a handler is never called for
    // two lines at once.
    Mutex clientMutex_;
    // The connection's use lock (acquire/release). Re-entrant: code that holds the connection calls
    // code that acquires it again; only the outermost release lets it go (and clears its owner).
    RecursiveLock useLock_;
    std::string lineBuffer_;
    int replyState_ = kReplyNone;
    int commandState_ = kCommandIdle;
    int connectTimeout_ = kDefaultConnectTimeoutMs;
    int replyTimeout_ = kDefaultReplyTimeoutMs;
    std::string pendingCommand_;
    int statusCode_ = 0;
    std::string statusLine_;
    bool errorSet_ = false; // the running command has set its own error text
    Loss loss_ = Loss::kStillOpen;
    bool replyBegan_ = false; // a line of the running command's reply has come
    bool closedUnanswered_ = false;
    double lastProgress_ = 0;
    std::string selectedGroup_;
};

} // namespace quarn
