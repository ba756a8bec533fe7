// A private nginx for the web benchmarks: started with scripts/nginx-start.sh on a free port of
// 127.0.0.1 under a temporary folder, stopped and its folder removed at exit.
#pragma once

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn::benchnginx {

inline std::string repositoryRoot()
{
    return std::string(QUARN_SOURCE_DIR);
}

inline int freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

class Nginx {
public:
    // name: a word for the temporary folder ("/tmp/quarn-<name>-XXXXXX").
    explicit Nginx(const std::string& name)
    {
        namespace fs = std::filesystem;
        std::string pattern = "/tmp/quarn-" + name + "-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        prefix_ = pattern;
        // nginx's workers may run as another user: they must reach the document folder.
        fs::permissions(prefix_,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                | fs::perms::others_exec);
        port_ = freePort();
        std::string start
            = repositoryRoot() + "/scripts/nginx-start.sh '" + prefix_ + "/nginx' " + std::to_string(port_);
        ok_ = std::system(start.c_str()) == 0;
    }
    ~Nginx()
    {
        if (prefix_.empty())
            return;
        std::string stop = repositoryRoot() + "/scripts/nginx-stop.sh '" + prefix_ + "/nginx'";
        int rc = std::system(stop.c_str());
        (void)rc;
        std::error_code ec;
        std::filesystem::remove_all(prefix_, ec);
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    bool ok() const { return ok_; }
    int port() const { return port_; }
    // The temporary folder (the bench may keep its own files there).
    const std::string& prefix() const { return prefix_; }
    // The document folder.
    std::string html() const { return prefix_ + "/nginx/html"; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    std::string prefix_;
    int port_ = 0;
    bool ok_ = false;
};

} // namespace quarn::benchnginx
