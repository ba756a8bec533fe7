// GradientProgressCtrl: a progress bar filled with a colour gradient through a list of colours,
// with a percentage, its position or its window text printed over it (in one colour over the
// filled part and another beside it). It fills in either direction, horizontally or vertically,
// and can show a running segment in place of a growing bar. The left pane's search uses it.
//
// The position and the range stay in the QProgressBar underneath (a position set outside the
// range is held to it; a range change that leaves the position outside it shows only the
// background). The window text is the bar's format string: callers give texts whose only
// conversions are one integer conversion ("%d", with flags and width) or "%%"; any other '%'
// prints as it stands.
//
// Style bits (Style(), ModifyStyle): 0x0004 vertical; 0x0100 the percentage, 0x0200 the position,
// both the window text alone; 0x1000 the text only inside the filled part and only when it fits;
// 0x2000 the gradient stretched over the filled part; 0x4000 reversed direction; 0x8000 running
// segment.
//
// Threads: the control is the user-interface thread's only (checked: UiThreadOnly); the structs
// below are plain values its painting hands around.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QColor>
#include <QProgressBar>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace quarn {

// What one paint hands to the drawing operations.
struct GradientDrawInfo {
    QPainter* painter = nullptr;
    uint32_t style = 0;
    QRect area; // the client rectangle less the borders
    int position = 0;
    int lower = 0;
    int upper = 0;
};

// A stretch along the bar in pixels from its start.
struct BarSpan {
    int start = 0;
    int end = 0;
    int length() const { return end - start; }
    bool operator==(const BarSpan&) const = default;
};

class GradientProgressCtrl : public QProgressBar {
    UiThreadOnly uiThread_;

public:
    static constexpr uint32_t kVertical = 0x0004;
    static constexpr uint32_t kTextPercent = 0x0100;
    static constexpr uint32_t kTextPosition = 0x0200;
    static constexpr uint32_t kTextBits = 0x0300;
    static constexpr uint32_t kTextInFilled = 0x1000;
    static constexpr uint32_t kStretchGradient = 0x2000;
    static constexpr uint32_t kReversed = 0x4000;
    static constexpr uint32_t kRunningSegment = 0x8000;
    static constexpr uint32_t kColourAnswer = 0xFF000000; // what the colour messages answer
    static constexpr int kDefaultStep = 10;
    static constexpr int kDefaultSegment = 40;

    explicit GradientProgressCtrl(QWidget* parent = nullptr, uint32_t style = kTextPercent);

    uint32_t Style() const { return style_; }
    void ModifyStyle(uint32_t remove, uint32_t add);

    // PBM_SETBARCOLOR: the gradient runs from lParam to wParam (wParam 0: a solid bar of lParam).
    uint32_t SetBarColour(uint32_t wParam, uint32_t lParam);
    // PBM_SETBKCOLOR.
    uint32_t SetBkColour(uint32_t colour);
    // The gradient's colours in order (COLORREF values).
    void SetColours(std::vector<uint32_t> colours);
    const std::vector<uint32_t>& colours() const { return colours_; }
    void SetTextColours(uint32_t overBar, uint32_t besideBar);
    void SetBorders(int left, int top, int right, int bottom);
    // Optional brushes in place of the gradient and the background colour.
    void SetBarBrush(std::optional<QBrush> brush);
    void SetBackgroundBrush(std::optional<QBrush> brush);
    // The font's escapement in tenths of a degree (the text's angle).
    void SetEscapement(int tenths);

    // PBM_SETSTEP, PBM_SETPOS, PBM_DELTAPOS, PBM_STEPIT; each answers the previous position.
    int SetStep(int step);
    int SetPos(int position);
    int DeltaPos(int delta);
    int StepIt();

    // With a text and text bits, the bits replace the style's text bits and the text becomes the
    // window text; otherwise the text bits are cleared and the window text emptied.
    void SetTextMode(const QString& text, uint32_t bits);
    QString windowText() const { return format(); }

    // The drawing operations of one paint.
    virtual void FillGradient(const GradientDrawInfo& info, BarSpan span, BarSpan clip);
    virtual void FillColourBands(
        const GradientDrawInfo& info, BarSpan span, BarSpan clip, uint32_t from, uint32_t to);
    virtual void PaintText(const GradientDrawInfo& info, BarSpan whole, BarSpan filled);
    virtual void PaintTextPart(
        const GradientDrawInfo& info, BarSpan span, const QString& text, QPoint origin);
    // Running-segment mode: moves the head (absolute, or the current position plus the delta's
    // size) and the tail behind it; nothing (declined) without style 0x8000.
    virtual std::optional<int> MoveRunningSegment(int value, bool relative);

    // The rectangle of a span of the bar area.
    static QRect SpanToRect(const GradientDrawInfo& info, BarSpan span);
    // The spans a paint fills: the whole bar and the filled part; none when the position lies
    // outside the range or the range is empty.
    struct PaintSpans {
        BarSpan whole;
        BarSpan filled;
    };
    std::optional<PaintSpans> SpansFor(const QRect& area) const;
    // The text a paint prints (already formatted); empty when none.
    QString ShownText() const;
    // The bands FillColourBands lays for two colours over a span: their spans and colours.
    struct Band {
        BarSpan span;
        uint32_t colour;
    };
    static std::vector<Band> ColourBands(
        BarSpan span, BarSpan clip, uint32_t from, uint32_t to, int bitsPerPixel);
    // The segments of FillGradient for a number of colours over a span.
    static std::vector<BarSpan> GradientSegments(BarSpan span, int colourCount);
    // The reference point of a text of width w and height h in a rectangle at an angle (0, 90,
    // 180 or 270 degrees; any other angle puts it at the rectangle's centre), and the text's
    // extent along x and y.
    static QPoint TextReference(const QRect& rect, int w, int h, int angle);
    static QSize TextExtent(int w, int h, int angle);
    // The window text filled with one integer; only integer conversions and "%%" are expanded.
    static QString FormatWithInteger(const QString& format, int value);

    int tail() const { return tail_; }
    int segment() const { return segment_; }
    int step() const { return step_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int barLength(const QRect& area) const;
    int setSystemPos(int position);

    uint32_t style_;
    std::vector<uint32_t> colours_;
    std::optional<QBrush> barBrush_;
    std::optional<QBrush> backgroundBrush_;
    uint32_t background_;
    uint32_t textOver_;
    uint32_t textBeside_;
    int step_ = kDefaultStep;
    int tail_ = 0;
    int segment_ = kDefaultSegment;
    int borders_[4] = { 0, 0, 0, 0 };
    int escapement_ = 0;
    // Where PaintText puts the text it hands to PaintTextPart: the reference point (the bottom
    // centre of the text), its angle and its size.
    struct TextPlacement {
        QPoint reference;
        int angle = 0;
        int width = 0;
        int height = 0;
    };
    TextPlacement placement_;
};

} // namespace quarn
