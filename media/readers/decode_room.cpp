/*
 * Lends one reusable block of memory per scope, found through a thread-local pointer to the
 * innermost scope. Lend and Return both act on that scope, so they must be paired while the same
 * scope is current.
 */
#include "media/readers/decode_room.h"

#include <new>

namespace quarn {

namespace {

constexpr std::align_val_t kAlignment { 64 };

// The innermost scope of the thread.
thread_local DecodeRoomScope* tCurrent = nullptr;

} // namespace

DecodeRoomScope::DecodeRoomScope()
    : outer_(tCurrent)
{
    tCurrent = this;
}

DecodeRoomScope::~DecodeRoomScope()
{
    owner_.AssertOn();
    tCurrent = outer_;
    if (bytes_ != nullptr)
        ::operator delete[](bytes_, kAlignment);
}

uint8_t* DecodeRoomScope::Lend(size_t bytes)
{
    DecodeRoomScope* room = tCurrent;
    if (room == nullptr || room->lent_ || bytes == 0 || bytes > kMostBytes)
        return nullptr;
    // The block only grows, and its old contents are not carried over; the old one is freed first,
    // so the two are not held together. After a failure size_ is 0, so a later call tries again.
    if (room->size_ < bytes) {
        if (room->bytes_ != nullptr)
            ::operator delete[](room->bytes_, kAlignment);
        room->bytes_ = static_cast<uint8_t*>(::operator new[](bytes, kAlignment, std::nothrow));
        room->size_ = room->bytes_ != nullptr ? bytes : 0;
        if (room->bytes_ == nullptr)
            return nullptr;
    }
    room->lent_ = true;
    return room->bytes_;
}

void DecodeRoomScope::Return()
{
    if (tCurrent != nullptr)
        tCurrent->lent_ = false;
}

bool DecodeRoomScope::Active()
{
    return tCurrent != nullptr;
}

size_t DecodeRoomScope::HeldBytes()
{
    return tCurrent != nullptr ? tCurrent->size_ : 0;
}

} // namespace quarn
