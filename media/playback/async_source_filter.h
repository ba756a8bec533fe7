// The pull source: a filter with one output pin, "Output", that serves a reader's requests
// for byte ranges of a program stream (a FileItemStream over a file stored inside the volume,
// enciphered or not, or any other DataStream). The reader asks for ranges in media samples
// (start and stop times carry byte offsets x 10,000,000) and either queues them, to be
// completed by the source's own worker thread and collected with WaitForNext, or reads at
// once on its own thread (SyncRead, SyncReadAligned).
//
// AsyncStream adapts the DataStream: one lock makes a seek-and-read pair atomic; the volume
// store's file lock is taken inside it (order: stream lock, then volume file lock).
// AsyncIo is the request engine: a request list, a done list, a worker thread started by the
// first queued request and joined when the engine goes; flushing hands every waiting request
// back unprocessed and makes further requests fail with VFW_E_WRONG_STATE until it ends.
//
// Ownership: the filter is counted; it owns its AsyncIo and pin, not the AsyncStream (nor
// the DataStream), which the caller keeps alive until the filter is gone. The worker thread
// only reads the stream.
// Threads: the shared state is guarded by the locks below (marked GUARDED_BY, so clang's
// thread-rule checks prove each use), so no call is bound to one thread. As the player uses it,
// the reader's streaming thread makes the requests, waits (WaitForNext) and reads at once; the
// controlling thread flushes and connects; the worker completes the requests.
#pragma once

#include "core/threads/thread_annotations.h"
#include "media/playback/base_filter.h"
#include "media/playback/hresult.h"
#include "media/playback/media_sample.h"
#include "media/playback/object_list.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quarn {

class DataStream;

// A two-state event (manual or automatic reset) over a condition variable.
class EventHandle {
public:
    explicit EventHandle(bool manualReset)
        : manual_(manualReset)
    { }
    void set();
    void reset();
    // True when the event was set within the time (negative: no limit); an automatic event
    // is reset by the wait that sees it.
    bool wait(int milliseconds);
    bool isSet() const;

private:
    mutable Mutex mutex_;
    std::condition_variable cv_;
    bool manual_;
    bool set_ GUARDED_BY(mutex_) = false;
};

class AsyncStream {
public:
    // The stream must outlive the adapter.
    explicit AsyncStream(DataStream* stream)
        : stream_(stream)
    { }
    virtual ~AsyncStream() = default;
    // Seeks from the start; S_OK when the new position is the one asked, else S_FALSE.
    HRESULT setPosition(std::int64_t position);
    // Reads into the buffer; always S_OK, with the count read.
    HRESULT read(std::uint8_t* buffer, std::int32_t count, bool aligned, std::int32_t* bytesRead)
        EXCLUDES(lock_);
    // The same, by a caller that holds the stream (lock()) for a seek and a read together.
    HRESULT readHeld(std::uint8_t* buffer, std::int32_t count, bool aligned, std::int32_t* bytesRead)
        REQUIRES(lock_);
    // The stream's size; available (optional) gets the same.
    std::int64_t size(std::int64_t* available = nullptr);
    std::int32_t alignment() const { return 1; }
    void lock() ACQUIRE(lock_);
    void unlock() RELEASE(lock_);

private:
    DataStream* stream_;
    Mutex lock_;
};

// What a pin that pulls data asks of the source's output pin.
class AsyncReader {
public:
    virtual HRESULT RequestAllocator(
        BaseAllocator* preferred, const AllocatorProperties* properties, BaseAllocator** actual)
        = 0;
    virtual HRESULT Request(MediaSample* sample, std::uintptr_t user) = 0;
    virtual HRESULT WaitForNext(int timeoutMs, MediaSample** sample, std::uintptr_t* user) = 0;
    virtual HRESULT SyncReadAligned(MediaSample* sample) = 0;
    virtual HRESULT SyncRead(std::int64_t position, std::int32_t length, std::uint8_t* buffer) = 0;
    virtual HRESULT Length(std::int64_t* total, std::int64_t* available) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;

protected:
    ~AsyncReader() = default;
};

class AsyncIo;

struct AsyncRequest {
    AsyncIo* io = nullptr;
    AsyncStream* stream = nullptr;
    std::int64_t position = 0;
    bool aligned = false;
    std::int32_t length = 0;
    std::uint8_t* buffer = nullptr;
    MediaSample* context = nullptr;
    std::uintptr_t user = 0;
    HRESULT result = VFW_E_TIMEOUT;

    // Seeks and reads under the stream's lock: S_OK for the whole length; S_FALSE with the
    // length cut to what came, or with nothing read when the seek did not land.
    HRESULT complete();
};

class AsyncIo {
public:
    explicit AsyncIo(AsyncStream* stream);
    // Flushes, stops and joins the worker, frees what is left.
    ~AsyncIo();
    AsyncIo(const AsyncIo&) = delete;
    AsyncIo& operator=(const AsyncIo&) = delete;

    // VFW_E_BADALIGN for an aligned request off the stream's alignment; VFW_E_WRONG_STATE
    // while flushing; E_OUTOFMEMORY.
    HRESULT request(std::int64_t position, std::int32_t length, bool aligned, std::uint8_t* buffer,
        MediaSample* context, std::uintptr_t user);
    // The next finished request: its context, user value and bytes read. A short read that
    // ends exactly at the end of the stream counts as S_OK, any other as E_FAIL.
    HRESULT waitForNext(int timeoutMs, MediaSample** context, std::uintptr_t* user, std::int32_t* actual);
    HRESULT syncReadAligned(
        std::int64_t position, std::int32_t length, std::uint8_t* buffer, std::int32_t* actual);
    HRESULT syncRead(std::int64_t position, std::int32_t length, std::uint8_t* buffer);
    HRESULT length(std::int64_t* total, std::int64_t* available);
    std::int32_t alignment() const { return stream_->alignment(); }
    HRESULT beginFlush();
    HRESULT endFlush();
    bool workerStarted() const;

private:
    void workerLoop() EXCLUDES(listLock_);
    AsyncRequest* takeDone() REQUIRES(listLock_);

    AsyncStream* stream_;
    mutable Mutex listLock_;
    bool flushing_ GUARDED_BY(listLock_) = false;
    TypedObjectList<AsyncRequest> requests_ GUARDED_BY(listLock_);
    TypedObjectList<AsyncRequest> done_ GUARDED_BY(listLock_);
    std::condition_variable workCv_; // "work": requests wait, or the worker is to stop
    EventHandle doneEvent_ { true };
    int inProgress_ GUARDED_BY(listLock_) = 0;
    bool waitingForAllDone_ GUARDED_BY(listLock_) = false;
    EventHandle allDoneEvent_ { false };
    bool stop_ GUARDED_BY(listLock_) = false;
    std::thread worker_ GUARDED_BY(listLock_); // started under the lock; joined when the io ends
};

class AsyncSourceFilter;

class AsyncOutputPin : public BasePin, public AsyncReader {
public:
    AsyncOutputPin(AsyncSourceFilter* filter, AsyncIo* io, RecursiveLock& lock);

    // The reader interface; asking for it is what lets a connection complete.
    AsyncReader* QueryAsyncReader();

    HRESULT checkConnect(BasePin* pin) override;
    HRESULT completeConnect(BasePin* receivePin) override;
    HRESULT mediaTypeAt(int position, MediaTypeHolder* type) override;
    HRESULT checkMediaType(const MediaTypeHolder& type) override;

    HRESULT RequestAllocator(
        BaseAllocator* preferred, const AllocatorProperties* properties, BaseAllocator** actual) override;
    HRESULT Request(MediaSample* sample, std::uintptr_t user) override;
    HRESULT WaitForNext(int timeoutMs, MediaSample** sample, std::uintptr_t* user) override;
    HRESULT SyncReadAligned(MediaSample* sample) override;
    HRESULT SyncRead(std::int64_t position, std::int32_t length, std::uint8_t* buffer) override;
    HRESULT Length(std::int64_t* total, std::int64_t* available) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    // Position and length of a sample's range, cut at the end of the stream.
    HRESULT rangeOf(MediaSample* sample, std::int64_t* position, std::int32_t* length);
    HRESULT initAllocator(BaseAllocator** allocator);

    AsyncSourceFilter* owner_;
    AsyncIo* io_;
    bool readerAsked_ = false;
};

class AsyncSourceFilter : public BaseFilter {
public:
    // Offers `type` from the stream. The stream must outlive the filter.
    AsyncSourceFilter(AsyncStream* stream, const MediaTypeHolder& type);

    int pinCount() override { return 1; }
    BasePin* pinAt(int n) override;
    AsyncOutputPin* outputPin() { return &pin_; }
    MediaTypeHolder mediaType() const;

protected:
    ~AsyncSourceFilter() override;

private:
    // The filter's lock, shared with its pin: re-entrant because the filter's Stop, Pause and
    // Run ask the pin isConnected with it held, and the pin's Connect and Disconnect ask the
    // filter's state with it held; both take it again (see BaseFilter's constructor).
    mutable RecursiveLock filterLock_;
    AsyncIo io_;
    AsyncOutputPin pin_;
    MediaTypeHolder type_ GUARDED_BY(filterLock_);
};

} // namespace quarn
