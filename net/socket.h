// Counted socket handles, the socket-number registry and the shared listening ports.
//
// A Socket is a counted reference to a shared SocketRecord (id, OS handle, flags, peer).
// Copying a Socket shares the record; when the last Socket of a record goes, the handle is
// closed (flag bit 0) and the record's registry number is returned. A Socket always refers to
// a record: an empty one has handle -1.
//
// Threads: a Socket is a plain value: no lock of its own. The registry and the port table are
// process-wide and guarded, so sockets may be created on several threads at once.
// All operations report failures through NetTrace and return 0 or -1; nothing throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace quarn {

struct SocketRecord {
    uint32_t id = 0;
    int handle = -1;
    uint32_t flags = 1; // bit 0: close the handle when the last reference goes
    uint32_t peer = 0; // IPv4 address of the peer, network order
    std::atomic<int> references { 1 };
};

class Socket {
public:
    enum Which { kRead = 0, kWrite = 1, kEither = 2 };

    Socket(); // a new empty record
    explicit Socket(int handle); // a new record owning the handle
    Socket(const Socket& other);
    Socket& operator=(const Socket& other);
    ~Socket();

    // Releases the current use and opens an IPv4 stream socket; the new handle or -1.
    int create();
    // Binds to a port (network order) and an IPv4 address (network order); a negative address
    // means any. 1 or 0.
    int bind(int portNet, int64_t addressNet);
    int listen(int backlog);
    // Accepts a connection: the new handle, or -1 (a would-block result is not reported).
    // Records the peer address in this record.
    int accept();
    // Connects to the port and address (both network order). timeoutMs 0: non-blocking with a
    // 1 ms wait; below 0: blocking with a 1000 ms wait; above 0: non-blocking with that wait.
    // 1 when connected, 0 when the connection is not there yet (still in progress: call again),
    // -1 when it failed for good (refused, unreachable, bad socket): the handle is then closed.
    int connect(int portNet, uint32_t addressNet, int timeoutMs);
    // Socket-level option (SO_KEEPALIVE, SO_REUSEADDR, SO_LINGER...); for SO_LINGER a value
    // above 0 means linger on for that many seconds, 0 off. 1 or 0.
    int set(int option, int value);
    // Blocking (1) or non-blocking (0) mode. 1 or 0.
    int block(int flag);
    // Shuts down both directions and closes; handle := -1. 1 or 0.
    int terminate();
    // Drops this use: when it was the last, terminates (flag bit 0) and keeps the record empty;
    // otherwise this Socket moves to a new empty record.
    void release();
    // Waits until the handle is ready for reading (0), writing (1) or either (2).
    bool waitReady(int which, int waitMs) const;

    int handle() const { return record_->handle; }
    uint32_t peer() const { return record_->peer; }
    uint32_t id() const { return record_->id; }
    uint32_t flags() const { return record_->flags; }
    void setFlags(uint32_t flags) { record_->flags = flags; }
    void setPeer(uint32_t peer) { record_->peer = peer; }
    int references() const { return record_->references.load(); }
    bool sameRecord(const Socket& other) const { return record_ == other.record_; }

private:
    void drop();
    SocketRecord* record_;
};

// The process-wide numbering of socket records: a bitmap of numbers in use that grows by
// 320 numbers (10 words) at a time.
class SocketRegistry {
public:
    static uint32_t take();
    static void give(uint32_t id);
    // Numbers the bitmap can hold now (for tests).
    static int capacity();
};

// The process-wide table of listening sockets shared per port (network order).
class PortTable {
public:
    // Finds or creates the port's entry and adds a user; a new entry (or one whose socket was
    // lost) gets a listening socket: keep-alive, address re-use, linger 1 s, any address,
    // backlog 10, non-blocking.
    static Socket acquire(int portNet);
    // Removes a user; 1 when the entry went (its socket use released).
    static int release(int portNet);
    // The port's listening socket, or an empty Socket.
    static Socket find(int portNet);
    // Users of the port's entry (0 when none), for tests.
    static int users(int portNet);
};

} // namespace quarn
