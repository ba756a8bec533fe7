// A TCP client for the socket tests that counts what its hooks saw, and the address text of a
// port on 127.0.0.1. One test thread uses each client.
#pragma once

#include "net/tcp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn::testpeers {

// A client that counts what it reads and fires what a test asks of its hooks.
class CountingClient : public TCPClient {
public:
    void onOpen(NetStream*) override
    {
        setBuffer(kInput, 5000);
        setBlocking(0);
        ++opens;
    }
    void onData(NetStream*, intptr_t) override
    {
        ++datas;
        char buf[4096];
        int n = read(buf, sizeof buf, false);
        if (n > 0)
            bytes += n;
        if (abortOnData)
            abort();
    }
    void onClose(NetStream*, intptr_t) override { ++closes; }
    void onIdle(NetStream*, intptr_t) override { ++idles; }
    void onOpenFailed(int err) override { failures.push_back(err); }
    int opens = 0, datas = 0, closes = 0, idles = 0;
    std::vector<int> failures;
    int64_t bytes = 0;
    bool abortOnData = false;
};

inline std::string address(int port)
{
    return "127.0.0.1:" + std::to_string(port);
}

} // namespace quarn::testpeers
