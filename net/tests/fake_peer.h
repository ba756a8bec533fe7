// Peers on 127.0.0.1 for the tests of the socket library and of the protocols above it, for what
// a real server will not do: a listener that runs a behaviour for every connection, and one that
// never accepts. Each stops and joins its thread on destruction; one test thread owns each.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quarn::testpeers {

// Sends all of text on fd (ends early when the peer has gone).
inline void sendAll(int fd, const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// A listener on 127.0.0.1 (an ephemeral port) that runs a behaviour for every connection on
// its own thread; stopped and joined on destruction.
class FakePeer {
public:
    using Behaviour = std::function<void(int fd, const std::atomic<bool>& stop)>;

    explicit FakePeer(Behaviour behaviour)
        : behaviour_(std::move(behaviour))
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        ::listen(listen_, 64);
        thread_ = std::thread([this] { run(); });
    }
    ~FakePeer()
    {
        // The port refuses at once, before the connections in hand are dropped: a client that
        // calls again as soon as its connection goes finds the host gone, never a connection
        // taken and reset.
        ::shutdown(listen_, SHUT_RDWR);
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int connections() const { return connections_; }
    std::string lastRequest()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return lastRequest_;
    }
    void noteRequest(const std::string& r)
    {
        std::lock_guard<std::mutex> g(mutex_);
        lastRequest_ = r;
    }

private:
    void run()
    {
        while (!stop_) {
            pollfd p { listen_, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++connections_;
            behaviour_(fd, stop_);
            ::close(fd);
        }
    }

    Behaviour behaviour_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ { false };
    std::atomic<int> connections_ { 0 };
    std::mutex mutex_;
    std::string lastRequest_;
    std::thread thread_;
};

// A listener on 127.0.0.1 that never accepts, as a host whose packets are dropped: its backlog of
// 0 is filled by one connection of its own, so every further connect waits unanswered.
class SilentListener {
public:
    SilentListener()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        ::listen(listen_, 0);
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    ~SilentListener()
    {
        ::close(filler_);
        ::close(listen_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    int listen_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

} // namespace quarn::testpeers
