/*
 * Pools fixed-size memory buffers and lends them out as reference-counted samples that carry times
 * and an optional media type. SetProperties fixes the layout, Commit builds the pool, and
 * GetBuffer takes a sample from the free list, waiting when the list is empty. When a sample's
 * count reaches zero it goes back through ReleaseBuffer, which wakes the waiters. Decommit ends
 * the lending at once but leaves the final teardown to the last returning buffer. The free list,
 * the counters and the commit flags are shared between threads under lock_.
 */
#include "media/playback/media_sample.h"

#include <cstdlib>
#include <new>
#include <unistd.h>

namespace quarn {

MediaSample::MediaSample(BaseAllocator* allocator, std::uint8_t* buffer, std::int32_t length)
    : buffer_(buffer)
    , actual_(length)
    , size_(length)
    , allocator_(allocator)
{ }

std::uint32_t MediaSample::AddRef()
{
    return static_cast<std::uint32_t>(++refs_);
}

// At zero the sample is not deleted: its flags, type and stream id are cleared and it goes back to
// its allocator. The clearing comes first because another thread may take the sample as soon as it
// is on the free list. For the same reason the count returned is the local copy, not refs_ read
// again. actual_ is not reset and keeps the last length set.
std::uint32_t MediaSample::Release()
{
    const std::int32_t n = --refs_;
    if (n == 0) {
        if (flags_ & kTypeChanged)
            type_.reset();
        flags_ = 0;
        typeFlags_ = 0;
        streamId_ = 0;
        if (allocator_)
            allocator_->ReleaseBuffer(this);
    }
    return static_cast<std::uint32_t>(n);
}

HRESULT MediaSample::GetPointer(std::uint8_t** buffer) const
{
    if (buffer == nullptr)
        return E_POINTER;
    *buffer = buffer_;
    return S_OK;
}

HRESULT MediaSample::SetActualDataLength(std::int32_t length)
{
    if (length > size_)
        return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

HRESULT MediaSample::GetTime(ReferenceTime* start, ReferenceTime* stop) const
{
    if (!(flags_ & kTimeValid))
        return VFW_E_SAMPLE_TIME_NOT_SET;
    if (start)
        *start = start_;
    if (flags_ & kStopValid) {
        if (stop)
            *stop = stop_;
        return S_OK;
    }
    // A start without a stop still succeeds, under its own success code, with a stop one unit
    // after the start: start 500 gives stop 501.
    if (stop)
        *stop = start_ + 1;
    return VFW_S_NO_STOP_TIME;
}

HRESULT MediaSample::SetTime(const ReferenceTime* start, const ReferenceTime* stop)
{
    if (start == nullptr) {
        flags_ &= ~(kTimeValid | kStopValid);
        return S_OK;
    }
    start_ = *start;
    flags_ |= kTimeValid;
    if (stop == nullptr) {
        flags_ &= ~kStopValid;
    } else {
        stop_ = *stop;
        flags_ |= kStopValid;
    }
    return S_OK;
}

HRESULT MediaSample::setFlag(std::uint32_t flag, bool on)
{
    flags_ = on ? (flags_ | flag) : (flags_ & ~flag);
    return S_OK;
}

HRESULT MediaSample::GetMediaTime(std::int64_t* start, std::int64_t* end) const
{
    if (!(flags_ & kMediaTimeValid))
        return VFW_E_MEDIA_TIME_NOT_SET;
    if (start)
        *start = mediaStart_;
    if (end)
        *end = mediaStart_ + mediaEnd_;
    return S_OK;
}

HRESULT MediaSample::SetMediaTime(const std::int64_t* start, const std::int64_t* end)
{
    if (start == nullptr || end == nullptr) {
        flags_ &= ~kMediaTimeValid;
        return S_OK;
    }
    mediaStart_ = *start;
    // mediaEnd_ holds the span, not the end: 100 to 130 is stored as 100 and 30, and GetMediaTime
    // adds them back to 130. The span has to fit in 32 bits.
    mediaEnd_ = static_cast<std::int32_t>(*end - *start);
    flags_ |= kMediaTimeValid;
    return S_OK;
}

// Hands out a copy that the caller owns. S_FALSE with an empty pointer means that this sample
// carries no type of its own.
HRESULT MediaSample::GetMediaType(std::unique_ptr<MediaTypeHolder>* type) const
{
    if (type == nullptr)
        return E_POINTER;
    if (!(flags_ & kTypeChanged) || !type_) {
        type->reset();
        return S_FALSE;
    }
    *type = std::unique_ptr<MediaTypeHolder>(new (std::nothrow) MediaTypeHolder(*type_));
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT MediaSample::SetMediaType(const MediaTypeHolder* type)
{
    // The old type goes first, so a failed copy leaves the sample with no type rather than the
    // previous one.
    type_.reset();
    if (type == nullptr) {
        flags_ &= ~kTypeChanged;
        return S_OK;
    }
    type_.reset(new (std::nothrow) MediaTypeHolder(*type));
    if (!type_) {
        flags_ &= ~kTypeChanged;
        return E_OUTOFMEMORY;
    }
    flags_ |= kTypeChanged;
    return S_OK;
}

void BaseAllocator::pushFree(MediaSample* sample)
{
    sample->next_ = freeHead_;
    freeHead_ = sample;
    ++freeCount_;
}

MediaSample* BaseAllocator::popFree()
{
    MediaSample* sample = freeHead_;
    if (sample) {
        freeHead_ = sample->next_;
        sample->next_ = nullptr;
        --freeCount_;
    }
    return sample;
}

HRESULT BaseAllocator::GetProperties(AllocatorProperties* properties) const
{
    if (properties == nullptr)
        return E_POINTER;
    MutexLock guard(lock_);
    properties->buffers = buffers_;
    properties->bufferSize = size_;
    properties->alignment = alignment_;
    properties->prefix = prefix_;
    return S_OK;
}

bool BaseAllocator::committed() const
{
    MutexLock guard(lock_);
    return committed_;
}

bool BaseAllocator::decommitPending() const
{
    MutexLock guard(lock_);
    return decommitPending_;
}

HRESULT BaseAllocator::Commit()
{
    MutexLock guard(lock_);
    if (committed_)
        return S_OK;
    committed_ = true;
    // Buffers from the previous commit are still out, so the pool was never torn down. Cancelling
    // the pending decommit is enough, and the reference taken by that earlier Commit still stands,
    // so no second one is added.
    if (decommitPending_) {
        decommitPending_ = false;
        return S_OK;
    }
    const HRESULT hr = allocateBuffers();
    if (Failed(hr)) {
        committed_ = false;
        return hr;
    }
    // The pool holds a reference to its own allocator while committed or waiting for buffers. It
    // is dropped once, by Decommit or by the ReleaseBuffer that completes a pending one.
    AddRef();
    return S_OK;
}

HRESULT BaseAllocator::Decommit()
{
    bool releaseSelf = false;
    {
        MutexLock guard(lock_);
        if (!committed_ && !decommitPending_)
            return S_OK;
        committed_ = false;
        if (!decommitPending_) {
            // With 3 buffers allocated and 2 free, one is still in use, so the teardown waits for
            // its ReleaseBuffer.
            if (freeCount_ < allocated_) {
                decommitPending_ = true;
            } else {
                freeBuffers();
                releaseSelf = true;
            }
        }
        // Threads blocked in GetBuffer wake, find committed_ false and return VFW_E_NOT_COMMITTED
        // instead of sleeping on.
        if (waiting_ > 0) {
            semaphore_.release(waiting_);
            waiting_ = 0;
        }
    }
    // Released only after the guard has ended, since this may be the last reference and lock_ is a
    // member of the allocator.
    if (releaseSelf)
        Release();
    return S_OK;
}

HRESULT BaseAllocator::GetBuffer(
    MediaSample** sample, const ReferenceTime*, const ReferenceTime*, std::uint32_t flags)
{
    if (sample == nullptr)
        return E_POINTER;
    *sample = nullptr;
    for (;;) {
        {
            MutexLock guard(lock_);
            if (!committed_)
                return VFW_E_NOT_COMMITTED;
            if (MediaSample* taken = popFree()) {
                taken->refs_.store(1);
                *sample = taken;
                return S_OK;
            }
            if (flags & kNoWait)
                return VFW_E_TIMEOUT;
            // Counted under the lock, before sleeping. A buffer returned between the unlock and
            // the acquire leaves a permit in the semaphore, so the wake-up is not lost.
            ++waiting_;
        }
        semaphore_.acquire();
    }
}

HRESULT BaseAllocator::ReleaseBuffer(MediaSample* sample)
{
    if (sample == nullptr)
        return E_POINTER;
    bool releaseSelf = false;
    {
        MutexLock guard(lock_);
        pushFree(sample);
        // One buffer wakes all the waiters. Those that find the list empty again count themselves
        // anew in GetBuffer, which is why waiting_ restarts at zero.
        if (waiting_ > 0) {
            semaphore_.release(waiting_);
            waiting_ = 0;
        }
        if (decommitPending_ && freeCount_ == allocated_) {
            freeBuffers();
            decommitPending_ = false;
            releaseSelf = true;
        }
    }
    if (releaseSelf)
        Release();
    return S_OK;
}

HRESULT BaseAllocator::GetFreeCount(std::int32_t* count) const
{
    if (count == nullptr)
        return E_POINTER;
    MutexLock guard(lock_);
    *count = buffers_ - allocated_ + freeCount_;
    return S_OK;
}

// Runs with lock_ held by Commit. S_FALSE tells the derived class that the properties are
// unchanged since its last successful allocation.
HRESULT BaseAllocator::allocateBuffers()
{
    if (buffers_ < 1 || size_ < 1 || alignment_ < 1)
        return VFW_E_SIZENOTSET;
    return changed_ ? S_OK : S_FALSE;
}

namespace {

std::int64_t allocationGranularity()
{
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? page : 4096;
}

} // namespace

HRESULT MemoryAllocator::SetProperties(const AllocatorProperties& request, AllocatorProperties* actual)
{
    if (actual == nullptr)
        return E_POINTER;
    MutexLock guard(lock_);
    *actual = AllocatorProperties {};
    if (request.alignment == 0 || ((request.alignment - 1) & allocationGranularity()) != 0)
        return VFW_E_BADALIGN;
    if (committed_)
        return VFW_E_ALREADY_COMMITTED;
    // After a Decommit some buffers may still be out, and their block must keep its layout until
    // they return.
    if (freeCount_ < allocated_)
        return VFW_E_BUFFERS_OUTSTANDING;
    if (request.alignment < 1 || request.bufferSize < 0 || request.prefix < 0)
        return E_INVALIDARG;
    // Prefix and data together are rounded up to the alignment, and the data part gets the gain:
    // size 1000, prefix 4 and alignment 16 give a slot of 1008 and a buffer size of 1004. The sum
    // is done in 64 bits so that it cannot overflow before the range check.
    const std::int64_t slot = static_cast<std::int64_t>(request.bufferSize) + request.prefix;
    const std::int64_t rounded = (slot + request.alignment - 1) / request.alignment * request.alignment;
    if (rounded - request.prefix > 0x7FFFFFFF)
        return E_INVALIDARG;
    size_ = static_cast<std::int32_t>(rounded - request.prefix);
    buffers_ = request.buffers;
    alignment_ = request.alignment;
    prefix_ = request.prefix;
    changed_ = true;
    actual->buffers = buffers_;
    actual->bufferSize = size_;
    actual->alignment = alignment_;
    actual->prefix = prefix_;
    return S_OK;
}

// Deletes only the samples on the free list, so all of them must be back before the block is
// freed.
void MemoryAllocator::releaseBlock()
{
    while (MediaSample* sample = popFree())
        delete sample;
    allocated_ = 0;
    std::free(block_);
    block_ = nullptr;
}

HRESULT MemoryAllocator::allocateBuffers()
{
    const HRESULT decided = BaseAllocator::allocateBuffers();
    if (Failed(decided))
        return decided;
    // The block and free list of the previous commit serve again.
    if (decided == S_FALSE)
        return S_OK;
    if (block_ != nullptr)
        releaseBlock();
    std::int64_t slot = static_cast<std::int64_t>(size_) + prefix_;
    if (alignment_ > 1)
        slot = (slot + alignment_ - 1) / alignment_ * alignment_;
    const std::int64_t granule = allocationGranularity();
    // aligned_alloc is given a whole number of pages: 5 slots of 1008 bytes make 5040, rounded up
    // to 8192 with 4096-byte pages.
    const std::int64_t total = (slot * buffers_ + granule - 1) / granule * granule;
    if (total <= 0 || total > (std::int64_t { 1 } << 31))
        return E_OUTOFMEMORY;
    block_ = static_cast<std::uint8_t*>(
        std::aligned_alloc(static_cast<std::size_t>(granule), static_cast<std::size_t>(total)));
    if (block_ == nullptr)
        return E_OUTOFMEMORY;
    for (std::int32_t i = 0; i < buffers_; ++i) {
        // Each sample points past its prefix: with slot 1008 and prefix 4, the second buffer
        // starts at offset 1012.
        auto* sample = new (std::nothrow) MediaSample(this, block_ + i * slot + prefix_, size_);
        if (sample == nullptr)
            return E_OUTOFMEMORY;
        pushFree(sample);
        ++allocated_;
    }
    // Cleared only after full success. If a sample cannot be made, changed_ stays true and the
    // next Commit releases the partial block and starts over.
    changed_ = false;
    return S_OK;
}

MemoryAllocator::~MemoryAllocator()
{
    // Decommit takes lock_ itself, so it runs before the guard.
    Decommit();
    MutexLock guard(lock_);
    releaseBlock();
}

} // namespace quarn
