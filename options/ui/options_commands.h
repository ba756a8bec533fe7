// The options subsystem's place in the main window: the menu commands Tools, Options, Display
// and Tools, Options, Speech; the speech front end started with the frame (its templates read,
// its notices routed to the media panel, waiting done by running the event loop); and the talker
// the picture viewers use to say a file's details.
//
// Threads: user-interface thread only (checked on entry: AssertOnUiThread).
#pragma once

#include "options/speech/voice_text.h"

namespace quarn {

// Installs the commands and the start hook; call once before the main frame is built. Speech
// goes to `output` (the speaker; a buffer where no sound is wanted). With wizardOnFirstStart the
// setup wizard runs when the program starts without settings (the program itself; tests that
// start on a fresh home leave it off unless they follow that first start).
void InstallOptionsCommands(SpeechOutput output = SpeechOutput::Speaker, bool wizardOnFirstStart = false);
// Lets the speech engine go (at the program's end).
void ShutdownOptions();

} // namespace quarn
