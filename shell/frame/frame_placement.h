// FramePlacement: where the main window and its splitter columns stand. It applies and saves the
// window's rectangle, show state and column widths (the settings' window record), uses and
// defines the three user layouts of the columns, finds the pane under a point, and keeps the
// splitter placement around full-screen display for the picture windows' layout (saved once
// asked to, restored once, and clamped to given widths).
//
// Ownership: the main frame owns its placement and hands it out by reference (frame.placement());
// the part holds references to the frame and to its host, which outlive it. Threads:
// user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QRect>

#include <array>
#include <string>

class QPoint;
class QWidget;

namespace quarn {

class CMainFrame;
class FrameHost;
struct WindowPaneSettings;

class FramePlacement {
    UiThreadOnly uiThread_;

public:
    FramePlacement(CMainFrame& frame, FrameHost& host)
        : frame_(frame)
        , host_(host)
    { }
    FramePlacement(const FramePlacement&) = delete;
    FramePlacement& operator=(const FramePlacement&) = delete;

    // Applies the saved placement when "winPosLeft" is not 0 (else the window keeps its
    // default place), then shows the window with the title.
    void ApplyPlacement(const WindowPaneSettings& window, const std::string& title);
    // Writes the normal rectangle, the show state and the column widths into the settings.
    void SaveWindowPlacement(WindowPaneSettings& window) const;
    void SavePanePlacement(WindowPaneSettings& window) const;
    // The column widths of the settings (scaled from the first screen when they are the
    // defaults), applied once the panes are built.
    void applyStartColumnWidths();
    void applyColumnWidths(int w0, int w1, int w2);

    // The window of the splitter pane containing a global point (edges included), null when none
    // or while closing.
    QWidget* FindPaneWindowAt(const QPoint& globalPoint) const;

    // Splitter placement services for the picture windows' layout.
    void SetPlacementPending() { placementPending_ = true; }
    void SaveSplitterPlacement();
    void RestoreSplitterPlacement();
    void ClampSplitterWidth(int w0, int w1, int w2);

    // The layout last applied (0..2); -1 before any.
    int currentLayout() const { return currentLayout_; }
    // Applies user layout n (0..2) to the splitter's three columns.
    void UseLayout(int n);
    // Keeps the present widths of the splitter's three columns as user layout n (0..2); the
    // settings write it at exit.
    void DefineLayout(int n);

private:
    CMainFrame& frame_;
    FrameHost& host_;
    // None in use until a layout is applied: the Layout button then starts at layout 1.
    int currentLayout_ = -1;
    bool placementPending_ = false;
    bool placementSaved_ = false;
    std::array<int, 3> savedWidths_ {};
    QRect savedRect_;
    int nonColumnWidth_ = 0;
};

} // namespace quarn
