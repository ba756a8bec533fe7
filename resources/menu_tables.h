// The main menu and the four pane toolbars as tables of command ids, from which the main frame
// builds its Qt menus and toolbars. Texts of toolbar buttons come from the string table.
// Toolkit-free, read-only data; any thread.
#pragma once

#include <span>
#include <string_view>

namespace quarn {

// One line of a menu: a pop-up (id 0, text set), a separator (id 0, no text) or a command. Level
// 0 lines are the menu bar's pop-ups; a line belongs to the nearest pop-up above it one level up.
struct MenuEntry {
    int level;
    int id;
    std::string_view text;
};

// One key of the main window's accelerator table: the key, in the portable form of a key
// sequence ("Ctrl+C"), and the command it runs.
struct Accelerator {
    std::string_view keys;
    int id;
};

struct ToolbarTable {
    int number; // 1 categories, 2 folders, 3 news, 4 web (also the toolbar mode)
    int resourceId;
    int normalBitmap;
    int hotBitmap;
    std::span<const int> buttons; // in order; 0 is a separator
    std::span<const int> dropDowns; // buttons with a drop-down menu
    bool shownAtStart;
};

// The main menu (resource 128). A command's text may end in a tab and the key that runs it.
std::span<const MenuEntry> MainMenu();
// The main menu's accelerator table (resource 128).
std::span<const Accelerator> MainAccelerators();
// The four pane toolbars in order 1..4.
std::span<const ToolbarTable> PaneToolbars();
// The toolbar of a number 1..4, null for any other.
const ToolbarTable* FindPaneToolbar(int number);
// The name of the drawn glyph of a command ("volume", "refresh", ...); empty when it has none.
std::string_view CommandGlyph(int commandId);

} // namespace quarn
