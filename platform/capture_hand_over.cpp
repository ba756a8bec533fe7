/*
 * Takes web addresses from other processes of one user over a Unix socket and passes each to a
 * callback that says whether it was stored. The listener is started and stopped on its owner
 * thread; between the two, one worker thread accepts peers one at a time, checks the peer's user,
 * reads and checks one address, calls the callback and answers with a line of "OK" or "ERR". The
 * queue carries addresses between threads: a producer puts one and waits on its ticket, while the
 * owner thread takes it and reports the result. A mutex guards the queue's state, and a pipe wakes
 * the worker for stopping.
 */
#include "platform/capture_hand_over.h"

#include "platform/trace_output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quarn {

namespace {

void trace(const char* format, const char* detail)
{
    // The platform layer sits below the core's DebugPrintf; it writes the same kind of line to the
    // same trace itself.
    if (!TraceOutputEnabled())
        return;
    char line[512];
    // snprintf returns the length the whole text would have had, so a 600-byte message gives 600
    // while the buffer holds 511 bytes and the terminator; the min() below keeps the write inside
    // the buffer.
    const int n = std::snprintf(line, sizeof line, format, detail);
    if (n > 0)
        WriteTraceOutput(line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

void setError(std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
}

// The prefix must be given in lower case: only the text's letters are folded, and only A to Z, so
// the locale plays no part.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// A folder that only this user may enter: a real folder (not a link), owned by the effective
// user, with no rights for group or others.
bool privateFolder(const std::filesystem::path& folder, std::string* error)
{
    struct stat st { };
    if (lstat(folder.c_str(), &st) != 0) {
        setError(error, "cannot inspect " + folder.string() + ": " + std::strerror(errno));
        return false;
    }
    // lstat() does not follow a link, so a link to a folder fails S_ISDIR here. Any group or other
    // bit refuses the folder: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and does not.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        setError(error, folder.string() + " is not a folder that only this user can enter");
        return false;
    }
    return true;
}

// False for an empty path or one that would leave no room for the terminating zero, which the
// memset supplies. A cut path would name another socket, so nothing is shortened.
bool fillAddress(const std::filesystem::path& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.data(), text.size());
    return true;
}

void sendLine(int fd, const std::string& line)
{
    size_t done = 0;
    while (done < line.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process; MSG_DONTWAIT keeps a peer that does not read from holding up the worker
        // thread.
        ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            return; // the peer is gone or not reading: the answer is a courtesy only
        done += static_cast<size_t>(n);
    }
}

} // namespace

const char* handOverVerdictText(HandOverVerdict verdict)
{
    switch (verdict) {
    case HandOverVerdict::Accepted:
        return "accepted";
    case HandOverVerdict::Empty:
        return "empty address";
    case HandOverVerdict::TooLong:
        return "address too long";
    case HandOverVerdict::BadCharacter:
        return "address holds a character that is not allowed";
    case HandOverVerdict::NotHttp:
        return "only http and https addresses are taken";
    case HandOverVerdict::NoHost:
        return "address has no host";
    case HandOverVerdict::Incomplete:
        return "no complete address in time";
    }
    return "refused";
}

// Takes the address with or without one line end, "\n" or "\r\n", which does not count towards the
// length limit. The checks run from cheap to specific, and the first that fails gives the verdict.
HandOverVerdict HandOverListener::checkAddress(std::string_view text)
{
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
    }
    if (text.empty())
        return HandOverVerdict::Empty;
    if (text.size() > kMaxAddressBytes)
        return HandOverVerdict::TooLong;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        // Leaves 0x21 to 0x7E: spaces, control characters and bytes outside ASCII are refused, and
        // so is a carriage return not followed by the final line feed.
        if (u <= 0x20 || u >= 0x7F)
            return HandOverVerdict::BadCharacter;
    }
    size_t schemeLength = 0;
    if (startsWithNoCase(text, "http://"))
        schemeLength = 7;
    else if (startsWithNoCase(text, "https://"))
        schemeLength = 8;
    else
        return HandOverVerdict::NotHttp;
    std::string_view rest = text.substr(schemeLength);
    size_t hostEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, hostEnd);
    size_t at = authority.rfind('@');
    std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host.empty() || host.front() == ':')
        return HandOverVerdict::NoHost;
    return HandOverVerdict::Accepted;
}

// Empty when the variable is unset or not an absolute path; start() then fails with the message
// about the runtime folder.
std::filesystem::path HandOverListener::defaultSocketPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return {};
    return std::filesystem::path(runtime) / "quarn" / "capture-handover";
}

HandOverListener::HandOverListener(Options options, Callback callback)
    : options_(std::move(options))
    , callback_(std::move(callback))
{
    if (options_.socketPath.empty())
        options_.socketPath = defaultSocketPath();
    // The uid -1 stands for "not given" and becomes the effective user of this process.
    if (options_.allowedUid == static_cast<uid_t>(-1))
        options_.allowedUid = geteuid();
}

HandOverListener::~HandOverListener()
{
    owner_.AssertOn();
    stop();
}

// Returns true at once when already running. The worker is started last, after the socket, the
// pipe and stopping_ are set up, and each failure before that closes what was opened, so start()
// can be tried again.
bool HandOverListener::start(std::string* error)
{
    owner_.AssertOn();
    if (running())
        return true;
    const std::filesystem::path& path = options_.socketPath;
    sockaddr_un address {};
    if (!fillAddress(path, address)) {
        setError(error, path.empty() ? "no runtime folder (XDG_RUNTIME_DIR) is set" : "socket path too long");
        return false;
    }
    const std::filesystem::path folder = path.parent_path();
    // The parent must already exist and be private; only the last folder is made here.
    if (!privateFolder(folder.parent_path(), error))
        return false;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, "cannot create " + folder.string() + ": " + std::strerror(errno));
        return false;
    }
    // Checked even after mkdir(), since EEXIST says only that something has the name: it may be a
    // link, a file or a folder with wider rights.
    if (!privateFolder(folder, error))
        return false;

    // Something already at the path: a live listener keeps it; a stale socket is replaced; any
    // other kind of file is left alone.
    struct stat st { };
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            setError(error, path.string() + " exists and is not a socket");
            return false;
        }
        // A connection that succeeds proves a listener is there. If that listener runs this same
        // code, it sees a peer that closes without sending a byte and counts it as an empty
        // address.
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool alive
            = probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0)
            close(probe);
        if (alive) {
            setError(error, "another Quarn already takes hand-overs at " + path.string());
            return false;
        }
        unlink(path.c_str());
    }

    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
        setError(error, std::string("socket: ") + std::strerror(errno));
        return false;
    }
    // The mode is narrowed between bind() and listen(): until listen() the socket refuses
    // connections, so none is taken under the mode that the umask gave it.
    if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || chmod(path.c_str(), 0600) != 0 || listen(listenFd_, 8) != 0) {
        setError(error, std::string("cannot listen on ") + path.string() + ": " + std::strerror(errno));
        close(listenFd_);
        listenFd_ = -1;
        unlink(path.c_str());
        return false;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        setError(error, std::string("pipe: ") + std::strerror(errno));
        close(listenFd_);
        listenFd_ = -1;
        unlink(path.c_str());
        return false;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    stopping_ = false;
    worker_ = std::thread([this] { run(); });
    return true;
}

// Does nothing when no worker was started. join() also waits for a callback in progress, so the
// callback must not depend on work that this thread would have to do meanwhile.
void HandOverListener::stop()
{
    owner_.AssertOn();
    if (!worker_.joinable())
        return;
    stopping_ = true;
    char byte = 1;
    // The worker may be blocked in poll() with no time limit, where it would not see stopping_;
    // the byte wakes it. Nobody reads the byte, so the pipe stays readable and ends both the poll
    // in readAddress() and the next one in run().
    [[maybe_unused]] ssize_t n = write(wakeWrite_, &byte, 1);
    worker_.join();
    // Closed only after the join, as the worker uses these descriptors until it returns.
    close(listenFd_);
    close(wakeRead_);
    close(wakeWrite_);
    listenFd_ = wakeRead_ = wakeWrite_ = -1;
    unlink(options_.socketPath.c_str());
}

void HandOverListener::run()
{
    while (!stopping_) {
        pollfd fds[2] = { { listenFd_, POLLIN, 0 }, { wakeRead_, POLLIN, 0 } };
        int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            trace("hand-over: poll failed: %s\n", std::strerror(errno));
            return;
        }
        // Looked at before the listening socket, so a stop wins over a peer that arrives at the
        // same moment.
        if (fds[1].revents != 0 || stopping_)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        // The listening socket does not block, so a peer that went away between poll() and
        // accept4() gives an error here rather than a worker stuck outside poll().
        int peer = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0)
            continue;
        serve(peer);
        close(peer);
    }
}

// Runs on the worker thread, which takes no other peer until this returns; later ones wait in the
// listen backlog. The caller closes the peer.
void HandOverListener::serve(int peer)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials
        || credentials.uid != options_.allowedUid) {
        trace("hand-over: %s\n", "refused a peer of another user");
        sendLine(peer, "ERR not allowed\n");
        return;
    }
    std::string address;
    HandOverVerdict verdict = readAddress(peer, address);
    if (verdict != HandOverVerdict::Accepted) {
        trace("hand-over: refused: %s\n", handOverVerdictText(verdict));
        sendLine(peer, std::string("ERR ") + handOverVerdictText(verdict) + "\n");
        return;
    }
    // The peer hears "OK" only once the address is stored.
    if (!callback_ || !callback_(address)) {
        trace("hand-over: %s\n", "an address could not be stored");
        sendLine(peer, "ERR not stored\n");
        return;
    }
    sendLine(peer, "OK\n");
}

// Reads until a line feed, the peer's end of writing, a full buffer, the deadline or a stop. The
// address is set only on Accepted, without its line end.
HandOverVerdict HandOverListener::readAddress(int peer, std::string& address)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(options_.readTimeoutMs);
    // One byte more than an address may hold tells an over-long address from a full one; the
    // line feed that may end it is the only byte allowed past that.
    char buffer[kMaxAddressBytes + 3];
    size_t used = 0;
    bool ended = false;
    while (!ended && used < sizeof buffer && !stopping_) {
        // The deadline covers the whole address, so a peer sending one byte at a time gains no
        // extra time. Each poll() waits only for what is left of it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd fds[2] = { { peer, POLLIN, 0 }, { wakeRead_, POLLIN, 0 } };
        int ready = poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || fds[1].revents != 0)
            break;
        ssize_t n = recv(peer, buffer + used, sizeof buffer - used, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            ended = true; // the peer finished writing
            break;
        }
        if (std::memchr(buffer + used, '\n', static_cast<size_t>(n)) != nullptr)
            ended = true;
        used += static_cast<size_t>(n);
    }
    std::string_view text(buffer, used);
    size_t lineEnd = text.find('\n');
    if (lineEnd != std::string_view::npos) {
        if (lineEnd + 1 != text.size())
            return HandOverVerdict::BadCharacter; // bytes after the line: not one address
    } else if (used > kMaxAddressBytes) {
        return HandOverVerdict::TooLong;
    } else if (!ended) {
        return HandOverVerdict::Incomplete; // time ran out, or the listener is stopping
    }
    HandOverVerdict verdict = checkAddress(text);
    if (verdict == HandOverVerdict::Accepted) {
        address.assign(text);
        while (!address.empty() && (address.back() == '\n' || address.back() == '\r'))
            address.pop_back();
    }
    return verdict;
}

// Returns the ticket to pass to wait(), or 0 once the queue is closed. The entry in states_ stays
// until wait() removes it, so each ticket needs its one wait().
uint64_t HandOverQueue::put(const std::string& address)
{
    MutexLock guard(mutex_);
    if (closed_)
        return 0;
    const uint64_t ticket = next_++;
    waiting_.push_back({ ticket, address });
    states_[ticket] = State::Waiting;
    return ticket;
}

// The caller must hold mutex_. A ticket without an entry counts as settled, so wait() returns
// false for it instead of blocking.
bool HandOverQueue::settled(uint64_t ticket) const
{
    const auto it = states_.find(ticket);
    return it == states_.end() || it->second == State::Stored || it->second == State::Refused;
}

// True only when the owner reported the address as stored. The timeout limits the wait for the
// owner to take the address, not the storing itself, so the call can last longer than the timeout.
bool HandOverQueue::wait(uint64_t ticket, std::chrono::milliseconds timeout)
{
    MutexLock guard(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!settled(ticket) && guard.waitUntil(changed_, deadline) != std::cv_status::timeout) { }
    if (!settled(ticket)) {
        // Not taken in time: withdrawn. Taken: the owner is storing it now, and says how it went.
        const auto it = states_.find(ticket);
        if (it != states_.end() && it->second == State::Waiting) {
            // Removed from both containers under the same lock, so take() cannot hand out an
            // address whose producer has been told it was not stored.
            std::erase_if(waiting_, [&](const Pending& p) { return p.ticket == ticket; });
            states_.erase(it);
            return false;
        }
        // Has no time limit: it ends only through finish() or close(), so the owner must finish
        // each ticket it takes or close the queue.
        while (!settled(ticket))
            guard.wait(changed_);
    }
    const auto it = states_.find(ticket);
    const bool stored = it != states_.end() && it->second == State::Stored;
    if (it != states_.end())
        states_.erase(it);
    return stored;
}

// Gives the oldest waiting address, or nullopt when there is none. Marking it Taken is what stops
// a timeout in wait() from withdrawing it.
std::optional<HandOverQueue::Pending> HandOverQueue::take()
{
    owner_.AssertOn();
    MutexLock guard(mutex_);
    if (waiting_.empty())
        return std::nullopt;
    Pending next = std::move(waiting_.front());
    waiting_.pop_front();
    states_[next.ticket] = State::Taken;
    return next;
}

// Acts only on a Taken ticket. One that close() has already refused keeps that result, and a
// ticket with no entry is ignored.
void HandOverQueue::finish(uint64_t ticket, bool stored)
{
    owner_.AssertOn();
    {
        MutexLock guard(mutex_);
        const auto it = states_.find(ticket);
        if (it == states_.end() || it->second != State::Taken)
            return;
        it->second = stored ? State::Stored : State::Refused;
    }
    // Producers of different tickets share this condition variable, so all are woken and each
    // checks its own ticket.
    changed_.notify_all();
}

// Refuses waiting and taken tickets, which also releases a producer in the unlimited wait. Tickets
// already Stored keep their state, so their producers still learn of the success.
void HandOverQueue::close()
{
    {
        MutexLock guard(mutex_);
        closed_ = true;
        waiting_.clear();
        for (auto& [ticket, state] : states_)
            if (state == State::Waiting || state == State::Taken)
                state = State::Refused;
    }
    changed_.notify_all();
}

} // namespace quarn
