// The main window's placement: the window rectangle and show state saved and applied, the
// splitter's column widths and user layouts, and the splitter placement kept around full-screen
// display.
#include "shell/frame/frame_placement.h"

#include "shell/frame/main_frame.h"

#include "shell/frame/main_frame_parts.h"

#include "core/settings/app_settings.h"
#include "platform/qt/ui_thread.h"
#include "shell/frame/frame_host.h"
#include "shell/frame/screen_scale.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace quarn {

// The usable area of the primary screen, to which the default rectangle and column widths are
// scaled. With no primary screen it falls back to the first-screen size, so callers still get a
// rectangle to scale to.
QRect main_frame_parts::availableScreen()
{
    AssertOnUiThread();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry()
                             : QRect(0, 0, ScreenScale::kFirstScreenWidth, ScreenScale::kFirstScreenHeight);
}

using namespace main_frame_parts;

// Widths that differ from the defaults are applied as stored; only the defaults are scaled to the
// screen first. Both ways end in applyColumnWidths, which enforces the pane minimums.
void FramePlacement::applyStartColumnWidths()
{
    const WindowPaneSettings& w = host_.settings().window;
    if (ScreenScale::IsDefaultColumnWidths(w)) {
        // The default widths were made for a 640-pixel screen.
        const QRect screen = availableScreen();
        applyColumnWidths(ScreenScale::AcrossFromFirstScreen(w.split0width, screen),
            ScreenScale::AcrossFromFirstScreen(w.split1width, screen),
            ScreenScale::AcrossFromFirstScreen(w.split2width, screen));
    } else {
        applyColumnWidths(w.split0width, w.split1width, w.split2width);
    }
}

// Call this only once the splitter exists. QSplitter keeps its own total width and shares any
// difference out among the panes, so the widths on screen may differ from those passed.
void FramePlacement::applyColumnWidths(int w0, int w1, int w2)
{
    frame_.splitter()->setSizes({ std::max(w0, CMainFrame::kMinimumWidths[0]),
        std::max(w1, CMainFrame::kMinimumWidths[1]), std::max(w2, CMainFrame::kMinimumWidths[2]) });
}

void FramePlacement::ApplyPlacement(const WindowPaneSettings& window, const std::string& title)
{
    frame_.setWindowTitle(QString::fromStdString(title));
    // A left edge of 0 selects the plain 900 x 600 window; the rest of the saved rectangle and the
    // show state are then not read.
    if (window.winPosLeft == 0) {
        frame_.resize(900, 600);
        frame_.show();
        return;
    }
    QRect normal(window.winPosLeft, window.winPosTop, window.winPosRight - window.winPosLeft,
        window.winPosBottom - window.winPosTop);
    // The default rectangle was made for a 640 x 480 screen.
    if (ScreenScale::IsDefaultPlacement(window))
        normal = ScreenScale::FromFirstScreen(normal, availableScreen());
    // Only a side that is too short grows: 60 x 400 becomes 100 x 400. A right edge left of the
    // left edge gives a negative width, which also becomes 100.
    if (normal.width() < 100 || normal.height() < 100)
        normal.setSize(normal.size().expandedTo(QSize(100, 100)));
    // A rectangle on no screen (a screen that is gone) is moved onto the primary one, so the
    // window is never placed where it cannot be seen.
    bool onScreen = false;
    for (QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(normal);
    if (!onScreen && QGuiApplication::primaryScreen() != nullptr)
        normal.moveTopLeft(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
    // Set before the show state is applied, so a maximised or minimised window has this rectangle
    // to return to.
    frame_.setGeometry(normal);
    switch (window.winPosShow) {
    case 3: // maximised
        frame_.showMaximized();
        break;
    case 2: // minimised
    case 6:
    case 7:
        frame_.showMinimized();
        break;
    default:
        frame_.show();
        break;
    }
}

void FramePlacement::SaveWindowPlacement(WindowPaneSettings& window) const
{
    // A maximised or minimised window reports its present geometry, not the one it returns to, so
    // the normal geometry is saved instead.
    QRect normal
        = (frame_.isMaximized() || frame_.isMinimized()) ? frame_.normalGeometry() : frame_.geometry();
    if (normal.isValid()) {
        window.winPosLeft = normal.x();
        window.winPosTop = normal.y();
        // The right and bottom edges are stored one past the last pixel, because ApplyPlacement
        // subtracts to get the size: x 100 and width 900 store 1000, and 1000 - 100 gives 900
        // again. QRect::right() would give 999.
        window.winPosRight = normal.x() + normal.width();
        window.winPosBottom = normal.y() + normal.height();
    }
    // Minimised is tested first and wins over maximised. ApplyPlacement reads these numbers back;
    // 1 falls to its default case.
    window.winPosShow = frame_.isMinimized() ? 2 : frame_.isMaximized() ? 3 : 1;
    SavePanePlacement(window);
}

void FramePlacement::SavePanePlacement(WindowPaneSettings& window) const
{
    if (frame_.splitter() == nullptr)
        return;
    QList<int> sizes = frame_.splitter()->sizes();
    // Without exactly three panes, the widths already in the settings stay untouched.
    if (sizes.size() != 3)
        return;
    window.split0width = sizes[0];
    window.split1width = sizes[1];
    window.split2width = sizes[2];
}

QWidget* FramePlacement::FindPaneWindowAt(const QPoint& globalPoint) const
{
    if (frame_.closing() || frame_.splitter() == nullptr)
        return nullptr;
    for (int i = 0; i < frame_.splitter()->count(); ++i) {
        QWidget* pane = frame_.splitter()->widget(i);
        // A pane's position is relative to its parent, so its corner is mapped to the screen
        // before it is compared with the global point.
        QPoint topLeft = pane->mapToGlobal(QPoint(0, 0));
        QRect area(topLeft, pane->size());
        if (globalPoint.x() >= area.left() && globalPoint.x() <= area.left() + area.width()
            && globalPoint.y() >= area.top() && globalPoint.y() <= area.top() + area.height())
            return pane;
    }
    return nullptr;
}

// Saves only while placementPending_ is set and then clears it, so a second call before the
// restore cannot overwrite the normal widths with those of the full-screen state.
void FramePlacement::SaveSplitterPlacement()
{
    if (!placementPending_ || frame_.splitter() == nullptr)
        return;
    QList<int> sizes = frame_.splitter()->sizes();
    int columns = 0;
    for (int i = 0; i < 3 && i < sizes.size(); ++i) {
        savedWidths_[static_cast<size_t>(i)] = sizes[i];
        columns += sizes[i];
    }
    savedRect_ = frame_.frameGeometry();
    // The part of the window's width that is not columns: a 916-pixel frame with columns of 200,
    // 300 and 380 leaves 36. ClampSplitterWidth adds it back.
    nonColumnWidth_ = savedRect_.width() - columns;
    placementPending_ = false;
    placementSaved_ = true;
}

// Does nothing unless a save is outstanding. Setting placementPending_ again at the end arms the
// next save.
void FramePlacement::RestoreSplitterPlacement()
{
    if (!placementSaved_ || placementPending_ || frame_.splitter() == nullptr)
        return;
    frame_.splitter()->setSizes(
        { std::max(savedWidths_[0], 0), std::max(savedWidths_[1], 0), std::max(savedWidths_[2], 0) });
    frame_.move(savedRect_.topLeft());
    // The saved rectangle includes the window frame but resize() takes the size without it, so the
    // frame's share is subtracted: 916 x 639 with a 16 x 39 frame gives 900 x 600.
    frame_.resize(savedRect_.size() - (frame_.frameGeometry().size() - frame_.size()));
    placementPending_ = true;
}

void FramePlacement::ClampSplitterWidth(int w0, int w1, int w2)
{
    if (frame_.splitter() == nullptr)
        return;
    int widths[3] = { w0, w1, w2 };
    // A negative width means keep the column: it takes the saved width, or 100 before any save.
    // With 200 saved, -1, 300, 400 becomes 200, 300, 400.
    for (size_t i = 0; i < 3; ++i)
        if (widths[i] < 0)
            widths[i] = placementSaved_ ? savedWidths_[i] : 100;
    frame_.splitter()->setSizes({ std::max(widths[0], 0), std::max(widths[1], 0), std::max(widths[2], 0) });
    frame_.resize(nonColumnWidth_ + widths[0] + widths[1] + widths[2], frame_.height());
    frame_.show();
}

void FramePlacement::UseLayout(int n)
{
    if (n < 0 || n > 2 || frame_.splitter() == nullptr)
        return;
    const UserLayout& layout = host_.settings().layouts[static_cast<size_t>(n)];
    frame_.splitter()->setSizes({ std::max(layout[0], 0), std::max(layout[1], 0), std::max(layout[2], 0) });
    currentLayout_ = n;
}

// Writes the present widths into the settings object for UseLayout to read; the current layout
// number does not change.
void FramePlacement::DefineLayout(int n)
{
    if (n < 0 || n > 2 || frame_.splitter() == nullptr)
        return;
    const QList<int> widths = frame_.splitter()->sizes();
    UserLayout& layout = host_.settings().layouts[static_cast<size_t>(n)];
    for (int i = 0; i < 3 && i < widths.size(); ++i)
        layout[static_cast<size_t>(i)] = widths[i];
}

} // namespace quarn
