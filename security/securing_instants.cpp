/*
 * Holds one process-wide hook pointer, null at first, which one function replaces and the other
 * loads once and calls when set.
 */
#include "security/securing_instants.h"

#include <atomic>

namespace quarn {
namespace {

std::atomic<SecuringInstantHook> gHook { nullptr };

} // namespace

void setSecuringInstantHook(SecuringInstantHook hook)
{
    gHook.store(hook);
}

void securingInstant(SecuringInstant instant)
{
    if (const SecuringInstantHook hook = gHook.load(std::memory_order_relaxed))
        hook(instant);
}

} // namespace quarn
