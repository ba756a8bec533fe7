#include "media/playback/async_source_filter.h"

#include "core/files/data_stream.h"
#include "media/readers/stream_thunk.h"

#include <chrono>
#include <new>
#include <system_error>

namespace quarn {

void EventHandle::set()
{
    {
        MutexLock guard(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

void EventHandle::reset()
{
    MutexLock guard(mutex_);
    set_ = false;
}

bool EventHandle::wait(int milliseconds)
{
    MutexLock lock(mutex_);
    if (milliseconds < 0) {
        while (!set_)
            lock.wait(cv_);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!set_)
            if (lock.waitUntil(cv_, deadline) == std::cv_status::timeout && !set_)
                return false;
    }
    if (!manual_)
        set_ = false;
    return true;
}

bool EventHandle::isSet() const
{
    MutexLock guard(mutex_);
    return set_;
}

HRESULT AsyncStream::setPosition(std::int64_t position)
{
    return StreamThunk::SeekProc(stream_, position, 0) == position ? S_OK : S_FALSE;
}

HRESULT AsyncStream::read(std::uint8_t* buffer, std::int32_t count, bool aligned, std::int32_t* bytesRead)
{
    MutexLock guard(lock_);
    return readHeld(buffer, count, aligned, bytesRead);
}

HRESULT AsyncStream::readHeld(std::uint8_t* buffer, std::int32_t count, bool, std::int32_t* bytesRead)
{
    const std::int64_t n = StreamThunk::ReadProc(stream_, buffer, count);
    if (bytesRead)
        *bytesRead = static_cast<std::int32_t>(n);
    return S_OK;
}

std::int64_t AsyncStream::size(std::int64_t* available)
{
    const std::int64_t n = StreamThunk::SizeProc(stream_);
    if (available)
        *available = n;
    return n;
}

void AsyncStream::lock()
{
    lock_.lock();
    StreamThunk::Lock(stream_);
}

void AsyncStream::unlock()
{
    StreamThunk::Unlock(stream_);
    lock_.unlock();
}

HRESULT AsyncRequest::complete()
{
    stream->lock();
    HRESULT hr = stream->setPosition(position);
    if (hr == S_OK) {
        std::int32_t got = 0;
        stream->readHeld(buffer, length, aligned, &got);
        if (got < length) {
            length = got;
            hr = S_FALSE;
        }
    } else {
        hr = S_FALSE;
    }
    stream->unlock();
    result = hr;
    return hr;
}

AsyncIo::AsyncIo(AsyncStream* stream)
    : stream_(stream)
{ }

AsyncIo::~AsyncIo()
{
    beginFlush();
    {
        MutexLock guard(listLock_);
        stop_ = true;
    }
    workCv_.notify_all();
    if (worker_.joinable())
        worker_.join();
    while (AsyncRequest* r = done_.removeHead())
        delete r;
    while (AsyncRequest* r = requests_.removeHead())
        delete r;
}

bool AsyncIo::workerStarted() const
{
    MutexLock guard(listLock_);
    return worker_.joinable();
}

HRESULT AsyncIo::request(std::int64_t position, std::int32_t length, bool aligned, std::uint8_t* buffer,
    MediaSample* context, std::uintptr_t user)
{
    if (aligned) {
        const std::int32_t a = alignment();
        if (position % a != 0 || length % a != 0 || reinterpret_cast<std::uintptr_t>(buffer) % a != 0)
            return VFW_E_BADALIGN;
    }
    auto* r = new (std::nothrow) AsyncRequest;
    if (r == nullptr)
        return E_OUTOFMEMORY;
    r->io = this;
    r->stream = stream_;
    r->position = position;
    r->aligned = aligned;
    r->length = length;
    r->buffer = buffer;
    r->context = context;
    r->user = user;
    {
        MutexLock guard(listLock_);
        if (flushing_) {
            delete r;
            return VFW_E_WRONG_STATE;
        }
        if (requests_.addTail(r) == nullptr) {
            delete r;
            return E_OUTOFMEMORY;
        }
        if (!worker_.joinable()) {
            try {
                worker_ = std::thread([this] { workerLoop(); });
            } catch (const std::system_error& e) {
                requests_.removeAt(requests_.find(r));
                delete r;
                return static_cast<HRESULT>(
                    0x80070000u | (static_cast<unsigned>(e.code().value()) & 0xFFFFu));
            }
        }
    }
    workCv_.notify_all();
    return S_OK;
}

void AsyncIo::workerLoop()
{
    MutexLock lock(listLock_);
    for (;;) {
        while (!stop_ && requests_.empty())
            lock.wait(workCv_);
        if (stop_)
            return;
        while (AsyncRequest* r = requests_.removeHead()) {
            ++inProgress_;
            lock.unlock();
            r->complete();
            lock.lock();
            done_.addTail(r);
            doneEvent_.set();
            if (--inProgress_ == 0 && waitingForAllDone_)
                allDoneEvent_.set();
            if (stop_)
                return;
        }
    }
}

AsyncRequest* AsyncIo::takeDone()
{
    AsyncRequest* r = done_.removeHead();
    if (done_.empty() && (!flushing_ || waitingForAllDone_))
        doneEvent_.reset();
    return r;
}

HRESULT AsyncIo::waitForNext(int timeoutMs, MediaSample** context, std::uintptr_t* user, std::int32_t* actual)
{
    *context = nullptr;
    *user = 0;
    if (actual)
        *actual = 0;
    AsyncRequest* r = nullptr;
    for (;;) {
        if (!doneEvent_.wait(timeoutMs))
            return VFW_E_TIMEOUT;
        MutexLock guard(listLock_);
        r = takeDone();
        if (r != nullptr)
            break;
        if (flushing_ && !waitingForAllDone_)
            return VFW_E_WRONG_STATE;
    }
    HRESULT hr = r->result;
    if (hr == S_FALSE) {
        std::int64_t total = 0;
        length(&total, nullptr);
        hr = r->position + r->length == total ? S_OK : E_FAIL;
    }
    if (actual)
        *actual = r->length;
    *context = r->context;
    *user = r->user;
    delete r;
    return hr;
}

HRESULT AsyncIo::syncReadAligned(
    std::int64_t position, std::int32_t length, std::uint8_t* buffer, std::int32_t* actual)
{
    const std::int32_t a = alignment();
    if (position % a != 0 || length % a != 0 || reinterpret_cast<std::uintptr_t>(buffer) % a != 0)
        return VFW_E_BADALIGN;
    AsyncRequest r;
    r.io = this;
    r.stream = stream_;
    r.position = position;
    r.aligned = true;
    r.length = length;
    r.buffer = buffer;
    const HRESULT hr = r.complete();
    if (actual)
        *actual = r.length;
    return hr;
}

HRESULT AsyncIo::syncRead(std::int64_t position, std::int32_t length, std::uint8_t* buffer)
{
    AsyncRequest r;
    r.io = this;
    r.stream = stream_;
    r.position = position;
    r.length = length;
    r.buffer = buffer;
    return r.complete();
}

HRESULT AsyncIo::length(std::int64_t* total, std::int64_t* available)
{
    if (total == nullptr)
        return E_POINTER;
    *total = stream_->size(available);
    return S_OK;
}

HRESULT AsyncIo::beginFlush()
{
    {
        MutexLock lock(listLock_);
        flushing_ = true;
        while (AsyncRequest* r = requests_.removeHead())
            done_.addTail(r);
        while (inProgress_ > 0) {
            waitingForAllDone_ = true;
            lock.unlock();
            allDoneEvent_.wait(-1);
            lock.lock();
        }
        waitingForAllDone_ = false;
    }
    doneEvent_.set();
    return S_OK;
}

HRESULT AsyncIo::endFlush()
{
    MutexLock guard(listLock_);
    flushing_ = false;
    if (!done_.empty())
        doneEvent_.set();
    else
        doneEvent_.reset();
    return S_OK;
}

AsyncOutputPin::AsyncOutputPin(AsyncSourceFilter* filter, AsyncIo* io, RecursiveLock& lock)
    : BasePin(filter, lock, "Output", PinDirection::Output)
    , owner_(filter)
    , io_(io)
{ }

AsyncReader* AsyncOutputPin::QueryAsyncReader()
{
    readerAsked_ = true;
    return this;
}

HRESULT AsyncOutputPin::checkConnect(BasePin* pin)
{
    readerAsked_ = false;
    return BasePin::checkConnect(pin);
}

HRESULT AsyncOutputPin::completeConnect(BasePin*)
{
    return readerAsked_ ? S_OK : VFW_E_NO_TRANSPORT;
}

HRESULT AsyncOutputPin::mediaTypeAt(int position, MediaTypeHolder* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr)
        return E_POINTER;
    *type = owner_->mediaType();
    return S_OK;
}

HRESULT AsyncOutputPin::checkMediaType(const MediaTypeHolder& type)
{
    const MediaTypeHolder own = owner_->mediaType();
    if (type.majortype != own.majortype)
        return S_FALSE;
    if (own.subtype == kGuidNull || type.subtype == own.subtype)
        return S_OK;
    return S_FALSE;
}

HRESULT AsyncOutputPin::initAllocator(BaseAllocator** allocator)
{
    auto* made = new (std::nothrow) MemoryAllocator;
    if (made == nullptr)
        return E_OUTOFMEMORY;
    made->AddRef();
    *allocator = made;
    return S_OK;
}

HRESULT AsyncOutputPin::RequestAllocator(
    BaseAllocator* preferred, const AllocatorProperties* properties, BaseAllocator** actual)
{
    if (properties == nullptr || actual == nullptr)
        return E_POINTER;
    *actual = nullptr;
    AllocatorProperties wanted = *properties;
    const std::int32_t a = io_->alignment();
    if (wanted.alignment == 0 || wanted.alignment % a != 0)
        wanted.alignment = a;
    AllocatorProperties got;
    if (preferred != nullptr) {
        const HRESULT hr = preferred->SetProperties(wanted, &got);
        if (Succeeded(hr) && got.alignment != 0 && got.alignment % a == 0) {
            preferred->AddRef();
            *actual = preferred;
            return S_OK;
        }
    }
    BaseAllocator* made = nullptr;
    HRESULT hr = initAllocator(&made);
    if (Failed(hr))
        return hr;
    hr = made->SetProperties(wanted, &got);
    if (Succeeded(hr) && got.alignment != 0 && got.alignment % a == 0) {
        *actual = made;
        return S_OK;
    }
    made->Release();
    return Failed(hr) ? hr : VFW_E_BADALIGN;
}

HRESULT AsyncOutputPin::rangeOf(MediaSample* sample, std::int64_t* position, std::int32_t* length)
{
    ReferenceTime start = 0, stop = 0;
    const HRESULT timed = sample->GetTime(&start, &stop);
    if (Failed(timed))
        return timed;
    *position = start / kUnitsPerSecond;
    std::int64_t n = (stop - start) / kUnitsPerSecond;
    std::int64_t total = 0;
    io_->length(&total, nullptr);
    if (*position + n > total) {
        const std::int32_t a = io_->alignment();
        const std::int64_t rounded = (total + a - 1) / a * a;
        if (*position + n > rounded) {
            n = total - *position;
            if (n < 0)
                n = 0;
            const ReferenceTime newStop = total * kUnitsPerSecond;
            sample->SetTime(&start, &newStop);
        }
    }
    if (n > sample->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    *length = static_cast<std::int32_t>(n);
    return S_OK;
}

HRESULT AsyncOutputPin::Request(MediaSample* sample, std::uintptr_t user)
{
    if (sample == nullptr)
        return E_POINTER;
    std::int64_t position = 0;
    std::int32_t length = 0;
    const HRESULT hr = rangeOf(sample, &position, &length);
    if (Failed(hr))
        return hr;
    std::uint8_t* buffer = nullptr;
    sample->GetPointer(&buffer);
    return io_->request(position, length, true, buffer, sample, user);
}

HRESULT AsyncOutputPin::WaitForNext(int timeoutMs, MediaSample** sample, std::uintptr_t* user)
{
    if (sample == nullptr || user == nullptr)
        return E_POINTER;
    std::int32_t actual = 0;
    const HRESULT hr = io_->waitForNext(timeoutMs, sample, user, &actual);
    if (*sample != nullptr)
        (*sample)->SetActualDataLength(actual);
    return hr;
}

HRESULT AsyncOutputPin::SyncReadAligned(MediaSample* sample)
{
    if (sample == nullptr)
        return E_POINTER;
    std::int64_t position = 0;
    std::int32_t length = 0;
    HRESULT hr = rangeOf(sample, &position, &length);
    if (Failed(hr))
        return hr;
    std::uint8_t* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::int32_t actual = 0;
    hr = io_->syncReadAligned(position, length, buffer, &actual);
    sample->SetActualDataLength(actual);
    return hr;
}

HRESULT AsyncOutputPin::SyncRead(std::int64_t position, std::int32_t length, std::uint8_t* buffer)
{
    if (buffer == nullptr && length > 0)
        return E_POINTER;
    return io_->syncRead(position, length, buffer);
}

HRESULT AsyncOutputPin::Length(std::int64_t* total, std::int64_t* available)
{
    return io_->length(total, available);
}

HRESULT AsyncOutputPin::BeginFlush()
{
    return io_->beginFlush();
}

HRESULT AsyncOutputPin::EndFlush()
{
    return io_->endFlush();
}

AsyncSourceFilter::AsyncSourceFilter(AsyncStream* stream, const MediaTypeHolder& type)
    : BaseFilter(filterLock_)
    , io_(stream)
    , pin_(this, &io_, filterLock_)
    , type_(type)
{ }

AsyncSourceFilter::~AsyncSourceFilter() = default;

BasePin* AsyncSourceFilter::pinAt(int n)
{
    return n == 0 ? &pin_ : nullptr;
}

MediaTypeHolder AsyncSourceFilter::mediaType() const
{
    RecursiveLockGuard guard(filterLock_);
    return type_;
}

} // namespace quarn
