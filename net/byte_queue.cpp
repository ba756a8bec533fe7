/*
 * Keeps the unread bytes as one run of count_ bytes from readOffset_. A direct writer calls room,
 * fills from writePointer, then commits; append does it all itself. Growing or compacting moves
 * the run, so pointers must be fetched again afterwards.
 */
#include "net/byte_queue.h"

#include <algorithm>
#include <cstring>

namespace quarn {

void ByteQueue::reserve(uint32_t size)
{
    // Computed in 64 bits so that sizes near the 32-bit maximum do not wrap; 1001 becomes 2000.
    uint64_t wanted = (static_cast<uint64_t>(size) + kStep - 1) / kStep * kStep;
    if (wanted > limit_)
        wanted = limit_;
    if (wanted <= capacity_)
        return;
    std::unique_ptr<uint8_t[]> fresh(new uint8_t[wanted]);
    if (count_ > 0)
        std::memcpy(fresh.get(), data_.get() + readOffset_, count_);
    data_ = std::move(fresh);
    capacity_ = static_cast<uint32_t>(wanted);
    readOffset_ = 0;
}

void ByteQueue::setLimit(uint32_t size)
{
    limit_ = size;
    reserve(size);
    if (data_)
        std::memset(data_.get(), 0, capacity_);
    readOffset_ = count_ = 0;
}

void ByteQueue::compact()
{
    if (readOffset_ == 0)
        return;
    if (count_ > 0)
        std::memmove(data_.get(), data_.get() + readOffset_, count_);
    readOffset_ = 0;
}

uint32_t ByteQueue::room(uint32_t size)
{
    reserve(size);
    uint32_t tail = capacity_ - readOffset_ - count_;
    // The size includes the unread bytes: with capacity 1000, offset 200 and 300 unread, asking
    // 1000 wants 700 behind them but finds 500, so the run moves forward.
    uint32_t wantedTail = size > count_ ? size - count_ : 0;
    if (tail < wantedTail)
        compact();
    return capacity_ - count_ - readOffset_;
}

uint32_t ByteQueue::append(const void* bytes, uint32_t n)
{
    if (n == 0 || bytes == nullptr)
        return 0;
    uint64_t need = static_cast<uint64_t>(count_) + n;
    uint32_t free = room(need > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(need));
    uint32_t take = std::min(free, n);
    if (take > 0) {
        std::memcpy(writePointer(), bytes, take);
        count_ += take;
    }
    return take;
}

void ByteQueue::commit(uint32_t n)
{
    uint32_t most = capacity_ - readOffset_ - count_;
    count_ += std::min(n, most);
}

void ByteQueue::consume(uint32_t n)
{
    // Also catches n above the count, which would wrap the subtraction below.
    if (n >= count_) {
        readOffset_ = count_ = 0;
        return;
    }
    readOffset_ += n;
    count_ -= n;
}

} // namespace quarn
