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
// callback; the application stores it as the hand-over value and posts the main frame its capture
// hand-over message (1067, named kMsgCaptureHandOver by the shell), and the frame reads it back.
//
// Ownership and threads: the listener owns its socket, its wake-up pipe and one worker thread that
// serves one peer at a time. The callback runs on that worker thread and must not block for long.
// start(), stop() and the destructor run on the owner's thread; stop() wakes the worker, joins it
// and removes the socket file. Toolkit-free.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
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

    using Callback = std::function<void(const std::string& address)>;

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

    Options options_;
    Callback callback_;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopping_ { false };
    std::thread worker_;
};

} // namespace quarn
