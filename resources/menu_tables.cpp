/*
 * Holds the menu, accelerator, pane toolbar and glyph tables as compile-time constants and hands
 * them out as spans, pointers and string views. The tables are tied together only by command ids:
 * a menu line or toolbar button carries an id, and CommandGlyph turns that id into a picture name.
 * Nothing is built or changed at run time, so the functions need no set-up and no order of calls,
 * and what they return stays valid for the whole run.
 */
#include "resources/menu_tables.h"

#include "resources/resource_ids.h"

#include <array>

namespace quarn {

namespace {

// The order of the lines is the structure, since a line holds its level but no link to its parent.
// "From Netscape Bookmarks" at level 2 hangs under "Import Favorites" at level 1, which hangs
// under "File" at level 0, so moving a line can change its parent. An id may occur twice, as
// kSecuritySettings does under both Options and Security.
constexpr MenuEntry kMainMenu[] = {
    { 0, 0, "&File" },
    { 1, res::kNewVolume, "&New Volume ..." },
    { 1, res::kOpenVolume, "&Open Volume ..." },
    { 1, 0, "" },
    { 1, res::kImportFiles, "&Import Files ..." },
    { 1, 0, "" },
    { 1, res::kExportFilesXml, "Export Files As XM&L" },
    { 1, res::kExportFilesCsv, "Export Files As CS&V" },
    { 1, res::kExportFilesText, "Export Files As &Text" },
    { 1, res::kThumbnailPage, "Thumbnail &Page ..." },
    { 1, 0, "" },
    { 1, 0, "Import &Favorites" },
    { 2, res::kImportNetscapeBookmarks, "From &Netscape Bookmarks ..." },
    { 2, res::kImportExplorerFavorites, "From &Explorer Favorites ..." },
    { 1, 0, "Export F&avorites" },
    { 2, res::kExportNetscapeBookmarks, "As &Netscape Bookmarks" },
    { 2, res::kExportExplorerFavorites, "As &Explorer Favorites" },
    { 2, res::kExportTrellisMarks, "As &Trellis Marks" },
    { 1, 0, "" },
    { 1, res::kCaptureScreenDump, "Capture &Screen Dump" },
    { 1, res::kBookmarkFromClipboard, "Add &Bookmark from Clipboard" },
    { 1, 0, "" },
    { 1, res::kDialConnect, "&Connect ..." },
    { 1, res::kDialHangUp, "&Hang Up ..." },
    { 1, res::kOfflineMode, "Offline &Mode" },
    { 1, 0, "" },
    { 1, res::kRecentFile1, "Recent Volume" },
    { 1, res::kRecentFile1 + 1, "Recent Volume" },
    { 1, res::kRecentFile1 + 2, "Recent Volume" },
    { 1, res::kRecentFile1 + 3, "Recent Volume" },
    { 1, 0, "" },
    { 1, res::kAppExit, "E&xit" },
    { 0, 0, "&Edit" },
    { 1, res::kEditCut, "Cu&t\tCtrl+X" },
    { 1, res::kEditCopy, "&Copy\tCtrl+C" },
    { 1, res::kEditPaste, "&Paste\tCtrl+V" },
    { 1, res::kEditDelete, "&Delete" },
    { 1, 0, "" },
    { 1, res::kEditSelectAll, "Select &All" },
    { 1, 0, "" },
    { 1, res::kGotoWebPage, "Goto Web Page" },
    { 0, 0, "&View" },
    { 1, res::kViewRefresh, "&Refresh\tF5" },
    { 1, res::kUpdateThumbnails, "&Update Thumbnails" },
    { 1, res::kToggleLabels, "Toolbar &Labels" },
    { 1, 0, "" },
    { 1, 0, "L&ayout" },
    { 2, 0, "De&fine" },
    { 3, res::kDefineLayout1, "Layout &1" },
    { 3, res::kDefineLayout2, "Layout &2" },
    { 3, res::kDefineLayout3, "Layout &3" },
    { 2, 0, "&Use" },
    { 3, res::kUseLayout1, "Layout &1" },
    { 3, res::kUseLayout2, "Layout &2" },
    { 3, res::kUseLayout3, "Layout &3" },
    { 1, 0, "" },
    { 1, 0, "&Sort" },
    { 2, 0, "&Ascending By" },
    { 3, res::kSortNameAscending, "&Name" },
    { 3, res::kSortDateAscending, "&Date" },
    { 3, res::kSortSizeAscending, "&Size" },
    { 3, res::kSortTypeAscending, "&Type" },
    { 2, 0, "D&escending By" },
    { 3, res::kSortNameDescending, "&Name" },
    { 3, res::kSortDateDescending, "&Date" },
    { 3, res::kSortSizeDescending, "&Size" },
    { 3, res::kSortTypeDescending, "&Type" },
    { 0, 0, "&Tools" },
    { 1, res::kSlideShowFiles, "Slide Sho&w" },
    { 1, 0, "&Slideshow" },
    { 2, res::kRandomPlay, "&Random Play" },
    { 2, res::kSequentialPlay, "&Sequential Play" },
    { 2, res::kSlideshowSettings, "S&ettings ..." },
    { 1, 0, "" },
    { 1, 0, "&Options" },
    { 2, res::kOptionsDisplay, "&Display" },
    { 2, res::kOptionsVolume, "&Volume" },
    { 2, res::kOptionsWeb, "&Web" },
    { 2, res::kOptionsNews, "&News" },
    { 2, res::kOptionsSpeech, "S&peech" },
    { 2, res::kSecuritySettings, "&Security" },
    { 1, 0, "Categories" },
    { 2, res::kCategoryAliases, "&Category Aliases ..." },
    { 2, res::kCategorySettings, "&Settings ..." },
    { 2, res::kRecategorize, "&Re-categorize ..." },
    { 1, 0, "Security" },
    { 2, res::kSecuritySettings, "Security S&ettings ..." },
    { 2, res::kSecureVolume, "&Secure Volume" },
    { 2, res::kUnsecureVolume, "&Unsecure Volume" },
    { 2, 0, "" },
    { 2, res::kSecurityToolSelected, "Security &Tool on Selected Files ..." },
    { 2, res::kSecurityToolListed, "Security Tool on &Listed Files ..." },
    { 2, res::kSecurityToolVolume, "Security Tool on &Volume Files ..." },
    { 1, 0, "" },
    { 1, res::kSetupWizard, "Setup Wizard" },
    { 0, 0, "&Help" },
    { 1, res::kHelpTopics, "&Help Topics" },
    { 1, 0, "" },
    { 1, res::kAppAbout, "&About Quarn Professional" },
};

// The main window's keys (the menu's accelerators): each runs its command as the menu would.
constexpr Accelerator kMainAccelerators[] = {
    { "Ctrl+X", res::kEditCut },
    { "Ctrl+C", res::kEditCopy },
    { "Ctrl+V", res::kEditPaste },
};

// Each toolbar has two arrays: its buttons in display order, and those of them that drop a menu.
// Here twelve entries make eight buttons and four separators. An id in the drop list must also
// stand in the button list, and zeros belong in the button list alone.
constexpr int kCategoriesButtons[] = { 17100, 0, 17101, 17102, 0, 17103, 0, 17104, 17105, 17106, 0, 17107 };
constexpr int kCategoriesDrops[] = { 17100, 17103, 17104, 17105, 17106 };
constexpr int kFoldersButtons[]
    = { 17120, 0, 17121, 17122, 0, 17123, 17124, 0, 17125, 17126, 17127, 17128, 0, 17129 };
constexpr int kFoldersDrops[] = { 17120, 17125, 17126, 17127, 17128 };
constexpr int kNewsButtons[]
    = { 17140, 0, 17141, 17142, 17143, 17144, 17145, 17146, 0, 17147, 17148, 17149, 0, 17150 };
// Besides volume, views, layout and tile, the article download button 17144 drops a menu here.
constexpr int kNewsDrops[] = { 17140, 17144, 17147, 17148, 17149 };
constexpr int kWebButtons[] = { 17160, 0, 17161, 17162, 17163, 0, 17164, 17165, 17166, 0, 17167 };
constexpr int kWebDrops[] = { 17160, 17162, 17164, 17165, 17166 };

// Rows stand in order of their number, as PaneToolbars promises. The resource ids do not follow
// that order: folders is number 2 with 417 and news is number 3 with 416, so one cannot be
// computed from the other. The spans refer to the arrays above without copying them and take their
// lengths from them.
constexpr ToolbarTable kToolbars[] = {
    { 1, res::kToolbarCategories, 17000, 17001, kCategoriesButtons, kCategoriesDrops, true },
    { 2, res::kToolbarFolders, 17002, 17003, kFoldersButtons, kFoldersDrops, false },
    { 3, res::kToolbarNews, 17004, 17005, kNewsButtons, kNewsDrops, false },
    { 4, res::kToolbarWeb, 17006, 17007, kWebButtons, kWebDrops, false },
};

// Pairs a command id with the base name of its picture. ResourceIcon puts ":/icons/" before the
// name and ".png" after it, so a new name needs a picture of that name in the resource file.
struct Glyph {
    int id;
    std::string_view name;
};

// Toolbars number their buttons separately, so several ids share one picture: 17101 and 17121 both
// give "refresh". Keep each id to one row, because the search stops at the first match.
// kSlideShowFiles equals 17125, so that menu command finds "slideshow" without a row of its own.
constexpr Glyph kGlyphs[] = {
    { 17100, "volume" },
    { 17120, "volume" },
    { 17140, "volume" },
    { 17160, "volume" },
    { 17101, "refresh" },
    { 17121, "refresh" },
    { 17102, "properties" },
    { 17122, "properties" },
    { 17103, "slideshow" },
    { 17125, "slideshow" },
    { 17104, "views" },
    { 17126, "views" },
    { 17147, "views" },
    { 17164, "views" },
    { 17105, "layout" },
    { 17127, "layout" },
    { 17148, "layout" },
    { 17165, "layout" },
    { 17106, "tile" },
    { 17128, "tile" },
    { 17149, "tile" },
    { 17166, "tile" },
    { 17107, "magnify" },
    { 17129, "magnify" },
    { 17150, "magnify" },
    { 17167, "magnify" },
    { 17108, "browser" },
    { 17130, "browser" },
    { 17151, "browser" },
    { 17168, "browser" },
    { 17123, "up" },
    { 17124, "add" },
    { 17141, "news" },
    { 17142, "news" },
    { 17143, "download" },
    { 17144, "download" },
    { 17145, "news" },
    { 17146, "stop" },
    { 17161, "settings" },
    { 17162, "scan" },
    { 17163, "stop" },
    { res::kViewRefresh, "refresh" },
    { res::kNewVolume, "volume" },
    { res::kImportFiles, "add" },
};

} // namespace

std::span<const Accelerator> MainAccelerators()
{
    return kMainAccelerators;
}

std::span<const MenuEntry> MainMenu()
{
    return kMainMenu;
}

std::span<const ToolbarTable> PaneToolbars()
{
    return kToolbars;
}

// The result points into the static table, so the caller does not own it, and the same number
// gives the same address each time.
const ToolbarTable* FindPaneToolbar(int number)
{
    for (const ToolbarTable& table : kToolbars)
        if (table.number == number)
            return &table;
    return nullptr;
}

// Id 0, the separator, has no row and gives an empty view like any unknown id. ResourceIcon tests
// for that before it builds a path.
std::string_view CommandGlyph(int commandId)
{
    for (const Glyph& glyph : kGlyphs)
        if (glyph.id == commandId)
            return glyph.name;
    return {};
}

} // namespace quarn
