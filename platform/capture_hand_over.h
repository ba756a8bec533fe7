// Capture hand-overs from other programs: a browser extension or a small helper gives Quarn the
// address of the page the user wants kept as a bookmark.
//
// The hand-over arrives on a local (Unix) stream socket in a folder of the user's runtime folder
// ($XDG_RUNTIME_DIR/quarn/, which only the user may enter). A peer connects, writes one address
// (optionally ended by a line feed) and reads one answer line: "OK" when the address was taken,
// "ERR <reason>" otherwise. Only a peer running under the listener's own user id is served (the
// kernel's peer credentials are checked before anything is read), at most kMaxAddressBytes are
// read, a peer that sends nothing within the read time-out is dropped, and only an http or https
// address of printable ASCII passes checkAddress(). The accepted address goes to the owner's
// callback, and the peer hears "OK" only when the callback says the address is stored ("ERR not
// stored" otherwise): an acknowledged address is never lost. The application queues it for the
// main frame, posts the frame its capture hand-over message (1067, named kMsgCaptureHandOver by
// the shell) and waits for the frame to store it.
//
// Ownership and threads: the listener owns its socket, its wake-up pipe and one worker thread that
// serves one peer at a time. The callback runs on that worker thread; while it waits for the
// address to be stored the next peer waits in the socket's backlog.
// start(), stop() and the destructor run on the owner's thread, the one that made the listener
// (checked: OwnerThread); stop() wakes the worker, joins it and removes the socket file.
// Toolkit-free.
#pragma once

#include "platform/owner_thread.h"
#include "platform/thread_annotations.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quarn {

enum class HandOverVerdict {
    Accepted,
    Empty, // nothing was sent
    TooLong, // longer than kMaxAddressBytes
    BadCharacter, // a control character, a blank or a byte outside printable ASCII
    NotHttp, // another scheme than http or https
    NoHost, // "http://" with no host after it
    Incomplete, // the peer neither ended its line nor closed before the read time-out
};

const char* handOverVerdictText(HandOverVerdict verdict);

class HandOverListener {
public:
    // The hand-over buffer holds 260 bytes including the terminating NUL.
    static constexpr size_t kMaxAddressBytes = 259;

    // Takes one accepted address; true once it is stored.
    using Callback = std::function<bool(const std::string& address)>;

    struct Options {
        std::filesystem::path socketPath; // empty: defaultSocketPath()
        uid_t allowedUid = static_cast<uid_t>(-1); // -1: the process's own effective user id
        int readTimeoutMs = 2000; // how long a connected peer may take to send its address
    };

    // Checks one address as received (a trailing line feed, with or without carriage return,
    // is not part of it).
    static HandOverVerdict checkAddress(std::string_view text);
    // $XDG_RUNTIME_DIR/quarn/capture-handover; empty when XDG_RUNTIME_DIR is not an absolute path.
    static std::filesystem::path defaultSocketPath();

    HandOverListener(Options options, Callback callback);
    ~HandOverListener();
    HandOverListener(const HandOverListener&) = delete;
    HandOverListener& operator=(const HandOverListener&) = delete;

    // Creates the folder (0700) and the socket and starts the worker. False with a reason when
    // the folder is not the user's alone, another listener already serves the path, a file that
    // is not a socket is in the way, or the socket cannot be made.
    bool start(std::string* error = nullptr);
    void stop();
    bool running() const { return worker_.joinable(); }
    const std::filesystem::path& socketPath() const { return options_.socketPath; }

private:
    void run();
    void serve(int peer);
    // Reads the peer's address within the time-out; false when the peer gave nothing usable.
    HandOverVerdict readAddress(int peer, std::string& address);

    OwnerThread owner_;
    Options options_;
    Callback callback_;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopping_ { false };
    std::thread worker_;
};

// The addresses handed over and not yet stored, in the order they came: the listener's thread
// puts each in and waits until the owner's thread has stored it, so that several hand-overs in
// quick succession are each stored, and each peer is acknowledged only for its own stored address.
//
// Threads: put(), wait() and close() on any thread (the listener's); take() and finish() on the
// owner's thread, the one that made the queue (checked: OwnerThread). Ownership: the owner keeps
// the queue while a listener may call into it, and closes it before it stops the listener, so
// that no wait outlasts the owner.
class HandOverQueue {
public:
    struct Pending {
        uint64_t ticket = 0;
        std::string address;
    };

    // Queues the address; its ticket for wait(). Refused (0) once closed.
    uint64_t put(const std::string& address);
    // Waits until the address of the ticket is stored or refused; true when stored. An address
    // the owner has not taken when the time runs out is withdrawn (never stored); one it has taken
    // is waited for until the owner finishes it.
    bool wait(uint64_t ticket, std::chrono::milliseconds timeout);
    // The oldest address waiting, taken by the owner to store it.
    std::optional<Pending> take();
    // The owner's outcome for a taken address.
    void finish(uint64_t ticket, bool stored);
    // Ends every wait with "not stored", now and from now on.
    void close();

private:
    enum class State { Waiting, Taken, Stored, Refused };

    // The ticket's address is stored or refused (or gone).
    bool settled(uint64_t ticket) const REQUIRES(mutex_);

    OwnerThread owner_;
    mutable Mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> waiting_ GUARDED_BY(mutex_);
    std::map<uint64_t, State> states_ GUARDED_BY(mutex_);
    uint64_t next_ GUARDED_BY(mutex_) = 1;
    bool closed_ GUARDED_BY(mutex_) = false;
};

} // namespace quarn
