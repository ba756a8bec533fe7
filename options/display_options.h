// The pages of the "Display Options" sheet (GenOptSheet) in tab order, and which page a sheet
// opened at a given start page shows first. The openers: Tools, Options, Display at the Display
// page; Tools, Slideshow, Settings at the SlideShow page; the file view's thumbnail "Settings ..."
// at the Thumbnails page.
//
// Stateless; any thread.
#pragma once

#include <string_view>

namespace quarn {

struct DisplayOptions {
    static constexpr int kCaptionString = 119;
    static constexpr std::string_view kCaption = "Display Options";

    // Tabs.
    static constexpr int kDisplayTab = 0;
    static constexpr int kThumbnailsTab = 1;
    static constexpr int kColorsTab = 2;
    static constexpr int kAreaTab = 3;
    static constexpr int kSlideShowTab = 4;
    static constexpr int kBookmarkTab = 5;
    static constexpr int kPlayTab = 6;
    static constexpr int kGammaTab = 7;
    static constexpr int kColorAdjustTab = 8;
    static constexpr int kMagnifyTab = 9;
    static constexpr int kTabCount = 10;

    // The most workspaces the main window keeps; more are cut back after the sheet with
    // kWorkspaceLimitMessage.
    static constexpr int kMaxWorkspaces = 32;
    static constexpr std::string_view kWorkspaceLimitMessage = "Number of workspaces is limited to 32";

    // The page a sheet opened at `start` shows: the start page when it is 1..8, else the first
    // (Display) page.
    static int FirstPage(int start);
    // The workspace count after the sheet: at most kMaxWorkspaces; `limited` tells whether it was
    // cut back (and the user is to be told).
    static int LimitWorkspaces(int count, bool& limited);
};

} // namespace quarn
