/*
 * Moves bytes between a transport, supplied by receive() and transmit(), and the caller, through
 * an optional queue for each direction. Input is queued as it arrived and deciphered only when
 * read() or peek() copies it out; flushOutput() sends queued output just as it stands. With an
 * input queue, read() and peek() pull through fillInput() and use waitReady() to pause between
 * attempts. Traffic is counted when bytes cross the transport, not when they enter or leave a
 * queue by other ways.
 */
#include "net/net_stream.h"

#include "net/net_clock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>

namespace quarn {
namespace {

bool pollReady(int handle, int which, int waitMs)
{
    if (handle < 0)
        return false;
    short events = which == NetStream::kInput ? POLLIN
        : which == NetStream::kOutput         ? POLLOUT
                                              : (POLLIN | POLLOUT);
    pollfd p { handle, events, 0 };
    int r;
    do {
        // Any negative wait becomes -1, which blocks without limit. After an interrupting signal
        // the retry starts the full wait again.
        r = ::poll(&p, 1, waitMs < 0 ? -1 : waitMs);
    } while (r < 0 && errno == EINTR);
    // poll() also reports hang-up and error conditions that were not asked for, so true can mean a
    // closed or failed socket; the next transfer shows which.
    return r > 0;
}

} // namespace

NetStream::NetStream()
{
    restartStats();
}

NetStream::~NetStream() = default;

void NetStream::onOpen(NetStream*) { }
void NetStream::onClose(NetStream*, intptr_t) { }
void NetStream::onData(NetStream*, intptr_t) { }
void NetStream::onIdle(NetStream*, intptr_t) { }

bool NetStream::notify(int event, NetStream* stream, intptr_t user)
{
    // The guard is per event, so a running hook may still fire a different one. False covers both
    // an event outside 0 to 3 and a hook that is already running.
    if (event < 0 || event > 3 || hookGuards_[event])
        return false;
    hookGuards_[event] = 1;
    switch (event) {
    case kOpenHook:
        onOpen(stream);
        break;
    case kCloseHook:
        onClose(stream, user);
        break;
    case kDataHook:
        onData(stream, user);
        break;
    case kIdleHook:
        onIdle(stream, user);
        break;
    }
    // This writes to the object after the hook has returned, so a hook must not destroy the stream
    // it was called on.
    hookGuards_[event] = 0;
    return true;
}

void NetStream::restartStats()
{
    stats_ = TrafficStats {};
    stats_.startTime = stats_.resetTime = NetTimeSeconds();
}

// Unlike restartStats(), this keeps startTime and the two totals and begins only a new since-reset
// period.
void NetStream::resetStats()
{
    stats_.resetTime = NetTimeSeconds();
    stats_.receivedSinceReset = 0;
    stats_.sentSinceReset = 0;
}

void NetStream::countReceived(uint64_t n)
{
    stats_.receivedTotal += n;
    stats_.receivedSinceReset += n;
}

void NetStream::countSent(uint64_t n)
{
    stats_.sentTotal += n;
    stats_.sentSinceReset += n;
}

void NetStream::getStats(StreamStats* record) const
{
    if (!record)
        return;
    record->traffic = stats_;
    record->hasInputQueue = input_ != nullptr;
    record->hasOutputQueue = output_ != nullptr;
    record->inputBytes = input_ ? input_->count() : 0;
    record->outputBytes = output_ ? output_->count() : 0;
}

void NetStream::setBuffer(int which, int size)
{
    if (which == kInput || which == kBoth) {
        if (size < 1) {
            // Freeing the input queue drops whatever has not been read yet.
            input_.reset();
        } else {
            if (!input_)
                input_ = std::make_unique<ByteQueue>();
            input_->setLimitOnly(static_cast<uint32_t>(size));
        }
    }
    if (which == kOutput || which == kBoth) {
        if (size < 1) {
            // The waiting flush must come before the reset: bytes that transmit() does not take
            // here go away with the queue.
            if (output_)
                flushOutput(-1);
            output_.reset();
        } else {
            if (!output_)
                output_ = std::make_unique<ByteQueue>();
            output_->setLimitOnly(static_cast<uint32_t>(size));
        }
    }
}

void NetStream::setBufferSizes(int which, int size)
{
    setBuffer(which, size);
    if (size < 1)
        return;
    // setLimit() is applied to an empty queue only, since it also zero-fills the storage. A queue
    // that holds bytes gets just the limit that setBuffer() has already set.
    if ((which == kInput || which == kBoth) && input_ && input_->count() == 0)
        input_->setLimit(static_cast<uint32_t>(size));
    if ((which == kOutput || which == kBoth) && output_ && output_->count() == 0)
        output_->setLimit(static_cast<uint32_t>(size));
}

ByteQueue* NetStream::buffer(int which)
{
    return which == kInput ? input_.get() : which == kOutput ? output_.get() : nullptr;
}

void NetStream::setCipherKey(const char* keyText)
{
    if (!keyText || !*keyText) {
        cipherOn_ = false;
        return;
    }
    cipherOn_ = true;
    // Both ciphers get the same key, but each has its own register, so reading does not disturb
    // writing. setKey() also restarts both registers, so the other end has to switch at the same
    // point of the stream.
    inputCipher_.setKey(keyText);
    outputCipher_.setKey(keyText);
}

void NetStream::resetCipher(int which)
{
    if (which == kInput || which == kBoth)
        inputCipher_.restart();
    if (which == kOutput || which == kBoth)
        outputCipher_.restart();
}

void NetStream::cipherCopy(const uint8_t* source, uint8_t* target, int count)
{
    if (count < 1 || !source || !target)
        return;
    if (cipherOn_)
        outputCipher_.crypt(source, target, count, true);
    else if (source != target)
        std::memmove(target, source, static_cast<size_t>(count));
}

void NetStream::decipher(uint8_t* buffer, int count)
{
    if (cipherOn_ && buffer && count > 0)
        inputCipher_.crypt(buffer, buffer, count, false);
}

bool NetStream::waitReady(int which, int waitMs)
{
    if ((which == kInput || which == kBoth) && input_ && input_->count() > 0)
        return true;
    // With kBoth, free room in the output queue is enough, so true does not promise that input is
    // waiting.
    if ((which == kOutput || which == kBoth) && output_ && output_->freeSpace() > 0)
        return true;
    return pollReady(socketHandle(), which, waitMs);
}

int NetStream::fillInput(int maxBytes)
{
    if (!input_ || maxBytes < 1)
        return input_ ? static_cast<int>(input_->count()) : 0;
    // With this flag set, unread input is discarded and one pass of queued output is sent before
    // anything new is received.
    if (flushBeforeRead_) {
        input_->clear();
        flushOutput(0);
    }
    if (input_->count() < static_cast<uint32_t>(maxBytes)) {
        uint32_t free = input_->room(static_cast<uint32_t>(maxBytes));
        if (free > 0) {
            // The room is unsigned 32-bit but receive() takes an int, hence the cap at 0x7fffffff.
            int n = receive(
                input_->writePointer(), static_cast<int>(std::min<uint32_t>(free, 0x7fffffff)), false, false);
            // Nothing received (0) and failure (-1) both leave the queue as it was, so callers go
            // by the returned count and isAlive().
            if (n > 0) {
                input_->commit(static_cast<uint32_t>(n));
                countReceived(static_cast<uint64_t>(n));
            }
        }
    }
    return static_cast<int>(input_->count());
}

int NetStream::flushOutput(int waitMs)
{
    if (!output_ || output_->count() == 0)
        return 0;
    if (waitMs < 0) {
        int n = transmit(output_->readPointer(), static_cast<int>(output_->count()), true);
        if (n > 0) {
            output_->consume(static_cast<uint32_t>(n));
            countSent(static_cast<uint64_t>(n));
        }
        return static_cast<int>(output_->count());
    }
    double start = NetTimeSeconds();
    for (;;) {
        // Only the bytes that transmit() took are consumed, so the next pass carries on at the
        // first unsent byte.
        int n = transmit(output_->readPointer(), static_cast<int>(output_->count()), false);
        if (n > 0) {
            output_->consume(static_cast<uint32_t>(n));
            countSent(static_cast<uint64_t>(n));
        }
        if (waitMs == 0 || output_->count() == 0 || socketHandle() < 0)
            break;
        // Stops when another 50 ms sleep would reach the limit: with waitMs = 200 the last sleep
        // starts before 150 ms have passed, and values from 1 to 50 normally give a single pass.
        // The time comes from the wall clock, so setting the clock shifts the limit.
        if ((NetTimeSeconds() - start) * 1000.0 >= waitMs - 50)
            break;
        NetSleepMs(50);
    }
    return static_cast<int>(output_->count());
}

int NetStream::read(void* buffer, int length, bool wait)
{
    if (!buffer || length < 1)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    if (!input_) {
        int n = receive(buffer, length, false, wait);
        if (n > 0) {
            countReceived(static_cast<uint64_t>(n));
            decipher(out, n);
        }
        return n > 0 ? n : 0;
    }
    int taken = 0;
    // Moves as much as fits from the queue to the end of what is already taken. The bytes stay
    // enciphered until the single decipher() call at the end.
    auto take = [&]() {
        uint32_t n = std::min<uint32_t>(input_->count(), static_cast<uint32_t>(length - taken));
        if (n > 0) {
            std::memcpy(out + taken, input_->readPointer(), n);
            input_->consume(n);
            taken += static_cast<int>(n);
        }
    };
    take();
    if (taken < length && wait) {
        while (taken < length) {
            fillInput(2000);
            if (input_->count() == 0) {
                waitReady(kInput, 100);
                // Checked only while the queue is empty, so bytes already queued are still handed
                // over when the stream has died; read() then returns a short count.
                if (!isAlive())
                    break;
                fillInput(2000);
            }
            take();
        }
    } else if (taken < length) {
        fillInput(2000);
        take();
    }
    // One pass over all the bytes taken, in arrival order, moves the input register by exactly
    // that many bytes.
    decipher(out, taken);
    return taken;
}

int NetStream::peek(void* buffer, int length, bool wait)
{
    if (!buffer || length < 1)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    if (!input_) {
        int n = receive(buffer, length, true, true);
        if (n > 0)
            decipher(out, n);
        return n > 0 ? n : 0;
    }
    // A length of 100 asks for 2000 and a length of 5000 for 5000, matching the amounts given to
    // fillInput() below.
    input_->reserve(static_cast<uint32_t>(std::max(length, 2000)));
    if (input_->count() < static_cast<uint32_t>(length)) {
        if (wait) {
            while (input_->count() < static_cast<uint32_t>(length)) {
                uint32_t before = input_->count();
                fillInput(std::max(length, 2000));
                if (input_->count() == before) {
                    // A full queue that is still shorter than length cannot grow, so waiting on
                    // would never end. Otherwise the loop waits in steps of up to 100 ms until
                    // bytes arrive or the stream dies.
                    if (input_->freeSpace() == 0)
                        break;
                    waitReady(kInput, 100);
                    if (!isAlive())
                        break;
                }
            }
        } else {
            fillInput(std::max(length, 2000));
        }
    }
    int n = static_cast<int>(std::min<uint32_t>(input_->count(), static_cast<uint32_t>(length)));
    std::memcpy(out, input_->readPointer(), static_cast<size_t>(n));
    // The copy is deciphered without moving the input register, so that a later read
    // deciphers the same bytes again correctly.
    if (cipherOn_ && n > 0)
        inputCipher_.decipherAhead(out, out, n);
    return n;
}

} // namespace quarn
