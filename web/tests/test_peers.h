// Helpers of the web tests: the ports of the private nginx and tinyproxy (from the test
// environment) and a pump that drives an HTTP client through a client table until its transfer
// completes. The fake peers for what a real server will not do are the socket library's
// (net/tests/fake_peer.h).
#pragma once

#include "net/tests/fake_peer.h"
#include "web/client_table.h"
#include "web/http_client.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quarn::testpeers {

struct Peers {
    int nginx = 0;
    int proxy = 0;
    std::string user;
    std::string password;
    std::string html; // nginx's document folder, where tests may write sites of their own
};

inline Peers peers()
{
    Peers p;
    const char* env = std::getenv("QUARN_TEST_PEERS");
    if (!env)
        return p;
    std::vector<std::string> parts;
    std::string cur;
    for (const char* c = env; *c; ++c) {
        if (*c == ',') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += *c;
        }
    }
    parts.push_back(cur);
    if (parts.size() >= 4) {
        p.nginx = std::atoi(parts[0].c_str());
        p.proxy = std::atoi(parts[1].c_str());
        p.user = parts[2];
        p.password = parts[3];
    }
    if (parts.size() >= 5)
        p.html = parts[4];
    return p;
}

inline std::string nginxUrl(const std::string& path)
{
    return "http://127.0.0.1:" + std::to_string(peers().nginx) + path;
}

// Reads from fd until the request head's empty line (or the peer stops); the text read.
inline std::string readRequest(int fd, const std::atomic<bool>& stop)
{
    std::string text;
    char buf[4096];
    while (!stop && text.find("\r\n\r\n") == std::string::npos) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 50) <= 0)
            continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

// What the callbacks of one transfer saw.
struct Transfer {
    bool done = false;
    int code = -1000;
    int64_t length = -1;
    std::string body;
    int redirects = 0;
    int headersStatus = 0;
    int64_t contentLength = -2;
    std::string contentType;
    std::string statusText;
    int badHost = 0;
    int cannotOpen = 0;
};

inline void watch(HttpClient& client, Transfer& t)
{
    auto user = reinterpret_cast<intptr_t>(&t);
    client.setCallback(
        HttpClient::kHeadersCallback,
        [](HttpClient* c, intptr_t u, intptr_t, intptr_t status) {
            auto* tr = reinterpret_cast<Transfer*>(u);
            tr->headersStatus = static_cast<int>(status);
            tr->contentLength = c->response().contentLength;
            tr->contentType = c->response().contentType;
        },
        user);
    client.setCallback(
        HttpClient::kBodyCallback,
        [](HttpClient*, intptr_t u, intptr_t data, intptr_t n) {
            reinterpret_cast<Transfer*>(u)->body.append(
                reinterpret_cast<const char*>(data), static_cast<size_t>(n));
        },
        user);
    client.setCallback(
        HttpClient::kRedirectCallback,
        [](HttpClient*, intptr_t u, intptr_t, intptr_t) { reinterpret_cast<Transfer*>(u)->redirects++; },
        user);
    client.setCallback(
        HttpClient::kBadHostCallback,
        [](HttpClient*, intptr_t u, intptr_t, intptr_t) { reinterpret_cast<Transfer*>(u)->badHost++; }, user);
    client.setCallback(
        HttpClient::kCannotOpenCallback,
        [](HttpClient*, intptr_t u, intptr_t, intptr_t) { reinterpret_cast<Transfer*>(u)->cannotOpen++; },
        user);
    client.setCallback(
        HttpClient::kCompleteCallback,
        [](HttpClient* c, intptr_t u, intptr_t length, intptr_t code) {
            auto* tr = reinterpret_cast<Transfer*>(u);
            tr->done = true;
            tr->code = static_cast<int>(code);
            tr->length = static_cast<int64_t>(length);
            tr->statusText = c->statusText();
        },
        user);
}

// Drives the client through a client table (as the download pool does) until the transfer
// completes; false when it did not within the bound.
inline bool pump(HttpClient& client, Transfer& t, int maxRounds = 400)
{
    ClientTable table;
    table.setFlag(ClientTable::kRemoveOnlyCloses, true);
    table.setTimeSlice(100);
    table.add(&client);
    for (int i = 0; i < maxRounds && !t.done; ++i)
        table.waitAccept(50);
    table.removeClient(&client);
    return t.done;
}

// get() with the callbacks watched, then pump.
inline Transfer fetch(HttpClient& client, const std::string& url, bool headOnly = false,
    const char* extra = nullptr, int maxRounds = 400)
{
    Transfer t;
    watch(client, t);
    bool sent = headOnly ? client.head(url.c_str(), extra) : client.get(url.c_str(), extra);
    if (sent)
        pump(client, t, maxRounds);
    return t;
}

} // namespace quarn::testpeers
