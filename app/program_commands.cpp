/*
 * Hands the extra commands to the installers of four subsystems, and at the end shuts down the two
 * of them that need it here, news before options.
 */
#include "app/program_commands.h"

#include "news/ui/news_commands.h"
#include "options/ui/options_commands.h"
#include "platform/qt/ui_thread.h"
#include "security/ui/security_commands.h"
#include "web/ui/scan_tab.h"

namespace quarn {

void InstallProgramCommands(SpeechOutput speech, bool wizardOnFirstStart)
{
    AssertOnUiThread();
    // Stands before the once-only check, so a repeated call still passes on its speech output and
    // wizard choice.
    InstallOptionsCommands(speech, wizardOnFirstStart);
    // The others add start hooks of the frame: once per process.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    InstallNewsCommands();
    InstallSecurityCommands();
    InstallWebTab();
}

void ShutdownProgramCommands()
{
    AssertOnUiThread();
    ShutdownNews();
    ShutdownOptions();
}

} // namespace quarn
