/*
 * Forwards format queries to an installable probe function, answering 0 without a probe or path.
 */
#include "core/graph_media_type.h"

#include <atomic>

namespace quarn {

namespace {
std::atomic<GraphMediaType::Probe> gProbe { nullptr };
}

int GraphMediaType::FromFormat(const char* path, int flags)
{
    // Loaded once, so a concurrent SetProbe cannot change the pointer between test and call.
    const Probe probe = gProbe.load();
    if (!probe || !path)
        return 0;
    return probe(path, flags);
}

void GraphMediaType::SetProbe(Probe probe)
{
    gProbe.store(probe);
}

} // namespace quarn
