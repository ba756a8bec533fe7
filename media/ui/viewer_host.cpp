#include "media/ui/viewer_host.h"

namespace quarn {

namespace {

ViewerHost defaultHost;
ViewerHost* installed = nullptr;

} // namespace

ViewerHost::~ViewerHost() = default;

ViewerHost& ViewerHost::Get()
{
    return installed ? *installed : defaultHost;
}

void ViewerHost::Install(ViewerHost* host)
{
    installed = host;
}

} // namespace quarn
