/*
 * Serves many connections from one poll loop: a round accepts, flushes output, reports input,
 * moves pending connects on and hands out idle ticks. One list holds the clients, and a second
 * marks those the owner added; that mark decides whether an event goes to the client's own hook or
 * to the table's callback, and who deletes the client. Poll results are kept as handles and looked
 * up again before use, because accepting, purging and hooks can change the lists in mid-round.
 */
#include "web/client_table.h"

#include "core/debug_printf.h"
#include "net/net_clock.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

// Milliseconds of idling, summed over all tables and reset by whichever table purges at 500;
// atomic because tables may run on different threads.
std::atomic<int> sharedIdle { 0 };

void addIdle(int ms)
{
    sharedIdle.fetch_add(ms);
}

} // namespace

int ClientTable::idleCounter()
{
    return sharedIdle.load();
}

ClientTable::ClientTable(int port)
    : port_(port)
{
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sliceStart_ = NetTimeSeconds();
}

ClientTable::~ClientTable()
{
    // Virtual calls made from here reach only this class's versions, so a derived class's
    // onClientEvent1() isn't told of these removals.
    removeAll();
    delete listener_;
    listener_ = nullptr;
    if (flag(kDeleteServers)) {
        for (int i = 0; i < servers_.count(); ++i) {
            TCP* s = servers_.at(i);
            if (s) {
                s->close();
                delete s;
            }
            servers_.set(i, nullptr);
        }
    }
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void ClientTable::wake()
{
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        // The write adds 1 to the eventfd's counter, so several wakes before a round merge into
        // one. A failed write can be ignored when the counter is full, as the descriptor is then
        // readable anyway.
        ssize_t n = ::write(wakeFd_, &one, sizeof one);
        (void)n;
    }
}

void ClientTable::drainWake()
{
    uint64_t value;
    // One read takes the whole counter and sets it to 0; the next fails, as the descriptor is
    // non-blocking, and ends the loop. A counter left standing would end every later poll at once.
    while (wakeFd_ >= 0 && ::read(wakeFd_, &value, sizeof value) > 0) { }
}

void ClientTable::onNewClient(TCPClient* client)
{
    if (callbacks_[0])
        callbacks_[0](client, 0);
}

void ClientTable::onClientEvent1(TCPClient* client, intptr_t value)
{
    if (callbacks_[1])
        callbacks_[1](client, value);
}

void ClientTable::onClientEvent2(TCPClient* client, intptr_t value)
{
    if (callbacks_[2])
        callbacks_[2](client, value);
}

void ClientTable::onClientEvent3(TCPClient* client, intptr_t value)
{
    if (callbacks_[3])
        callbacks_[3](client, value);
}

TCPClient* ClientTable::makeListener(int port)
{
    auto* c = new TCPClient;
    c->setPort(port);
    return c;
}

void ClientTable::makeOwnListener()
{
    // The listener is made only when first needed, and again after accept() has turned the former
    // one into a client.
    if (listener_ || port_ < 0)
        return;
    listener_ = makeListener(port_);
    listener_->setBlocking(0);
    if (!cipherKey_.empty())
        listener_->setCipherKey(cipherKey_.c_str());
}

int ClientTable::setPort(int port)
{
    port_ = port;
    // Only the old object is dropped here; makeOwnListener() builds one on the new port when it is
    // next needed.
    delete listener_;
    listener_ = nullptr;
    return port >= 0 ? 1 : 0;
}

void ClientTable::setCipherKey(const char* text)
{
    cipherKey_ = text ? text : "";
    for (int i = 0; i < clients_.count(); ++i)
        if (TCPClient* c = clients_.at(i))
            c->setCipherKey(cipherKey_.c_str());
}

int ClientTable::setCallback(int index, Callback function)
{
    if (index < 0 || index > 3)
        return 0;
    callbacks_[index] = function;
    return 1;
}

void ClientTable::setClientData(TCPClient* client, intptr_t value)
{
    if (!client)
        return;
    // Filed under the client's socketId(), not its place in the list, so the word stays with its
    // client when removals shift the others.
    clientData_.set(static_cast<int>(client->socketId()), value);
}

intptr_t ClientTable::clientData(TCPClient* client) const
{
    if (!client)
        return 0;
    return clientData_.at(static_cast<int>(client->socketId()));
}

void ClientTable::setFlag(int bit, bool on)
{
    // Shifting a 32-bit value by a negative count, or by 32 or more, is undefined.
    if (bit < 0 || bit > 31)
        return;
    if (on)
        flags_ |= 1u << bit;
    else
        flags_ &= ~(1u << bit);
}

bool ClientTable::isAdded(TCPClient* client) const
{
    for (int i = 0; i < added_.count(); ++i)
        if (added_.at(i) == client)
            return true;
    return false;
}

bool ClientTable::add(TCPClient* client)
{
    if (!client)
        return false;
    for (int i = 0; i < clients_.count(); ++i)
        if (clients_.at(i) == client)
            return false;
    clients_.append(client);
    // Standing in added_ is what marks the client as the owner's; clients from accept() are never
    // put there.
    added_.append(client);
    if (!cipherKey_.empty())
        client->setCipherKey(cipherKey_.c_str());
    return true;
}

void ClientTable::addServer(TCP* server)
{
    if (server)
        servers_.append(server);
}

TCPClient* ClientTable::findByHandle(int handle) const
{
    if (handle < 0)
        return nullptr;
    for (int i = 0; i < clients_.count(); ++i) {
        TCPClient* c = clients_.at(i);
        if (c && c->socketHandle() == handle)
            return c;
    }
    return nullptr;
}

TCP* ClientTable::findServerByHandle(int handle) const
{
    if (handle < 0)
        return nullptr;
    if (listener_ && listener_->listeningHandle() == handle)
        return listener_;
    for (int i = servers_.count() - 1; i >= 0; --i) {
        TCP* s = servers_.at(i);
        if (s && s->listeningHandle() == handle)
            return s;
    }
    return nullptr;
}

int ClientTable::removeAt(int index)
{
    if (index < 0 || index >= clients_.count())
        return 0;
    TCPClient* c = clients_.at(index);
    if (!c) {
        clients_.removeAt(index);
        return 1;
    }
    int addedIndex = -1;
    for (int i = 0; i < added_.count(); ++i)
        if (added_.at(i) == c)
            addedIndex = i;
    // Not in added_: the table accepted this client and owns it, so it is deleted whatever the
    // flags say.
    if (addedIndex < 0) {
        // It leaves the list before the callback runs, so a remove() of the same client from
        // inside the callback finds nothing and can't delete it twice.
        clients_.removeAt(index);
        onClientEvent1(c, clientData(c));
        setClientData(c, 0);
        c->close();
        delete c;
        return 1;
    }
    // With flag bit 2 set and bit 0 clear, the client is closed but stays in both lists, so
    // count() doesn't fall.
    if (!flag(kRemoveOnlyCloses)) {
        clients_.removeAt(index);
        c->close();
        setClientData(c, 0);
        added_.removeAt(addedIndex);
    } else {
        c->close();
    }
    if (flag(kDeleteRemovedClients)) {
        // If the branch above kept the client listed, it must leave both lists before it is
        // deleted, or they would hold a dangling pointer; otherwise these searches find nothing.
        for (int i = 0; i < clients_.count(); ++i)
            if (clients_.at(i) == c) {
                clients_.removeAt(i);
                setClientData(c, 0);
                break;
            }
        for (int i = 0; i < added_.count(); ++i)
            if (added_.at(i) == c) {
                added_.removeAt(i);
                break;
            }
        delete c;
    }
    return 1;
}

int ClientTable::remove(TCPClient* client)
{
    for (int i = 0; i < clients_.count(); ++i)
        if (clients_.at(i) == client)
            return removeAt(i);
    return 0;
}

int ClientTable::removeClient(TCPClient* client)
{
    bool was = flag(kRemoveOnlyCloses);
    setFlag(kRemoveOnlyCloses, false);
    int r = remove(client);
    setFlag(kRemoveOnlyCloses, was);
    return r;
}

int ClientTable::removeAll()
{
    int former = clients_.count();
    bool was = flag(kRemoveOnlyCloses);
    // With flag bit 2 set, removeAt(0) could leave the client at the front, and the loop would
    // never end.
    setFlag(kRemoveOnlyCloses, false);
    while (clients_.count() > 0)
        removeAt(0);
    setFlag(kRemoveOnlyCloses, was);
    return former;
}

int ClientTable::purge()
{
    // Runs from the end, so a removal doesn't shift the entries still to be tested; the check
    // below covers callbacks that remove further clients.
    for (int i = clients_.count() - 1; i >= 0; --i) {
        if (i >= clients_.count())
            continue;
        TCPClient* c = clients_.at(i);
        // A client still connecting is not dead: its connect ends by itself. (The test of a
        // lost connection may itself start a new connect: it comes first.)
        if (!c || (!c->isAlive() && !c->isOpening()))
            removeAt(i);
    }
    return clients_.count();
}

void ClientTable::dump()
{
    DebugPrintf("Number of clients = %d\n", clients_.count());
    for (int i = 0; i < clients_.count(); ++i) {
        TCPClient* c = clients_.at(i);
        DebugPrintf(
            "\tClient %d open=%d, handle=%d\n", i, c && !c->isClosed() ? 1 : 0, c ? c->socketHandle() : -1);
    }
}

int ClientTable::broadcast(const void* bytes, int length)
{
    int counted = 0;
    for (int i = 0; i < clients_.count(); ++i) {
        TCPClient* c = clients_.at(i);
        if (!c)
            continue;
        if (c->write(bytes, length) == length) {
            ++counted;
            c->flushOutput(0);
        }
    }
    return counted;
}

TCPClient* ClientTable::accept(int timeoutMs, TCP* listener)
{
    if (!listener || listener == listener_) {
        if (port_ < 0)
            return nullptr;
        makeOwnListener();
        purge();
        if (!listener_ || !listener_->open(nullptr, timeoutMs))
            return nullptr;
        // The listening object itself becomes the connection: it moves into the list, and the
        // empty slot makes the next makeOwnListener() build a new listener. After a failed open it
        // stays in place for the next try.
        TCPClient* c = listener_;
        listener_ = nullptr;
        clients_.append(c);
        onNewClient(c);
        return c;
    }
    purge();
    // The given server is asked only for its port: a new client object on that port does the
    // accepting, and is deleted when its open fails.
    TCPClient* c = makeListener(listener->port());
    c->setBlocking(0);
    if (!cipherKey_.empty())
        c->setCipherKey(cipherKey_.c_str());
    if (!c->open(nullptr, timeoutMs)) {
        delete c;
        return nullptr;
    }
    clients_.append(c);
    onNewClient(c);
    return c;
}

TCPClient* ClientTable::wait(int timeoutMs)
{
    return round(timeoutMs, false);
}

TCPClient* ClientTable::waitAccept(int timeoutMs)
{
    return round(timeoutMs, true);
}

// Serves at most 10 of the readable handles (sorted, without repeats), in ascending order after
// the cursor, wrapping round: a client whose peer has gone is removed, the others are told of
// their data, a server's listener accepts. The last client served, or null.
TCPClient* ClientTable::serveReadable(const std::vector<int>& readable)
{
    TCPClient* served = nullptr;
    if (readable.empty())
        return served;
    size_t first = 0;
    // The cursor is the last handle served. With handles 4, 7, 9 and a cursor of 7 the order is 9,
    // 4, 7, so low handles can't starve the others.
    while (first < readable.size() && readable[first] <= readyCursor_)
        ++first;
    if (first == readable.size())
        first = 0;
    size_t count = 0;
    // Handles beyond the tenth stay readable and come up in the next round, after the cursor.
    for (size_t k = 0; k < readable.size() && count < 10; ++k, ++count) {
        int h = readable[(first + k) % readable.size()];
        readyCursor_ = h;
        if (TCPClient* c = findByHandle(h)) {
            char byte;
            // A readable socket with no byte to peek at is how a closed connection shows; peeking
            // leaves the data for the reader.
            if (c->peek(&byte, 1, false) < 1) {
                remove(c);
            } else if (c->socketHandle() >= 0) {
                if (isAdded(c))
                    c->notify(NetStream::kDataHook, c, clientData(c));
                else
                    onClientEvent2(c, clientData(c));
                served = c;
            }
        } else if (TCP* s = findServerByHandle(h)) {
            accept(listenerWait_, s);
        }
    }
    return served;
}

// The time slice: one client's idle tick per round, in turn (with no clients, the table's own
// tick once per slice).
void ClientTable::tickTimeSlice()
{
    if (timeSlice_ <= 0)
        return;
    double now = NetTimeSeconds();
    int n = clients_.count();
    if (n == 0) {
        if ((now - sliceStart_) * 1000.0 >= timeSlice_) {
            onClientEvent3(nullptr, 0);
            sliceStart_ = now;
        }
    } else if ((now - sliceStart_) * 1000.0 >= static_cast<double>(timeSlice_) / n) {
        // Each of n clients gets about one tick per slice: with 1000 ms and 4 clients, one client
        // is ticked every 250 ms. The search starts after the last client ticked, skips null
        // entries, and the modulo keeps it in range after the list has shrunk.
        for (int k = 1; k <= n; ++k) {
            int idx = (roundRobin_ + k) % n;
            if (idx < 0)
                idx += n;
            TCPClient* c = clients_.at(idx);
            if (!c)
                continue;
            roundRobin_ = idx;
            if (isAdded(c))
                c->checkIdle();
            else
                onClientEvent3(c, clientData(c));
            break;
        }
        // Restarts from now, so ticks missed during a long round aren't made up.
        sliceStart_ = now;
    }
}

TCPClient* ClientTable::round(int timeoutMs, bool accepting)
{
    // wait() on an empty table returns at once, without the idle sleep, so a caller's loop must
    // pace itself.
    if (clients_.count() == 0 && !accepting)
        return nullptr;
    if (clients_.count() > 0 && sharedIdle.load() >= 500) {
        sharedIdle.store(0);
        purge();
    }

    // The sets: every client with a socket for reading, those with queued output for writing,
    // then the listening sockets.
    std::vector<pollfd> fds;
    bool opening = false;
    for (int i = 0; i < clients_.count(); ++i) {
        TCPClient* c = clients_.at(i);
        if (c && c->isOpening() && c->connectingHandle() >= 0) {
            // A connect in progress is waited on beside the others: writable when it stands
            // or failed.
            fds.push_back(pollfd { c->connectingHandle(), POLLOUT, 0 });
            opening = true;
            continue;
        }
        if (!c || !c->hasSocket() || c->socketHandle() < 0)
            continue;
        short events = POLLIN;
        // POLLOUT is asked for only with output queued: an idle socket is nearly always writable
        // and would end every poll at once.
        ByteQueue* out = c->buffer(NetStream::kOutput);
        if (out && out->count() > 0)
            events |= POLLOUT;
        fds.push_back(pollfd { c->socketHandle(), events, 0 });
    }
    int listenerHandle = -1;
    if (accepting) {
        if (port_ >= 0) {
            makeOwnListener();
            if (listener_ && listener_->listeningHandle() >= 0) {
                listenerHandle = listener_->listeningHandle();
                fds.push_back(pollfd { listenerHandle, POLLIN, 0 });
            }
        }
        for (int i = servers_.count() - 1; i >= 0; --i) {
            TCP* s = servers_.at(i);
            if (s && s->listeningHandle() >= 0)
                fds.push_back(pollfd { s->listeningHandle(), POLLIN, 0 });
        }
    }
    // A negative time-out becomes 50 ms, not poll()'s endless wait.
    int timeout = timeoutMs < 0 ? 50 : timeoutMs;
    // Taken before the wake descriptor is added: with no socket to watch, this poll is skipped and
    // the idle sleep at the end does the waiting.
    bool anyHandle = !fds.empty();
    TCPClient* result = nullptr;
    std::vector<int> readable;
    woken_ = false;

    if (anyHandle) {
        size_t handleCount = fds.size();
        if (wakeFd_ >= 0)
            fds.push_back(pollfd { wakeFd_, POLLIN, 0 });
        int n;
        do {
            n = ::poll(fds.data(), fds.size(), timeout);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            if (wakeFd_ >= 0 && (fds.back().revents & POLLIN)) {
                drainWake();
                woken_ = true;
            }
            // The table's own listener first.
            for (size_t i = 0; i < handleCount; ++i)
                if (fds[i].fd == listenerHandle && (fds[i].revents & POLLIN))
                    accept(listenerWait_, nullptr);
            // Writable clients flush their output.
            for (size_t i = 0; i < handleCount; ++i) {
                // Connects in progress asked for POLLOUT only, so the POLLIN test leaves them to
                // pollOpen() below.
                if (!(fds[i].revents & POLLOUT) || !(fds[i].events & POLLIN))
                    continue;
                TCPClient* c = findByHandle(fds[i].fd);
                if (c && c->socketHandle() >= 0)
                    c->flushOutput(0);
            }
            for (size_t i = 0; i < handleCount; ++i)
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && (fds[i].events & POLLIN)
                    && fds[i].fd != listenerHandle)
                    readable.push_back(fds[i].fd);
            std::sort(readable.begin(), readable.end());
            readable.erase(std::unique(readable.begin(), readable.end()), readable.end());
            result = serveReadable(readable);
            // Rounds with events count as idle too, but for less: a time-out of 50 adds 16 and one
            // of 0 adds 10, while a round without events adds all 50. Purges thus come round even
            // under steady traffic.
            addIdle(std::max(timeout / 3, 10));
        } else {
            addIdle(timeout);
        }
    }

    // Connects in progress: those that stood or failed go on, those past their time-out end.
    int servedQueued = 0;
    if (opening) {
        for (int i = 0; i < clients_.count(); ++i) {
            TCPClient* c = clients_.at(i);
            if (c && c->isOpening() && c->pollOpen() != 0)
                ++servedQueued;
        }
    }

    // Input already queued (and streams without sockets) is served without waiting.
    for (int i = 0; i < clients_.count(); ++i) {
        TCPClient* c = clients_.at(i);
        if (!c)
            continue;
        if (!c->hasSocket()) {
            if (c->waitReady(NetStream::kInput, 0)) {
                c->notify(NetStream::kDataHook, c, clientData(c));
                ++servedQueued;
            }
            continue;
        }
        int h = c->socketHandle();
        ByteQueue* in = c->buffer(NetStream::kInput);
        // Handles in readable are left out, whether served above or put off by the limit of 10, so
        // input isn't reported twice in one round.
        if (h >= 0 && in && in->count() > 0
            && std::find(readable.begin(), readable.end(), h) == readable.end()) {
            if (isAdded(c))
                c->notify(NetStream::kDataHook, c, clientData(c));
            else
                onClientEvent2(c, clientData(c));
            ++servedQueued;
        }
    }

    tickTimeSlice();

    if (!anyHandle && servedQueued == 0 && idleSleep_ > 0) {
        // The idle sleep ends early when the table is woken (work is waiting).
        pollfd p { wakeFd_, POLLIN, 0 };
        // poll() serves as the sleep, since the wake descriptor can cut it short; without that
        // descriptor a plain sleep must do.
        if (wakeFd_ >= 0 && ::poll(&p, 1, idleSleep_) > 0) {
            drainWake();
            woken_ = true;
        } else if (wakeFd_ < 0) {
            NetSleepMs(idleSleep_);
        }
        if (!woken_)
            addIdle(idleSleep_);
    }
    return result;
}

} // namespace quarn
