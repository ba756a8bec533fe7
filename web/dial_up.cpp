/*
 * Passes dial-up requests on to a backend that is fixed at construction, and answers them with
 * false when there is none. The offline flag is only kept here: connect() doesn't consult it.
 */
#include "web/dial_up.h"

#include "core/debug_printf.h"

namespace quarn {

std::unique_ptr<DialUpBackend> FindDialUpBackend()
{
    // No dial-up service is offered on this platform.
    return nullptr;
}

RasApi::RasApi()
    : RasApi(FindDialUpBackend())
{ }

RasApi::RasApi(std::unique_ptr<DialUpBackend> backend)
    : backend_(std::move(backend))
{
    if (!backend_)
        DebugPrintf("dial-up: no backend, dial-up is unavailable\n");
}

RasApi::~RasApi() = default;

bool RasApi::isAvailable() const
{
    owner_.AssertOn();
    return backend_ != nullptr;
}

std::string RasApi::unavailableReason() const
{
    // The thread check for this member is made inside isAvailable().
    return isAvailable() ? std::string() : kUnavailable;
}

bool RasApi::connect()
{
    owner_.AssertOn();
    // The null test comes first, so the backend is called only when there is one.
    return backend_ && backend_->connect();
}

bool RasApi::hangUp()
{
    owner_.AssertOn();
    return backend_ && backend_->hangUp();
}

void RasApi::setOfflineMode(bool offline)
{
    owner_.AssertOn();
    offline_ = offline;
}

bool RasApi::isOffline() const
{
    owner_.AssertOn();
    return offline_;
}

} // namespace quarn
