// The program's string table: texts by resource id, as the menus, toolbars, status bar and message
// boxes use them. A command's string is "prompt\ntip" or, for toolbar buttons, "prompt\ntip\nlabel"
// (the status-bar prompt, the tool tip and the text under the button). Toolkit-free.
// Threads: read-only data; any thread.
#pragma once

#include <string_view>

namespace quarn {

// The application name used in captions and the main window's title.
constexpr std::string_view kApplicationName = "Quarn Professional";

// The text of a string id; empty when there is none.
std::string_view LoadResourceString(int id);
// Part n (0 prompt, 1 tip, 2 label) of a string split at line feeds; empty when missing.
std::string_view ResourceStringPart(int id, int n);

} // namespace quarn
