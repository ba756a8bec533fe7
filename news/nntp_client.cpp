/*
 * Speaks NNTP as a reader over one TCP connection, one command at a time. A command method builds
 * its line and hands it to issue(), which resets the reply fields and lets writeCommand() send it
 * and pump service() until commandState_ leaves kCommandWaiting. Incoming bytes go the other way,
 * from onData() through takeBytes(), which cuts them into lines, to onLine(), which moves
 * replyState_ and commandState_ on and passes the line to the current NNTPHandle. open() must have
 * succeeded, greeting and reader mode included, before a command can be sent. loss_ keeps how a
 * connection ended, so that the error text and the choice to send a command again can rest on it.
 */
#include "news/nntp_client.h"

#include "core/debug_printf.h"
#include "core/threads/try_lock_for.h"
#include "net/net_clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>

namespace quarn {
namespace {

constexpr const char* kBusyText = "NNTP Server connection busy.  Connect failed.";
constexpr const char* kConnectFailedText
    = "Connection to the NNTP server failed. Please check your network status and settings.";
constexpr const char* kLongLineText = "NNTP Server sent a reply line that is too long.";

// Reads the status code at the start of a reply line: "211 5 1 5 misc" gives 211, and a line that
// starts with no digit gives 0, which no caller takes for success. Stopping after nine digits
// keeps the value at 999999999 or less, so the int cannot overflow.
int leadingNumber(const std::string& line)
{
    int value = 0;
    size_t i = 0;
    while (i < line.size() && i < 9 && line[i] >= '0' && line[i] <= '9')
        value = value * 10 + (line[i++] - '0');
    return value;
}

// An argument may not break the command line it goes into.
bool safeArgument(const char* text)
{
    if (!text)
        return false;
    size_t n = std::strlen(text);
    if (n > NNTPClient::kMaxArgument)
        return false;
    // A CR or LF inside an argument would end the command there and make the server read the rest
    // as a second command. An empty text passes, so group(), which needs a name, tests for that
    // itself.
    return std::strpbrk(text, "\r\n") == nullptr;
}

} // namespace

NNTPClient::NNTPClient() = default;

NNTPClient::~NNTPClient()
{
    DebugPrintf("NNTPClient Destructor.\n");
    // Cleared before the close, so that nothing run during it can reach a handler through this
    // pointer.
    handler_ = nullptr;
    TCPClient::close();
}

bool NNTPClient::isOpen()
{
    return !isClosed() && socketHandle() >= 0;
}

void NNTPClient::disconnect()
{
    // Noted before the close, because onClose() takes a loss that is still kStillOpen for a close
    // by the server.
    if (isOpen())
        loss_ = Loss::kDropped;
    TCPClient::close();
}

// Only a reset and a timeout have texts of their own; a close by the server and a drop by this
// side share the plain one.
const char* NNTPClient::lossText() const
{
    switch (loss_) {
    case Loss::kResetByServer:
        return kResetText;
    case Loss::kTimedOut:
        return kTimedOutText;
    default:
        return kClosedText;
    }
}

void NNTPClient::noteLoss()
{
    // A peek of one byte sees the end before a read takes it: nothing (an orderly close) or
    // the reset the socket keeps as its error. Bytes still to be read say nothing yet.
    const int handle = socketHandle();
    // The first cause found is kept: once loss_ has left kStillOpen, later peeks change nothing
    // until onOpen() sets it back.
    if (handle < 0 || loss_ != Loss::kStillOpen)
        return;
    char byte = 0;
    const ssize_t n = ::recv(handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        loss_ = Loss::kClosedByServer;
    else if (n < 0 && errno == ECONNRESET)
        loss_ = Loss::kResetByServer;
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        loss_ = Loss::kClosedByServer;
}

int NNTPClient::receive(void* buffer, int length, bool peek, bool waitAll)
{
    // Noted before the base call, since that call may find the connection gone and close it, and
    // onClose() alone could not tell a reset from an orderly close.
    noteLoss();
    return TCPClient::receive(buffer, length, peek, waitAll);
}

int NNTPClient::transmit(const void* buffer, int length, bool waitAll)
{
    noteLoss();
    return TCPClient::transmit(buffer, length, waitAll);
}

bool NNTPClient::isAlive()
{
    // As the client's own check, with the way the connection went noted before it is let go.
    lostConnectionCheck();
    noteLoss();
    const bool alive = aliveTest();
    if (!alive && !isClosed())
        TCPClient::close();
    return alive;
}

void NNTPClient::failWith(const char* text)
{
    // Set even without a handler. Callers test it before they give the general loss text, so a
    // more exact reason set earlier, such as the one for an overlong line, is not overwritten.
    errorSet_ = true;
    if (handler_) {
        handler_->setError(true);
        handler_->setErrorText(text);
    }
}

// Compares with the keyword given to issue(), so the spelling must match exactly. A new command
// belongs either here or in the single-line list in onLine(); left out of both, it would end only
// at a lone "." and otherwise run into the reply timeout.
bool NNTPClient::isMultiLine() const
{
    return pendingCommand_ == "article" || pendingCommand_ == "list" || pendingCommand_ == "newgroups"
        || pendingCommand_ == "xover";
}

// A stop can come from the handler of the current command or from whoever holds the use lock, and
// these may be two different objects. owner_ is loaded once, so the test and the call see the same
// pointer.
bool NNTPClient::stopWanted() const
{
    if (handler_ && handler_->shouldStop())
        return true;
    const NNTPHandle* owner = owner_.load();
    return owner && owner->shouldStop();
}

// Takes the use lock in tries of up to 100 ms, so that a stop of the waiter is seen between them.
// A negative maxWaitMs sets no time limit. The limit is tested only after a failed try, so with
// 250 the tries end at about 100, 200 and 300 ms and the call gives up at about 300; with 0 there
// is still one try.
bool NNTPClient::acquire(const NNTPHandle* waiter, int maxWaitMs)
{
    const double start = NetTimeSeconds();
    for (;;) {
        if (TryLockFor(useLock_, 100)) {
            // The lock can be taken again by the thread that holds it. Only the outermost hold
            // sets the owner, and a nested acquire() leaves it as it is.
            if (useLock_.count() == 1)
                owner_.store(waiter);
            return true;
        }
        if (waiter && waiter->shouldStop())
            return false;
        if (maxWaitMs >= 0 && (NetTimeSeconds() - start) * 1000.0 >= maxWaitMs)
            return false;
    }
}

// A thread that does not hold the use lock lets nothing go.
void NNTPClient::release()
{
    if (!useLock_.heldByCurrentThread())
        return;
    useLock_.AssertHeld();
    // The owner is cleared while the lock is still held; done after the unlock, it could wipe out
    // the owner that the next thread has just stored.
    if (useLock_.count() == 1)
        owner_.store(nullptr);
    useLock_.unlock();
}

bool NNTPClient::connectInSteps()
{
    // The connect is waited for in short steps so that a stop is seen between them; an
    // attempt still in progress goes on in the next step.
    const double start = NetTimeSeconds();
    for (;;) {
        // The limit covers the whole attempt and not each step: the last step is cut to the time
        // that is left.
        const int left = connectTimeout_ - static_cast<int>((NetTimeSeconds() - start) * 1000.0);
        if (left <= 0)
            break;
        if (TCPClient::open(nullptr, std::min(left, kConnectStepMs)))
            return true;
        if (!isConnecting() || stopWanted())
            break; // refused or unreachable, or no longer wanted
    }
    TCPClient::abort(); // gives up an attempt still in progress
    return false;
}

bool NNTPClient::askReaderMode()
{
    // issue() returning true means only that the reply has ended, so the status code still has to
    // be looked at below.
    if (!issue("mode reader", handler_, "mode reader\r\n", "mode reader\r\n", false)) {
        if (!errorSet_)
            failWith(lossText());
        TCPClient::abort();
        return false;
    }
    // A server that does not know the command serves readers anyway.
    if (statusCode_ == 200 || statusCode_ == 201 || statusCode_ == 500 || statusCode_ == 501)
        return true;
    std::string text = "NNTP Server refused reader mode.  Server Message is: ";
    text += statusLine_.substr(0, 180);
    failWith(text.c_str());
    TCPClient::close();
    return false;
}

// Connects, waits for the greeting and asks for reader mode. On a connection that is already open
// it only takes over the handler and the record, with no new greeting. It must not run while a
// command waits for its reply; the closed state is let through because that is where a lost
// connection leaves the client.
bool NNTPClient::open(NNTPHandle* handler, const char* host, int port)
{
    if (commandState_ != kCommandIdle && commandState_ != kCommandClosed) {
        if (handler) {
            handler->setError(true);
            handler->setErrorText(kBusyText);
        }
        return false;
    }
    // This keyword makes onLine() treat the first line as the greeting and set kReplyNone, which
    // ends the wait loop below.
    pendingCommand_ = "open";
    handler_ = handler;
    char record[300];
    std::snprintf(record, sizeof record, "open %s %d\r\n", host ? host : "", port);
    pendingRecord_ = record;
    if (isOpen()) {
        commandState_ = kCommandIdle;
        return true;
    }
    commandState_ = kCommandWaiting;
    statusCode_ = 0;
    statusLine_.clear();
    errorSet_ = false;
    closedUnanswered_ = false;
    selectedGroup_.clear();
    // The tests run from left to right, so the peer is set only for a usable host and a port from
    // 1 to 65535, and the connect starts only once the peer is set.
    if (!host || !*host || port <= 0 || port > 65535 || !setPeer(host, port) || !connectInSteps()) {
        failWith(stopWanted() ? kClosedText : kConnectFailedText);
        commandState_ = kCommandIdle;
        return false;
    }
    lastProgress_ = NetTimeSeconds();
    while (replyState_ != kReplyNone && replyState_ != kReplyClosed) {
        service(kPumpMs);
        if (replyState_ == kReplyNone || replyState_ == kReplyClosed)
            break;
        if (stopWanted()) {
            loss_ = Loss::kDropped;
            TCPClient::abort();
            break;
        }
        if ((NetTimeSeconds() - lastProgress_) * 1000.0 > replyTimeout_) {
            DebugPrintf("Error: NNTP Server sent no greeting in time.\n");
            loss_ = Loss::kTimedOut;
            TCPClient::abort();
            failWith(kTimedOutText);
            commandState_ = kCommandIdle;
            return false;
        }
    }
    // Set back even after a close, when onClose() has left kCommandClosed: issue() takes a command
    // only in the idle state, and askReaderMode() is about to send one.
    commandState_ = kCommandIdle;
    if (replyState_ == kReplyClosed || !isOpen()) {
        if (!errorSet_)
            failWith(lossText());
        return false;
    }
    if (statusCode_ != 200 && statusCode_ != 201) {
        std::string text = "NNTP Server refused the connection.  Server Message is: ";
        text += statusLine_.substr(0, 180);
        failWith(text.c_str());
        TCPClient::close();
        return false;
    }
    return askReaderMode();
}

// The common path of the commands that send a line. True means that the reply was read to its end,
// whatever its status: an ARTICLE answered with 430 also returns true, so callers must check the
// status code. shown is the form of the line used for the record and the debug output. With
// busyError set, a handler is told when the client is busy; otherwise the call just returns false.
bool NNTPClient::issue(
    const char* keyword, NNTPHandle* handler, const std::string& line, const char* shown, bool busyError)
{
    // A command issued while another waits for its reply fails without touching it.
    if (commandState_ != kCommandIdle) {
        if (busyError && handler) {
            handler->setError(true);
            handler->setErrorText(kBusyText);
        }
        return false;
    }
    pendingCommand_ = keyword;
    replyState_ = kReplySent;
    handler_ = handler;
    pendingRecord_ = shown;
    statusCode_ = 0;
    statusLine_.clear();
    errorSet_ = false;
    replyBegan_ = false;
    closedUnanswered_ = false;
    bool ok = writeCommand(line, shown);
    // The server went before a word of the reply: the command may be sent again on a connection
    // opened anew (the server dropped an idle one, or went the moment the command reached it).
    closedUnanswered_ = !ok && !replyBegan_ && !isOpen()
        && (loss_ == Loss::kClosedByServer || loss_ == Loss::kResetByServer);
    // Left idle even after a loss, so the next command fails because the connection is not open
    // and is not mistaken for one issued while another waits.
    commandState_ = kCommandIdle;
    return ok;
}

// Sends the line and pumps the connection until the handlers of incoming data or of a close change
// commandState_. An empty line is the check made by checkConnection(): the state is idle from the
// start, so one pass without waiting ends it, unless that pass finds the connection closed or the
// handler ends the exchange.
bool NNTPClient::writeCommand(const std::string& line, const char* shown)
{
    if (!isOpen()) {
        DebugPrintf("Error: Connection not open.\n");
        return false;
    }
    if (line.empty()) {
        commandState_ = kCommandIdle;
    } else {
        int n = write(line.data(), static_cast<int>(line.size()));
        if (n != static_cast<int>(line.size())) {
            DebugPrintf("Error: Cannot write command: %s\n", shown);
            return false;
        }
        commandState_ = kCommandWaiting;
    }
    lastProgress_ = NetTimeSeconds();
    for (;;) {
        // A check sends nothing: a close or a line the server already sent is seen at once,
        // and an idle connection is not waited on.
        service(line.empty() ? 0 : kPumpMs);
        // Looked at before the stop and the timeout, so a reply completed in this pass counts as
        // done even if a stop was asked for meanwhile.
        if (commandState_ == kCommandIdle)
            return true;
        if (commandState_ == kCommandRefused)
            return false;
        if (commandState_ == kCommandClosed) {
            if (!errorSet_)
                failWith(lossText());
            return false;
        }
        if (stopWanted()) {
            loss_ = Loss::kDropped;
            TCPClient::abort();
            // Both states are set after the abort, because onClose() writes the same two fields if
            // it runs during it.
            replyState_ = kReplyDone;
            commandState_ = kCommandClosed;
            failWith(kClosedText);
            return false;
        }
        // The time runs from the last bytes received, since onData() moves lastProgress_ on. With
        // a limit of 60000 ms, an article that takes five minutes goes through as long as no gap
        // is longer than one minute.
        if ((NetTimeSeconds() - lastProgress_) * 1000.0 > replyTimeout_) {
            DebugPrintf("Error: NNTP Server did not reply to \"%s\" in time.\n", pendingCommand_.c_str());
            loss_ = Loss::kTimedOut;
            TCPClient::abort();
            replyState_ = kReplyDone;
            commandState_ = kCommandClosed;
            failWith(kTimedOutText);
            return false;
        }
    }
}

bool NNTPClient::article(NNTPHandle* handler, int number)
{
    char line[64];
    // The longest number, -2147483648, makes a line of 21 characters, well within the buffer.
    std::snprintf(line, sizeof line, "%s %d%s", "article", number, "\r\n");
    return issue("article", handler, line, line, false);
}

// Sends the user name and, if the server answers 381, the password; 281 at either step means
// accepted. Both arguments are tested before anything is sent, so a bad password does not leave
// the exchange half done.
bool NNTPClient::authinfo(NNTPHandle* handler, const char* user, const char* password)
{
    if (!safeArgument(user) || !safeArgument(password)) {
        if (handler) {
            handler->setError(true);
            handler->setErrorText("Invalid login or password.  Connection to NNTP Server failed.");
        }
        return false;
    }
    std::string userLine = std::string("authinfo user ") + user + "\r\n";
    if (!issue("authinfo", handler, userLine, userLine.c_str(), false))
        return false;
    if (statusCode_ == 281)
        return true; // accepted without a password
    if (statusCode_ != 381)
        return false;
    std::string passLine = std::string("authinfo pass ") + password + "\r\n";
    // The record and the debug output get the masked form in place of the password.
    bool ok = issue("authinfo", handler, passLine, "authinfo pass ********\r\n", false);
    passLine.assign(passLine.size(), '\0');
    return ok && statusCode_ == 281;
}

bool NNTPClient::group(NNTPHandle* handler, const char* name)
{
    if (!safeArgument(name) || !*name) {
        return false;
    }
    std::string line = std::string("group ") + name + "\r\n";
    return issue("group", handler, line, line.c_str(), true);
}

bool NNTPClient::list(NNTPHandle* handler)
{
    return issue("list", handler, "list\r\n", "list\r\n", false);
}

bool NNTPClient::newgroups(NNTPHandle* handler, const char* dateText)
{
    if (!safeArgument(dateText)) {
        return false;
    }
    std::string line = std::string("newgroups ") + dateText + "\r\n";
    return issue("newgroups", handler, line, line.c_str(), false);
}

bool NNTPClient::date(NNTPHandle* handler)
{
    return issue("date", handler, "date\r\n", "date\r\n", false);
}

bool NNTPClient::xover(NNTPHandle* handler, const char* range)
{
    if (!safeArgument(range)) {
        return false;
    }
    std::string line = std::string("xover ") + range + "\r\n";
    return issue("xover", handler, line, line.c_str(), false);
}

bool NNTPClient::checkConnection(NNTPHandle* handler)
{
    if (commandState_ != kCommandIdle)
        return false;
    // With this keyword, an unasked line counts as a complete single-line reply in onLine(), so
    // the check does not start waiting for more.
    pendingCommand_ = "checkconnection";
    if (!isOpen())
        return false; // a closed connection keeps its reply state (7 once its close was seen)
    replyState_ = kReplySent;
    handler_ = handler;
    pendingRecord_ = "checkconnection";
    errorSet_ = false;
    replyBegan_ = false;
    statusCode_ = 0;
    statusLine_.clear();
    // The result is not needed: replyBegan_ and isOpen() below tell what the pass found.
    writeCommand(std::string(), "checkconnection");
    if (replyBegan_ && isOpen()) {
        // Words while no command waits: the server is leaving (a goodbye before it closes an
        // idle connection), or the exchange is out of step. Either way the connection is let
        // go, to be opened anew rather than used.
        DebugPrintf("NNTP Server spoke unasked (\"%s\"); the connection is let go.\n", statusLine_.c_str());
        loss_ = Loss::kClosedByServer;
        TCPClient::close();
    }
    bool open = isOpen();
    commandState_ = kCommandIdle;
    return open;
}

void NNTPClient::onOpen(NetStream*)
{
    DebugPrintf("==============================\n");
    DebugPrintf("NNTPClient Connection Opened.\n");
    DebugPrintf("==============================\n");
    // A greeting is now due, and open() waits as long as this state has not moved on to kReplyNone
    // or kReplyClosed.
    replyState_ = kReplySent;
    loss_ = Loss::kStillOpen;
    lineBuffer_.clear();
    setBlocking(0);
    setBuffer(kInput, kInputQueueBytes);
}

void NNTPClient::onClose(NetStream*, intptr_t)
{
    if (loss_ == Loss::kStillOpen)
        loss_ = Loss::kClosedByServer; // the socket had gone without a word of how
    replyState_ = kReplyClosed;
    // This ends the wait in writeCommand(). The selected group is forgotten with it, since the
    // server keeps that choice only for the one connection.
    commandState_ = kCommandClosed;
    selectedGroup_.clear();
    lineBuffer_.clear();
    DebugPrintf("******************************\n");
    DebugPrintf("NNTPClient Connection Closed.\n");
    DebugPrintf("******************************\n");
}

void NNTPClient::onData(NetStream*, intptr_t)
{
    ByteQueue* queue = buffer(kInput);
    if (!queue)
        return;
    // Bytes already in the queue are still worked through when the socket has gone.
    if (socketHandle() >= 0)
        fillInput(kInputQueueBytes);
    const uint32_t count = queue->count();
    if (count == 0)
        return;
    lastProgress_ = NetTimeSeconds();
    if (!takeBytes(reinterpret_cast<const char*>(queue->readPointer()), count)) {
        // The queue is asked for again here, as takeBytes() may have dropped the connection. The
        // rest of the bytes belong to a reply nobody wants any more and are thrown away.
        if (ByteQueue* q = buffer(kInput))
            q->clear();
        return;
    }
    queue->consume(count);
}

// Cuts the bytes into lines, whatever pieces they come in. After "211 5\r" the text waits in
// lineBuffer_; a following "\n." completes it, onLine() gets "211 5", and the "." waits for its
// own line end. False means that the reply was broken off and the remaining bytes must not be
// used.
bool NNTPClient::takeBytes(const char* p, size_t count)
{
    const char* end = p + count;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = eol ? eol : end;
        // Tested before the append, so the buffer does not grow past the limit even if the server
        // never sends a line end. A CR counts towards the length, as it is removed only later.
        if (lineBuffer_.size() + static_cast<size_t>(stop - p) > kMaxLineLength) {
            DebugPrintf(
                "Error: NNTP Server reply line longer than %d bytes.\n", static_cast<int>(kMaxLineLength));
            lineBuffer_.clear();
            failWith(kLongLineText);
            loss_ = Loss::kDropped;
            TCPClient::abort();
            replyState_ = kReplyDone;
            commandState_ = kCommandClosed;
            return false;
        }
        // The line is gathered in a buffer that keeps its room from line to line.
        lineBuffer_.append(p, static_cast<size_t>(stop - p));
        if (!eol)
            break;
        p = eol + 1;
        if (!lineBuffer_.empty() && lineBuffer_.back() == '\r')
            lineBuffer_.pop_back();
        const bool goOn = onLine(lineBuffer_);
        lineBuffer_.clear();
        if (!goOn)
            return false;
    }
    return true;
}

// Runs a reply held in memory through the same line handling as one from the network, and only
// while no connection is open. Returns the state reached: for "article", bytes ending in a "."
// line give kCommandIdle if the handler takes each line, and the same bytes without that line give
// kCommandWaiting, the sign of a reply cut short.
int NNTPClient::replayReply(NNTPHandle* handler, const char* command, const char* bytes, size_t size)
{
    if (isOpen() || !command)
        return kCommandClosed;
    pendingCommand_ = command;
    handler_ = handler;
    replyState_ = kReplySent;
    commandState_ = kCommandWaiting;
    statusCode_ = 0;
    statusLine_.clear();
    errorSet_ = false;
    lineBuffer_.clear();
    if (bytes && size > 0)
        takeBytes(bytes, size);
    const int state = commandState_;
    commandState_ = kCommandIdle;
    lineBuffer_.clear();
    return state;
}

bool NNTPClient::onLine(std::string& line)
{
    replyBegan_ = true;
    if (replyState_ == kReplySent)
        replyState_ = kReplyStatus;
    else if (replyState_ == kReplyStatus)
        replyState_ = kReplyMore;
    const bool statusLine = replyState_ == kReplyStatus;
    if (statusLine) {
        statusCode_ = leadingNumber(line);
        statusLine_ = line.substr(0, 512);
    }
    // The states change before the handler is called, so that it can tell the end from text: an
    // escaped ".." line also arrives as ".", but with replyState_ still at kReplyMore.
    if (line == ".") {
        replyState_ = kReplyDone;
        commandState_ = kCommandIdle;
    } else if (!statusLine && isMultiLine() && line.size() >= 2 && line[0] == '.' && line[1] == '.') {
        line.erase(0, 1); // dot-stuffed line
    }
    int result = 1;
    if (handler_) {
        MutexLock guard(clientMutex_);
        result = handler_->processReply(this, line.c_str(), 0);
    }
    // With 0 the handler refuses the rest of the reply and the connection is not closed here; with
    // -1 the connection is dropped as well. Any other result goes on.
    if (result == 0) {
        replyState_ = kReplyDone;
        commandState_ = kCommandRefused;
        return false;
    }
    if (result == -1) {
        loss_ = Loss::kDropped;
        TCPClient::abort();
        replyState_ = kReplyDone;
        commandState_ = kCommandClosed;
        return false;
    }
    // Single-line commands end with their status line; so do multi-line ones whose status is
    // not a success (the server sends no list after an error status).
    if (pendingCommand_ == "authinfo" || pendingCommand_ == "group" || pendingCommand_ == "date"
        || pendingCommand_ == "checkconnection" || pendingCommand_ == "mode reader"
        || (statusLine && isMultiLine() && (statusCode_ < 200 || statusCode_ >= 300))) {
        replyState_ = kReplyDone;
        commandState_ = kCommandIdle;
    }
    // Comes last, so that the greeting ends in kReplyNone whatever was set above.
    if (pendingCommand_ == "open")
        replyState_ = kReplyNone;
    return true;
}

} // namespace quarn
