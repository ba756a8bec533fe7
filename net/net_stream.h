// The abstract byte stream of the socket library: an input and an output byte queue, traffic
// statistics, an optional Blowfish stream cipher and four event hooks.
//
// Hooks (onOpen, onClose, onData, onIdle) run on the thread that called the operation that fired
// them; a hook is never entered twice at once for the same stream (notify() refuses a hook that
// is running). A stream has no lock of its own.
// The stream owns its queues and cipher states.
#pragma once

#include "net/byte_queue.h"
#include "net/cipher_state.h"

#include <cstdint>
#include <memory>

namespace quarn {

struct TrafficStats {
    double startTime = 0;
    double resetTime = 0;
    uint64_t receivedTotal = 0;
    uint64_t sentTotal = 0;
    uint64_t receivedSinceReset = 0;
    uint64_t sentSinceReset = 0;
};

// What getStats() copies out: the traffic statistics, whether each queue exists and its bytes.
struct StreamStats {
    TrafficStats traffic;
    bool hasInputQueue = false;
    bool hasOutputQueue = false;
    uint32_t inputBytes = 0;
    uint32_t outputBytes = 0;
};

class NetStream {
public:
    enum Hook { kOpenHook = 0, kCloseHook = 1, kDataHook = 2, kIdleHook = 3 };
    enum Which { kInput = 0, kOutput = 1, kBoth = 2 };

    NetStream();
    virtual ~NetStream();
    NetStream(const NetStream&) = delete;
    NetStream& operator=(const NetStream&) = delete;

    // The hooks; empty by default. stream is the stream itself, user its user value.
    virtual void onOpen(NetStream* stream);
    virtual void onClose(NetStream* stream, intptr_t user);
    virtual void onData(NetStream* stream, intptr_t user);
    virtual void onIdle(NetStream* stream, intptr_t user);
    // Calls hook `event` (0 to 3) unless it is already running; true when it called it.
    virtual bool notify(int event, NetStream* stream, intptr_t user);

    // Transport: receive into / send from a buffer. Bytes moved, 0 when none, -1 on failure.
    virtual int receive(void* buffer, int length, bool peek, bool waitAll) = 0;
    virtual int transmit(const void* buffer, int length, bool waitAll) = 0;
    // Queues (or sends) output, enciphered when the cipher is on. Bytes accepted.
    virtual int write(const void* buffer, int length) = 0;
    virtual bool isAlive() = 0;
    virtual int socketHandle() const = 0;
    virtual int hasSocket() const { return 1; }

    // Copies queued input without consuming it (deciphered); bytes copied.
    virtual int peek(void* buffer, int length, bool wait);
    // Takes input (deciphered); bytes taken.
    virtual int read(void* buffer, int length, bool wait);
    // Sends the output queue; waitMs below 0 sends it all in one waiting transmit, 0 makes one
    // pass, above 0 keeps trying for about that long. Returns the bytes still queued.
    virtual int flushOutput(int waitMs);
    // Receives without waiting into the input queue while it holds fewer than maxBytes.
    // Returns the bytes queued now.
    virtual int fillInput(int maxBytes);
    virtual void resetStats();
    // Cipher on and both directions keyed from the text; an empty or null text turns it off.
    virtual void setCipherKey(const char* keyText);
    // Restarts the input (0), output (1) or both (2) cipher registers.
    virtual void resetCipher(int which);
    // Copies through the output cipher when it is on, else plainly.
    virtual void cipherCopy(const uint8_t* source, uint8_t* target, int count);
    virtual void cipherInPlace(uint8_t* buffer, int count) { cipherCopy(buffer, buffer, count); }
    // Deciphers in place through the input cipher when it is on.
    virtual void decipher(uint8_t* buffer, int count);
    // Waits for input (0), output (1) or either (2). Input counts as ready while the input
    // queue holds bytes, output while the output queue has free room.
    virtual bool waitReady(int which, int waitMs);
    bool pollInput() { return waitReady(kInput, 0); }
    bool pollOutput() { return waitReady(kOutput, 0); }
    virtual void getStats(StreamStats* record) const;

    // Sizes a queue (0 input, 1 output, 2 both): below 1 frees it (flushing output first),
    // otherwise creates it when missing and sets its limit.
    void setBuffer(int which, int size);
    // As setBuffer, and also reserves the size and zero-fills the queue.
    void setBufferSizes(int which, int size);
    // The queue (0 input, 1 output); nullptr when none.
    ByteQueue* buffer(int which);
    bool cipherOn() const { return cipherOn_; }
    void setFlushBeforeRead(bool on) { flushBeforeRead_ = on; }
    const TrafficStats& stats() const { return stats_; }

protected:
    void restartStats();
    void countReceived(uint64_t n);
    void countSent(uint64_t n);

    uint8_t hookGuards_[4] = { 0, 0, 0, 0 };
    bool cipherOn_ = false;
    bool flushBeforeRead_ = false;
    CipherState inputCipher_;
    CipherState outputCipher_;
    std::unique_ptr<ByteQueue> input_;
    std::unique_ptr<ByteQueue> output_;
    TrafficStats stats_;
};

} // namespace quarn
