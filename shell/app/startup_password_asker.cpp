#include "shell/app/startup_password_asker.h"

#include <utility>

namespace quarn {

namespace {

StartupPasswordAsker& installedAsker()
{
    static StartupPasswordAsker asker;
    return asker;
}

} // namespace

void SetStartupPasswordAsker(StartupPasswordAsker asker)
{
    installedAsker() = std::move(asker);
}

const StartupPasswordAsker& CurrentStartupPasswordAsker()
{
    return installedAsker();
}

} // namespace quarn
