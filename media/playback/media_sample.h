// Media samples and the allocator they come from. The pull source hands its reader's data
// over in samples: each is one fixed buffer with its byte range (as start and stop times),
// flags and an optional media type. Samples come from an allocator that keeps a free list:
// GetBuffer takes one (waiting for one to come back when all are out), and the sample's
// last Release puts it back. MemoryAllocator carves all its buffers out of one memory block,
// kept across decommit and commit, so a stop and start cycle allocates nothing.
//
// Ownership: an allocator is counted (UnknownObject). While committed it holds one
// reference on itself, so it outlives its last sample out; a decommit made while samples are
// out only becomes pending and completes when the last one comes back. Samples belong to
// their allocator and are deleted only with its memory block.
//
// Threads: every allocator operation takes the allocator's own lock; GetBuffer never waits
// while holding it (waiters sleep on a semaphore released by exactly the number of waiters).
// A sample's count is atomic; its other fields belong to whoever holds it.
#pragma once

#include "core/threads/thread_annotations.h"
#include "media/playback/base_filter.h"
#include "media/playback/hresult.h"
#include "media/playback/media_type_holder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore>

namespace quarn {

class BaseAllocator;

class MediaSample {
public:
    // Sample flags.
    static constexpr std::uint32_t kSyncPoint = 0x01;
    static constexpr std::uint32_t kPreroll = 0x02;
    static constexpr std::uint32_t kDiscontinuity = 0x04;
    static constexpr std::uint32_t kTypeChanged = 0x08;
    static constexpr std::uint32_t kTimeValid = 0x10;
    static constexpr std::uint32_t kMediaTimeValid = 0x20;
    static constexpr std::uint32_t kStopValid = 0x100;

    MediaSample(BaseAllocator* allocator, std::uint8_t* buffer, std::int32_t length);
    MediaSample(const MediaSample&) = delete;
    MediaSample& operator=(const MediaSample&) = delete;

    std::uint32_t AddRef();
    // At 0 the sample forgets its media type, flags and stream id and goes back to its
    // allocator (it is not deleted). Answers the new count.
    std::uint32_t Release();

    HRESULT GetPointer(std::uint8_t** buffer) const;
    std::int32_t GetSize() const { return size_; }
    std::int32_t GetActualDataLength() const { return actual_; }
    // VFW_E_BUFFER_OVERFLOW (length unchanged) when the length passes the buffer size.
    HRESULT SetActualDataLength(std::int32_t length);
    // S_OK with both; only a start: start and start + 1 with VFW_S_NO_STOP_TIME; neither:
    // VFW_E_SAMPLE_TIME_NOT_SET.
    HRESULT GetTime(ReferenceTime* start, ReferenceTime* stop) const;
    // No start clears both; a start alone makes the stop invalid.
    HRESULT SetTime(const ReferenceTime* start, const ReferenceTime* stop);
    HRESULT IsSyncPoint() const { return (flags_ & kSyncPoint) ? S_OK : S_FALSE; }
    HRESULT IsPreroll() const { return (flags_ & kPreroll) ? S_OK : S_FALSE; }
    HRESULT IsDiscontinuity() const { return (flags_ & kDiscontinuity) ? S_OK : S_FALSE; }
    HRESULT SetSyncPoint(bool on) { return setFlag(kSyncPoint, on); }
    HRESULT SetPreroll(bool on) { return setFlag(kPreroll, on); }
    HRESULT SetDiscontinuity(bool on) { return setFlag(kDiscontinuity, on); }
    HRESULT GetMediaTime(std::int64_t* start, std::int64_t* end) const;
    HRESULT SetMediaTime(const std::int64_t* start, const std::int64_t* end);
    // S_FALSE and none when no type is attached; else a copy.
    HRESULT GetMediaType(std::unique_ptr<MediaTypeHolder>* type) const;
    // None detaches the type.
    HRESULT SetMediaType(const MediaTypeHolder* type);
    std::uint32_t flags() const { return flags_; }
    std::int32_t refCount() const { return refs_.load(); }

private:
    friend class BaseAllocator;
    friend class MemoryAllocator;

    HRESULT setFlag(std::uint32_t flag, bool on);

    std::uint32_t flags_ = 0;
    std::uint32_t typeFlags_ = 0;
    std::uint8_t* buffer_;
    std::int32_t actual_;
    std::int32_t size_;
    BaseAllocator* allocator_; // no reference held
    MediaSample* next_ = nullptr; // the free list's link
    ReferenceTime start_ = 0;
    ReferenceTime stop_ = 0;
    std::int64_t mediaStart_ = 0;
    std::int32_t mediaEnd_ = 0; // the difference from mediaStart_
    std::unique_ptr<MediaTypeHolder> type_;
    std::uint32_t streamId_ = 0;
    std::atomic<std::int32_t> refs_ { 0 };
};

struct AllocatorProperties {
    std::int32_t buffers = 0;
    std::int32_t bufferSize = 0;
    std::int32_t alignment = 0;
    std::int32_t prefix = 0;
    bool operator==(const AllocatorProperties&) const = default;
};

class BaseAllocator : public UnknownObject {
public:
    // GetBuffer flag: answer VFW_E_TIMEOUT instead of waiting for a free sample.
    static constexpr std::uint32_t kNoWait = 4;

    virtual HRESULT SetProperties(const AllocatorProperties& request, AllocatorProperties* actual) = 0;
    HRESULT GetProperties(AllocatorProperties* properties) const;
    // Committing a committed allocator answers S_OK; committing while a decommit is pending
    // cancels it without allocating.
    HRESULT Commit();
    HRESULT Decommit();
    // A free sample with a count of 1 (the times are not used).
    HRESULT GetBuffer(
        MediaSample** sample, const ReferenceTime* start, const ReferenceTime* stop, std::uint32_t flags);
    HRESULT ReleaseBuffer(MediaSample* sample);
    // buffers - allocated + free.
    HRESULT GetFreeCount(std::int32_t* count) const;
    bool committed() const;
    bool decommitPending() const;

protected:
    BaseAllocator() = default;
    ~BaseAllocator() override = default;

    // VFW_E_SIZENOTSET when the count, size or alignment is below 1; S_FALSE when nothing
    // changed since the last allocation; S_OK otherwise.
    virtual HRESULT allocateBuffers() REQUIRES(lock_);
    virtual void freeBuffers() REQUIRES(lock_) = 0;

    // The allocator lock and the state it guards, for the derived allocator. Not re-entrant:
    // allocateBuffers and freeBuffers run inside Commit and Decommit, which hold it.
    mutable Mutex lock_;
    MediaSample* freeHead_ GUARDED_BY(lock_) = nullptr;
    std::int32_t freeCount_ GUARDED_BY(lock_) = 0;
    std::int32_t buffers_ GUARDED_BY(lock_) = 0;
    std::int32_t allocated_ GUARDED_BY(lock_) = 0;
    std::int32_t size_ GUARDED_BY(lock_) = 0;
    std::int32_t alignment_ GUARDED_BY(lock_) = 0;
    std::int32_t prefix_ GUARDED_BY(lock_) = 0;
    bool changed_ GUARDED_BY(lock_) = false;
    bool committed_ GUARDED_BY(lock_) = false;
    bool decommitPending_ GUARDED_BY(lock_) = false;

    void pushFree(MediaSample* sample) REQUIRES(lock_);
    MediaSample* popFree() REQUIRES(lock_);

private:
    std::counting_semaphore<0x7FFFFFFF> semaphore_ { 0 };
    std::int32_t waiting_ GUARDED_BY(lock_) = 0;
};

class MemoryAllocator : public BaseAllocator {
public:
    MemoryAllocator() = default;

    // VFW_E_BADALIGN for alignment 0 or one not fitting the system's allocation granularity;
    // VFW_E_ALREADY_COMMITTED; VFW_E_BUFFERS_OUTSTANDING while samples are out. The buffer
    // size becomes (size + prefix) rounded up to the alignment, less the prefix.
    HRESULT SetProperties(const AllocatorProperties& request, AllocatorProperties* actual) override;

protected:
    ~MemoryAllocator() override;
    HRESULT allocateBuffers() REQUIRES(lock_) override;
    // Keeps the samples and the block for the next commit.
    void freeBuffers() REQUIRES(lock_) override { }

private:
    void releaseBlock() REQUIRES(lock_);

    std::uint8_t* block_ GUARDED_BY(lock_) = nullptr;
};

} // namespace quarn
