// Help Topics: the help page the program ships in its resources, put where the desktop's browser
// can open it ("help/help_quarn_pro.htm" below the installation folder) and handed to the
// desktop's opener, or shown in a window of the program's own when the desktop cannot open it. The page is
// written whole (a new file renamed into place) when it is missing or differs from the shipped one, so an
// older program's page is brought up to date.
//
// Threads: ShowHelpTopics and ShowOwnHelpWindow show windows: user-interface thread only (checked on
// entry: AssertOnUiThread). PlaceHelpPage writes a file only and may run on any thread.
#pragma once

#include <string>

namespace quarn {

struct HelpPage {
    std::string path; // where the page is (or was to be written)
    std::string error; // why it could not be written; empty when it is in place
    bool ok() const { return error.empty(); }
};

// The shipped page in place below the folder.
HelpPage PlaceHelpPage(const std::string& installationFolder);
// Help, Help Topics: the page in place, then handed to the desktop's opener (xdg-open). When the
// desktop has no opener, or its opener ends with a failure (no browser installed), the page is
// shown in a help window of the program's own, which says where the page lies. A page that
// cannot be written is told in a message box.
void ShowHelpTopics(const std::string& installationFolder);

// The help window of the program's own over the page at the path (one window, raised again
// when asked again); the reason it is shown is its first line.
void ShowOwnHelpWindow(const std::string& path, const std::string& reason);

} // namespace quarn
