// The one-line status text of the News page. A text longer than the line shows as much of it as
// fits, ending in an ellipsis, and the whole text is the line's tool tip, so that it can be read
// whole; a text that fits has no tool tip. text() is always the whole text. The line asks for
// no more width than a few characters, so a long text never widens the pane.
//
// Threads: the user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QLabel>

namespace quarn {

class StatusLine : public QLabel {
    UiThreadOnly uiThread_;

public:
    explicit StatusLine(const QString& text, QWidget* parent = nullptr);

    // Shows the text (and its tool tip when it is cut).
    void setStatus(const QString& text);
    // Whether the text is cut to fit the line.
    bool isCut() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int indentWidth() const;
    // Where the text is drawn, and the width it has to fit in.
    QRect textArea() const;
    int room() const;
    void updateTip();
};

} // namespace quarn
