/*
 * Paints a progress bar by itself from a position kept in QProgressBar and from its own style
 * bits, colours, borders and text settings. Setters store a value and request a repaint; position
 * calls first offer the move to MoveRunningSegment and otherwise go through setSystemPos, which
 * clamps. A paint turns the position into pixel spans with SpansFor, splits the gradient into
 * segments per colour pair and then into flat bands, and maps each to a rectangle with SpanToRect.
 * Spans always count from the bar's start, so direction and orientation matter only in that last
 * mapping. The text comes last, over the bar.
 */
#include "shell/controls/gradient_progress_ctrl.h"

#include "shell/controls/colour_ref.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quarn {

namespace {

uint32_t colorRef(const QColor& colour)
{
    return ColorRefFromQColor(colour);
}

// Colours are COLORREF values: shift 0 gives red, 8 green and 16 blue.
int channel(uint32_t colour, int shift)
{
    return static_cast<int>((colour >> shift) & 0xFF);
}

} // namespace

GradientProgressCtrl::GradientProgressCtrl(QWidget* parent, uint32_t style)
    : QProgressBar(parent)
    , style_(style)
{
    const QPalette& p = palette();
    // Two equal colours make a solid bar; a single entry would draw none, because a gradient
    // segment needs a pair.
    colours_ = { colorRef(p.color(QPalette::Highlight)), colorRef(p.color(QPalette::Highlight)) };
    background_ = colorRef(p.color(QPalette::Button));
    textOver_ = colorRef(p.color(QPalette::HighlightedText));
    textBeside_ = colorRef(p.color(QPalette::ButtonText));
    setTextVisible(false); // the control prints its own text
    setFormat(QString()); // the window text, empty
    setValue(minimum()); // the system's bar starts at its lower bound, not "reset"
    setOrientation((style_ & kVertical) != 0 ? Qt::Vertical : Qt::Horizontal);
    // The bar draws itself, so every change of the position repaints it.
    connect(this, &QProgressBar::valueChanged, this, [this] { update(); });
}

void GradientProgressCtrl::ModifyStyle(uint32_t remove, uint32_t add)
{
    // Removal comes first, so a bit named in both arguments ends up set.
    const uint32_t style = (style_ & ~remove) | add;
    if (style == style_)
        return;
    style_ = style;
    setOrientation((style_ & kVertical) != 0 ? Qt::Vertical : Qt::Horizontal);
    update();
}

uint32_t GradientProgressCtrl::SetBarColour(uint32_t wParam, uint32_t lParam)
{
    // Replaces any longer list given to SetColours. Since 0 in wParam means solid, a gradient that
    // ends in black has to be set through SetColours.
    colours_ = { lParam, wParam == 0 ? lParam : wParam };
    update();
    return kColourAnswer;
}

uint32_t GradientProgressCtrl::SetBkColour(uint32_t colour)
{
    // Has no visible effect while a background brush is set, because the brush takes precedence in
    // the paint.
    background_ = colour;
    update();
    return kColourAnswer;
}

void GradientProgressCtrl::SetColours(std::vector<uint32_t> colours)
{
    // With fewer than two colours there are no segments and the filled part stays unpainted,
    // unless a bar brush is set.
    colours_ = std::move(colours);
    update();
}

void GradientProgressCtrl::SetTextColours(uint32_t overBar, uint32_t besideBar)
{
    textOver_ = overBar;
    textBeside_ = besideBar;
    update();
}

void GradientProgressCtrl::SetBorders(int left, int top, int right, int bottom)
{
    borders_[0] = left;
    borders_[1] = top;
    borders_[2] = right;
    borders_[3] = bottom;
    update();
}

void GradientProgressCtrl::SetBarBrush(std::optional<QBrush> brush)
{
    barBrush_ = std::move(brush);
    update();
}

void GradientProgressCtrl::SetBackgroundBrush(std::optional<QBrush> brush)
{
    backgroundBrush_ = std::move(brush);
    update();
}

void GradientProgressCtrl::SetEscapement(int tenths)
{
    escapement_ = tenths;
    update();
}

int GradientProgressCtrl::SetStep(int step)
{
    const int previous = step_;
    step_ = step;
    return previous;
}

int GradientProgressCtrl::setSystemPos(int position)
{
    // The position is held to the range, as the system's progress bar holds it.
    const int previous = value();
    // QProgressBar ignores a value outside its range, so without the clamp an overshooting
    // position would leave the bar where it was. The inner max keeps the upper bound from falling
    // below the lower one, which std::clamp requires.
    setValue(std::clamp(position, minimum(), std::max(minimum(), maximum())));
    return previous;
}

int GradientProgressCtrl::SetPos(int position)
{
    if (std::optional<int> answer = MoveRunningSegment(position, false))
        return *answer;
    return setSystemPos(position);
}

int GradientProgressCtrl::DeltaPos(int delta)
{
    if (std::optional<int> answer = MoveRunningSegment(delta, true))
        return *answer;
    return setSystemPos(value() + delta);
}

int GradientProgressCtrl::StepIt()
{
    if (std::optional<int> answer = MoveRunningSegment(step_, true))
        return *answer;
    // Past the end the bar starts over from the beginning.
    int next = value() + step_;
    // With range 0 to 100 and step 10, position 95 gives 105 and wraps to 5. Landing exactly on
    // 100 does not wrap, so the full bar is shown once before the next step goes to 10. The second
    // condition prevents a modulo by zero on an empty range.
    if (next > maximum() && maximum() > minimum())
        next = minimum() + (next - maximum()) % (maximum() - minimum());
    return setSystemPos(next);
}

void GradientProgressCtrl::SetTextMode(const QString& text, uint32_t bits)
{
    if (!text.isEmpty() && (bits & kTextBits) != 0) {
        // Only the two text bits are taken from the argument; any other bit in it is ignored, so
        // this call cannot change direction or orientation.
        style_ = (style_ & ~kTextBits) | (bits & kTextBits);
        setFormat(text);
    } else {
        style_ &= ~kTextBits;
        setFormat(QString());
    }
    update();
}

// Moves a virtual head that may run one segment length past the upper bound, so the block can
// slide out completely. The stored position is clamped to the range, so beyond the end only tail_
// tells how far the head has gone. The answer is the previous clamped position, not the previous
// head.
std::optional<int> GradientProgressCtrl::MoveRunningSegment(int value, bool relative)
{
    if ((style_ & kRunningSegment) == 0)
        return std::nullopt;
    const int lower = minimum();
    const int upper = maximum();
    int current = this->value();
    // Resting at the end while the segment slides out: the head goes on from the tail.
    if (current == upper && current - tail_ < segment_)
        current = tail_ + segment_;
    // A relative move uses the size of the delta only, so a negative step also advances; the
    // direction on screen comes from kReversed.
    int head = relative ? current + std::abs(value) : value;
    if (head > upper + segment_) {
        // The overshoot carries into the next run: with range 0 to 100 and segment 40, head 150
        // passes the limit of 140 by 10 and restarts at 10. The min keeps a very large jump within
        // one run. The flip below is written to style_, so Style() changes between runs without a
        // caller asking for it.
        head = std::min(head - (upper + segment_) + lower, upper + segment_);
        style_ ^= kReversed; // the next run goes the other way
        update();
    } else if (head >= upper) {
        update();
    }
    // While the segment enters, the tail waits at the lower bound, so the block grows from nothing
    // to its full length: head 10 gives 0 to 10, head 60 gives 20 to 60.
    tail_ = std::max(head - segment_, lower);
    const int previous = setSystemPos(head);
    // Needed even when the position does not change: past the upper bound it stays put and emits
    // no valueChanged, yet the tail has moved.
    update();
    return previous;
}

int GradientProgressCtrl::barLength(const QRect& area) const
{
    return (style_ & kVertical) != 0 ? area.height() : area.width();
}

// Scales positions to pixels along the bar, rounding down: position 50 in a range of 0 to 200 on
// 300 pixels fills 0 to 75. In running-segment mode the start comes from the tail instead of 0.
std::optional<GradientProgressCtrl::PaintSpans> GradientProgressCtrl::SpansFor(const QRect& area) const
{
    const int lower = minimum();
    const int upper = maximum();
    const int position = value();
    // Outside the range only the background shows; an empty range has no filled end to show.
    if (position < lower || position > upper || upper <= lower)
        return std::nullopt;
    const int length = barLength(area);
    const double range = static_cast<double>(upper) - lower;
    PaintSpans spans;
    spans.whole = { 0, length };
    spans.filled.end = static_cast<int>((position - lower) * static_cast<double>(length) / range);
    if ((style_ & kRunningSegment) != 0) {
        const int start = static_cast<int>((tail_ - lower) * static_cast<double>(length) / range);
        // The tail can be stale after a change of range or mode, so the start is held between 0
        // and the filled end and the span never gets a negative length.
        spans.filled.start = std::clamp(start, 0, spans.filled.end);
    }
    return spans;
}

// Horizontal bars start at the left and vertical ones at the bottom; reversed swaps the side. In
// an area 100 high, span 0 to 30 has its top at 70 normally and at 0 when reversed.
QRect GradientProgressCtrl::SpanToRect(const GradientDrawInfo& info, BarSpan span)
{
    const QRect& a = info.area;
    const bool reversed = (info.style & kReversed) != 0;
    if ((info.style & kVertical) == 0) {
        const int left = reversed ? a.x() + (a.width() - span.end) : a.x() + span.start;
        return QRect(left, a.y(), span.length(), a.height());
    }
    const int top = reversed ? a.y() + span.start : a.y() + (a.height() - span.end);
    return QRect(a.x(), top, a.width(), span.length());
}

std::vector<BarSpan> GradientProgressCtrl::GradientSegments(BarSpan span, int colourCount)
{
    std::vector<BarSpan> segments;
    const int count = colourCount - 1;
    if (count < 1)
        return segments;
    const float length = static_cast<float>(span.length()) / static_cast<float>(count);
    for (int i = 0; i < count; ++i) {
        const int start = span.start + static_cast<int>(static_cast<float>(i) * length);
        // The last segment takes the span's own end, so rounding cannot leave a gap there. Three
        // colours over 0 to 101 give 0 to 50 and 50 to 101. Each start is computed like the
        // previous end, so neighbours meet exactly.
        const int end
            = i == count - 1 ? span.end : span.start + static_cast<int>(static_cast<float>(i + 1) * length);
        segments.push_back({ start, end });
    }
    return segments;
}

// The span sets where the colours lie and the clip sets what gets painted, so a growing bar
// uncovers a fixed gradient rather than shifting it. Segment i blends colour i into colour i + 1.
void GradientProgressCtrl::FillGradient(const GradientDrawInfo& info, BarSpan span, BarSpan clip)
{
    const std::vector<BarSpan> segments = GradientSegments(span, static_cast<int>(colours_.size()));
    for (size_t i = 0; i < segments.size(); ++i) {
        const BarSpan segment = segments[i];
        // A segment that merely touches the clip gets through as an empty cut; FillColourBands
        // drops it.
        if (segment.end < clip.start)
            continue;
        const BarSpan cut { std::max(segment.start, clip.start), std::min(segment.end, clip.end) };
        FillColourBands(info, segment, cut, colours_[i], colours_[i + 1]);
        if (cut.end >= clip.end)
            break;
    }
}

std::vector<GradientProgressCtrl::Band> GradientProgressCtrl::ColourBands(
    BarSpan span, BarSpan clip, uint32_t from, uint32_t to, int bitsPerPixel)
{
    std::vector<Band> bands;
    const int dr = channel(to, 0) - channel(from, 0);
    const int dg = channel(to, 8) - channel(from, 8);
    const int db = channel(to, 16) - channel(from, 16);
    int count = std::max({ std::abs(dr), std::abs(dg), std::abs(db) });
    // One band per step of the channel that changes most, but no more bands than pixels and at
    // least one. Black to full red over 100 pixels differs by 255, so it gets 100 bands of one
    // pixel. Two equal colours differ by 0 and give a single solid band, which also avoids
    // dividing by zero below.
    count = std::max(std::min(count, span.length()), 1);
    if (bitsPerPixel < 8)
        count = 1; // too few colours on the display for a gradient
    const float stepR = static_cast<float>(dr) / static_cast<float>(count);
    const float stepG = static_cast<float>(dg) / static_cast<float>(count);
    const float stepB = static_cast<float>(db) / static_cast<float>(count);
    const float length = static_cast<float>(span.length()) / static_cast<float>(count);
    for (int k = 0; k < count; ++k) {
        const int start = span.start + static_cast<int>(static_cast<float>(k) * length);
        const int end
            = k == count - 1 ? span.end : span.start + static_cast<int>(static_cast<float>(k + 1) * length);
        if (end < clip.start)
            continue;
        const BarSpan cut { std::max(start, clip.start), std::min(end, clip.end) };
        // Band k is k steps away from the first colour, cut to a whole number: with a red step of
        // 2.55, band 50 has red 127. As k stays below count, the second colour itself is not
        // reached; it opens the next segment, if there is one.
        const auto mix = [k](uint32_t colour, int shift, float step) {
            return static_cast<uint32_t>(
                       channel(colour, shift) + static_cast<int>(static_cast<float>(k) * step))
                & 0xFF;
        };
        const uint32_t colour
            = mix(from, 0, stepR) | (mix(from, 8, stepG) << 8) | (mix(from, 16, stepB) << 16);
        bands.push_back({ cut, colour });
        if (cut.end >= clip.end)
            break;
    }
    return bands;
}

void GradientProgressCtrl::FillColourBands(
    const GradientDrawInfo& info, BarSpan span, BarSpan clip, uint32_t from, uint32_t to)
{
    // A painter without a device is treated as 32 bits deep, so the gradient is kept.
    const int depth = info.painter->device() != nullptr ? info.painter->device()->depth() : 32;
    for (const Band& band : ColourBands(span, clip, from, to, depth))
        if (band.span.length() > 0)
            info.painter->fillRect(SpanToRect(info, band.span), QColorFromColorRef(band.colour));
}

// Rebuilds the conversion piece by piece, so snprintf receives exactly one integer conversion to
// match its one int argument. "%5d%%" with 42 gives three spaces and "42%"; "%s" is printed
// unchanged. A second integer conversion is not expanded either: "%d of %d" with 7 gives "7 of
// %d".
QString GradientProgressCtrl::FormatWithInteger(const QString& format, int value)
{
    QString out;
    bool used = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format.at(i + 1) == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // A conversion: flags, width, precision, length, then the letter.
        qsizetype j = i + 1;
        std::string spec = "%";
        while (j < format.size() && QStringLiteral("-+ 0#").contains(format.at(j)))
            spec += static_cast<char>(format.at(j++).unicode());
        int digits = 0;
        // Width and precision stop at three digits each. The longest result is then 999 digits
        // plus a sign or prefix, which fits the buffer below.
        while (j < format.size() && format.at(j).isDigit() && digits < 3) {
            spec += static_cast<char>(format.at(j++).unicode());
            ++digits;
        }
        if (j < format.size() && format.at(j) == u'.') {
            spec += '.';
            ++j;
            int precision = 0;
            while (j < format.size() && format.at(j).isDigit() && precision < 3) {
                spec += static_cast<char>(format.at(j++).unicode());
                ++precision;
            }
        }
        while (j < format.size() && (format.at(j) == u'h' || format.at(j) == u'l'))
            ++j; // the value is one int whatever the length says
        const QChar letter = j < format.size() ? format.at(j) : QChar();
        if (!used && QStringLiteral("diuxXo").contains(letter) && !letter.isNull()) {
            spec += static_cast<char>(letter.unicode());
            char buffer[1100];
            std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
            out += QString::fromLatin1(buffer);
            used = true;
            // Continues after the conversion letter, since the loop adds one.
            i = j;
            continue;
        }
        // Only the percent sign is copied here; i has not moved, so the characters after it go
        // through the loop as ordinary text.
        out += c; // not a conversion this text may hold: printed as it stands
    }
    return out;
}

QString GradientProgressCtrl::ShownText() const
{
    const uint32_t bits = style_ & kTextBits;
    if (bits == 0)
        return {};
    QString format = this->format();
    int number = 0;
    const int lower = minimum();
    const int upper = maximum();
    if (bits == kTextPercent) {
        if (format.isEmpty())
            format = QStringLiteral("%d%%");
        // The cast cuts down, so 199 of 200 shows 99 and 100 appears only at the upper bound. An
        // empty range keeps the number at 0, avoiding a division by zero.
        if (upper > lower)
            number = static_cast<int>((value() - lower) * 100.0 / (static_cast<double>(upper) - lower));
    } else if (bits == kTextPosition) {
        if (format.isEmpty())
            format = QStringLiteral("%d");
        number = value();
    }
    if (format.isEmpty())
        return {};
    return FormatWithInteger(format, number);
}

// A quarter turn swaps width and height. Angles outside the four cases give zero, so PaintText
// regards such text as fitting any filled part.
QSize GradientProgressCtrl::TextExtent(int w, int h, int angle)
{
    switch (angle) {
    case 0:
    case 180:
        return { w, h };
    case 90:
    case 270:
        return { h, w };
    default:
        return { 0, 0 };
    }
}

// The point is the middle of the text's bottom edge, so it sits half a text height off the
// rectangle's centre, towards wherever the bottom faces: down at 0, right at 90, up at 180, left
// at 270. In a rectangle 200 x 20 at the origin, text 12 high at angle 0 gets (100, 16) and covers
// y from 4 to 16.
QPoint GradientProgressCtrl::TextReference(const QRect& rect, int w, int h, int angle)
{
    int dx = 0, dy = 0;
    switch (angle) {
    case 0:
        dy = h;
        break;
    case 90:
        dx = h;
        break;
    case 180:
        dy = -h;
        break;
    case 270:
        dx = -h;
        break;
    default:
        (void)w;
        break;
    }
    return { rect.x() + (rect.width() + dx) / 2, rect.y() + (rect.height() + dy) / 2 };
}

void GradientProgressCtrl::PaintText(const GradientDrawInfo& info, BarSpan whole, BarSpan filled)
{
    const QString text = ShownText();
    if (text.isEmpty())
        return;
    QPainter& painter = *info.painter;
    painter.save();
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int w = metrics.horizontalAdvance(text);
    const int h = metrics.height();
    // Whole degrees only: 905 tenths count as 90.
    const int angle = escapement_ / 10;
    const QSize extent = TextExtent(w, h, angle);
    const bool vertical = (info.style & kVertical) != 0;

    // Sets placement_ before each call, because PaintTextPart reads the position, angle and size
    // from there and not from its arguments.
    auto part = [&](BarSpan span, uint32_t colour, const QRect& r) {
        placement_ = { TextReference(r, w, h, angle), angle, w, h };
        painter.setPen(QColorFromColorRef(colour));
        PaintTextPart(info, span, text, QPoint(0, 0));
    };
    if ((info.style & kTextInFilled) == 0) {
        const QRect r = info.area;
        if (textOver_ == textBeside_) {
            part(whole, textOver_, r);
        } else {
            // The same text is drawn at the same place for each part and only the clip differs, so
            // a letter across the edge of the bar shows both colours. With 60 to 120 filled out of
            // 200, the passes cover 60 to 120, 120 to 200 and 0 to 60; the last occurs only with a
            // running segment.
            if (filled.length() > 0)
                part(filled, textOver_, r);
            if (whole.end > filled.end)
                part({ filled.end, whole.end }, textBeside_, r);
            if (filled.start > whole.start)
                part({ whole.start, filled.start }, textBeside_, r);
        }
    } else {
        // Here the text is centred in the filled part rather than the whole bar, and left out
        // entirely when it is longer than that part.
        const int along = vertical ? extent.height() : extent.width();
        if (along <= filled.length())
            part(filled, textOver_, SpanToRect(info, filled));
    }
    painter.restore();
}

void GradientProgressCtrl::PaintTextPart(
    const GradientDrawInfo& info, BarSpan span, const QString& text, QPoint origin)
{
    QPainter& painter = *info.painter;
    painter.save();
    // The clip must be set before the painter is moved and turned, because its rectangle is in the
    // control's untransformed coordinates.
    painter.setClipRect(SpanToRect(info, span).translated(-origin));
    // The reference point is the bottom centre of the text, turned by its angle.
    painter.translate(placement_.reference);
    // QPainter turns clockwise for positive angles while the escapement counts anticlockwise,
    // hence the minus sign.
    painter.rotate(-placement_.angle);
    painter.drawText(
        QRect(-placement_.width / 2 - 1, -placement_.height, placement_.width + 2, placement_.height),
        Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

void GradientProgressCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Fills the whole control, borders included, because the base class paints nothing here; this
    // also erases the previous frame.
    if (backgroundBrush_)
        painter.fillRect(rect(), *backgroundBrush_);
    else
        painter.fillRect(rect(), QColorFromColorRef(background_));
    GradientDrawInfo info;
    info.painter = &painter;
    info.style = style_;
    info.area = rect().adjusted(borders_[0], borders_[1], -borders_[2], -borders_[3]);
    info.position = value();
    info.lower = minimum();
    info.upper = maximum();
    const std::optional<PaintSpans> spans = SpansFor(info.area);
    // Leaves before the text as well, so nothing is printed when there is no valid position to
    // show.
    if (!spans)
        return;
    if (barBrush_) {
        painter.fillRect(SpanToRect(info, spans->filled), *barBrush_);
    } else {
        // At half way, a stretched gradient shows all its colours within the filled half, while
        // the normal one shows just the first half of them.
        const BarSpan gradient = (style_ & kStretchGradient) != 0 ? spans->filled : spans->whole;
        FillGradient(info, gradient, spans->filled);
    }
    PaintText(info, spans->whole, spans->filled);
}

} // namespace quarn
