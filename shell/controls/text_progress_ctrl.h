// TextProgressCtrl: a progress bar that prints its percentage, or a text of its own, over the
// bar. The text is drawn twice, clipped to the filled part in the over-bar colour and to the rest
// in the beside-bar colour, so it stays readable where the bar passes under it. Moving the
// position repaints only when the filled width changes by a pixel or more. The progress dialogs
// use it.
//
// It keeps its own position, step and range (position 0, step 1, range 0..100); with lower =
// upper it paints nothing. The Qt-style names (setRange, setValue, value, minimum, maximum) are
// the same operations under the names Qt code expects.
//
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QColor>
#include <QFrame>
#include <QString>

namespace quarn {

class TextProgressCtrl : public QFrame {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    explicit TextProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    // Stores the position and repaints when the filled width changed; answers the previous one.
    int SetPos(int position);
    int OffsetPos(int delta) { return SetPos(position_ + delta); }
    int StepIt() { return SetPos(position_ + step_); }
    void SetStep(int step) { step_ = step; }

    // The control's own text (WM_SETTEXT): it replaces the percentage; empty brings the
    // percentage back. Repaints when it changed.
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return text_; }
    void SetShowText(bool show);

    // Colours: the bar, the background, the text beside the bar and over it.
    void SetBarColour(const QColor& colour);
    void SetBackgroundColour(const QColor& colour);
    void SetTextColours(const QColor& beside, const QColor& over);

    // What a paint shows: the filled width for the client width (-1 with lower >= upper) and the
    // text (the own text, else "%d%%" of the fraction).
    int FilledWidth(int clientWidth) const;
    QString ShownText() const;
    int paints() const { return paints_; }

    void setRange(int lower, int upper) { SetRange(lower, upper); }
    void setValue(int position) { SetPos(position); }
    int value() const { return position_; }
    int minimum() const { return lower_; }
    int maximum() const { return upper_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valueChanged(int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double fraction() const;

    int position_ = 0;
    int step_ = 1;
    int upper_ = 100;
    int lower_ = 0;
    QString text_;
    bool showText_ = true;
    int lastWidth_ = -1;
    QColor bar_;
    QColor background_;
    QColor textBeside_;
    QColor textOver_;
    int paints_ = 0;
};

} // namespace quarn
