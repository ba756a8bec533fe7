// The growable byte buffer of a stream: unread bytes start at readOffset; the buffer grows in
// whole steps of 1000 bytes up to a limit (10,000,000 after construction).
// Owned by its stream; a plain object: no lock of its own.
#pragma once

#include <cstdint>
#include <memory>

namespace quarn {

class ByteQueue {
public:
    static constexpr uint32_t kDefaultLimit = 10000000;
    static constexpr uint32_t kStep = 1000;

    ByteQueue() = default;
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;

    // Grows the buffer to size rounded up to a multiple of 1000 (never above the limit) and
    // moves the unread bytes to the front when it grows.
    void reserve(uint32_t size);
    // Sets the limit, reserves that much and fills the buffer with zeros.
    void setLimit(uint32_t size);
    // Sets the limit only.
    void setLimitOnly(uint32_t size) { limit_ = size; }
    // Copies what fits after growing; returns the bytes taken.
    uint32_t append(const void* bytes, uint32_t n);
    // Counts n more bytes written into the free room as unread (never past the capacity).
    void commit(uint32_t n);
    // Drops n bytes from the front (all of them: offsets back to 0).
    void consume(uint32_t n);
    void clear() { readOffset_ = count_ = 0; }
    // Reserves size, moves the unread bytes to the front when the room behind them is short of
    // what size asks, and returns the free bytes behind the unread ones.
    uint32_t room(uint32_t size);
    // Moves the unread bytes to the front.
    void compact();

    uint8_t* readPointer() { return data_.get() + readOffset_; }
    const uint8_t* readPointer() const { return data_.get() + readOffset_; }
    // Where room() bytes may be written before commit().
    uint8_t* writePointer() { return data_.get() + readOffset_ + count_; }
    uint32_t freeSpace() const { return limit_ > count_ ? limit_ - count_ : 0; }
    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t limit() const { return limit_; }
    uint32_t readOffset() const { return readOffset_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    uint32_t readOffset_ = 0;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    uint32_t limit_ = kDefaultLimit;
};

} // namespace quarn
