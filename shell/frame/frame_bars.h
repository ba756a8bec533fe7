// FrameBars: the main window's menu and pane toolbars. It builds the menu from the menu table
// (with the File menu's recent volumes) and the four pane toolbars with their drop-down menus,
// shows the toolbar of the left pane's active page, marks toolbar buttons pressed, toggles the
// buttons' labels, and keeps the view style (thumbnails, list, report) chosen for each toolbar
// mode. Every entry and button runs its command through the frame (CMainFrame::OnCommand).
//
// Ownership: the main frame owns its bars and hands them out by reference (frame.bars()); the
// toolbars and menus are Qt children of the frame. The part holds references to the frame and
// to its host, which outlive it. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <array>

class QMenu;

namespace quarn {

class CMainFrame;
class FrameHost;
class MOToolBar;

class FrameBars {
    UiThreadOnly uiThread_;

public:
    FrameBars(CMainFrame& frame, FrameHost& host)
        : frame_(frame)
        , host_(host)
    { }
    FrameBars(const FrameBars&) = delete;
    FrameBars& operator=(const FrameBars&) = delete;

    void buildMenu();
    void buildToolbars();
    // The File menu's recent volumes, as the settings hold them now.
    void updateRecentMenu();

    // Shows the pane toolbar of mode 1..4 (categories, folders, news, web) and hides the others;
    // the left pane's pages call it when they become active. Other modes do nothing.
    void SetToolbarMode(int mode);
    int toolbarMode() const { return toolbarMode_; }
    // Shows button `buttonId` of pane toolbar 1..4 pressed (checked) or not; the button changes
    // only when its state differs. Other toolbar numbers and buttons the bar lacks do nothing.
    void SetToolbarButtonCheck(int toolbar, int buttonId, bool checked);
    MOToolBar* paneToolbar(int number) const;
    // The four pane toolbars (null before they are built).
    const std::array<MOToolBar*, 4>& toolbars() const { return toolbars_; }
    // The pane toolbar (1..4) that holds button id, else the toolbar shown now.
    int commandToolbar(int id) const;

    // The remembered view style (0 thumbnails, 1 list, 2 report) of mode 1..4; -1 for another.
    int GetViewStyle(int mode) const;
    // A view-style button (the next style) or menu entry (its own) of mode 1..4: remembered,
    // and the file view shows it.
    void nextViewStyle(int mode, int commandId);
    // Command 35004: every pane toolbar toggles its labels; the setting follows toolbar 1.
    void OnToggleLabels();

private:
    QMenu* buildDropMenu(int buttonId, int mode);

    CMainFrame& frame_;
    FrameHost& host_;
    std::array<MOToolBar*, 4> toolbars_ {};
    int toolbarMode_ = 0;
    // The remembered view style of each toolbar mode: thumbnails for the categories and the
    // folders, report for the news and the web, whose lists are reports.
    std::array<int, 4> viewStyles_ = { 0, 0, 2, 2 };
};

} // namespace quarn
