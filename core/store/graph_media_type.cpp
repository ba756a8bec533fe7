/*
 * Holds two process-wide atomic function pointers, both null until set; a query copies its pointer
 * once into a local, so the null test and the call use the same probe even when another thread
 * swaps it between them.
 */
#include "core/store/graph_media_type.h"

#include <atomic>

namespace quarn {

namespace {
std::atomic<GraphMediaType::Probe> gProbe { nullptr };
std::atomic<GraphMediaType::SizeProbe> gSizeProbe { nullptr };
} // namespace

int GraphMediaType::FromFormat(const char* path, int flags)
{
    const Probe probe = gProbe.load();
    if (!probe || !path)
        return 0;
    return probe(path, flags);
}

void GraphMediaType::SetProbe(Probe probe)
{
    gProbe.store(probe);
}

bool GraphMediaType::FrameSize(const char* path, int* width, int* height)
{
    const SizeProbe probe = gSizeProbe.load();
    return probe != nullptr && path != nullptr && width != nullptr && height != nullptr
        && probe(path, width, height);
}

void GraphMediaType::SetSizeProbe(SizeProbe probe)
{
    gSizeProbe.store(probe);
}

} // namespace quarn
