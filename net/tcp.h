// A TCP stream over the counted socket handles: client side (connects to an IPv4 address and
// port) or server side (accepts on a port whose listening socket is shared per port).
//
// Addresses and ports are kept in network order. No lock of its own; failures are
// traced (scopes "TCP::receive", "TCP::transmit", "TCP::setHost") and returned as 0 or -1.
#pragma once

#include "net/net_stream.h"
#include "net/socket.h"

#include <cstdint>

namespace quarn {

class TCP : public NetStream {
public:
    TCP();
    ~TCP() override;

    // The sockets layer's counted start-up and stop.
    static int netStart();
    static void netStop();
    static int netUsers();

    int receive(void* buffer, int length, bool peek, bool waitAll) override;
    int transmit(const void* buffer, int length, bool waitAll) override;
    int write(const void* buffer, int length) override;
    bool isAlive() override { return aliveTest(); }
    int socketHandle() const override { return data_.handle(); }

    // Sets the address when one is given, then connects (client mode) or accepts (server mode)
    // within the time-out (below 0: no limit; 0: 50 ms). 1 on success; 0 when it failed or a
    // client is already connected.
    virtual int open(const char* address, int timeoutMs);
    // Orderly close: the data socket's use is released.
    virtual int close();
    // Hard close: the data socket is terminated and both queues emptied.
    virtual int abort();
    virtual int setBlocking(int flag);
    int isConnecting() const { return connecting_.handle() >= 0 ? 1 : 0; }
    // The handle of a connect in progress (-1 when none).
    int connectingHandle() const { return connecting_.handle(); }
    // Client mode: starts a connect without waiting. 1 connected, 0 in progress (go on with
    // continueConnect), -1 failed (the socket is closed; connectError() says why).
    int beginConnect();
    // Goes on with a connect in progress, waiting up to waitMs (0: not at all) for it.
    // 1 connected, 0 still in progress, -1 failed (the socket is closed).
    int continueConnect(int waitMs);
    // Gives up a connect in progress: its socket is closed at once.
    void dropConnect();
    // The errno of the last connect that failed (ETIMEDOUT for one given up by a time-out).
    int connectError() const { return connectError_; }
    // The errno of the read that found the connection broken (ECONNRESET for a peer that reset
    // it); 0 while it stands, and when the peer closed it in order. Cleared by each connect.
    int endError() const { return endError_; }
    int isBlocking() const { return blocking_; }
    uint32_t socketId() const { return data_.id(); }
    // The shared listening socket's handle in server mode (-1 when none).
    int listeningHandle() const { return listener_.handle(); }

    // "host:port" (client mode) or "port" (server mode); blank, tab, backspace, line feed,
    // carriage return, form feed, ',', ';' and ':' separate the parts.
    int setAddress(const char* text);
    int setPeer(const char* host, int port);
    // A dotted IPv4 number, or a name that is looked up (the local host for none).
    int setHost(const char* host);
    // Port in host order; 1.
    int setPort(int port);
    // A port number or a service name of /etc/services ("http").
    int setService(const char* name);

    // Whether the connection accepts (server) or connects (client).
    enum class Mode { kClient, kServer };
    Mode mode() const { return mode_; }
    uint32_t address() const { return address_; }
    int port() const; // host order
    uint32_t peerAddress() const { return data_.peer(); }
    Socket& dataSocket() { return data_; }

protected:
    // Whether receive/transmit may open a missing client connection themselves.
    virtual bool autoOpen() const { return true; }
    bool aliveTest();
    void disconnect(bool hard);
    int connectClient(int timeoutMs);
    int acceptServer(int timeoutMs);

    Mode mode_ = Mode::kServer;
    Socket data_;
    Socket connecting_;
    Socket listener_; // the shared listening socket while in server mode with a port
    uint32_t address_ = 0; // network order
    int port_ = 0; // network order
    int blocking_ = 1;
    bool closing_ = false;
    int connectError_ = 0;
    int endError_ = 0;
};

// A client connection: closed or open, a user value handed to the hooks, and a periodic idle
// tick (onIdle every idle time-out while service() or the client table's rounds run).
// The owner keeps the object alive while a client table holds it.
class TCPClient : public TCP {
public:
    TCPClient();
    ~TCPClient() override;

    // Only when closed: TCP::open, then onOpen. 0 when already open or when it failed.
    int open(const char* address, int timeoutMs) override;
    // Opens without waiting: sets the address when one is given and starts the connect.
    // 1 open (onOpen fired), 0 connecting (pollOpen() goes on with it), -1 failed at once.
    // Only when closed and not opening; an open client gives 1 and fires nothing.
    int openAsync(const char* address, int timeoutMs);
    // Goes on with an open begun by openAsync, without waiting: 1 open (onOpen fired),
    // 0 still connecting, -1 failed or past its time-out (the socket is closed at once and
    // onOpenFailed fired). The client table calls it every round for its opening clients.
    int pollOpen();
    bool isOpening() const { return opening_; }
    // Hook: an open begun by openAsync did not succeed; err is the errno (ETIMEDOUT when the
    // time-out passed).
    virtual void onOpenFailed(int err) { (void)err; }
    // Nothing when closed (0). Disconnects, fires onData when unread input is queued, empties
    // the output queue and fires onClose. An open in progress is given up (no hook fires).
    int close() override;
    // Hard disconnect; fires onClose (once) when it was open. An open in progress is given up.
    int abort() override;
    // Closes a client whose connection was lost; false when the connection is gone.
    bool isAlive() override;
    // The idle tick: fires onIdle when the idle time-out has passed since the last tick.
    virtual int checkIdle();
    // One round of work: onData when input is ready within waitMs, output flushed, idle tick.
    virtual int service(int waitMs);
    virtual void setIdleTimeout(int ms) { idleTimeout_ = ms; }
    virtual int setUserValue(intptr_t value)
    {
        user_ = value;
        return 1;
    }
    virtual intptr_t userValue() const { return user_; }
    int idleTimeout() const { return idleTimeout_; }
    bool isClosed() const { return closed_ != 0; }

protected:
    bool autoOpen() const override { return false; }
    void lostConnectionCheck();

    void cancelOpen();

    intptr_t user_ = 0;
    int closed_ = 1;
    int idleTimeout_ = 0;
    double lastIdle_ = 0;
    bool opening_ = false;
    double openDeadline_ = 0; // seconds
};

} // namespace quarn
