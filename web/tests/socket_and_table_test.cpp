/*
 * Checks the socket layer from the bottom up: error texts, shared handles, the port table, byte
 * queues and ciphering first, then client connections, then the table that serves many of them.
 * Connection tests talk over loopback to a peer running its own handler, while a counting client
 * records which hooks fired, so a test asserts on how often as well as whether. Socket numbers,
 * shared ports and the idle counter are reached through static calls, so some tests compare with a
 * value read beforehand.
 */
#include "core/debug_printf.h"
#include "web/byte_queue.h"
#include "web/cipher_state.h"
#include "web/client_table.h"
#include "web/net_clock.h"
#include "web/net_trace.h"
#include "web/socket.h"
#include "web/tcp.h"
#include "web/tests/test_peers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace quarn {
namespace {

TEST(NetTrace, MapsWinSockCodesToProgramCodesAndTexts)
{
    int code = -1;
    EXPECT_STREQ(NetTrace::lookup(10061, &code), "Connection refused");
    EXPECT_EQ(code, 99);
    EXPECT_STREQ(NetTrace::lookup(12345, &code), "Unknown WinSock error code");
    EXPECT_EQ(code, 14);
    // Code 0 yields a null pointer, not a text, so a caller has to test the result before printing
    // it.
    EXPECT_EQ(NetTrace::lookup(0, &code), nullptr);
    EXPECT_EQ(NetTrace::winSockCodeForErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(NetTrace::winSockCodeForErrno(EWOULDBLOCK), 10035);

    NetTrace::clearError();
    // The captured error is what report() appends: "Cannot connect" comes out as "Cannot connect:
    // Connection refused". After clearError() the message stands alone.
    NetTrace::captureErrno(ECONNREFUSED);
    ScopedTraceToStandardError traceOn;
    ::testing::internal::CaptureStderr();
    {
        NetTrace scope("Socket::connect");
        NetTrace::report("Cannot connect");
    }
    {
        // A scope name without "::" is printed with ".?" after it, as "plain.?", while
        // "Socket::connect" is printed unchanged.
        NetTrace scope("plain");
        NetTrace::clearError();
        NetTrace::report("Message");
    }
    std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find("-S- ["), std::string::npos);
    EXPECT_NE(line.find("] Socket::connect(Cannot connect: Connection refused)\n"), std::string::npos)
        << line;
    EXPECT_NE(line.find("] plain.?(Message)\n"), std::string::npos) << line;
    // Both scopes have ended by now, so their nesting count must be back at zero.
    EXPECT_EQ(NetTrace::depth(), 0);
}

TEST(Socket, CopiesShareOneHandleClosedByTheLast)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]);
    // Held by pointer so that the original can be destroyed while its copy lives on.
    auto first = std::make_unique<Socket>(fds[0]);
    Socket second = *first;
    EXPECT_EQ(second.references(), 2);
    first.reset();
    // F_GETFD gives 0 for an open descriptor without close-on-exec, and -1 once it is closed.
    EXPECT_EQ(fcntl(fds[0], F_GETFD), 0) << "still open while a copy lives";
    second = Socket();
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1) << "closed with the last copy";
}

TEST(Socket, RegistryGrowsBy320AndReusesAFreedNumber)
{
    std::vector<std::unique_ptr<Socket>> held;
    int before = SocketRegistry::capacity();
    // Ten more sockets than there are numbers cannot fit, whatever earlier tests left in the
    // registry, so it has to grow, and to a multiple of 320.
    for (int i = 0; i < before + 10; ++i)
        held.push_back(std::make_unique<Socket>());
    EXPECT_EQ(SocketRegistry::capacity() % 320, 0);
    EXPECT_GT(SocketRegistry::capacity(), before) << "numbers in use past the bitmap grow it";
    uint32_t freed = held[5]->id();
    held[5].reset();
    // Nothing may create a socket between the reset and this line, or it could take the freed
    // number first.
    Socket again;
    EXPECT_EQ(again.id(), freed);
}

TEST(PortTable, ServersOnOnePortShareTheListeningSocket)
{
    int port;
    {
        // This peer only supplies a port number; it is gone at the end of the block, before the
        // table listens on that port.
        testpeers::FakePeer probe([](int, const std::atomic<bool>&) {});
        port = probe.port();
    }
    // The table is keyed by the port in network byte order.
    int net = htons(static_cast<uint16_t>(port));
    Socket a = PortTable::acquire(net);
    Socket b = PortTable::acquire(net);
    ASSERT_GE(a.handle(), 0);
    EXPECT_TRUE(a.sameRecord(b));
    EXPECT_EQ(PortTable::users(net), 2);
    // The result is 1 only for the last user. Although a and b still hold their copies, find()
    // then has no handle to give.
    EXPECT_EQ(PortTable::release(net), 0);
    EXPECT_EQ(PortTable::release(net), 1);
    EXPECT_EQ(PortTable::find(net).handle(), -1);
}

TEST(ByteQueue, ReservesInStepsOf1000UpToTheLimit)
{
    ByteQueue q;
    q.setLimitOnly(2500);
    // 2100 rounded up to whole thousands would be 3000, which the limit cuts to 2500.
    q.reserve(2100);
    EXPECT_EQ(q.capacity(), 2500u);
    ByteQueue r;
    r.reserve(1);
    EXPECT_EQ(r.capacity(), 1000u);
    EXPECT_EQ(r.append("abcdef", 6), 6u);
    r.consume(2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.readPointer()), r.count()), "cdef");
    // Asking for more than the 4 bytes left empties the queue, and the read offset goes back to
    // the start.
    r.consume(100);
    EXPECT_EQ(r.count(), 0u);
    EXPECT_EQ(r.readOffset(), 0u);
    ByteQueue small;
    small.setLimitOnly(1000);
    std::string big(1500, 'x');
    // append() returns how much it took, here 1000 of 1500; the other 500 bytes remain the
    // caller's to keep.
    EXPECT_EQ(small.append(big.data(), 1500), 1000u) << "only what fits below the limit";
}

TEST(CipherState, BothEndsAgreeAndPeekingLeavesTheRegister)
{
    CipherState out, in;
    out.setKey("secret");
    in.setKey("secret");
    std::string plain = "a stream of bytes enciphered in 64-bit feedback";
    std::string wire(plain.size(), '\0');
    auto* w = reinterpret_cast<uint8_t*>(wire.data());
    out.crypt(reinterpret_cast<const uint8_t*>(plain.data()), w, 10, true);
    // The first call stopped at 10 bytes, which is 8 + 2, so this one must carry on in the middle
    // of a 64-bit block. The receiver deciphers everything in one call and must still get the same
    // text.
    out.crypt(reinterpret_cast<const uint8_t*>(plain.data()) + 10, w + 10,
        static_cast<int64_t>(plain.size() - 10), true);
    EXPECT_NE(wire, plain);
    std::string ahead(plain.size(), '\0');
    // Looking ahead must not advance the state: the crypt() below deciphers the same bytes again
    // and would yield garbage if it did.
    in.decipherAhead(w, reinterpret_cast<uint8_t*>(ahead.data()), static_cast<int64_t>(plain.size()));
    EXPECT_EQ(ahead, plain);
    std::string back(plain.size(), '\0');
    in.crypt(w, reinterpret_cast<uint8_t*>(back.data()), static_cast<int64_t>(plain.size()), false);
    EXPECT_EQ(back, plain);
}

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
        // At most 4096 bytes are taken per call, so the 12000 bytes of the largest transfer below
        // need at least three onData calls.
        char buf[4096];
        int n = read(buf, sizeof buf, false);
        if (n > 0)
            bytes += n;
        // Closes the connection from inside its own hook, so whoever called onData must cope with
        // a client that is closed on return.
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

std::string address(int port)
{
    return "127.0.0.1:" + std::to_string(port);
}

TEST(TCPClient, OpenCloseAbortAndIdleTicks)
{
    // The peer keeps the connection open after its five bytes, so that the client's abort ends it.
    // Polling in 20 ms slices lets the handler notice stop.
    testpeers::FakePeer peer([](int fd, const std::atomic<bool>& stop) {
        testpeers::sendAll(fd, "hello");
        while (!stop) {
            char b[64];
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 20) > 0 && ::recv(fd, b, sizeof b, 0) <= 0)
                break;
        }
    });
    CountingClient c;
    ASSERT_EQ(c.open(address(peer.port()).c_str(), 1000), 1);
    EXPECT_EQ(c.opens, 1);
    EXPECT_EQ(c.open(address(peer.port()).c_str(), 1000), 0) << "an open client does not open again";
    EXPECT_EQ(c.opens, 1);
    c.setIdleTimeout(100);
    for (int i = 0; i < 100 && c.bytes < 5; ++i)
        c.service(20);
    EXPECT_EQ(c.bytes, 5);
    EXPECT_GE(c.idles, 1);
    EXPECT_EQ(c.abort(), 1);
    EXPECT_EQ(c.closes, 1);
    c.abort();
    EXPECT_EQ(c.closes, 1) << "abort fires onClose only once";
    EXPECT_EQ(c.close(), 0) << "nothing to close";

    CountingClient quiet;
    quiet.setIdleTimeout(0);
    EXPECT_EQ(quiet.checkIdle(), 0);
}

TEST(TCPClient, OpensWithoutWaiting)
{
    // A peer that accepts: the connect stands, onOpen fires once.
    testpeers::FakePeer peer([](int, const std::atomic<bool>&) {});
    CountingClient c;
    int r = c.openAsync(address(peer.port()).c_str(), 1000);
    ASSERT_GE(r, 0);
    // 0 means still connecting. A loopback connect may finish at once or later, so either first
    // result is accepted.
    while (r == 0)
        r = c.pollOpen();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c.opens, 1);
    EXPECT_FALSE(c.isOpening());
    EXPECT_FALSE(c.isClosed());
    // The null address shows that an open client returns before needing one. Unlike open(), which
    // gives 0 here, openAsync() gives 1.
    EXPECT_EQ(c.openAsync(nullptr, 1000), 1) << "an open client stays open";
    EXPECT_EQ(c.opens, 1);
    c.abort();

    // A host that never accepts: the connect ends at its time-out, its socket closed at once.
    testpeers::SilentListener silent;
    CountingClient waiting;
    ASSERT_EQ(waiting.openAsync(address(silent.port()).c_str(), 200), 0);
    EXPECT_TRUE(waiting.isOpening());
    EXPECT_GE(waiting.connectingHandle(), 0);
    while ((r = waiting.pollOpen()) == 0) { }
    EXPECT_EQ(r, -1);
    // The time-out is reported through onOpenFailed, exactly once; onOpen and onClose stay silent
    // because no connection ever stood.
    EXPECT_EQ(waiting.failures, std::vector<int> { ETIMEDOUT });
    EXPECT_LT(waiting.connectingHandle(), 0);
    EXPECT_TRUE(waiting.isClosed());
    EXPECT_EQ(waiting.opens + waiting.closes, 0);

    // Given up while connecting: the socket goes, no hook fires.
    CountingClient givenUp;
    // The time-out is a minute, so only the close() below can end this attempt. It returns 0,
    // since no open connection was closed.
    ASSERT_EQ(givenUp.openAsync(address(silent.port()).c_str(), 60000), 0);
    EXPECT_EQ(givenUp.close(), 0);
    EXPECT_FALSE(givenUp.isOpening());
    EXPECT_LT(givenUp.connectingHandle(), 0);
    EXPECT_EQ(givenUp.opens + givenUp.closes + static_cast<int>(givenUp.failures.size()), 0);
}

TEST(TCPClient, CloseDeliversUnreadInputBeforeOnClose)
{
    testpeers::FakePeer peer([](int fd, const std::atomic<bool>&) { testpeers::sendAll(fd, "unread"); });
    CountingClient c;
    ASSERT_EQ(c.open(address(peer.port()).c_str(), 1000), 1);
    for (int i = 0; i < 100 && c.buffer(NetStream::kInput)->count() < 6; ++i) {
        // fillInput() moves bytes into the buffer without calling onData, so the single onData
        // counted below comes from close().
        c.fillInput(100);
        NetSleepMs(10);
    }
    c.close();
    EXPECT_EQ(c.datas, 1);
    EXPECT_EQ(c.closes, 1);
}

TEST(TCPClient, PeerClosingMakesTheClientNotAlive)
{
    testpeers::FakePeer peer([](int, const std::atomic<bool>&) {});
    CountingClient c;
    ASSERT_EQ(c.open(address(peer.port()).c_str(), 1000), 1);
    bool alive = true;
    for (int i = 0; i < 100 && alive; ++i) {
        // isAlive() does more than ask: on finding that the peer has gone it closes the client and
        // fires onClose, with no close() or service() call here.
        alive = c.isAlive();
        if (alive)
            NetSleepMs(10);
    }
    EXPECT_FALSE(alive);
    EXPECT_TRUE(c.isClosed());
    EXPECT_EQ(c.closes, 1);
}

TEST(TCP, AddressTextChoosesServerOrClientMode)
{
    TCP server;
    EXPECT_EQ(server.setAddress("0"), 1);
    EXPECT_EQ(server.mode(), TCP::Mode::kServer);
    TCP client;
    EXPECT_EQ(client.setAddress("127.0.0.1:80"), 1);
    EXPECT_EQ(client.mode(), TCP::Mode::kClient);
    EXPECT_EQ(client.port(), 80);
    // A port above 65535, an octet above 255 and a second colon are each refused with 0.
    EXPECT_EQ(client.setAddress("127.0.0.1:99999"), 0);
    EXPECT_EQ(client.setAddress("999.1.1.1:80"), 0);
    EXPECT_EQ(client.setAddress("a:b:c"), 0);
}

TEST(ClientTable, AddRemoveAndEmptyTables)
{
    ClientTable table;
    CountingClient c;
    EXPECT_TRUE(table.add(&c));
    EXPECT_FALSE(table.add(&c));
    EXPECT_FALSE(table.add(nullptr));
    EXPECT_EQ(table.count(), 1);
    // The result is the number of clients taken out, hence 1 and then 0 for the emptied table.
    EXPECT_EQ(table.removeAll(), 1);
    EXPECT_EQ(table.removeAll(), 0);
    EXPECT_EQ(table.wait(10), nullptr);
    EXPECT_EQ(table.remove(&c), 0);
    EXPECT_EQ(table.setCallback(4, nullptr), 0);
    EXPECT_THROW(table.clientAt(-1), ArrayIndexError);
}

TEST(ClientTable, ServesManyConnectionsWithTheirOwnStatistics)
{
    // Connection i receives 1000 * (i + 1) bytes, then the peer closes.
    std::atomic<int> next { 0 };
    std::vector<std::thread> senders;
    // The client sends its index first, so the size does not depend on the order in which
    // connections are accepted: index 11 gets 12000 bytes.
    testpeers::FakePeer peer([&](int fd, const std::atomic<bool>&) {
        int n = 0;
        ::recv(fd, &n, sizeof n, MSG_WAITALL);
        testpeers::sendAll(fd, std::string(static_cast<size_t>(1000 * (n + 1)), 'z'));
    });
    constexpr int kClients = 12;
    std::vector<std::unique_ptr<CountingClient>> clients;
    ClientTable table;
    // Without this flag the final count could not be relied on, as the clients close during the
    // rounds.
    table.setFlag(ClientTable::kRemoveOnlyCloses, true);
    table.setTimeSlice(20);
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<CountingClient>());
        ASSERT_EQ(clients.back()->open(address(peer.port()).c_str(), 1000), 1);
        clients.back()->write(&i, sizeof i);
        table.add(clients.back().get());
    }
    auto allClosed = [&] {
        for (auto& c : clients)
            if (!c->isClosed())
                return false;
        return true;
    };
    for (int round = 0; round < 2000 && !allClosed(); ++round)
        table.wait(20);
    for (int i = 0; i < kClients; ++i) {
        StreamStats s;
        clients[i]->getStats(&s);
        // The client's own count and the stream's statistics must agree, which shows that no bytes
        // were lost or credited to another connection.
        EXPECT_EQ(clients[i]->bytes, 1000 * (i + 1)) << i;
        EXPECT_EQ(s.traffic.receivedTotal, static_cast<uint64_t>(1000 * (i + 1))) << i;
        EXPECT_EQ(s.traffic.sentTotal, sizeof(int)) << i;
        EXPECT_EQ(clients[i]->closes, 1) << i;
    }
    EXPECT_EQ(table.count(), kClients) << "with flag bit 2 closed clients stay listed";
    EXPECT_EQ(table.removeClient(clients[0].get()), 1);
    EXPECT_EQ(table.count(), kClients - 1);
    table.removeAll();
}

TEST(ClientTable, OnDataMayAbortItsConnection)
{
    testpeers::FakePeer peer([](int fd, const std::atomic<bool>& stop) {
        testpeers::sendAll(fd, "data");
        while (!stop) {
            char b[16];
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 20) > 0 && ::recv(fd, b, sizeof b, 0) <= 0)
                break;
        }
    });
    CountingClient c;
    c.abortOnData = true;
    ASSERT_EQ(c.open(address(peer.port()).c_str(), 1000), 1);
    ClientTable table;
    table.add(&c);
    for (int i = 0; i < 200 && c.datas == 0; ++i)
        table.wait(20);
    // One more round after the abort: the closed client must get neither a second onData nor a
    // second onClose.
    table.wait(20);
    EXPECT_EQ(c.datas, 1);
    EXPECT_EQ(c.closes, 1);
    EXPECT_TRUE(c.isClosed());
    table.removeAll();
}

TEST(ClientTable, WakeEndsAnIdleRound)
{
    // An idle sleep far longer than the test may run: only the wake-up can end the round.
    ClientTable table(-1);
    table.setIdleSleep(10 * 60 * 1000);
    int idleBefore = ClientTable::idleCounter();
    std::atomic<bool> returned { false };
    std::thread waker([&] {
        // Waking repeatedly means the test does not depend on a single wake-up arriving while the
        // round is already asleep.
        while (!returned) {
            table.wake();
            NetSleepMs(10);
        }
    });
    table.waitAccept(10 * 60 * 1000);
    returned = true;
    // The thread uses table and returned by reference, so it must end before they go out of scope.
    waker.join();
    EXPECT_TRUE(table.lastRoundWoken());
    EXPECT_LT(ClientTable::idleCounter() - idleBefore, 10 * 60 * 1000)
        << "a sleep cut short is not counted idle";

    // A round that nothing wakes sleeps its idle time and says so.
    ClientTable quiet(-1);
    quiet.setIdleSleep(1);
    quiet.waitAccept(1);
    EXPECT_FALSE(quiet.lastRoundWoken());
}

} // namespace
} // namespace quarn
