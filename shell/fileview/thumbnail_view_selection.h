// ThumbnailSelection: the selection of the file view's thumbnail lists as the keyboard and the
// picture windows move it: stepping through the grid, random picks that avoid the last four,
// select all and none, and the notices that follow a change (the commands that act on the
// selection, the preview of the file a page key left selected).
//
// Ownership: made and owned by its ThumbnailView, which it must not outlive. It holds its own
// random source (replaceable for tests) and the ring of the last four picks.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace quarn {

class ThumbnailListCtrl;
class ThumbnailView;

class ThumbnailSelection {
    UiThreadOnly uiThread_;

public:
    explicit ThumbnailSelection(ThumbnailView& view);
    ThumbnailSelection(const ThumbnailSelection&) = delete;
    ThumbnailSelection& operator=(const ThumbnailSelection&) = delete;

    // key: End, Home, Left, Up, Right, Down; any other key takes `index`. The new index, or -1
    // when nothing changed (or the mode has no thumbnail list).
    int move(int key, bool exclusive, int index);
    // A random item of the active list's page, avoiding the last four picks; -1 without one.
    int pickRandom(ThumbnailListCtrl* list);
    void setRandomSource(std::function<unsigned()> source) { random_ = std::move(source); }
    std::array<int, 4> recentPicks() const { return picks_; }
    void clearRecentPicks();

    // The active list's selection: all of it, or none of either list.
    void selectAll();
    void selectNone();
    // Whether the active list has a selection (cut, copy and delete are possible).
    bool hasSelection() const;
    // The folder files among the list's selected items.
    static std::vector<std::string> selectedPaths(ThumbnailListCtrl& list);

    // Plays the active list's selection with a display-mode record.
    void play(int record);
    // Shows the selection a page key left (single-click record) once the keys already waiting
    // have moved it: a key held down shows only where the selection is, not every item it passed.
    void previewSoon();
    // Tells the selectionChanged hook once per turn of the event loop.
    void changedSoon();

private:
    unsigned drawRandom();
    // Whether a picture viewer shows the selected file already.
    bool onShow() const;

    ThumbnailView& view_;
    std::function<unsigned()> random_;
    // Seeded from the clock when the view is made.
    std::mt19937 engine_;
    // The ring of the last four random picks (-1 for a free slot).
    std::array<int, 4> picks_ = { -1, -1, -1, -1 };
    int nextPick_ = 0;
    bool noticePending_ = false;
    bool previewPending_ = false;
};

} // namespace quarn
