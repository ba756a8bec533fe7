// Helpers of the news tests: the private INN peers' ports and reader login (from the test
// environment), posting an article over NNTP POST with a plain socket, running the independent
// tools (uuencode, mpack), private folders that go with their test, whole-file reads, and a
// fake NNTP peer on 127.0.0.1 for what a real server will not do.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quarn::newstest {

struct InnPeer {
    int port = 0;
    std::string user;
    std::string password;
};

enum class InnKind {
    kReaders, // hands every connection to its reader server at once
    kStock, // set up as a stock install is: the local host is a feeding peer, greeted in transit
            // mode, so readers must ask for reader mode
};

inline void PrintTo(InnKind kind, std::ostream* os)
{
    *os << (kind == InnKind::kStock ? "stock INN" : "reader INN");
}

// The private INN servers, from QUARN_INN_PEER ("port,user,password,stock port").
inline InnPeer innPeer(InnKind kind = InnKind::kReaders)
{
    InnPeer peer;
    const char* env = std::getenv("QUARN_INN_PEER");
    if (!env)
        return peer;
    std::vector<std::string> parts;
    std::stringstream in(env);
    std::string part;
    while (std::getline(in, part, ','))
        parts.push_back(part);
    if (parts.size() == 4) {
        peer.port = std::atoi(parts[kind == InnKind::kStock ? 3 : 0].c_str());
        peer.user = parts[1];
        peer.password = parts[2];
    }
    return peer;
}

// A new folder of the test's own in the temporary folder, removed with everything in it when
// the object goes, whether the test passed or failed.
class TempFolder {
public:
    TempFolder()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quarn-news-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            path_ = tmpl;
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names of everything below a folder (relative paths, sorted); none when it is missing.
inline std::vector<std::string> filesBelow(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
        names.push_back(entry.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xff);
    return s;
}

// Runs a shell command; its exit status.
inline int run(const std::string& command)
{
    return std::system(command.c_str());
}

inline std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Lines of a text (without their line ends).
inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A plain NNTP conversation over a socket, for posting and checking beside the client under
// test.
class RawNntp {
public:
    explicit RawNntp(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        greeting_ = line();
        // A server that greets the local host as a feeding peer serves readers after this.
        command("mode reader");
    }
    ~RawNntp()
    {
        if (fd_ >= 0) {
            send("quit\r\n");
            ::close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    const std::string& greeting() const { return greeting_; }

    std::string line()
    {
        std::string out;
        while (fd_ >= 0) {
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                out = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (!out.empty() && out.back() == '\r')
                    out.pop_back();
                return out;
            }
            pollfd p { fd_, POLLIN, 0 };
            if (::poll(&p, 1, 10000) <= 0)
                return out;
            char b[4096];
            ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0)
                return out;
            buffer_.append(b, static_cast<size_t>(n));
        }
        return out;
    }
    void send(const std::string& text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
    std::string command(const std::string& text)
    {
        send(text + "\r\n");
        return line();
    }
    bool login(const InnPeer& peer)
    {
        return command("authinfo user " + peer.user).rfind("381", 0) == 0
            && command("authinfo pass " + peer.password).rfind("281", 0) == 0;
    }
    // Posts an article of the given head lines and body text; true on 240.
    bool post(const std::string& group, const std::string& subject, const std::string& body,
        const std::string& extraHeaders = std::string())
    {
        if (command("post").rfind("340", 0) != 0)
            return false;
        std::string text = "From: Quarn Tester <tester@quarn-test.invalid>\r\nNewsgroups: " + group
            + "\r\nSubject: " + subject + "\r\n" + extraHeaders + "\r\n";
        text += dotStuffed(body);
        text += ".\r\n";
        send(text);
        return line().rfind("240", 0) == 0;
    }
    // Posts a whole message made by a tool (its own head, a blank line, its body).
    bool postMessage(const std::string& group, const std::string& message)
    {
        if (command("post").rfind("340", 0) != 0)
            return false;
        send("From: Quarn Tester <tester@quarn-test.invalid>\r\nNewsgroups: " + group + "\r\n"
            + dotStuffed(message) + ".\r\n");
        return line().rfind("240", 0) == 0;
    }

    static std::string dotStuffed(const std::string& body)
    {
        std::string out;
        for (const auto& l : splitLines(body)) {
            if (!l.empty() && l[0] == '.')
                out += '.';
            out += l;
            out += "\r\n";
        }
        return out;
    }

private:
    int fd_ = -1;
    std::string greeting_;
    std::string buffer_;
};

// A listener on 127.0.0.1 that serves one connection at a time with a script.
class FakePeer {
public:
    using Script = std::function<void(int fd, FakePeer& peer)>;

    explicit FakePeer(Script script)
        : script_(std::move(script))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 4);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakePeer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    bool stopping() const { return stop_; }
    int connections() const { return connections_; }

    // Reads one line from the client (without its line end); "" when it goes away or after
    // waitMs.
    std::string readLine(int fd, int waitMs = 5000)
    {
        std::string out;
        int waited = 0;
        while (!stop_) {
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                out = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (!out.empty() && out.back() == '\r')
                    out.pop_back();
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_.push_back(out);
                }
                return out;
            }
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0) {
                waited += 50;
                if (waited >= waitMs)
                    return out;
                continue;
            }
            char b[4096];
            ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n <= 0)
                return out;
            buffer_.append(b, static_cast<size_t>(n));
        }
        return out;
    }
    static void send(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
    // Waits until the client closes or the peer is stopped.
    void waitForClose(int fd)
    {
        while (!stop_) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 50) > 0) {
                char b[512];
                if (::recv(fd, b, sizeof b, 0) <= 0)
                    return;
            }
        }
    }
    // Every line the client sent.
    std::vector<std::string> received() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    void serve()
    {
        while (!stop_) {
            pollfd p { listener_, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++connections_;
            buffer_.clear();
            script_(fd, *this);
            ::close(fd);
        }
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ { false };
    std::atomic<int> connections_ { 0 };
    std::thread thread_;
    std::string buffer_;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
};

} // namespace quarn::newstest
