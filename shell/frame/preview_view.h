// The right-hand column of the main window: the preview pane. Its host control (34005) is the
// parent window of the pictures and videos shown inside the main window; beside it sit a static
// text (1168) and an edit control (8061), one of which a mode shows. The pane lays the three out
// 5 pixels inside its edges, hides the host when narrower than 20 pixels, eats key presses (the
// preview never reacts to keys) and shows the desktop colour around its controls.
//
// `PreviewDisplayArea` is the host control: it paints itself in the preview colour of the current
// colour scheme (slot 4). When it is resized it waits until the size has settled (no resize for a
// tick of 150 ms) and then re-arranges the pictures shown in it by the preview's arrangement mode
// (pack, slot tiling or grid tiling; other modes only repaint the frames), fitting them anew when
// the area grew and no picture is shown smaller than its window. It closes the picture viewers
// when it goes.
//
// Ownership: the splitter owns the view; the view owns its controls. A process-wide pointer gives
// the one preview view (null when none). Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QTimer;

namespace quarn {

class PreviewDisplayArea : public QWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kSettleTimerId = 99;
    static constexpr int kSettleMs = 150;

    // colour gives the preview colour (COLORREF) each time the area is painted.
    explicit PreviewDisplayArea(std::function<uint32_t()> colour, QWidget* parent = nullptr);
    ~PreviewDisplayArea() override;

    // The settle timer's tick (called by the timer; tests call it to step).
    void OnSettleTick();
    bool settling() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<uint32_t()> colour_;
    QTimer* settleTimer_ = nullptr;
    bool resizedSinceTick_ = false;
    // The last settled size; none at first, so the first settled size never counts as larger.
    int lastWidth_ = 0x7FFFFFFF;
    int lastHeight_ = 0x7FFFFFFF;
};

class PreviewView : public QWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kMargin = 5;
    static constexpr int kMinimumWidth = 20;

    explicit PreviewView(std::function<uint32_t()> previewColour, QWidget* parent = nullptr);
    ~PreviewView() override;

    static PreviewView* instance();

    // 1: the host control only; 2: nothing; 3: the edit control only; other values do nothing.
    void SetMode(int mode);
    // The host control's window when the layout is at least 20 pixels wide (answers 1), else 0.
    int GetCurrentItem(QWidget** window) const;

    PreviewDisplayArea* host() const { return host_; }
    QLabel* staticText() const { return static_; }
    QPlainTextEdit* edit() const { return edit_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layoutControls(bool onSize);

    PreviewDisplayArea* host_ = nullptr;
    QLabel* static_ = nullptr;
    QPlainTextEdit* edit_ = nullptr;
    QRect layout_;
    int mode_ = 1;
};

// COLORREF (0x00BBGGRR) as a Qt colour.
QColor ColourFromColorRef(uint32_t colour);

} // namespace quarn
