/*
 * Runs TCP connections over counted Sockets, as a client that connects out or a server that takes
 * connections from a shared listener. An address text sets role, host and port; opening then works
 * on connecting_ or listener_, and a finished connection is held in data_. Transfer calls that
 * find the connection lost close data_, so handle -1 is the sign of loss. TCPClient adds the
 * closed_ and opening_ states, turns that sign into a close with its hooks, and is driven by
 * repeated service calls, or by pollOpen while an asynchronous open is pending.
 */
#include "net/tcp.h"

#include "net/net_clock.h"
#include "net/net_trace.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

std::atomic<int> netUsers_ { 0 };

constexpr int kPieceBytes = 2048;
constexpr double kStallSeconds = 60.0; // a waiting send or receive gives up after this long without progress

bool isDigits(const std::string& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Runs of separators yield no empty pieces: "host: 80" cut at space and colon gives "host" and
// "80".
std::vector<std::string> splitAny(const std::string& text, const char* separators)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        // strchr also matches the terminating zero, so a zero character has to be ruled out to
        // count as plain text.
        if (std::strchr(separators, c) && c != '\0') {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

} // namespace

int TCP::netStart()
{
    NetTrace scope("TCP::netStart");
    netUsers_.fetch_add(1);
    return 1;
}

void TCP::netStop()
{
    if (netUsers_.load() > 0)
        netUsers_.fetch_sub(1);
}

int TCP::netUsers()
{
    return netUsers_.load();
}

TCP::TCP()
{
    netStart();
}

// Queued output is flushed while data_ is still open. The listener copy is dropped before
// PortTable::release, so that the table's copy can be the last one and close the port.
TCP::~TCP()
{
    if (connecting_.handle() >= 0) {
        connecting_.terminate();
    }
    if (output_ && data_.handle() >= 0)
        flushOutput(1000);
    if (mode_ == Mode::kServer && port_ != 0) {
        listener_ = Socket();
        PortTable::release(port_);
    }
    port_ = 0;
    netStop();
    data_.release();
    connecting_.release();
}

int TCP::port() const
{
    return ntohs(static_cast<uint16_t>(port_));
}

int TCP::setBlocking(int flag)
{
    blocking_ = flag ? 1 : 0;
    if (data_.handle() < 0)
        return 1;
    return data_.block(blocking_);
}

// Reads at most 255 characters and lets the number of pieces choose the role: "5000" makes a
// server on that port, "host:5000" a client. No pieces, or more than two, fail with nothing
// changed.
int TCP::setAddress(const char* text)
{
    if (!text)
        return 0;
    std::string copy(text, strnlen(text, 255));
    auto parts = splitAny(copy, " \t\b\n\r\f,;:");
    if (parts.size() == 1) {
        mode_ = Mode::kServer;
        return setService(parts[0].c_str());
    }
    if (parts.size() == 2) {
        mode_ = Mode::kClient;
        if (!setHost(parts[0].c_str()))
            return 0;
        return setService(parts[1].c_str());
    }
    return 0;
}

int TCP::setPeer(const char* host, int port)
{
    mode_ = Mode::kClient;
    if (!setHost(host))
        return 0;
    return setPort(port);
}

// Digit groups split by dots are parsed directly and not looked up, so they must form a full
// four-part IPv4 address. Other names go to the resolver, and its first IPv4 result is used. A
// null or empty name means this machine's own host name.
int TCP::setHost(const char* host)
{
    NetTrace scope("TCP::setHost");
    std::string name = host ? host : "";
    bool lookup = false;
    if (name.empty()) {
        char buf[257] = { 0 };
        NetTrace::clearError();
        if (gethostname(buf, 256) != 0) {
            NetTrace::captureErrno(errno);
            NetTrace::report("Cannot get host name");
            return 0;
        }
        name = buf;
        lookup = true;
    } else {
        auto parts = splitAny(name, ".");
        for (const auto& p : parts)
            if (!isDigits(p))
                lookup = true;
        if (parts.empty())
            lookup = true;
    }
    uint32_t addr = 0;
    if (lookup) {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        NetTrace::clearError();
        int rc = getaddrinfo(name.c_str(), nullptr, &hints, &result);
        if (rc != 0 || !result) {
            NetTrace::captureResolverError(rc);
            NetTrace::report("Cannot get host");
            if (result)
                freeaddrinfo(result);
            return 0;
        }
        addr = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(result);
    } else {
        in_addr a {};
        if (inet_pton(AF_INET, name.c_str(), &a) != 1) {
            NetTrace::clearError();
            NetTrace::setWinSockError(11001);
            NetTrace::report("Cannot get host");
            return 0;
        }
        addr = a.s_addr;
    }
    // The same address again leaves a running connection alone; a new one closes it, since data_
    // would otherwise still lead to the old host.
    if (mode_ == Mode::kClient && addr == address_)
        return 1;
    close();
    mode_ = Mode::kClient;
    address_ = addr;
    return 1;
}

int TCP::setService(const char* name)
{
    std::string s = name ? name : "";
    if (isDigits(s)) {
        // Seven or more digits are refused without parsing, so strtol never sees a number that
        // could overflow; 70000 merely exceeds the limit below.
        long v = s.size() > 6 ? 70000 : std::strtol(s.c_str(), nullptr, 10);
        if (v > 65535)
            return 0;
        return setPort(static_cast<int>(v));
    }
    if (s.empty())
        return 0;
    servent result {};
    servent* found = nullptr;
    char buf[1024];
    if (getservbyname_r(s.c_str(), "tcp", &result, buf, sizeof buf, &found) != 0 || !found)
        return setPort(0);
    return setPort(ntohs(static_cast<uint16_t>(found->s_port)));
}

int TCP::setPort(int port)
{
    if (port < 0 || port > 65535)
        return 0;
    int net = htons(static_cast<uint16_t>(port));
    // A server skips the work only while its listener is live; with a dead one the same port is
    // released and acquired again. Port 0 stands for no port.
    if (net == port_ && (mode_ == Mode::kClient || port_ == 0 || listener_.handle() >= 0))
        return 1;
    if (port_ != 0) {
        if (mode_ == Mode::kServer) {
            listener_ = Socket();
            PortTable::release(port_);
        } else {
            close();
        }
    }
    port_ = net;
    if (mode_ == Mode::kServer && port_ != 0)
        listener_ = PortTable::acquire(port_);
    return 1;
}

int TCP::open(const char* address, int timeoutMs)
{
    if (address && *address)
        setAddress(address);
    if (mode_ == Mode::kClient && data_.handle() >= 0)
        return 0;
    // A negative timeout becomes INT_MAX milliseconds, about 24.8 days, and 0 becomes 50, so both
    // paths receive at least 1.
    int t = timeoutMs < 0 ? INT_MAX : timeoutMs == 0 ? 50 : timeoutMs;
    int ok = mode_ == Mode::kClient ? connectClient(t) : acceptServer(t);
    if (ok)
        restartStats();
    return ok;
}

// Repeats Socket::connect on the same connecting_ socket until it stands, fails or runs out of
// time. The wait passed on is at least 1, which selects non-blocking mode. With a timeout of 200
// the first call may use up the whole 200 ms; the loop then ends and the attempt is dropped with
// ETIMEDOUT.
int TCP::connectClient(int timeoutMs)
{
    if (data_.handle() >= 0)
        return 1;
    if (port_ == 0 || address_ == 0)
        return 0;
    endError_ = 0;
    double start = NetTimeSeconds();
    int step = std::min(timeoutMs, 50);
    for (;;) {
        if (connecting_.handle() < 0) {
            if (connecting_.create() < 0)
                return 0;
            connecting_.set(SO_KEEPALIVE, 1);
            connecting_.set(SO_REUSEADDR, 1);
            connecting_.set(SO_LINGER, 1);
        }
        double elapsed = (NetTimeSeconds() - start) * 1000.0;
        int left = static_cast<int>(std::max(1.0, timeoutMs - elapsed));
        int r = connecting_.connect(port_, address_, left);
        if (r > 0) {
            // Both members share one record for a moment; giving connecting_ a fresh one leaves
            // data_ as the owner without closing the handle.
            data_ = connecting_;
            connecting_ = Socket();
            break;
        }
        if (r < 0)
            return 0; // refused or unreachable: waiting longer will not help
        elapsed = (NetTimeSeconds() - start) * 1000.0;
        if (elapsed >= timeoutMs)
            break;
        NetSleepMs(static_cast<int>(std::min<double>(step, timeoutMs - elapsed)));
    }
    if (data_.handle() < 0) {
        // Timed out: the connect is given up, so that its socket does not linger half-open.
        dropConnect();
        connectError_ = ETIMEDOUT;
        return 0;
    }
    // Socket::connect left the handle non-blocking, so the mode chosen through setBlocking is
    // applied now.
    data_.block(blocking_);
    return 1;
}

// Starts a connect without waiting and returns 1 when connected, 0 while in progress, or -1 with
// connectError_ set. A second call during an attempt keeps the same socket; EALREADY or EISCONN
// then leads to the same check in continueConnect.
int TCP::beginConnect()
{
    NetTrace scope("Socket::connect");
    connectError_ = 0;
    if (data_.handle() >= 0)
        return 1;
    endError_ = 0;
    if (mode_ != Mode::kClient || port_ == 0 || address_ == 0) {
        connectError_ = EINVAL;
        return -1;
    }
    if (connecting_.handle() < 0) {
        if (connecting_.create() < 0) {
            connectError_ = errno ? errno : EMFILE;
            return -1;
        }
        connecting_.set(SO_KEEPALIVE, 1);
        connecting_.set(SO_REUSEADDR, 1);
        connecting_.set(SO_LINGER, 1);
        connecting_.block(0);
    }
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = static_cast<in_port_t>(port_);
    sa.sin_addr.s_addr = address_;
    NetTrace::clearError();
    if (::connect(connecting_.handle(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
        return continueConnect(0);
    int err = errno;
    if (err == EINPROGRESS || err == EALREADY || err == EINTR)
        return continueConnect(0); // a near peer may have answered already
    if (err == EISCONN)
        return continueConnect(0);
    NetTrace::captureErrno(err);
    NetTrace::report("Cannot connect");
    connectError_ = err;
    dropConnect();
    return -1;
}

// Writable means finished, not successful, so SO_ERROR decides. A negative wait is raised to 0,
// because waitReady would take it as no time limit. Without a connect under way the result is -1
// and connectError_ stays as it was.
int TCP::continueConnect(int waitMs)
{
    if (data_.handle() >= 0)
        return 1;
    if (connecting_.handle() < 0)
        return -1;
    if (!connecting_.waitReady(Socket::kWrite, std::max(waitMs, 0)))
        return 0;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(connecting_.handle(), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err != 0) {
        NetTrace scope("Socket::connect");
        NetTrace::clearError();
        NetTrace::captureErrno(err);
        NetTrace::report("Cannot connect");
        connectError_ = err;
        dropConnect();
        return -1;
    }
    connecting_.setPeer(address_);
    data_ = connecting_;
    connecting_ = Socket();
    data_.block(blocking_);
    restartStats();
    return 1;
}

void TCP::dropConnect()
{
    if (connecting_.handle() < 0)
        return;
    // Given up: closed without lingering.
    connecting_.set(SO_LINGER, 0);
    connecting_.terminate();
    connecting_.release();
}

// Another user of the shared listener may take the connection between the wait and accept; -1 then
// just leads to the next round. Time is checked after each wait of up to 50 ms, so a 120 ms
// timeout with no caller ends after the third wait, at about 150 ms.
int TCP::acceptServer(int timeoutMs)
{
    if (port_ == 0)
        return 0;
    if (listener_.handle() < 0)
        listener_ = PortTable::acquire(port_);
    if (listener_.handle() < 0)
        return 0;
    double start = NetTimeSeconds();
    int step = std::min(timeoutMs, 50);
    for (;;) {
        int wait = timeoutMs < 1 ? 0 : step;
        if (listener_.waitReady(Socket::kRead, wait)) {
            int h = listener_.accept();
            if (h >= 0) {
                data_ = Socket(h);
                data_.setPeer(listener_.peer());
                data_.block(blocking_);
                return 1;
            }
        }
        if (timeoutMs < 1 || (NetTimeSeconds() - start) * 1000.0 >= timeoutMs)
            return 0;
    }
}

// The soft form drops only this use of the socket and keeps both buffers, so TCPClient::close can
// still deliver received data. The hard form shuts the connection down even if other Sockets share
// it, and empties the buffers.
void TCP::disconnect(bool hard)
{
    // A connect still in progress is given up: its socket is closed without lingering.
    dropConnect();
    if (hard) {
        data_.terminate();
        data_.release();
        if (input_)
            input_->clear();
        if (output_)
            output_->clear();
    } else {
        data_.release();
    }
}

int TCP::close()
{
    disconnect(false);
    return 1;
}

int TCP::abort()
{
    disconnect(true);
    return 1;
}

// Peeks at one byte, so nothing is consumed. Unread input or a quiet socket counts as alive, while
// readable with 0 bytes means the peer has closed. Codes 11, 4 and 16 are retried up to ten times
// and then taken as alive; other errors go to endError_ and close the socket.
bool TCP::aliveTest()
{
    int h = data_.handle();
    if (h < 0)
        return false;
    if (input_ && input_->count() > 0)
        return true;
    if (!data_.waitReady(Socket::kRead, 0))
        return true;
    for (int tries = 0; tries < 10; ++tries) {
        char b;
        NetTrace::clearError();
        ssize_t n = ::recv(h, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0)
            return true;
        if (n == 0) {
            data_.terminate();
            return false;
        }
        const int err = errno;
        NetTrace::captureErrno(err);
        int code = NetTrace::errorCode();
        if (code == 11 || code == 4 || code == 16)
            continue;
        endError_ = err;
        data_.terminate();
        return false;
    }
    return true;
}

// A result of 0 can mean nothing there yet or a closed peer; in the second case the handle is -1
// afterwards. A failed single read gives -1, while the waitAll form returns what it had got so
// far.
int TCP::receive(void* buffer, int length, bool peek, bool waitAll)
{
    NetTrace scope("TCP::receive");
    if (!buffer || length < 1)
        return 0;
    if (mode_ == Mode::kClient && data_.handle() < 0 && autoOpen())
        TCP::open(nullptr, 50);
    auto* p = static_cast<char*>(buffer);
    int flags = MSG_DONTWAIT | (peek ? MSG_PEEK : 0);

    auto failed = [&](int code, int err) {
        if (code == 11 || code == 4)
            return false;
        NetTrace::report("Read error");
        endError_ = err;
        data_.terminate();
        return true;
    };

    if (waitAll) {
        int got = 0;
        double lastProgress = NetTimeSeconds();
        while (got < length) {
            int h = data_.handle();
            if (h < 0)
                break;
            if (!data_.waitReady(Socket::kRead, 50)) {
                // The limit runs from the last successful read, not from the start, so a slow but
                // steady transfer may take far longer than 60 seconds.
                if (NetTimeSeconds() - lastProgress > kStallSeconds)
                    break;
                continue;
            }
            NetTrace::clearError();
            // A peek leaves the bytes queued, so each round reads to the buffer start and replaces
            // got: with 3 of 8 bytes there got is 3, and once the rest has arrived the next peek
            // gives 8.
            ssize_t n = peek ? ::recv(h, p, static_cast<size_t>(length), flags)
                             : ::recv(h, p + got, static_cast<size_t>(length - got), flags);
            if (n < 0) {
                const int err = errno;
                NetTrace::captureErrno(err);
                if (failed(NetTrace::errorCode(), err))
                    break;
                continue;
            }
            if (n == 0) {
                data_.terminate();
                break;
            }
            lastProgress = NetTimeSeconds();
            if (peek) {
                got = static_cast<int>(n);
                if (got >= length)
                    break;
                // The peeked bytes keep the socket readable, so without this pause the loop would
                // spin.
                NetSleepMs(10);
            } else {
                got += static_cast<int>(n);
            }
        }
        return got;
    }

    int h = data_.handle();
    if (h < 0)
        return 0;
    // In non-blocking mode the receive itself says when nothing is there (would block).
    NetTrace::clearError();
    ssize_t n;
    do {
        n = ::recv(h, p, static_cast<size_t>(length), blocking_ ? (peek ? MSG_PEEK : 0) : flags);
    } while (n < 0 && errno == EINTR && blocking_);
    if (n == 0) {
        data_.terminate();
        return 0;
    }
    if (n < 0) {
        const int err = errno;
        NetTrace::captureErrno(err);
        return failed(NetTrace::errorCode(), err) ? -1 : 0;
    }
    return static_cast<int>(n);
}

int TCP::transmit(const void* buffer, int length, bool waitAll)
{
    NetTrace scope("TCP::transmit");
    if (!buffer || length < 1)
        return 0;
    if (mode_ == Mode::kClient && data_.handle() < 0 && autoOpen())
        TCP::open(nullptr, 50);
    const char* p = static_cast<const char*>(buffer);
    if (!waitAll) {
        if (!data_.waitReady(Socket::kWrite, 0))
            return 0;
        NetTrace::clearError();
        // MSG_NOSIGNAL makes a broken connection an error instead of a SIGPIPE, which by default
        // ends the process.
        ssize_t n = ::send(data_.handle(), p, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            NetTrace::captureErrno(errno);
            int code = NetTrace::errorCode();
            if (code != 11 && code != 4) {
                NetTrace::report("Write error");
                data_.terminate();
            }
            return 0;
        }
        return static_cast<int>(n);
    }
    int sent = 0;
    int budget = -1; // after an interruption: milliseconds of further waiting
    double lastProgress = NetTimeSeconds();
    while (sent < length) {
        int h = data_.handle();
        if (h < 0)
            break;
        if (!data_.waitReady(Socket::kWrite, 50)) {
            // Starts at 1000 after an interruption and loses 50 per empty wait, so the 20th one
            // ends the loop unless bytes sent meanwhile switch the budget off.
            if (budget >= 0) {
                budget -= 50;
                if (budget <= 0)
                    break;
            }
            if (NetTimeSeconds() - lastProgress > kStallSeconds)
                break;
            continue;
        }
        NetTrace::clearError();
        ssize_t n = ::send(h, p + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            NetTrace::captureErrno(errno);
            int code = NetTrace::errorCode();
            if (code == 4) {
                budget = 1000;
                continue;
            }
            if (code == 11)
                continue;
            NetTrace::report("Write error");
            data_.terminate();
            break;
        }
        if (n == 0) {
            data_.terminate();
            break;
        }
        sent += static_cast<int>(n);
        budget = -1;
        lastProgress = NetTimeSeconds();
    }
    return sent;
}

// With an output_ buffer the result counts bytes queued, and this method flushes only when the
// buffer has no room for the rest. Without one the bytes go out at once and the result counts
// bytes sent.
int TCP::write(const void* buffer, int length)
{
    if (!buffer || length < 1)
        return 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (output_) {
        int queued = 0;
        bool first = true;
        while (queued < length) {
            uint32_t before = output_->count();
            uint32_t n = output_->append(p + queued, static_cast<uint32_t>(length - queued));
            // The read pointer is fetched after append, and only the n new bytes behind the old
            // count are ciphered, so earlier queued bytes are not ciphered again here.
            if (n > 0)
                cipherInPlace(output_->readPointer() + before, static_cast<int>(n));
            queued += static_cast<int>(n);
            if (queued >= length)
                break;
            if (socketHandle() < 0)
                break;
            flushOutput(first ? 50 : 250);
            first = false;
        }
        return queued;
    }
    int accepted = 0;
    uint8_t piece[kPieceBytes];
    while (accepted < length) {
        // The cipher writes into a local piece because the caller's data is const. 5000 bytes go
        // out as 2048, 2048 and 904; a short send ends the loop.
        int n = std::min(kPieceBytes, length - accepted);
        cipherCopy(p + accepted, piece, n);
        int sent = transmit(piece, n, true);
        if (sent > 0)
            countSent(static_cast<uint64_t>(sent));
        accepted += std::max(sent, 0);
        if (sent < n)
            break;
    }
    return accepted;
}

// ---------------------------------------------------------------------------------------------

TCPClient::TCPClient() = default;

TCPClient::~TCPClient() = default;

// closed_ still 0 with no handle means that the connection ended below this class, for example in
// a failed read, and that the close hook has yet to run.
void TCPClient::lostConnectionCheck()
{
    if (!closed_ && data_.handle() < 0 && connecting_.handle() < 0)
        close();
}

int TCPClient::open(const char* address, int timeoutMs)
{
    if (!closed_)
        return 0;
    if (!TCP::open(address, timeoutMs))
        return 0;
    closed_ = 0;
    notify(kOpenHook, this, user_);
    return 1;
}

// Returns 1 when open, 0 while pending and -1 on failure. An immediate failure shows only in the
// result; onOpenFailed is not called from here.
int TCPClient::openAsync(const char* address, int timeoutMs)
{
    if (opening_)
        return 0;
    if (!closed_)
        return 1;
    if (address && *address && !setAddress(address))
        return -1;
    if (mode_ != Mode::kClient || data_.handle() >= 0) {
        connectError_ = EINVAL;
        return -1;
    }
    int r = beginConnect();
    if (r < 0)
        return -1;
    if (r > 0) {
        closed_ = 0;
        notify(kOpenHook, this, user_);
        return 1;
    }
    opening_ = true;
    int t = timeoutMs < 0 ? INT_MAX : timeoutMs == 0 ? 50 : timeoutMs;
    openDeadline_ = NetTimeSeconds() + t / 1000.0;
    return 0;
}

int TCPClient::pollOpen()
{
    if (!opening_)
        return closed_ ? -1 : 1;
    int r = continueConnect(0);
    // The deadline counts only while the outcome is open, so a connect that finished late but
    // before this poll is still accepted.
    if (r == 0 && NetTimeSeconds() >= openDeadline_) {
        dropConnect();
        connectError_ = ETIMEDOUT;
        r = -1;
    }
    if (r == 0)
        return 0;
    // Cleared before the callbacks so that onOpenFailed can begin a new attempt; openAsync does
    // nothing while opening_ is set.
    opening_ = false;
    if (r < 0) {
        onOpenFailed(connectError_);
        return -1;
    }
    closed_ = 0;
    notify(kOpenHook, this, user_);
    return 1;
}

void TCPClient::cancelOpen()
{
    if (!opening_)
        return;
    opening_ = false;
    dropConnect();
}

// closed_ is set before the hooks, so a hook that calls close again gets 0 instead of running them
// twice. The input buffer outlives the disconnect, which lets the data hook read the last bytes.
// Unsent output is dropped without a flush, and the close hook comes last.
int TCPClient::close()
{
    cancelOpen();
    if (closed_)
        return 0;
    closing_ = true;
    closed_ = 1;
    disconnect(false);
    if (input_ && input_->count() > 0)
        notify(kDataHook, this, user_);
    if (output_)
        output_->clear();
    notify(kCloseHook, this, user_);
    closing_ = false;
    return 1;
}

// The hard disconnect has already emptied the input buffer, so there is no last data hook, and the
// close hook runs only if the client was open.
int TCPClient::abort()
{
    cancelOpen();
    disconnect(true);
    if (!closed_) {
        closing_ = true;
        closed_ = 1;
        notify(kCloseHook, this, user_);
        closing_ = false;
    }
    return 1;
}

bool TCPClient::isAlive()
{
    lostConnectionCheck();
    bool alive = aliveTest();
    // aliveTest only closes the handle; this call updates closed_ and runs the hooks.
    if (!alive && !closed_)
        close();
    return alive;
}

int TCPClient::checkIdle()
{
    if (idleTimeout_ < 1)
        return 0;
    double now = NetTimeSeconds();
    // A lastIdle_ of 0 means never run, so the first call fires at once. With a timeout of 500, a
    // run at 10.0 s holds back a call at 10.3 s (300 ms) and allows one at 10.5 s.
    if (lastIdle_ != 0 && (now - lastIdle_) * 1000.0 < idleTimeout_)
        return 0;
    lastIdle_ = now;
    notify(kIdleHook, this, user_);
    return 1;
}

// Does one round: waits up to waitMs for input, sends queued output without waiting, then runs the
// idle hook if it is due. The result is 1 when the connection was lost, data was signalled or the
// idle hook ran. A pending openAsync is not advanced here; that takes pollOpen.
int TCPClient::service(int waitMs)
{
    lostConnectionCheck();
    if (data_.handle() < 0)
        return checkIdle();
    if (!isAlive()) {
        close();
        return 1;
    }
    int result = 0;
    if (waitReady(kInput, waitMs)) {
        notify(kDataHook, this, user_);
        result = 1;
    }
    // The data hook may have closed the connection; waitReady is false for handle -1, so no flush
    // is tried then.
    if (output_ && output_->count() > 0 && data_.waitReady(Socket::kWrite, 0))
        flushOutput(0);
    int tick = checkIdle();
    return result ? 1 : tick;
}

} // namespace quarn
