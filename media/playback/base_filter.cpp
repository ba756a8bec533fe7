#include "media/playback/base_filter.h"

#include <algorithm>

namespace quarn {

namespace {

// The failures a media type attempt may give that only mean "not this type".
bool isPlainRefusal(HRESULT hr)
{
    return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED;
}

} // namespace

std::uint32_t UnknownObject::AddRef()
{
    const std::int32_t n = ++refCount_;
    return static_cast<std::uint32_t>(std::max(n, 1));
}

std::uint32_t UnknownObject::Release()
{
    const std::int32_t n = --refCount_;
    if (n == 0) {
        refCount_.store(1);
        delete this;
        return 0;
    }
    return static_cast<std::uint32_t>(std::max(n, 1));
}

BaseFilter::BaseFilter(RecursiveLock& lock)
    : lock_(lock)
{ }

HRESULT BaseFilter::GetState(FilterState* state) const
{
    if (state == nullptr)
        return E_POINTER;
    RecursiveLockGuard guard(lock_);
    *state = state_;
    return S_OK;
}

HRESULT BaseFilter::Stop()
{
    RecursiveLockGuard guard(lock_);
    HRESULT result = S_OK;
    if (state_ != FilterState::Stopped) {
        const int n = pinCount();
        for (int i = 0; i < n; ++i) {
            BasePin* pin = pinAt(i);
            if (pin && pin->isConnected()) {
                const HRESULT hr = pin->deactivate();
                if (Failed(hr) && Succeeded(result))
                    result = hr;
            }
        }
    }
    state_ = FilterState::Stopped;
    return result;
}

HRESULT BaseFilter::Pause()
{
    RecursiveLockGuard guard(lock_);
    if (state_ == FilterState::Stopped) {
        const int n = pinCount();
        for (int i = 0; i < n; ++i) {
            BasePin* pin = pinAt(i);
            if (pin && pin->isConnected()) {
                const HRESULT hr = pin->activate();
                if (Failed(hr))
                    return hr;
            }
        }
    }
    state_ = FilterState::Paused;
    return S_OK;
}

HRESULT BaseFilter::Run(ReferenceTime start)
{
    RecursiveLockGuard guard(lock_);
    start_ = start;
    if (state_ == FilterState::Stopped) {
        const HRESULT hr = Pause();
        if (Failed(hr))
            return hr;
    }
    if (state_ != FilterState::Running) {
        const int n = pinCount();
        for (int i = 0; i < n; ++i) {
            BasePin* pin = pinAt(i);
            if (pin && pin->isConnected()) {
                const HRESULT hr = pin->run(start);
                if (Failed(hr))
                    return hr;
            }
        }
    }
    state_ = FilterState::Running;
    return S_OK;
}

HRESULT BaseFilter::FindPin(const std::string& id, BasePin** pin)
{
    if (pin == nullptr)
        return E_POINTER;
    RecursiveLockGuard guard(lock_);
    const int n = pinCount();
    for (int i = 0; i < n; ++i) {
        BasePin* candidate = pinAt(i);
        if (candidate && candidate->name() == id) {
            candidate->AddRef();
            *pin = candidate;
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

void BaseFilter::SetName(const std::string& name)
{
    RecursiveLockGuard guard(lock_);
    name_ = name;
}

std::string BaseFilter::name() const
{
    RecursiveLockGuard guard(lock_);
    return name_;
}

BasePin::BasePin(BaseFilter* filter, RecursiveLock& lock, std::string name, PinDirection direction)
    : name_(std::move(name))
    , direction_(direction)
    , lock_(lock)
    , filter_(filter)
{ }

bool BasePin::filterStopped() const
{
    FilterState state = FilterState::Stopped;
    filter_->GetState(&state);
    return state == FilterState::Stopped;
}

bool BasePin::isConnected() const
{
    RecursiveLockGuard guard(lock_);
    return connected_ != nullptr;
}

void BasePin::dropConnection()
{
    if (connected_) {
        BasePin* pin = connected_;
        connected_ = nullptr;
        pin->Release();
    }
}

HRESULT BasePin::Connect(BasePin* receivePin, const MediaTypeHolder* type)
{
    if (receivePin == nullptr)
        return E_POINTER;
    RecursiveLockGuard guard(lock_);
    if (connected_)
        return VFW_E_ALREADY_CONNECTED;
    if (!filterStopped())
        return VFW_E_NOT_STOPPED;
    const HRESULT hr = agreeMediaType(receivePin, type);
    if (Failed(hr)) {
        breakConnect();
        return hr;
    }
    return S_OK;
}

HRESULT BasePin::agreeMediaType(BasePin* receivePin, const MediaTypeHolder* type)
{
    if (type && !type->isPartiallySpecified())
        return attemptConnection(receivePin, *type);
    HRESULT report = VFW_E_NO_ACCEPTABLE_TYPES;
    for (BasePin* source : { receivePin, static_cast<BasePin*>(this) }) {
        const HRESULT hr = tryMediaTypes(receivePin, type, source);
        if (Succeeded(hr))
            return S_OK;
        // A list that had nothing to try says nothing about why the pins did not connect.
        if (!isPlainRefusal(hr) && hr != VFW_E_NO_ACCEPTABLE_TYPES)
            report = hr;
    }
    return report;
}

HRESULT BasePin::tryMediaTypes(BasePin* receivePin, const MediaTypeHolder* type, BasePin* source)
{
    HRESULT remembered = S_OK;
    for (int position = 0;; ++position) {
        MediaTypeHolder candidate;
        if (source->mediaTypeAt(position, &candidate) != S_OK)
            break;
        if (type && !candidate.matchesPartial(*type))
            continue;
        const HRESULT hr = attemptConnection(receivePin, candidate);
        if (hr == S_OK)
            return S_OK;
        if (Failed(hr) && !isPlainRefusal(hr) && remembered == S_OK)
            remembered = hr;
    }
    return remembered != S_OK ? remembered : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT BasePin::attemptConnection(BasePin* receivePin, const MediaTypeHolder& type)
{
    HRESULT hr = checkConnect(receivePin);
    if (Failed(hr)) {
        breakConnect();
        return hr;
    }
    hr = checkMediaType(type);
    if (hr != S_OK) {
        if (Succeeded(hr) || isPlainRefusal(hr))
            hr = VFW_E_TYPE_NOT_ACCEPTED;
    } else {
        receivePin->AddRef();
        connected_ = receivePin;
        setMediaType(type);
        hr = receivePin->ReceiveConnection(this, &type);
        if (Succeeded(hr)) {
            hr = completeConnect(receivePin);
            if (Succeeded(hr))
                return hr;
            receivePin->Disconnect();
        }
    }
    breakConnect();
    dropConnection();
    return hr;
}

HRESULT BasePin::ReceiveConnection(BasePin* connector, const MediaTypeHolder* type)
{
    if (connector == nullptr || type == nullptr)
        return E_POINTER;
    RecursiveLockGuard guard(lock_);
    if (connected_)
        return VFW_E_ALREADY_CONNECTED;
    if (!filterStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = checkConnect(connector);
    if (Failed(hr)) {
        breakConnect();
        return hr;
    }
    hr = checkMediaType(*type);
    if (hr != S_OK) {
        breakConnect();
        return Succeeded(hr) || isPlainRefusal(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    connector->AddRef();
    connected_ = connector;
    setMediaType(*type);
    hr = completeConnect(connector);
    if (Failed(hr)) {
        dropConnection();
        breakConnect();
        return hr;
    }
    return S_OK;
}

HRESULT BasePin::Disconnect()
{
    RecursiveLockGuard guard(lock_);
    if (!filterStopped())
        return VFW_E_NOT_STOPPED;
    if (!connected_)
        return S_FALSE;
    breakConnect();
    dropConnection();
    return S_OK;
}

HRESULT BasePin::ConnectedTo(BasePin** pin) const
{
    if (pin == nullptr)
        return E_POINTER;
    RecursiveLockGuard guard(lock_);
    *pin = connected_;
    if (!connected_)
        return VFW_E_NOT_CONNECTED;
    connected_->AddRef();
    return S_OK;
}

HRESULT BasePin::ConnectionMediaType(MediaTypeHolder* type) const
{
    if (type == nullptr)
        return E_POINTER;
    RecursiveLockGuard guard(lock_);
    if (connected_) {
        *type = connectionType_;
        return S_OK;
    }
    *type = MediaTypeHolder {};
    return VFW_E_NOT_CONNECTED;
}

HRESULT BasePin::QueryDirection(PinDirection* direction) const
{
    if (direction == nullptr)
        return E_POINTER;
    *direction = direction_;
    return S_OK;
}

HRESULT BasePin::QueryAccept(const MediaTypeHolder* type)
{
    if (type == nullptr)
        return E_POINTER;
    const HRESULT hr = checkMediaType(*type);
    return Failed(hr) ? S_FALSE : hr;
}

HRESULT BasePin::run(ReferenceTime)
{
    return S_OK;
}

HRESULT BasePin::setMediaType(const MediaTypeHolder& type)
{
    connectionType_ = type;
    return S_OK;
}

HRESULT BasePin::checkConnect(BasePin* pin)
{
    PinDirection other = PinDirection::Input;
    pin->QueryDirection(&other);
    return other == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT BasePin::completeConnect(BasePin*)
{
    return S_OK;
}

} // namespace quarn
