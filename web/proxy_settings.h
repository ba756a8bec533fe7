// The proxy record: server ("host:port"), user, password and the domains that go direct.
// A value; copy it freely. Its password is never traced.
#pragma once

#include <string>
#include <vector>

namespace quarn {

class ProxySettings {
public:
    static constexpr int kMaxExcluded = 99;

    // An empty or missing text clears the server (false); a text without ':' gets ":8080".
    bool setServer(const char* text);
    void setUser(const char* text) { user_ = text ? text : ""; }
    void setPassword(const char* text) { password_ = text ? text : ""; }
    // Splits the text at ",; \t\r\n" into at most 99 domains; a ":<digits>" port is cut off.
    void setExcludedDomains(const char* text);
    // The host (cut at ':') equals a listed domain without regard to case, or is "www." and
    // a listed domain.
    bool isExcluded(const std::string& host) const;
    // The host itself when no server is set or the host is excluded, else the proxy server.
    std::string connectAddress(const std::string& host) const;
    bool usesProxyFor(const std::string& host) const;
    bool hasCredentials() const { return !user_.empty() && !password_.empty(); }

    const std::string& server() const { return server_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::vector<std::string>& excludedDomains() const { return excluded_; }

private:
    std::string server_;
    std::string user_;
    std::string password_;
    std::vector<std::string> excluded_;
};

} // namespace quarn
