// What the quarn program puts into its main window beside the shell's own commands: the option
// sheets, the setup wizard and speech (options), the News page (news), the security commands
// (security) and the web scan page with the dial-up commands (web). The program and its journeys
// build the main window the same way through this one installer.
//
// Threads: user-interface thread only (checked on entry: AssertOnUiThread).
#pragma once

#include "options/speech/voice_text.h"

namespace quarn {

// Call before the application object builds its main frame. Speech goes to `speech` (the
// speaker; a buffer where no sound is wanted); with wizardOnFirstStart the setup wizard greets a
// start without settings. Calling it again only changes those two.
void InstallProgramCommands(SpeechOutput speech, bool wizardOnFirstStart);
// At the program's end: the news workers stop and their configuration is saved, the speech
// engine is let go.
void ShutdownProgramCommands();

} // namespace quarn
