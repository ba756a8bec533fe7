#include "news/ui/status_line.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace quarn {

namespace {

// The characters a line wide enough to be read at all takes.
constexpr int kLeastCharacters = 8;

} // namespace

StatusLine::StatusLine(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void StatusLine::setStatus(const QString& text)
{
    setText(text);
    updateTip();
    update();
}

int StatusLine::indentWidth() const
{
    // As a label indents its text: half an "x" inside a frame unless told otherwise.
    if (indent() >= 0)
        return indent();
    return frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
}

QRect StatusLine::textArea() const
{
    return contentsRect().adjusted(margin() + indentWidth(), margin(), -margin(), -margin());
}

int StatusLine::room() const
{
    return std::max(textArea().width(), 0);
}

bool StatusLine::isCut() const
{
    return fontMetrics().horizontalAdvance(text()) > room();
}

QSize StatusLine::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    const int least = fontMetrics().horizontalAdvance(QLatin1Char('x')) * kLeastCharacters
        + (width() - contentsRect().width());
    return { std::min(hint.width(), least), hint.height() };
}

QSize StatusLine::sizeHint() const
{
    return { minimumSizeHint().width(), QLabel::sizeHint().height() };
}

void StatusLine::paintEvent(QPaintEvent* event)
{
    // The frame as a label draws it, then the text cut to the line with an ellipsis.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room());
    style()->drawItemText(&painter, textArea(), QStyle::visualAlignment(layoutDirection(), alignment()),
        palette(), isEnabled(), shown, foregroundRole());
}

void StatusLine::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateTip();
}

void StatusLine::updateTip()
{
    setToolTip(isCut() ? text() : QString());
}

} // namespace quarn
