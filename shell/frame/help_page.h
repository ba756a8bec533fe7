// Help Topics: the help page the program ships in its resources, put where the desktop's browser
// can open it ("help/help_quarn_pro.htm" below the installation folder) and handed to the
// desktop's opener. The page is written whole (a new file renamed into place) when it is missing
// or differs from the shipped one, so an older program's page is brought up to date.
//
// Threads: user-interface thread.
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
// Help, Help Topics: the page in place, then in the desktop's browser; a page that cannot be
// written, or a desktop that opens nothing, is told in a message box.
void ShowHelpTopics(const std::string& installationFolder);

} // namespace quarn
