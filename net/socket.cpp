/*
 * Wraps IPv4 TCP sockets in reference-counted records, numbers those records from a process-wide
 * bitmap and shares one listening socket per port. Copies of a Socket point at one record, so
 * closing or connecting through one copy shows in the others. A new record takes its number from
 * SocketRegistry, and drop gives it back with the last reference. PortTable keeps its own Socket
 * for a port and hands out copies, with a use count that decides when it gives its own up.
 */
#include "net/socket.h"

#include "core/threads/thread_annotations.h"
#include "net/net_clock.h"
#include "net/net_trace.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn {
namespace {

// Numbers below searchStart are all in use, so a scan may begin there: give lowers it when a
// smaller number comes back, and take raises it only after finding the rest of the bitmap full.
// lastFreed is 64 bits wide so that -1 can mean none.
struct Registry {
    Mutex mutex;
    int64_t lastFreed GUARDED_BY(mutex) = -1;
    uint32_t searchStart GUARDED_BY(mutex) = 0;
    std::vector<uint32_t> bitmap GUARDED_BY(mutex); // one bit per number in use
};

Registry& registry()
{
    // Never deleted, so a Socket destroyed during static teardown at exit can still return its
    // number.
    static Registry* r = new Registry; // lives for the whole process
    return *r;
}

bool bitSet(const std::vector<uint32_t>& map, uint32_t n)
{
    return (map[n / 32] >> (n % 32)) & 1u;
}

struct PortEntry {
    int port;
    Socket socket;
    int uses;
};

// Sockets are created and dropped under this mutex and take the registry's mutex inside it.
// Registry code must therefore not call into the port table, or two threads could block each
// other.
struct Ports {
    Mutex mutex;
    std::vector<PortEntry> entries GUARDED_BY(mutex); // front = newest
};

Ports& ports()
{
    static Ports* p = new Ports;
    return *p;
}

Socket makeListeningSocket(int portNet)
{
    Socket s;
    if (s.create() < 0)
        return s;
    s.set(SO_KEEPALIVE, 1);
    s.set(SO_REUSEADDR, 1);
    s.set(SO_LINGER, 1);
    if (!s.bind(portNet, -1) || !s.listen(10)) {
        s.terminate();
        return s;
    }
    // Another user of the shared listener may take a waiting connection first; accept must then
    // return at once instead of hanging.
    s.block(0);
    return s;
}

// Also true when poll reports only an error or hang-up; the caller's next socket call then brings
// out the cause. A negative wait has no time limit, and an interrupted poll starts again with the
// full wait.
bool pollHandle(int handle, short events, int waitMs)
{
    if (handle < 0)
        return false;
    pollfd p { handle, events, 0 };
    int r;
    do {
        r = ::poll(&p, 1, waitMs < 0 ? -1 : waitMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

} // namespace

// Prefers the number freed last, then the lowest free one, then the first of a new block. On an
// empty bitmap the scan finds nothing, ten words are added and the result is 0; with 0 to 319 in
// use the next result is 320.
uint32_t SocketRegistry::take()
{
    Registry& r = registry();
    MutexLock guard(r.mutex);
    uint32_t total = static_cast<uint32_t>(r.bitmap.size()) * 32;
    uint32_t n = 0;
    if (r.lastFreed >= 0 && static_cast<uint32_t>(r.lastFreed) < total
        && !bitSet(r.bitmap, static_cast<uint32_t>(r.lastFreed))) {
        n = static_cast<uint32_t>(r.lastFreed);
        r.lastFreed = -1;
    } else {
        bool found = false;
        for (n = r.searchStart; n < total; ++n) {
            if (!bitSet(r.bitmap, n)) {
                found = true;
                break;
            }
        }
        if (!found) {
            n = total;
            r.bitmap.resize(r.bitmap.size() + 10, 0);
            r.searchStart = n;
        }
    }
    r.bitmap[n / 32] |= 1u << (n % 32);
    return n;
}

void SocketRegistry::give(uint32_t id)
{
    Registry& r = registry();
    MutexLock guard(r.mutex);
    if (id / 32 >= r.bitmap.size())
        return;
    r.bitmap[id / 32] &= ~(1u << (id % 32));
    r.lastFreed = id;
    if (id < r.searchStart)
        r.searchStart = id;
}

int SocketRegistry::capacity()
{
    Registry& r = registry();
    MutexLock guard(r.mutex);
    return static_cast<int>(r.bitmap.size()) * 32;
}

Socket::Socket()
    : record_(new SocketRecord)
{
    record_->id = SocketRegistry::take();
}

Socket::Socket(int handle)
    : Socket()
{
    record_->handle = handle;
}

Socket::Socket(const Socket& other)
    : record_(other.record_)
{
    record_->references.fetch_add(1);
}

Socket& Socket::operator=(const Socket& other)
{
    // Without this test, self-assignment with a single reference would delete the record that is
    // about to be shared.
    if (record_ == other.record_)
        return *this;
    drop();
    record_ = other.record_;
    record_->references.fetch_add(1);
    return *this;
}

Socket::~Socket()
{
    drop();
}

// fetch_sub gives the count before the subtraction, so 1 marks the last reference. terminate works
// through record_ and has to come before the delete. record_ ends up null, so a caller that lives
// on must set a new record at once.
void Socket::drop()
{
    if (record_->references.fetch_sub(1) == 1) {
        if ((record_->flags & 1u) && record_->handle >= 0)
            terminate();
        SocketRegistry::give(record_->id);
        delete record_;
    }
    record_ = nullptr;
}

// A sole owner keeps its record and number and only empties it. If other Sockets share the record,
// they keep the open handle and this one moves to a new record with a new number.
void Socket::release()
{
    if (record_->references.load() == 1) {
        if ((record_->flags & 1u) && record_->handle >= 0)
            terminate();
        record_->handle = -1;
        record_->peer = 0;
        record_->flags = 1;
        return;
    }
    drop();
    record_ = new SocketRecord;
    record_->id = SocketRegistry::take();
}

int Socket::create()
{
    NetTrace scope("Socket::create");
    // Comes first so that copies still using the old handle are not switched to the new one.
    release();
    NetTrace::clearError();
    int h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (h < 0) {
        NetTrace::captureErrno(errno);
        NetTrace::report("Cannot create socket");
        return -1;
    }
    record_->handle = h;
    return h;
}

int Socket::bind(int portNet, int64_t addressNet)
{
    NetTrace scope("Socket::bind");
    NetTrace::clearError();
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = static_cast<in_port_t>(portNet);
    // The 64-bit parameter keeps -1 apart from the all-ones IPv4 address, which arrives as
    // 4294967295.
    sa.sin_addr.s_addr = addressNet < 0 ? htonl(INADDR_ANY) : static_cast<in_addr_t>(addressNet);
    if (::bind(record_->handle, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        NetTrace::captureErrno(errno);
        NetTrace::report("Cannot bind socket");
        return 0;
    }
    return 1;
}

int Socket::listen(int backlog)
{
    NetTrace scope("Socket::listen");
    NetTrace::clearError();
    if (::listen(record_->handle, backlog) != 0) {
        NetTrace::captureErrno(errno);
        NetTrace::report("Cannot listen socket");
        return 0;
    }
    return 1;
}

int Socket::accept()
{
    NetTrace scope("Socket::accept");
    NetTrace::clearError();
    sockaddr_in sa {};
    socklen_t len = sizeof sa;
    int h = ::accept4(record_->handle, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (h < 0) {
        int err = errno;
        NetTrace::captureErrno(err);
        if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR)
            NetTrace::report("Could not accept");
        return -1;
    }
    // Stored in the listening record because only a bare handle is returned; the next accept
    // through any copy overwrites it.
    record_->peer = sa.sin_addr.s_addr;
    return h;
}

int Socket::connect(int portNet, uint32_t addressNet, int timeoutMs)
{
    NetTrace scope("Socket::connect");
    int h = record_->handle;
    if (h < 0)
        return 0;
    int wait = 1;
    bool nonBlocking = true;
    if (timeoutMs < 0) {
        nonBlocking = false;
        wait = 1000;
    } else if (timeoutMs > 0) {
        wait = timeoutMs;
    }
    // The mode is set before connecting because it decides whether ::connect itself waits. The
    // socket stays in this mode afterwards, and TCP::connectClient then applies its own.
    int fl = fcntl(h, F_GETFL, 0);
    if (fl >= 0)
        fcntl(h, F_SETFL, nonBlocking ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK));

    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = static_cast<in_port_t>(portNet);
    sa.sin_addr.s_addr = addressNet;

    auto failForGood = [&]() {
        NetTrace::report("Cannot connect");
        ::close(record_->handle);
        record_->handle = -1;
        return -1;
    };

    NetTrace::clearError();
    int rc;
    do {
        rc = ::connect(h, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } while (rc != 0 && errno == EINTR && !nonBlocking);
    if (rc != 0) {
        NetTrace::captureErrno(errno);
        int code = NetTrace::errorCode();
        if (code == 11 || code == 16) {
            // In progress: the connection stands once the socket is writable.
            if (!pollHandle(h, POLLOUT, wait))
                return 0;
            // A socket also turns writable when the attempt fails, so SO_ERROR has to tell the two
            // cases apart.
            int soError = 0;
            socklen_t len = sizeof soError;
            if (getsockopt(h, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
                soError = errno;
            if (soError != 0) {
                NetTrace::clearError();
                NetTrace::captureErrno(soError);
                return failForGood();
            }
        } else if (code == 100) {
            // already connected
        } else {
            return failForGood();
        }
    }
    record_->peer = addressNet;
    return 1;
}

int Socket::set(int option, int value)
{
    NetTrace scope("Socket::set");
    NetTrace::clearError();
    int rc;
    // This option takes a struct: value 5 becomes on with 5 seconds, 0 or less becomes off.
    if (option == SO_LINGER) {
        linger l {};
        l.l_onoff = value > 0 ? 1 : 0;
        l.l_linger = value > 0 ? value : 0;
        rc = setsockopt(record_->handle, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else {
        rc = setsockopt(record_->handle, SOL_SOCKET, option, &value, sizeof value);
    }
    if (rc != 0) {
        NetTrace::captureErrno(errno);
        NetTrace::report("Cannot set option");
        return 0;
    }
    return 1;
}

int Socket::block(int flag)
{
    NetTrace scope("Socket::block");
    NetTrace::clearError();
    int h = record_->handle;
    int fl = fcntl(h, F_GETFL, 0);
    if (fl < 0 || fcntl(h, F_SETFL, flag ? (fl & ~O_NONBLOCK) : (fl | O_NONBLOCK)) != 0) {
        NetTrace::captureErrno(errno);
        NetTrace::report("Could not ioctl");
        return 0;
    }
    return 1;
}

int Socket::terminate()
{
    NetTrace scope("Socket::terminate");
    int h = record_->handle;
    if (h < 0)
        return 1;
    NetTrace::clearError();
    ::shutdown(h, SHUT_RDWR);
    // Cleared before close and left so even if close fails, because the system may reuse the
    // descriptor number and a second close could hit another file.
    record_->handle = -1;
    if (::close(h) != 0) {
        NetTrace::captureErrno(errno);
        NetTrace::report("Could not close socket");
        return 0;
    }
    return 1;
}

bool Socket::waitReady(int which, int waitMs) const
{
    short events = which == kRead ? POLLIN : which == kWrite ? POLLOUT : (POLLIN | POLLOUT);
    return pollHandle(record_->handle, events, waitMs);
}

// The mutex stays held while the socket is made, so two threads asking for one port cannot both
// try to bind it. A use is counted even when listening fails; the entry then has handle -1 and a
// later acquire tries again.
Socket PortTable::acquire(int portNet)
{
    Ports& p = ports();
    MutexLock guard(p.mutex);
    for (PortEntry& e : p.entries) {
        if (e.port == portNet) {
            if (e.socket.handle() < 0)
                e.socket = makeListeningSocket(portNet);
            ++e.uses;
            return e.socket;
        }
    }
    p.entries.insert(p.entries.begin(), PortEntry { portNet, makeListeningSocket(portNet), 1 });
    return p.entries.front().socket;
}

// Returns 0 for an unknown port as well as while uses remain. The OS socket closes here only if no
// copy handed out earlier still exists, which is why TCP empties listener_ before calling this.
int PortTable::release(int portNet)
{
    Ports& p = ports();
    MutexLock guard(p.mutex);
    for (auto it = p.entries.begin(); it != p.entries.end(); ++it) {
        if (it->port == portNet) {
            if (--it->uses > 0)
                return 0;
            it->socket.release();
            p.entries.erase(it);
            return 1;
        }
    }
    return 0;
}

// The copy is not counted as a use, yet holding it keeps the listening socket open after the table
// has let go.
Socket PortTable::find(int portNet)
{
    Ports& p = ports();
    MutexLock guard(p.mutex);
    for (PortEntry& e : p.entries)
        if (e.port == portNet)
            return e.socket;
    return Socket();
}

int PortTable::users(int portNet)
{
    Ports& p = ports();
    MutexLock guard(p.mutex);
    for (PortEntry& e : p.entries)
        if (e.port == portNet)
            return e.uses;
    return 0;
}

} // namespace quarn
