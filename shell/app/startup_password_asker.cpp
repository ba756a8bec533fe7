/*
 * Holds one process-wide password asker that the setter replaces and the getter lends by
 * reference.
 */
#include "shell/app/startup_password_asker.h"

#include "platform/qt/ui_thread.h"

#include <utility>

namespace quarn {

namespace {

StartupPasswordAsker& installedAsker()
{
    // Built on the first call, and empty until one is installed.
    static StartupPasswordAsker asker;
    return asker;
}

} // namespace

void SetStartupPasswordAsker(StartupPasswordAsker asker)
{
    AssertOnUiThread();
    installedAsker() = std::move(asker);
}

const StartupPasswordAsker& CurrentStartupPasswordAsker()
{
    AssertOnUiThread();
    return installedAsker();
}

} // namespace quarn
