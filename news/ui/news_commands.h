// The news subsystem's place in the main window: at start the news configuration is loaded from
// the news folder below the program's data folder ("news"), decoded files and the article cache
// follow the shared download-folder records "News" and "NewsCache", the one
// NewsInterface is made, the "News" page of the left pane takes the NewsTab, and the thumbnail
// view's news list becomes the controller's list when the page is chosen. At the end the open
// group's worker is stopped and the configuration saved.
//
// Threads: user-interface thread only (checked on entry: AssertOnUiThread).
#pragma once

namespace quarn {

class NewsInterface;
class NewsTab;

// Installs the start hook and the news commands of the main window (the news toolbar, Tools,
// Options, News); call once before the main frame is built.
void InstallNewsCommands();
// Stops the news workers and lets go of the News page's controller: at the program's end, after
// the application's shutdown has written and closed the news files (see saveAndClose in
// news_commands.cpp), and before a new frame loads the configuration again.
void ShutdownNews();

} // namespace quarn
