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

bool RasApi::connect()
{
    return backend_ && backend_->connect();
}

bool RasApi::hangUp()
{
    return backend_ && backend_->hangUp();
}

} // namespace quarn
