/*
 * Keeps the program's texts in one constant array sorted by id and finds them by binary search.
 * LoadResourceString returns the whole text of an id, line feeds included, and ResourceStringPart
 * calls it and then cuts out one of the parts. The search depends on the sort order, which is
 * checked while compiling, so a misplaced entry stops the build instead of making lookups fail at
 * run time. The results are views into string literals: nothing is allocated, and they stay valid
 * for the whole run.
 */
#include "resources/string_table.h"

#include "resources/resource_ids.h"

#include <algorithm>
#include <array>

namespace quarn {

namespace {

// One row of the table. The text may hold one, two or three parts separated by line feeds: 34047
// has a prompt alone, 57665 a prompt and a tip, and 17100 a label as well.
struct Entry {
    int id;
    std::string_view text;
};

// Sorted by id.
constexpr Entry kStrings[] = {
    { 128, "Quarn Professional" },
    { 10044, "Change the news options\nNews Options" },
    { 15005, "Dial up a connection\nConnect" },
    { 15006, "Hang up the dial-up connection\nHang Up" },
    { 15007, "Work offline or online\nOffline Mode" },
    { 17100, "Volume\nVolume\n   Volume   " },
    { 17101, "Refresh the category tree\nRefresh\nRefresh" },
    { 17102, "Show the properties of the selected files\nProperties\nProperties" },
    { 17103, "Show the selected categories as a slide show\nSlideshow\nSlideshow" },
    { 17104, "Change Views\nViews\nViews" },
    { 17105, "Use the next saved pane layout\nLayout\nLayout" },
    { 17106, "Arrange the picture windows\nTile\nTile" },
    { 17107, "Open the magnifier\nMagnify\nMagnify" },
    { 17108, "Start the web browser\nBrowser\nBrowser" },
    { 17120, "Volume\nVolume\n   Volume   " },
    { 17121, "Refresh the folder tree\nRefresh\nRefresh" },
    { 17122, "Show the properties of the selected files\nProperties\nProperties" },
    { 17123, "Go up one folder\nUp One Level\nUp" },
    { 17124, "Add the selected files to the volume\nAdd Files To Volume\nAdd" },
    { 17125, "Show the selected files as a slide show\nSlideshow\nSlideshow" },
    { 17126, "Change Views\nViews\nViews" },
    { 17127, "Use the next saved pane layout\nLayout\nLayout" },
    { 17128, "Arrange the picture windows\nTile\nTile" },
    { 17129, "Open the magnifier\nMagnify\nMagnify" },
    { 17130, "Start the web browser\nBrowser\nBrowser" },
    { 17140, "Volume\nVolume\n   Volume   " },
    { 17141, "Add a news session\nAdd News Session\nAdd Session" },
    { 17142, "Display the news groups\nDisplay News Groups\nGroups" },
    { 17143, "Download the next headers\nDownload Next Headers\nHeaders" },
    { 17144, "Download articles\nDownload Articles\nDownload" },
    { 17145, "Mark the articles as read\nMark Articles As Read\nMark Read" },
    { 17146, "Stop the news download\nStop News Download\nStop" },
    { 17147, "Change Views\nViews\nViews" },
    { 17148, "Use the next saved pane layout\nLayout\nLayout" },
    { 17149, "Arrange the picture windows\nTile\nTile" },
    { 17150, "Open the magnifier\nMagnify\nMagnify" },
    { 17151, "Start the web browser\nBrowser\nBrowser" },
    { 17160, "Volume\nVolume\n   Volume   " },
    { 17161, "Change the web scan settings\nSettings\nSettings" },
    { 17162, "Scan the web site\nScan Web Site\nScan" },
    { 17163, "Stop the web scan\nStop Web Scan\nStop" },
    { 17164, "Change Views\nViews\nViews" },
    { 17165, "Use the next saved pane layout\nLayout\nLayout" },
    { 17166, "Arrange the picture windows\nTile\nTile" },
    { 17167, "Open the magnifier\nMagnify\nMagnify" },
    { 17168, "Start the web browser\nBrowser\nBrowser" },
    { 17533, "Save the listed files as an XML file\nExport Files As XML" },
    { 17534, "Save the listed files as comma-separated text\nExport Files As CSV" },
    { 17535, "Save the listed files as tab-separated text\nExport Files As Text" },
    { 32771, "Move or copy the selected files into other categories\nRe-categorize" },
    { 32772, "Display seected thumbnails\nDisplay selected thumbnails" },
    { 32784, "Change the display options\nDisplay Options" },
    { 32785, "Change the volume's security settings\nSecurity" },
    { 32799, "Select all files" },
    { 32800, "Unselect all files" },
    { 32809, "Deletes the selected file(s) from the disk" },
    { 32827, "Delete selected file(s) from the volume" },
    { 32831, "Displays all currently selected files" },
    { 32839, "Displays the selected file(s)" },
    { 32844, "Adjusts viewing color mappings" },
    { 32845, "Secures (encrypts, mangles, ...) selected file(s)" },
    { 32846, "Unsecures (decrypts, restores, ...) selected file(s)" },
    { 32847, "Secures (encrypts, mangles, ...) selected file(s)" },
    { 32848, "Unsecures (decrypts, restores, ...) selected file(s)" },
    { 34008, "Keep the widths of the three columns as layout 1\nDefine Layout 1" },
    { 34009, "Keep the widths of the three columns as layout 2\nDefine Layout 2" },
    { 34010, "Keep the widths of the three columns as layout 3\nDefine Layout 3" },
    { 34011, "Use saved layout 1\nLayout 1" },
    { 34012, "Use saved layout 2\nLayout 2" },
    { 34013, "Use saved layout 3\nLayout 3" },
    { 34017, "Change the web scan settings\nWeb Options" },
    { 34033, "Play the files of the chosen categories at random\nRandom Play" },
    { 34047, "Display file properties" },
    { 34048, "Change the volume options\nVolume Options" },
    { 34049, "Play the files of the chosen categories in order\nSequential Play" },
    { 34052, "Edit the aliases of the user categories\nCategory Aliases" },
    { 34057, "Accepts selected download file(s) (moves them to the `Accepted' directories)" },
    { 34059, "Deletes selected download file(s)" },
    { 34060, "Open the web page the selected file came from\nGoto Web Page" },
    { 34061, "Update Stored Volume Thumbnail(s)" },
    { 34062, "Make the listed thumbnails afresh\nUpdate Thumbnails" },
    { 34072, "Refresh the active page\nRefresh" },
    { 34078, "Open the help page in the web browser\nHelp Topics" },
    { 34131, "Write the selected files as a web album of thumbnails\nThumbnail Page" },
    { 34132, "Rename file" },
    { 34133, "Renames the selected file" },
    { 34134, "Sort the listed files by name, A to Z\nSort By Name" },
    { 34135, "Sort the listed files by date, oldest first\nSort By Date" },
    { 34136, "Sort the listed files by size, smallest first\nSort By Size" },
    { 34137, "Sort the listed files by type\nSort By Type" },
    { 34138, "Sort the listed files by name, Z to A\nSort By Name Descending" },
    { 34139, "Sort the listed files by size, largest first\nSort By Size Descending" },
    { 34140, "Sort the listed files by type, in reverse\nSort By Type Descending" },
    { 34141, "Sort the listed files by date, newest first\nSort By Date Descending" },
    { 34142, "Set up the volume, its security, a news server and the web connection\nSetup Wizard" },
    { 34143, "Report a problem\nReport a Bug" },
    { 34144, "Add the links of a Netscape bookmark file to the volume\nImport Netscape Bookmarks" },
    { 34145, "Add a folder of favourites to the volume\nImport Explorer Favorites" },
    { 34147, "Write the volume's bookmarks as a Netscape bookmark file\nExport Netscape Bookmarks" },
    { 34148, "Write the volume's bookmarks as a folder of favourites\nExport Explorer Favorites" },
    { 34149, "Write the volume's bookmarks as favourites with their pictures\nExport Trellis Marks" },
    { 34150, "Store a picture of the screen in the volume\nScreen Dump" },
    { 34151, "Add the web address on the clipboard to the volume's bookmarks\nBookmark from Clipboard" },
    { 34200, "Delete the selection\nDelete" },
    { 34504, "Recalculate Thumbnails\nRecalculate Thumbnails" },
    { 35000, "Create a new volume\nNew Volume" },
    { 35001, "Open another volume\nOpen Volume" },
    { 35002, "Import files into the volume\nImport Files" },
    { 35003, "Repair the damaged volume, keeping a copy of it as it is\nRepair Volume" },
    { 35004, "Show or hide the toolbar labels\nToolbar Labels" },
    { 35006, "Change the speech options\nSpeech Options" },
    { 35011, "Applies security actions to the selected files\nSecurity Tool" },
    { 35013, "Applies security actions to the selected files\nSecurity Tool" },
    { 35014, "Applies security actions to every listed file\nSecurity Tool" },
    { 35015, "Applies security actions to the selected files\nSecurity Tool" },
    { 35016, "Applies security actions to every file of the volume\nSecurity Tool" },
    { 35017, "Secures every file of the volume\nSecure Volume" },
    { 35018, "Unsecures every file of the volume\nUnsecure Volume" },
    { 35019, "Change the slide show settings\nSlideshow Settings" },
    { 35020, "Change how files are put into categories\nCategory Settings" },
    { 35021, "Thumbnail Settings\nThumbnail Settings" },
    { 57616, "Open this volume" },
    { 57617, "Open this volume" },
    { 57618, "Open this volume" },
    { 57619, "Open this volume" },
    { 57634, "Copy the selection to the clipboard\nCopy" },
    { 57635, "Cut the selection to the clipboard\nCut" },
    { 57637, "Paste from the clipboard\nPaste" },
    { 57642, "Select everything\nSelect All" },
    { 57664, "Display program information, version number and copyright\nAbout" },
    { 57665, "Quit the application\nExit" },
};

// Tells whether the ids rise strictly from row to row. It is constexpr so that the assertion below
// can run it in the compiler, and it has to stand after the table it reads.
constexpr bool sortedById()
{
    // Starts at 1 because each step looks back at row i - 1. The test uses >= and not >, so an id
    // entered twice is refused as well: the search would only ever find the first of the two rows.
    for (size_t i = 1; i < std::size(kStrings); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id)
            return false;
    return true;
}
// A new string must go in at its place by number, not at the end. A row for 35005, for example,
// belongs between 35004 and 35006; put after 57665 it would break the build here.
static_assert(sortedById(), "string table must be sorted by id");

} // namespace

// Returns the text with its line feeds, so a caller that shows only a prompt, tip or label should
// ask ResourceStringPart. An unknown id is not an error and gives an empty view, which a caller
// cannot tell from a row whose text is empty.
std::string_view LoadResourceString(int id)
{
    // Finds the first row whose id is not below the one asked for, which is not yet a match.
    // Asking for 17109 lands on 17120, the next higher id, and asking for 57666 runs past the last
    // row. The comparison takes a row and a plain number, so no Entry has to be made for the key.
    auto it = std::lower_bound(
        std::begin(kStrings), std::end(kStrings), id, [](const Entry& e, int key) { return e.id < key; });
    // The end test must come first, because there is no row to read at the end. The id test then
    // turns away a neighbour such as 17120 found for 17109.
    return it != std::end(kStrings) && it->id == id ? it->text : std::string_view();
}

// Drops n leading parts and returns what is left up to the next line feed. For 57665, "Quit the
// application\nExit", part 0 is "Quit the application", part 1 is "Exit" and part 2 is empty. The
// view need not end in a zero character: part 0 is followed in memory by the line feed, so use it
// with its size and not as a C string.
std::string_view ResourceStringPart(int id, int n)
{
    std::string_view text = LoadResourceString(id);
    // Each pass removes one part from the front. With n at 0 or below the loop does not run, so a
    // negative n gives the prompt.
    for (int i = 0; i < n; ++i) {
        size_t lineEnd = text.find('\n');
        // Fewer parts than asked for. Without this return, npos + 1 would wrap to 0, nothing would
        // be removed, and asking 57665 for its label would give the tip "Exit" again.
        if (lineEnd == std::string_view::npos)
            return {};
        // The extra 1 takes the line feed along; otherwise the next search would find the same one
        // at position 0.
        text.remove_prefix(lineEnd + 1);
    }
    // For the last part find gives npos, and substr then takes everything that remains. An unknown
    // id with n at 0 arrives here with an empty text and returns it empty. Spaces are kept, so the
    // label of 17100 comes back as "   Volume   " with its padding.
    return text.substr(0, text.find('\n'));
}

} // namespace quarn
