/*
 * Draws a horizontal progress bar with a text across it, and avoids painting when nothing visible
 * would move. SetPos turns the position into a filled width and compares it with lastWidth_, the
 * width last drawn; paintEvent records that width again with each bar it draws. A new range or
 * size resets lastWidth_ to -1, so the next position is not measured against an outdated width.
 * The setters for text and colours just schedule a paint.
 */
#include "shell/controls/text_progress_ctrl.h"

#include <QPainter>
#include <QResizeEvent>

#include <cstdio>

namespace quarn {

TextProgressCtrl::TextProgressCtrl(QWidget* parent)
    : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar_ = palette().color(QPalette::Highlight);
    background_ = palette().color(QPalette::Base);
    // The text colours mirror the bar's: highlight on the base colour, base on the highlight.
    textBeside_ = palette().color(QPalette::Highlight);
    textOver_ = palette().color(QPalette::Base);
}

void TextProgressCtrl::SetRange(int lower, int upper)
{
    lower_ = lower;
    upper_ = upper;
    lastWidth_ = -1;
    update();
}

// Needs lower_ < upper_, which both callers check first, or it would divide by zero. The result is
// not clamped: position 120 in 0..100 gives 1.2.
double TextProgressCtrl::fraction() const
{
    return static_cast<double>(position_ - lower_) / static_cast<double>(upper_ - lower_);
}

int TextProgressCtrl::FilledWidth(int clientWidth) const
{
    if (lower_ >= upper_)
        return -1;
    return static_cast<int>(fraction() * clientWidth);
}

QString TextProgressCtrl::ShownText() const
{
    if (!text_.isEmpty())
        return text_;
    if (lower_ >= upper_)
        return {};
    char buffer[32];
    // The cast cuts the decimals off: position 2 in a range of 0..3 shows "66%".
    std::snprintf(buffer, sizeof buffer, "%d%%", static_cast<int>(fraction() * 100.0));
    return QString::fromLatin1(buffer);
}

int TextProgressCtrl::SetPos(int position)
{
    const int previous = position_;
    position_ = position;
    // The new position is stored before the signal goes out, so a slot that asks value() gets the
    // new one.
    if (position != previous)
        emit valueChanged(position);
    const int width = FilledWidth(contentsRect().width());
    if (width != lastWidth_) {
        lastWidth_ = width;
        // Unlike update(), repaint() draws before it returns, so the bar moves even while the
        // caller keeps the event loop waiting. With 50 pixels, going from 50 to 51 in 0..100 stays
        // at 25 and draws nothing; 53 gives 26 and does.
        repaint();
    }
    return previous;
}

void TextProgressCtrl::SetWindowText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    update();
}

void TextProgressCtrl::SetShowText(bool show)
{
    showText_ = show;
    update();
}

void TextProgressCtrl::SetBarColour(const QColor& colour)
{
    bar_ = colour;
    update();
}

void TextProgressCtrl::SetBackgroundColour(const QColor& colour)
{
    background_ = colour;
    update();
}

void TextProgressCtrl::SetTextColours(const QColor& beside, const QColor& over)
{
    textBeside_ = beside;
    textOver_ = over;
    update();
}

void TextProgressCtrl::resizeEvent(QResizeEvent* event)
{
    lastWidth_ = -1;
    QFrame::resizeEvent(event);
}

QSize TextProgressCtrl::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int frame = 2 * frameWidth();
    return { metrics.horizontalAdvance(QStringLiteral("100%")) * 4 + frame, metrics.height() + 4 + frame };
}

// Leaves room for the control's own text when that is wider than "100%".
QSize TextProgressCtrl::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int frame = 2 * frameWidth();
    const QString shown = ShownText();
    const int text
        = std::max(metrics.horizontalAdvance(QStringLiteral("100%")), metrics.horizontalAdvance(shown));
    return { text + 8 + frame, metrics.height() + 4 + frame };
}

void TextProgressCtrl::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event); // the frame
    ++paints_;
    const QRect client = contentsRect();
    const int filled = FilledWidth(client.width());
    if (filled < 0)
        return; // lower >= upper: nothing
    lastWidth_ = filled;
    QPainter painter(this);
    // Clamped because a position above the range gives a width beyond the client area.
    const QRect done(client.x(), client.y(), std::clamp(filled, 0, client.width()), client.height());
    // QRect::right() is the last column inside, hence the + 1: with x 2, width 200 and 50 filled,
    // done covers 2 to 51 and rest starts at 52 with 150.
    const QRect rest(done.right() + 1, client.y(), client.width() - done.width(), client.height());
    painter.fillRect(done, bar_);
    painter.fillRect(rest, background_);
    if (!showText_)
        return;
    const QString text = ShownText();
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    painter.setClipRect(done);
    // Both passes lay the text out in the whole client rectangle, so the two halves of a letter
    // cut by the bar's edge meet exactly.
    painter.setPen(textOver_);
    painter.drawText(client, flags, text);
    painter.setClipRect(rest);
    painter.setPen(textBeside_);
    painter.drawText(client, flags, text);
}

} // namespace quarn
