// A table of client connections served from one poll loop.
//
// The table keeps TCPClient connections in the order served, optionally listens on a port for
// new ones, and runs select-style rounds: ready input fires a connection's onData hook (or the
// owner's callback 2 for connections the table accepted itself), queued output is flushed, a
// connection whose peer has closed is removed (or, with flag bit 2, only closed), and a time
// slice hands out idle ticks in turn. Clients opening without waiting (TCPClient::openAsync)
// have their connects waited on in the same rounds, so a slow or silent peer holds up no one.
//
// Ownership: clients added with add() stay the owner's (deleted by the table only with flag
// bit 0); clients the table accepted itself are the table's and deleted on removal. Servers
// added with addServer() are deleted by the table only with flag bit 1.
// Threads: a table has no lock of its own and locks nothing; wake() may be called from
// any thread to end a round early (a stop request). Hooks run on the thread running the round
// and must not delete their client.
#pragma once

#include "core/containers/ptr_array.h"
#include "net/tcp.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

class ClientTable {
public:
    // Called with (client, client data word).
    using Callback = void (*)(TCPClient* client, intptr_t data);
    enum Flag {
        kDeleteRemovedClients = 0, // removing an added client also deletes it
        kDeleteServers = 1, // destruction closes and deletes the servers
        kRemoveOnlyCloses = 2, // removing an added client only closes it (it stays listed)
    };

    explicit ClientTable(int port = -1);
    virtual ~ClientTable();
    ClientTable(const ClientTable&) = delete;
    ClientTable& operator=(const ClientTable&) = delete;

    // Removes the clients whose connection is no longer alive; the number of clients left.
    virtual int purge();
    virtual void onNewClient(TCPClient* client);
    virtual void onClientEvent1(TCPClient* client, intptr_t value);
    virtual void onClientEvent2(TCPClient* client, intptr_t value);
    virtual void onClientEvent3(TCPClient* client, intptr_t value);
    // A new client object in server mode on the port (the table's listener).
    virtual TCPClient* makeListener(int port);
    // Accepts on the table's own listener (listener nullptr or the own one) or on another
    // listening object; the new client, or nullptr.
    virtual TCPClient* accept(int timeoutMs, TCP* listener);
    // One round without accepting; the client whose input was served last, or nullptr.
    virtual TCPClient* wait(int timeoutMs);
    // One round that also accepts.
    virtual TCPClient* waitAccept(int timeoutMs);
    virtual int setPort(int port);
    virtual void setTimeSlice(int ms) { timeSlice_ = ms; }
    virtual void setCipherKey(const char* text);
    virtual int setCallback(int index, Callback function);
    virtual void setClientData(TCPClient* client, intptr_t value);
    virtual void setIdleSleep(int ms) { idleSleep_ = ms; }
    virtual void setListenerWait(int ms) { listenerWait_ = ms; }
    // Removes every client (an added client really leaves even with flag bit 2); the former count.
    virtual int removeAll();
    // Removes the client when listed; 1 when found.
    virtual int remove(TCPClient* client);
    virtual int removeAt(int index);
    virtual void dump();
    // Writes the bytes to every client; counts (and flushes once) those that took them all.
    virtual int broadcast(const void* bytes, int length);

    // Appends a client of the owner; false for nullptr or a client already listed.
    bool add(TCPClient* client);
    void setFlag(int bit, bool on);
    bool flag(int bit) const { return (flags_ >> bit) & 1u; }
    // Removes an added client for good, even with flag bit 2 set.
    int removeClient(TCPClient* client);
    TCPClient* findByHandle(int handle) const;
    TCP* findServerByHandle(int handle) const;
    intptr_t clientData(TCPClient* client) const;
    // A further listening object served by the loop.
    void addServer(TCP* server);
    int count() const { return clients_.count(); }
    TCPClient* clientAt(int index) const { return clients_.at(index); }
    int port() const { return port_; }
    // Ends a round in progress (or the next one) early: its wait and its idle sleep end at
    // once. Any thread.
    void wake();
    // Whether the last round was ended by wake() (its wait or idle sleep cut short).
    bool lastRoundWoken() const { return woken_; }

    // The shared idle counter of all tables (milliseconds).
    static int idleCounter();

private:
    TCPClient* round(int timeoutMs, bool accept);
    TCPClient* serveReadable(const std::vector<int>& readable);
    void tickTimeSlice();
    void makeOwnListener();
    bool isAdded(TCPClient* client) const;
    void drainWake();

    int idleSleep_ = 50;
    int listenerWait_ = 50;
    int port_;
    TCPClient* listener_ = nullptr;
    PtrArray<TCP> servers_ { 5 };
    PtrArray<TCPClient> clients_ { 5, true };
    GrowArray<intptr_t> clientData_ { 5, true };
    PtrArray<TCPClient> added_ { 5 };
    int readyCursor_ = -1;
    int roundRobin_ = -1;
    int timeSlice_ = 0;
    double sliceStart_ = 0;
    std::string cipherKey_;
    uint32_t flags_ = 0;
    Callback callbacks_[4] = { nullptr, nullptr, nullptr, nullptr };
    int wakeFd_ = -1;
    bool woken_ = false;
};

} // namespace quarn
