/*
 * Exercises the socket library from its trace, handle, queue and cipher helpers up to whole client
 * connections. The connection tests run a real TCP peer on a loopback port in its own thread,
 * drive the client from the test thread, and compare the counts its hooks leave behind with the
 * expected ones. Since the peer works at its own pace, the loops that wait for data or a
 * disconnect are bounded by rounds, and those that wait for a connect by its time-out.
 */
#include "core/debug_printf.h"
#include "net/byte_queue.h"
#include "net/cipher_state.h"
#include "net/net_clock.h"
#include "net/net_trace.h"
#include "net/socket.h"
#include "net/tcp.h"
#include "net/tests/counting_client.h"
#include "net/tests/fake_peer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace quarn {
namespace {

using testpeers::address;
using testpeers::CountingClient;

TEST(NetTrace, MapsWinSockCodesToProgramCodesAndTexts)
{
    int code = -1;
    EXPECT_STREQ(NetTrace::lookup(10061, &code), "Connection refused");
    EXPECT_EQ(code, 99);
    // An unlisted code still yields a text and program code 14; 0 means no error and yields null.
    EXPECT_STREQ(NetTrace::lookup(12345, &code), "Unknown WinSock error code");
    EXPECT_EQ(code, 14);
    EXPECT_EQ(NetTrace::lookup(0, &code), nullptr);
    EXPECT_EQ(NetTrace::winSockCodeForErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(NetTrace::winSockCodeForErrno(EWOULDBLOCK), 10035);

    NetTrace::clearError();
    // The stored error supplies the reason text: the first report ends in "Connection refused",
    // while the second, made after clearError, carries its message alone. A scope name without
    // "::" is printed with ".?" after it.
    NetTrace::captureErrno(ECONNREFUSED);
    ScopedTraceToStandardError traceOn;
    ::testing::internal::CaptureStderr();
    {
        NetTrace scope("Socket::connect");
        NetTrace::report("Cannot connect");
    }
    {
        NetTrace scope("plain");
        NetTrace::clearError();
        NetTrace::report("Message");
    }
    std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find("-S- ["), std::string::npos);
    EXPECT_NE(line.find("] Socket::connect(Cannot connect: Connection refused)\n"), std::string::npos)
        << line;
    EXPECT_NE(line.find("] plain.?(Message)\n"), std::string::npos) << line;
    EXPECT_EQ(NetTrace::depth(), 0);
}

TEST(Socket, CopiesShareOneHandleClosedByTheLast)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]);
    auto first = std::make_unique<Socket>(fds[0]);
    Socket second = *first;
    EXPECT_EQ(second.references(), 2);
    first.reset();
    // F_GETFD gives 0 for an open descriptor without the close-on-exec flag, which socketpair was
    // not asked to set, and -1 once the descriptor is closed.
    EXPECT_EQ(fcntl(fds[0], F_GETFD), 0) << "still open while a copy lives";
    second = Socket();
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1) << "closed with the last copy";
}

TEST(Socket, RegistryGrowsBy320AndReusesAFreedNumber)
{
    std::vector<std::unique_ptr<Socket>> held;
    int before = SocketRegistry::capacity();
    // Ten more objects than the bitmap has numbers force growth whatever other sockets are alive:
    // with 320 before, 330 are held, so the capacity must reach at least 640. It also ensures that
    // held[5] exists.
    for (int i = 0; i < before + 10; ++i)
        held.push_back(std::make_unique<Socket>());
    EXPECT_EQ(SocketRegistry::capacity() % 320, 0);
    EXPECT_GT(SocketRegistry::capacity(), before) << "numbers in use past the bitmap grow it";
    uint32_t freed = held[5]->id();
    held[5].reset();
    Socket again;
    EXPECT_EQ(again.id(), freed);
}

TEST(PortTable, ServersOnOnePortShareTheListeningSocket)
{
    int port;
    {
        // Borrows an ephemeral port number; the probe's listener is closed at the end of the
        // block, before the table binds the same port.
        testpeers::FakePeer probe([](int, const std::atomic<bool>&) {});
        port = probe.port();
    }
    int net = htons(static_cast<uint16_t>(port));
    Socket a = PortTable::acquire(net);
    Socket b = PortTable::acquire(net);
    ASSERT_GE(a.handle(), 0);
    EXPECT_TRUE(a.sameRecord(b));
    EXPECT_EQ(PortTable::users(net), 2);
    // Release gives 0 while another user remains and 1 for the last. The table then forgets the
    // port, even though a and b still exist here.
    EXPECT_EQ(PortTable::release(net), 0);
    EXPECT_EQ(PortTable::release(net), 1);
    EXPECT_EQ(PortTable::find(net).handle(), -1);
}

TEST(ByteQueue, ReservesInStepsOf1000UpToTheLimit)
{
    ByteQueue q;
    q.setLimitOnly(2500);
    // 2100 rounds up to 3000 in steps of 1000, and the limit cuts that to 2500.
    q.reserve(2100);
    EXPECT_EQ(q.capacity(), 2500u);
    ByteQueue r;
    r.reserve(1);
    EXPECT_EQ(r.capacity(), 1000u);
    EXPECT_EQ(r.append("abcdef", 6), 6u);
    r.consume(2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.readPointer()), r.count()), "cdef");
    // Asking for more than the 4 bytes left just empties the queue, and the read offset returns to
    // the start.
    r.consume(100);
    EXPECT_EQ(r.count(), 0u);
    EXPECT_EQ(r.readOffset(), 0u);
    ByteQueue small;
    small.setLimitOnly(1000);
    std::string big(1500, 'x');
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
    // The split at 10 falls inside the second 8-byte block, so the register's position must carry
    // over between calls; the other end deciphers all 47 bytes in one call.
    out.crypt(reinterpret_cast<const uint8_t*>(plain.data()), w, 10, true);
    out.crypt(reinterpret_cast<const uint8_t*>(plain.data()) + 10, w + 10,
        static_cast<int64_t>(plain.size() - 10), true);
    EXPECT_NE(wire, plain);
    std::string ahead(plain.size(), '\0');
    // Had this moved the register, the crypt of the same bytes below would no longer give the
    // plain text.
    in.decipherAhead(w, reinterpret_cast<uint8_t*>(ahead.data()), static_cast<int64_t>(plain.size()));
    EXPECT_EQ(ahead, plain);
    std::string back(plain.size(), '\0');
    in.crypt(w, reinterpret_cast<uint8_t*>(back.data()), static_cast<int64_t>(plain.size()), false);
    EXPECT_EQ(back, plain);
}

TEST(TCPClient, OpenCloseAbortAndIdleTicks)
{
    testpeers::FakePeer peer([](int fd, const std::atomic<bool>& stop) {
        testpeers::sendAll(fd, "hello");
        while (!stop) {
            char b[64];
            pollfd p { fd, POLLIN, 0 };
            // The short poll lets the behaviour notice stop within about 20 ms, so the peer's
            // destructor can join its thread.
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
    // At most 100 rounds, left as soon as the five bytes of "hello" are counted.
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
    // A loopback connect may finish at once (1) or be in progress (0); both are accepted here.
    int r = c.openAsync(address(peer.port()).c_str(), 1000);
    ASSERT_GE(r, 0);
    while (r == 0)
        r = c.pollOpen();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c.opens, 1);
    EXPECT_FALSE(c.isOpening());
    EXPECT_FALSE(c.isClosed());
    EXPECT_EQ(c.openAsync(nullptr, 1000), 1) << "an open client stays open";
    EXPECT_EQ(c.opens, 1);
    c.abort();

    // A host that never accepts: the connect ends at its time-out, its socket closed at once.
    testpeers::SilentListener silent;
    CountingClient waiting;
    ASSERT_EQ(waiting.openAsync(address(silent.port()).c_str(), 200), 0);
    EXPECT_TRUE(waiting.isOpening());
    EXPECT_GE(waiting.connectingHandle(), 0);
    // pollOpen does not wait, so this spins until the 200 ms time-out has passed.
    while ((r = waiting.pollOpen()) == 0) { }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(waiting.failures, std::vector<int> { ETIMEDOUT });
    EXPECT_LT(waiting.connectingHandle(), 0);
    EXPECT_TRUE(waiting.isClosed());
    EXPECT_EQ(waiting.opens + waiting.closes, 0);

    // Given up while connecting: the socket goes, no hook fires.
    CountingClient givenUp;
    // A minute's time-out keeps the deadline from ending the connect before close does.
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
        // Queues the input without firing onData, so the single onData counted below comes from
        // close.
        c.fillInput(100);
        NetSleepMs(10);
    }
    c.close();
    EXPECT_EQ(c.datas, 1);
    EXPECT_EQ(c.closes, 1);
}

TEST(TCPClient, PeerClosingMakesTheClientNotAlive)
{
    // The behaviour returns at once and the peer then closes the accepted socket, which the client
    // sees as an orderly end.
    testpeers::FakePeer peer([](int, const std::atomic<bool>&) {});
    CountingClient c;
    ASSERT_EQ(c.open(address(peer.port()).c_str(), 1000), 1);
    bool alive = true;
    for (int i = 0; i < 100 && alive; ++i) {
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
    // Refused in turn: a port above 65535, a number above 255 in the address, and three parts
    // instead of two.
    EXPECT_EQ(client.setAddress("127.0.0.1:99999"), 0);
    EXPECT_EQ(client.setAddress("999.1.1.1:80"), 0);
    EXPECT_EQ(client.setAddress("a:b:c"), 0);
}

} // namespace
} // namespace quarn
