// Steps and fixtures of the journeys that use the News page against the private INN server:
// pictures posted uuencoded, a private INN of the test's own that the test may kill,
// a line of the test's own between the program and its server (paced, held, cut or frozen at a
// chosen moment), and the fixture that writes the user's news session and drives the page.
#pragma once

#include "app/tests/user/user_session.h"
#include "catalogue/download_dirs.h"

#include "net/tests/fake_peer.h"
#include "news/config_access/news_config.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/tests/news_test_support.h"
#include "news/ui/news_interface.h"
#include "news/ui/news_tab.h"
#include "resources/resource_ids.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <strings.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn::user {

namespace nt = quarn::newstest;

// The session's name in the News page's tree.
const QString kSessionName = QStringLiteral("Test server");

// A BMP picture of noise, so that its uuencoded or MIME text takes several parts.
inline std::string noisePicture(const fs::path& path, int side, unsigned seed)
{
    writeBmp(path, side, side, seed);
    std::string bytes = nt::readFile(path);
    std::mt19937 random(seed);
    for (size_t i = 54; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(random() & 0xff);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return bytes;
}

// The uuencoded text of a file cut into parts of whole lines (uuencode makes it).
inline std::vector<std::string> uuencodedParts(const fs::path& file, const std::string& name, int parts)
{
    const fs::path out = file.string() + ".uu";
    EXPECT_EQ(nt::run("uuencode " + nt::shellQuote(file.string()) + " " + name + " > "
                  + nt::shellQuote(out.string())),
        0);
    const auto lines = nt::splitLines(nt::readFile(out));
    std::vector<std::string> pieces(static_cast<size_t>(parts));
    const size_t each = (lines.size() + static_cast<size_t>(parts) - 1) / static_cast<size_t>(parts);
    for (size_t i = 0; i < lines.size(); ++i)
        pieces[i / each] += lines[i] + "\n";
    return pieces;
}

// The regular files below a folder whose names start with the stem, with their bytes.
inline std::map<std::string, std::string> filesNamed(const fs::path& folder, const std::string& stem)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().filename().string().rfind(stem, 0) == 0)
            files[it->path().filename().string()] = nt::readFile(it->path());
    return files;
}

inline int cataloguedNamed(const VolumeContents& volume, const std::string& stem)
{
    int count = 0;
    for (const auto& file : volume.files)
        if (file.name.rfind(stem, 0) == 0)
            ++count;
    return count;
}

// A private INN of the test's own, which the test may kill in the middle of its work.
class OwnInn {
public:
    // idleSeconds: how long a reader may stay idle before the server closes its connection (0:
    // the server's usual ten minutes).
    explicit OwnInn(const nt::InnPeer& peer, const std::vector<std::string>& groups, int idleSeconds = 0)
    {
        char pattern[] = "/tmp/quarn-user-inn-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder_ = pattern;
        test::removeAtEnd(folder_);
        port_ = freePort();
        std::string command
            = (idleSeconds > 0 ? "QUARN_INN_CLIENT_TIMEOUT=" + std::to_string(idleSeconds) + " "
                               : std::string())
            + std::string(QUARN_SOURCE_DIR) + "/scripts/inn-start.sh '" + folder_.string() + "' "
            + std::to_string(port_) + " " + peer.user + " " + peer.password;
        for (const std::string& group : groups)
            command += " " + group;
        started_ = std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    ~OwnInn()
    {
        kill();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    OwnInn(const OwnInn&) = delete;
    OwnInn& operator=(const OwnInn&) = delete;

    bool started() const { return started_; }
    int port() const { return port_; }
    // The readers the server runs now (one per connection).
    std::vector<pid_t> readers() const
    {
        std::vector<pid_t> pids;
        std::ifstream job(folder_ / "run" / "innd.job");
        pid_t server = 0;
        if (!(job >> server) || server <= 0)
            return pids;
        std::ifstream children(
            "/proc/" + std::to_string(server) + "/task/" + std::to_string(server) + "/children");
        for (pid_t pid = 0; children >> pid;)
            pids.push_back(pid);
        return pids;
    }
    // The server and its readers are killed at once: the server first, so that no new
    // connection is taken while its readers go.
    void kill()
    {
        const std::vector<pid_t> gone = readers();
        std::ifstream job(folder_ / "run" / "innd.job");
        pid_t server = 0;
        if (job >> server && server > 0)
            ::kill(server, SIGKILL);
        for (pid_t pid : gone)
            ::kill(pid, SIGKILL);
        stop();
    }
    // The server's administrator empties the group: it is removed and made again, so that the
    // server says it holds no article (count 0) and has none of the old ones.
    bool emptyGroup(const std::string& group) const
    {
        const char* root = std::getenv("QUARN_INN_ROOT");
        const std::string news
            = std::string(root != nullptr ? root : "/opt/quarn-test-peers/inn") + "/usr/lib/news";
        const std::string env = "LD_LIBRARY_PATH='" + news + ":" + news
            + "/../../lib/x86_64-linux-gnu' INNCONF='" + (folder_ / "etc" / "inn.conf").string() + "' ";
        const std::string ctlinnd = env + "'" + news + "/bin/ctlinnd' -t 10 ";
        return std::system((ctlinnd + "rmgroup '" + group + "' >/dev/null 2>&1").c_str()) == 0
            && std::system((ctlinnd + "newgroup '" + group + "' y >/dev/null 2>&1").c_str()) == 0;
    }
    // The server and its readers go at once.
    void stop() const
    {
        if (!folder_.empty())
            (void)std::system(
                (std::string(QUARN_SOURCE_DIR) + "/scripts/inn-stop.sh '" + folder_.string() + "'").c_str());
    }

private:
    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    fs::path folder_;
    int port_ = 0;
    bool started_ = false;
};

// A thin line between the program and its news server, as to a far server: what the server
// sends reaches the program at a set pace (bytes every 10 ms; 0: at full speed), or not at all
// while held; what the program sends goes at once. A peer of the test's own on 127.0.0.1 carries
// each connection the program opens to it on to the server, one at a time, until it is destroyed.
// It can also fail at a chosen moment, as a real line does: once the program has sent a
// command that begins with a given text, and a given number of the reply's bytes have reached
// it, the line is cut (both sockets closed), freezes (the sockets stay open, nothing more
// passes either way on that connection until release()), freezes whole (nothing passes on
// that connection nor on any made after it, not even a greeting, until release()) or the server
// dies (the line is cut and every later connection is closed at once, as by a host whose
// server is gone, until release()).
class ThinLine {
public:
    enum class Failure { kCut, kFreeze, kFreezeLine, kServerGone };

    ThinLine(int serverPort, size_t bytesPerTick)
        : peer_([this, serverPort, bytesPerTick](int program, const std::atomic<bool>& stop) {
            carry(program, serverPort, bytesPerTick, stop);
        })
    { }

    // The port the program is to call.
    int port() const { return peer_.port(); }
    // Nothing more reaches the program until release().
    void hold() { held_.store(true); }
    // What the server sends reaches the program at full speed from now on (a frozen line
    // thaws).
    void release()
    {
        fast_.store(true);
        held_.store(false);
        frozen_.store(false);
        lineFrozen_.store(false);
        gone_.store(false);
    }
    // The line fails `times` times, each after the program's next command that begins with
    // `command` (compared without regard to case) and `replyBytes` bytes of what the server
    // sends after it.
    void failAfter(const std::string& command, size_t replyBytes, Failure failure, int times = 1)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = command;
        armedBytes_ = replyBytes;
        armedEach_ = replyBytes;
        failure_ = failure;
        triggered_ = false;
        timesLeft_ = times;
        failures_.store(0);
        failed_.store(false);
    }
    // Whether every failure armed with failAfter has happened.
    bool failed() const { return failed_.load(); }
    // How many of them have happened.
    int failures() const { return failures_.load(); }
    // The program's commands that passed the line, in order (their first line each).
    std::vector<std::string> commands()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }

private:
    void carry(int program, int serverPort, size_t pace, const std::atomic<bool>& stop)
    {
        if (gone_.load())
            return; // no server answers: the program's connection is closed at once
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(serverPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::vector<char> buffer(1 << 20);
            frozen_.store(false); // a freeze of one connection ends with it
            while (!stop.load()) {
                if (frozen_.load() || lineFrozen_.load()) {
                    // Nothing passes; the line ends only when the program hangs up.
                    char probe = 0;
                    const ssize_t peeked = ::recv(program, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
                    if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                if (!toServer(program, server, buffer.data(), buffer.size()))
                    break;
                if (!held_.load()) {
                    const size_t most = fast_.load() || pace == 0 ? buffer.size() : pace;
                    if (!toProgram(server, program, buffer.data(), most))
                        break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (server >= 0)
            ::close(server);
    }
    // The program's bytes go to the server; an armed command starts the count of reply bytes.
    bool toServer(int program, int server, char* buffer, size_t most)
    {
        const ssize_t got = ::recv(program, buffer, most, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        if (got > 0) {
            const std::string text(buffer, static_cast<size_t>(got));
            std::lock_guard<std::mutex> lock(mutex_);
            commands_.push_back(text.substr(0, text.find('\r')));
            if (!armed_.empty() && !triggered_ && text.size() >= armed_.size()
                && strncasecmp(text.c_str(), armed_.c_str(), armed_.size()) == 0)
                triggered_ = true;
        }
        return got <= 0 || sendAll(server, buffer, static_cast<size_t>(got));
    }
    // The server's bytes go to the program, up to the moment of an armed failure.
    bool toProgram(int server, int program, char* buffer, size_t most)
    {
        size_t allowed = most;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (triggered_)
                allowed = std::min(allowed, armedBytes_);
        }
        ssize_t got = 0;
        if (allowed > 0) {
            got = ::recv(server, buffer, allowed, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
            if (got > 0 && !sendAll(program, buffer, static_cast<size_t>(got)))
                return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!triggered_)
            return true;
        armedBytes_ -= got > 0 ? static_cast<size_t>(got) : 0;
        if (armedBytes_ > 0)
            return true;
        triggered_ = false;
        // Armed again for the next such command while failures are left.
        armedBytes_ = armedEach_;
        if (--timesLeft_ <= 0)
            armed_.clear();
        failures_.fetch_add(1);
        failed_.store(timesLeft_ <= 0);
        if (failure_ == Failure::kFreeze) {
            frozen_.store(true);
            return true;
        }
        if (failure_ == Failure::kFreezeLine) {
            lineFrozen_.store(true);
            return true;
        }
        if (failure_ == Failure::kServerGone)
            gone_.store(true);
        return false; // cut: both sides are closed
    }
    static bool sendAll(int to, const char* buffer, size_t size)
    {
        for (size_t sent = 0; sent < size;) {
            const ssize_t n = ::send(to, buffer + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    std::atomic<bool> held_ { false };
    std::atomic<bool> fast_ { false };
    std::atomic<bool> frozen_ { false };
    std::atomic<bool> lineFrozen_ { false };
    std::atomic<bool> gone_ { false };
    std::atomic<bool> failed_ { false };
    std::atomic<int> failures_ { 0 };
    std::mutex mutex_;
    std::string armed_; // guarded by mutex_, as the rest below
    size_t armedBytes_ = 0;
    size_t armedEach_ = 0;
    int timesLeft_ = 0;
    Failure failure_ = Failure::kCut;
    bool triggered_ = false;
    std::vector<std::string> commands_;
    testpeers::FakePeer peer_; // last: its thread has ended before the flags go
};

// A relay between the program and its news server that carries every connection at once, each on
// a thread of its own (as a router or a far server's front does), and that can fail one of them
// at a chosen moment: once the program has sent a command that begins with a given text, and a
// given number of the reply's bytes have been passed on, the program's side is reset (RST), closed
// (FIN), or frozen (nothing more passes on it, it stays open). What the server sends is passed on
// at a pace (bytes every 10 ms; 0: at full speed). The moment of the failure is kept, so that a
// journey can tell how soon the program said so.
class DrippingRelay {
public:
    enum class Failure { kReset, kClose, kFreeze };
    using Clock = std::chrono::steady_clock;

    DrippingRelay(int serverPort, size_t bytesPerTick)
        : serverPort_(serverPort)
        , pace_(bytesPerTick)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 16);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~DrippingRelay()
    {
        stop_.store(true);
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        std::vector<std::thread> carriers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            carriers.swap(carriers_);
        }
        for (std::thread& carrier : carriers)
            carrier.join();
    }
    DrippingRelay(const DrippingRelay&) = delete;
    DrippingRelay& operator=(const DrippingRelay&) = delete;

    int port() const { return port_; }
    // The next connection to send a command beginning with `command` (compared without regard to
    // case) fails once `replyBytes` bytes of what the server sends after it have been passed on.
    void failAfter(const std::string& command, size_t replyBytes, Failure failure)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = command;
        armedBytes_ = replyBytes;
        failure_ = failure;
        failedAt_.reset();
    }
    // From now on everything passes at full speed (a frozen connection stays frozen).
    void fast() { fast_.store(true); }
    // A connection on which nothing has passed either way for `idle` is closed from the server's
    // side, after the goodbye (a line such as "400 Idle timeout.\r\n"; none when empty), as a
    // server closes the connections of readers that stay idle.
    void closeIdle(std::chrono::milliseconds idle, const std::string& goodbye)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_ = idle;
        goodbye_ = goodbye;
    }
    // Connections closed for being idle.
    int idleClosed() const { return idleClosed_.load(); }
    // When the armed failure happened (nullopt: not yet).
    std::optional<Clock::time_point> failedAt()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return failedAt_;
    }
    bool failed() { return failedAt().has_value(); }
    // Connections the program opened.
    int connections() const { return connections_.load(); }
    // The program's commands, in the order they passed (their first line each).
    std::vector<std::string> commands()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }

private:
    void acceptLoop()
    {
        while (!stop_.load()) {
            pollfd p { listener_, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int program = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (program < 0)
                continue;
            connections_.fetch_add(1);
            std::lock_guard<std::mutex> lock(mutex_);
            carriers_.emplace_back([this, program] { carry(program); });
        }
    }

    // Passes bytes both ways until either side ends or the armed failure happens to this one.
    void carry(int program)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(serverPort_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(server);
            ::close(program);
            return;
        }
        std::vector<char> buffer(1 << 16);
        auto lastTraffic = Clock::now();
        bool mine = false; // the armed failure belongs to this connection
        size_t left = 0;
        Failure failure = Failure::kReset;
        bool frozen = false;
        while (!stop_.load()) {
            if (frozen) {
                char probe = 0;
                const ssize_t peeked = ::recv(program, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
                if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            const ssize_t sent = ::recv(program, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (sent == 0 || (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                break;
            if (sent > 0) {
                const std::string text(buffer.data(), static_cast<size_t>(sent));
                std::lock_guard<std::mutex> lock(mutex_);
                commands_.push_back(text.substr(0, text.find('\r')));
                if (!mine && !armed_.empty() && text.size() >= armed_.size()
                    && strncasecmp(text.c_str(), armed_.c_str(), armed_.size()) == 0) {
                    mine = true;
                    left = armedBytes_;
                    failure = failure_;
                    armed_.clear();
                }
            }
            if (sent > 0 && !sendAll(server, buffer.data(), static_cast<size_t>(sent)))
                break;
            if (sent > 0)
                lastTraffic = Clock::now();
            size_t most = fast_.load() || pace_ == 0 ? buffer.size() : pace_;
            if (mine)
                most = std::min(most, left);
            if (most > 0) {
                const ssize_t got = ::recv(server, buffer.data(), most, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                    break;
                if (got > 0) {
                    if (!sendAll(program, buffer.data(), static_cast<size_t>(got)))
                        break;
                    lastTraffic = Clock::now();
                    if (mine)
                        left -= static_cast<size_t>(got);
                }
            }
            std::chrono::milliseconds idle { 0 };
            std::string goodbye;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                idle = idle_;
                goodbye = goodbye_;
            }
            if (idle.count() > 0 && !mine && Clock::now() - lastTraffic > idle) {
                if (!goodbye.empty())
                    sendAll(program, goodbye.data(), goodbye.size());
                idleClosed_.fetch_add(1);
                break;
            }
            if (mine && left == 0) {
                mine = false;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    failedAt_ = Clock::now();
                }
                if (failure == Failure::kFreeze) {
                    frozen = true;
                    continue;
                }
                if (failure == Failure::kReset) {
                    linger hard { 1, 0 };
                    ::setsockopt(program, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                } else {
                    // A plain close: what the program sent is read first, so that the close is
                    // an orderly one (a socket closed with unread bytes resets).
                    while (::recv(program, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) { }
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(server);
        ::close(program);
    }

    static bool sendAll(int to, const char* buffer, size_t size)
    {
        for (size_t sent = 0; sent < size;) {
            const ssize_t n = ::send(to, buffer + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    const int serverPort_;
    const size_t pace_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ { false };
    std::atomic<bool> fast_ { false };
    std::atomic<int> connections_ { 0 };
    std::atomic<int> idleClosed_ { 0 };
    std::mutex mutex_;
    std::vector<std::thread> carriers_; // guarded by mutex_, as the rest below
    std::chrono::milliseconds idle_ { 0 };
    std::string goodbye_;
    std::string armed_;
    size_t armedBytes_ = 0;
    Failure failure_ = Failure::kReset;
    std::optional<Clock::time_point> failedAt_;
    std::vector<std::string> commands_;
    std::thread acceptor_;
};

class NewsUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer_ = nt::innPeer();
        if (peer_.port <= 0)
            GTEST_SKIP() << "QUARN_INN_PEER is not set";
        poster_ = std::make_unique<nt::RawNntp>(peer_.port);
        ASSERT_TRUE(poster_->login(peer_));
        tool_ = user_.outputFolder() / "posts";
        fs::create_directories(tool_);
        tag_ = std::to_string(getpid());
    }

    // The session the user set up before, subscribed to the group, as the program keeps it.
    // headers: the most headers one download takes (0: all of them).
    // password: the one the user typed (empty: the right one).
    // timeoutMs: the session's time-out (0: the usual one).
    void writeSession(const std::string& group, int port = 0, int headers = -1,
        const std::string& password = {}, int timeoutMs = 0)
    {
        writeSessionOf({ group }, port, headers, password, timeoutMs);
    }

    // As writeSession, subscribed to every group of the list, in its order.
    void writeSessionOf(const std::vector<std::string>& groups, int port = 0, int headers = -1,
        const std::string& password = {}, int timeoutMs = 0)
    {
        NewsConfig config;
        ASSERT_TRUE(config.setStandardFolders(user_.dataFolder().c_str()));
        if (headers >= 0)
            config.options().setHeadersPerDownload(headers);
        NNTPSession* session = config.addSession(
            kSessionName.toStdString().c_str(), "127.0.0.1", port > 0 ? port : peer_.port, true);
        ASSERT_NE(session, nullptr);
        session->setLoginRequired(true);
        session->setUserName(peer_.user.c_str());
        session->setPassword(password.empty() ? peer_.password.c_str() : password.c_str());
        if (timeoutMs > 0)
            session->setTimeout(timeoutMs);
        config.setDefaultSession(session);
        for (const std::string& group : groups)
            session->files().addGroup(
                session->subscribedList(), std::make_unique<NNTPGroup>(session, group.c_str()));
        ASSERT_TRUE(session->files().saveGroupList(session->subscribedList(), false, false));
        ASSERT_TRUE(config.save());
    }

    void startProgram()
    {
        user_.markSetUp();
        ASSERT_TRUE(user_.start());
        ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
    }

    void exitProgram()
    {
        ASSERT_TRUE(user_.chooseMenu(
            { QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
        EXPECT_EQ(user_.waitForExit(30s), 0);
    }

    // The News page, then the group in its tree, until the news list shows the subjects.
    void openGroup(const std::string& group, const std::vector<std::string>& subjects)
    {
        clickGroup(group);
        ASSERT_TRUE(user_.waitUntil(
            [&](const Screen& s) {
                return std::all_of(subjects.begin(), subjects.end(),
                    [&](const std::string& subject) { return row(s, subject) != nullptr; });
            },
            "the group's rows", 60s));
    }

    // A click on the News page's tab, once it shows.
    void openNewsTab()
    {
        const std::optional<Element> tab = user_.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("tab") && e.text.trimmed() == QLatin1String("News");
            },
            "the News tab");
        ASSERT_TRUE(tab);
        user_.click(*tab);
    }

    // The News page, then a click on the group in its tree.
    void clickGroup(const std::string& group)
    {
        openNewsTab();
        const std::optional<Element> item = user_.waitFor(
            [&](const Element& e) {
                // The tree's item reads "<group> (<unread>)".
                return e.kind == QLatin1String("item")
                    && e.text.startsWith(QString::fromStdString(group + " ("));
            },
            "the group " + group + " in the News page's tree");
        ASSERT_TRUE(item);
        user_.click(*item);
    }

    // A row of the news list, by its subject.
    static const Element* row(const Screen& screen, const std::string& subject)
    {
        return screen.find([&](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == QString::fromStdString(subject)
                && !e.columns.isEmpty();
        });
    }

    std::optional<Element> waitForRow(const std::string& subject)
    {
        return user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("item") && e.text == QString::fromStdString(subject)
                    && !e.columns.isEmpty();
            },
            "the row " + subject);
    }

    // The News page's status line shows the text.
    bool waitForStatus(const QString& text, std::chrono::milliseconds timeout = 60s)
    {
        return user_
            .waitUntil(
                [&](const Screen& s) {
                    return s.find([&](const Element& e) {
                        return e.is(QStringLiteral("QLabel")) && e.text == text;
                    }) != nullptr;
                },
                "the status " + text.toStdString(), timeout)
            .has_value();
    }

    // A command of the news list's pop-up menu, opened on the row.
    bool listCommand(const std::string& subject, int command)
    {
        const std::optional<Element> at = waitForRow(subject);
        if (!at)
            return false;
        user_.rightClick(*at);
        const std::optional<Element> entry = user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("action") && e.data == command && e.enabled;
            },
            "the menu entry " + std::to_string(command));
        if (!entry)
            return false;
        user_.click(*entry);
        return true;
    }

    // A picture of noise posted as a set of uuencoded parts ("<name> (n/m)"), in the order given
    // (part numbers from 1), to the shared server or to the one the poster is logged in to.
    struct PostedSet {
        std::string bytes; // the picture's
        std::vector<std::string> subjects; // in part order
        std::vector<std::string> parts; // the parts' texts, in part order
    };
    PostedSet postSet(const std::string& group, const std::string& name, int side, unsigned seed,
        const std::vector<int>& order, nt::RawNntp* poster = nullptr)
    {
        PostedSet set;
        set.bytes = noisePicture(tool_ / name, side, seed);
        set.parts = uuencodedParts(tool_ / name, name, static_cast<int>(order.size()));
        for (size_t part = 1; part <= order.size(); ++part)
            set.subjects.push_back(
                name + " (" + std::to_string(part) + "/" + std::to_string(order.size()) + ")");
        for (int part : order)
            EXPECT_TRUE((poster != nullptr ? poster : poster_.get())
                            ->post(group, set.subjects[static_cast<size_t>(part - 1)],
                                set.parts[static_cast<size_t>(part - 1)]));
        return set;
    }

    // An entry of the Download Articles button's drop-down ("Download Selected", "Download
    // All"), by its command id.
    bool downloadDropDown(int entry)
    {
        const std::optional<Element> button = user_.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("widget") && e.data == res::kButtonDownloadArticles
                    && e.enabled && !e.arrow.isEmpty();
            },
            "the drop-down arrow of Download Articles");
        if (!button)
            return false;
        user_.click(button->arrow.center());
        const std::optional<Element> item = user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("action") && e.data == entry && e.enabled;
            },
            "the drop-down entry " + std::to_string(entry));
        if (!item)
            return false;
        user_.click(*item);
        return true;
    }

    fs::path downloads() const { return user_.dataFolder() / DownloadDirs::kRootFolderName; }

    nt::InnPeer peer_;
    std::unique_ptr<nt::RawNntp> poster_;
    UserSession user_;
    fs::path tool_;
    std::string tag_;
};

} // namespace quarn::user
