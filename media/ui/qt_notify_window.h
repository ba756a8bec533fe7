// The players' message windows on Qt: graph events and frame notices posted from GStreamer's
// threads run on the user-interface thread through Qt's event loop. Installed once by the
// program (and by widget tests) before the first player is made; without it the engine's
// default windows wait for PumpPlayerMessages.
//
// Threads: install on the user-interface thread (checked on entry: AssertOnUiThread), after the
// QApplication exists; a window may be made and posted to from any thread (its messages run on
// the application's thread).
#pragma once

#include "media/playback/notify_window.h"

#include <memory>

namespace quarn {

// A message window whose handler runs on the user-interface thread. A handler may destroy
// its own window: the running message finishes, later ones are dropped.
std::unique_ptr<NotifyWindow> MakeQtNotifyWindow(NotifyWindow::Handler handler);

// Makes every player's message window a Qt one.
void InstallQtNotifyWindows();

} // namespace quarn
