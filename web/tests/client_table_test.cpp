/*
 * Checks how a client table takes in, serves and drops connections, and how its waiting rounds
 * end. The tests own the clients and hand the table bare pointers. A fake peer plays the far end
 * while the test calls wait() again and again; the clients' own counters then show what arrived.
 * Those loops have a round limit, so a lost notice ends in a failed check and not in a hang. The
 * wake-up test has no clients and uses a second thread instead.
 */
#include "core/containers/ptr_array.h"
#include "net/net_clock.h"
#include "net/tests/counting_client.h"
#include "net/tests/fake_peer.h"
#include "web/client_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace quarn {
namespace {

using testpeers::address;
using testpeers::CountingClient;

TEST(ClientTable, AddRemoveAndEmptyTables)
{
    ClientTable table;
    CountingClient c;
    EXPECT_TRUE(table.add(&c));
    EXPECT_FALSE(table.add(&c));
    EXPECT_FALSE(table.add(nullptr));
    EXPECT_EQ(table.count(), 1);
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
    testpeers::FakePeer peer([&](int fd, const std::atomic<bool>&) {
        // The client sends its index as a raw int, which works because both ends run in one
        // process and share its byte order.
        int n = 0;
        ::recv(fd, &n, sizeof n, MSG_WAITALL);
        testpeers::sendAll(fd, std::string(static_cast<size_t>(1000 * (n + 1)), 'z'));
    });
    constexpr int kClients = 12;
    std::vector<std::unique_ptr<CountingClient>> clients;
    ClientTable table;
    // Without this flag the count after the loop could not be relied on to still be 12.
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
        EXPECT_EQ(clients[i]->bytes, 1000 * (i + 1)) << i;
        EXPECT_EQ(s.traffic.receivedTotal, static_cast<uint64_t>(1000 * (i + 1))) << i;
        // The index is all a client sends, so each total must be one int, however many clients
        // shared the table.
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
    // The peer keeps its end open after sending, so the close counted below comes from the
    // client's abort and not from the peer.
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
    // One more round after the abort would bring out a second data or close notice.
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
    // The counter is shared by all tables, so only its growth during this test is compared.
    int idleBefore = ClientTable::idleCounter();
    std::atomic<bool> returned { false };
    // Waking repeats every 10 ms, so the test does not hang on one wake-up landing at the right
    // moment. The flag must be set before join(), or this loop would never end.
    std::thread waker([&] {
        while (!returned) {
            table.wake();
            NetSleepMs(10);
        }
    });
    table.waitAccept(10 * 60 * 1000);
    returned = true;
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
