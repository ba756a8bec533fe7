/*
 * Hands out the installed host, or a static default one while the pointer is null, so callers need
 * no null check.
 */
#include "media/ui/viewer_host.h"

#include "platform/qt/ui_thread.h"

namespace quarn {

namespace {

ViewerHost defaultHost;
ViewerHost* installed = nullptr;

} // namespace

ViewerHost::~ViewerHost() = default;

ViewerHost& ViewerHost::Get()
{
    AssertOnUiThread();
    return installed ? *installed : defaultHost;
}

void ViewerHost::Install(ViewerHost* host)
{
    AssertOnUiThread();
    installed = host;
}

} // namespace quarn
