// DecodeRoomScope: a room of working memory that the JPEG reader on one thread uses for every
// picture it reads while the scope lives, in place of memory made afresh for each.
//
// A picture in several scans (progressive) is read into a buffer of all its coefficients, two
// bytes per sample whatever the reduction: 72 MB for 24 megapixels at 4:2:0, twice that at full
// chroma. Made anew for each picture, every page of it is faulted in and zeroed by the system
// before the library zeroes it again; on a thread that reads one picture after another (the
// thumbnails of an import) that was most of the time a progressive picture took. Within a
// scope the buffer is kept and only zeroed for the next picture. Buffers larger than
// kMostBytes are left to the library as before (so are pictures read on threads without a
// scope, and a picture read while the room is in use).
//
// Ownership: the scope owns the room and frees it when it ends; the room belongs to the thread
// that made the scope, which must also end it (checked: OwnerThread, as the scope ends). Threads:
// each thread its own scope; the room is found through the calling thread's own pointer, so it is
// never seen by another thread.
#pragma once

#include "platform/owner_thread.h"

#include <cstddef>
#include <cstdint>

namespace quarn {

class DecodeRoomScope {
public:
    // The most a room holds: the coefficients of 24 megapixels at full chroma and a margin.
    static constexpr size_t kMostBytes = size_t { 192 } << 20;

    DecodeRoomScope();
    ~DecodeRoomScope();
    DecodeRoomScope(const DecodeRoomScope&) = delete;
    DecodeRoomScope& operator=(const DecodeRoomScope&) = delete;

    // The calling thread's room, lent for one picture: at least `bytes` bytes (aligned to 64),
    // or null when the thread has no scope, the room is lent already, or `bytes` is more than
    // kMostBytes (or none). Its contents are whatever the last picture left. Given back with
    // Return.
    static uint8_t* Lend(size_t bytes);
    static void Return();
    // True when the calling thread has a scope.
    static bool Active();
    // The bytes the calling thread's room holds now (0 without a scope).
    static size_t HeldBytes();

private:
    OwnerThread owner_;
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    bool lent_ = false;
    DecodeRoomScope* outer_ = nullptr;
};

} // namespace quarn
