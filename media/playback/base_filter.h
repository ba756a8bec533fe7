// The small filter layer under the pull source: reference-counted objects, a filter with a
// state (stopped, paused, running) and pins that negotiate a connection by media type.
// A derived filter supplies its pins; a derived pin supplies its media types and checks.
//
// What the layer keeps: reference counting, the filter's state changes (visiting its
// connected pins), pin lookup by name, and the whole connection negotiation between an
// output pin and an input pin (a given full type is the only one tried; a partial one, or
// none, filters the receiving pin's types and then the connecting pin's own).
//
// Ownership: objects are counted; the last Release deletes. A pin has no count of its own:
// its AddRef and Release are its filter's, so a pin lives exactly as long as its filter. A
// connected pin holds one reference on the pin it is connected to.
//
// Threads: the filter lock (owned by the derived filter, shared by its pins) guards the
// state, the name and every pin's connection; counts are atomic. Every outcome is an
// HRESULT (media/playback/hresult.h); nothing is shown or traced.
#pragma once

#include "core/threads/recursive_lock.h"
#include "media/playback/hresult.h"
#include "media/playback/media_type_holder.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace quarn {

class UnknownObject {
public:
    UnknownObject() = default;
    UnknownObject(const UnknownObject&) = delete;
    UnknownObject& operator=(const UnknownObject&) = delete;

    // The new count, at least 1.
    virtual std::uint32_t AddRef();
    // At 0 the object is deleted (the count is first raised to 1, so a release made during
    // destruction cannot delete twice) and 0 is answered; otherwise the new count, at least 1.
    virtual std::uint32_t Release();
    std::int32_t refCount() const { return refCount_.load(); }

protected:
    virtual ~UnknownObject() = default;

private:
    std::atomic<std::int32_t> refCount_ { 0 };
};

// Holds one reference on a counted object for the holder's life.
template <class T> class CountedRef {
public:
    CountedRef() = default;
    explicit CountedRef(T* object)
        : object_(object)
    {
        if (object_)
            object_->AddRef();
    }
    CountedRef(const CountedRef& other)
        : CountedRef(other.object_)
    { }
    CountedRef& operator=(const CountedRef& other)
    {
        reset(other.object_);
        return *this;
    }
    ~CountedRef() { reset(); }
    void reset(T* object = nullptr)
    {
        if (object)
            object->AddRef();
        T* old = object_;
        object_ = object;
        if (old)
            old->Release();
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

enum class FilterState { Stopped, Paused, Running };
enum class PinDirection { Input, Output };

class BasePin;

class BaseFilter : public UnknownObject {
public:
    // The lock is the derived filter's and must outlive the base. It is re-entrant by need: the
    // filter and its pins share it and call into each other while they hold it (Stop, Pause and
    // Run ask each pin isConnected, which takes the lock again; a pin's Connect, ReceiveConnection
    // and Disconnect ask their filter's state through GetState, which takes it again), Run calls
    // Pause with it held, and a derived filter's pin count and pins are asked for with it held.
    explicit BaseFilter(RecursiveLock& lock);

    HRESULT GetState(FilterState* state) const;
    // Stopping deactivates every connected pin (all are visited; the first failure is
    // answered). Pausing from stopped activates them (the first failure is answered at once
    // and the filter stays stopped). Running stores the start time, pauses first when
    // stopped, and runs every connected pin.
    HRESULT Stop();
    HRESULT Pause();
    HRESULT Run(ReferenceTime start);
    ReferenceTime startTime() const
    {
        RecursiveLockGuard guard(lock_);
        return start_;
    }
    // The first pin whose name equals the id, with a reference added; VFW_E_NOT_FOUND.
    HRESULT FindPin(const std::string& id, BasePin** pin);
    // The filter's name (given by whoever places it in a graph).
    void SetName(const std::string& name);
    std::string name() const;

    virtual int pinVersion() const { return pinVersion_; }
    virtual int pinCount() = 0;
    virtual BasePin* pinAt(int n) = 0;

    RecursiveLock& lock() const RETURN_CAPABILITY(lock_) { return lock_; }

protected:
    ~BaseFilter() override = default;
    void bumpPinVersion() { ++pinVersion_; }

private:
    // Shared with the filter's pins and taken again from inside them (see the constructor).
    RecursiveLock& lock_;
    FilterState state_ GUARDED_BY(lock_) = FilterState::Stopped;
    ReferenceTime start_ GUARDED_BY(lock_) = 0;
    std::string name_ GUARDED_BY(lock_);
    int pinVersion_ = 1;
};

class BasePin : public UnknownObject {
public:
    BasePin(BaseFilter* filter, RecursiveLock& lock, std::string name, PinDirection direction);

    std::uint32_t AddRef() override { return filter_->AddRef(); }
    std::uint32_t Release() override { return filter_->Release(); }

    // Connects this pin to a receiving pin, agreeing a media type (see the file's comment).
    HRESULT Connect(BasePin* receivePin, const MediaTypeHolder* type);
    HRESULT ReceiveConnection(BasePin* connector, const MediaTypeHolder* type);
    // S_FALSE when not connected; VFW_E_NOT_STOPPED while the filter runs.
    HRESULT Disconnect();
    HRESULT ConnectedTo(BasePin** pin) const;
    HRESULT ConnectionMediaType(MediaTypeHolder* type) const;
    HRESULT QueryDirection(PinDirection* direction) const;
    // checkMediaType's answer; any failure becomes S_FALSE.
    HRESULT QueryAccept(const MediaTypeHolder* type);
    bool isConnected() const;
    BasePin* connected() const
    {
        RecursiveLockGuard guard(lock_);
        return connected_;
    }
    const std::string& name() const { return name_; }
    PinDirection direction() const { return direction_; }
    BaseFilter* filter() const { return filter_; }

    // Overridable steps of the negotiation and of the filter's state changes.
    virtual int mediaTypeVersion() const { return mediaTypeVersion_; }
    virtual HRESULT activate() { return S_OK; }
    virtual HRESULT deactivate() { return S_OK; }
    virtual HRESULT run(ReferenceTime start);
    virtual HRESULT checkMediaType(const MediaTypeHolder& type) = 0;
    // Called with the lock held, as the connection is made.
    virtual HRESULT setMediaType(const MediaTypeHolder& type) REQUIRES(lock_);
    virtual HRESULT checkConnect(BasePin* pin);
    virtual HRESULT breakConnect() { return S_OK; }
    virtual HRESULT completeConnect(BasePin* receivePin);
    // S_OK and the type for a position that has one; anything else past the end.
    virtual HRESULT mediaTypeAt(int position, MediaTypeHolder* type) = 0;

protected:
    ~BasePin() override = default;

private:
    HRESULT agreeMediaType(BasePin* receivePin, const MediaTypeHolder* type) REQUIRES(lock_);
    HRESULT tryMediaTypes(BasePin* receivePin, const MediaTypeHolder* type, BasePin* source) REQUIRES(lock_);
    HRESULT attemptConnection(BasePin* receivePin, const MediaTypeHolder& type) REQUIRES(lock_);
    void dropConnection() REQUIRES(lock_);
    bool filterStopped() const;

    std::string name_;
    BasePin* connected_ GUARDED_BY(lock_) = nullptr; // one reference held while connected
    MediaTypeHolder connectionType_ GUARDED_BY(lock_);
    PinDirection direction_;
    // The filter's own lock: a pin holding it asks the filter's state, which takes it again, and
    // the filter holding it asks the pin whether it is connected (see BaseFilter's constructor).
    RecursiveLock& lock_;
    BaseFilter* filter_;
    int mediaTypeVersion_ = 1;
};

} // namespace quarn
