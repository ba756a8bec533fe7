// ConnectionBars: the web scan page's one progress bar per connection of the download pool, in
// its "Current activity" box. Up to five bars lie one above the other, each lower the more there
// are; six or more stand side by side, upright and 45 high.
//
// Ownership: the bars are children of the widget given (Qt deletes them with it); the object
// only keeps pointers to them and deletes the old bars when it makes new ones. The parent must
// outlive the object.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <vector>

class QProgressBar;
class QWidget;

namespace quarn {

class ConnectionBars {
    UiThreadOnly uiThread_;

public:
    static constexpr int kSideBySideFrom = 6;
    static constexpr int kSideBySideHeight = 45;

    explicit ConnectionBars(QWidget* parent);
    ConnectionBars(const ConnectionBars&) = delete;
    ConnectionBars& operator=(const ConnectionBars&) = delete;

    // One bar's height for n bars.
    static int barHeight(int n);
    // Makes n bars (at least one), empty, in place of the old ones.
    void create(int n);
    int count() const { return static_cast<int>(bars_.size()); }
    const std::vector<QProgressBar*>& bars() const { return bars_; }
    // A connection's bar shows percent (held to 0..100); false for a connection without a bar.
    bool setPercent(int connection, int percent);
    // Every bar back to empty.
    void clear();
    // The height the bars and the box's margins around them take.
    int areaHeight() const;
    // Places and shows the bars from (left, top) across width; the y just below them.
    int place(int left, int top, int width);

private:
    QWidget* parent_;
    std::vector<QProgressBar*> bars_;
};

} // namespace quarn
