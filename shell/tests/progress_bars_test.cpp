#include "shell/controls/gradient_progress_ctrl.h"
#include "shell/controls/text_progress_ctrl.h"
#include "shell/tests/controls_test_support.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

class ProgressBars : public ::testing::Test {
protected:
    void SetUp() override { ControlsApplication(); }
};

QImage shot(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int countColour(const QImage& image, QColor colour, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y) == colour ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------------------------
// TextProgressCtrl

TEST_F(ProgressBars, TextBarShowsItsPercentageOrItsOwnTextAndNothingForAnEmptyRange)
{
    TextProgressCtrl bar;
    bar.resize(200, 24);
    bar.SetRange(0, 200);
    bar.SetPos(50);
    EXPECT_EQ(bar.ShownText(), "25%");
    EXPECT_EQ(bar.FilledWidth(100), 25);
    bar.SetWindowText(QStringLiteral("Copying"));
    EXPECT_EQ(bar.ShownText(), "Copying");
    bar.SetWindowText(QString());
    EXPECT_EQ(bar.ShownText(), "25%");

    // The filled part is drawn in the bar colour, the rest in the background.
    bar.SetBarColour(Qt::red);
    bar.SetBackgroundColour(Qt::blue);
    bar.SetShowText(false);
    const QRect client = bar.contentsRect();
    QImage image = shot(bar);
    const int filled = bar.FilledWidth(client.width());
    EXPECT_EQ(countColour(image, Qt::red, QRect(client.x(), client.y() + 2, client.width(), 1)), filled);
    EXPECT_EQ(countColour(image, Qt::blue, QRect(client.x(), client.y() + 2, client.width(), 1)),
        client.width() - filled);

    // Lower = upper: nothing painted over the frame.
    bar.SetRange(5, 5);
    EXPECT_EQ(bar.FilledWidth(100), -1);
    image = shot(bar);
    EXPECT_EQ(countColour(image, Qt::red, client) + countColour(image, Qt::blue, client), 0);
}

TEST_F(ProgressBars, TextBarRepaintsOnlyWhenTheFilledWidthChanges)
{
    TextProgressCtrl bar;
    bar.resize(110, 24);
    bar.SetRange(0, 10000);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    bar.SetPos(5000);
    QCoreApplication::processEvents();
    const int paints = bar.paints();
    // Less than one pixel of bar (10000 positions over about 100 pixels).
    EXPECT_EQ(bar.SetPos(5010), 5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.paints(), paints);
    EXPECT_EQ(bar.OffsetPos(500), 5010);
    QCoreApplication::processEvents();
    EXPECT_GT(bar.paints(), paints);
    EXPECT_EQ(bar.value(), 5510);
}

// ---------------------------------------------------------------------------------------------
// GradientProgressCtrl

TEST_F(ProgressBars, GradientBandsFollowTheLargestChannelDifference)
{
    // Colours that differ by at most 1 in every channel: one band.
    EXPECT_EQ(GradientProgressCtrl::ColourBands({ 0, 100 }, { 0, 100 }, 0x101010, 0x111111, 32).size(), 1u);
    // Black to white over 100 pixels: 100 bands, the last one (99/100 of the way).
    const auto bands = GradientProgressCtrl::ColourBands({ 0, 100 }, { 0, 100 }, 0x000000, 0xFFFFFF, 32);
    ASSERT_EQ(bands.size(), 100u);
    EXPECT_EQ(bands[0].colour, 0x000000u);
    EXPECT_EQ(bands[1].span, (BarSpan { 1, 2 }));
    EXPECT_EQ(bands[99].colour, 0xFCFCFCu); // 99 x 2.55 = 252
    // Fewer than 8 bits per pixel: one band.
    EXPECT_EQ(GradientProgressCtrl::ColourBands({ 0, 100 }, { 0, 100 }, 0, 0xFFFFFF, 4).size(), 1u);
    // Cut to the clip span, and nothing past its end.
    const auto clipped = GradientProgressCtrl::ColourBands({ 0, 100 }, { 30, 40 }, 0x000000, 0xFFFFFF, 32);
    ASSERT_FALSE(clipped.empty());
    EXPECT_EQ(clipped.front().span.start, 30);
    EXPECT_EQ(clipped.back().span.end, 40);

    // Three colours make two segments, the first ending at half the span (truncated).
    const auto segments = GradientProgressCtrl::GradientSegments({ 0, 101 }, 3);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (BarSpan { 0, 50 }));
    EXPECT_EQ(segments[1], (BarSpan { 50, 101 }));
    EXPECT_TRUE(GradientProgressCtrl::GradientSegments({ 0, 100 }, 1).empty());
}

TEST_F(ProgressBars, GradientSpansFillFromEitherEndAndShowOnlyTheBackgroundOutsideTheRange)
{
    GradientProgressCtrl bar(nullptr, 0);
    bar.setRange(0, 100);
    bar.SetPos(25);
    const QRect area(0, 0, 200, 20);
    auto spans = bar.SpansFor(area);
    ASSERT_TRUE(spans);
    EXPECT_EQ(spans->filled, (BarSpan { 0, 50 }));
    GradientDrawInfo info;
    info.area = area;
    EXPECT_EQ(GradientProgressCtrl::SpanToRect(info, spans->filled), QRect(0, 0, 50, 20));
    info.style = GradientProgressCtrl::kReversed;
    EXPECT_EQ(GradientProgressCtrl::SpanToRect(info, spans->filled), QRect(150, 0, 50, 20));
    info.style = GradientProgressCtrl::kVertical;
    EXPECT_EQ(GradientProgressCtrl::SpanToRect(info, { 0, 5 }), QRect(0, 15, 200, 5));

    // A range change that leaves the position outside shows only the background.
    bar.setRange(50, 100);
    EXPECT_FALSE(bar.SpansFor(area));
    bar.resize(120, 20);
    bar.SetBkColour(0x00FF00);
    bar.SetColours({ 0x0000FF, 0x0000FF });
    const QImage image = shot(bar);
    EXPECT_EQ(countColour(image, QColor(0, 255, 0), image.rect()), 120 * 20);
    // Positions set outside the range are held to it.
    bar.SetPos(500);
    EXPECT_EQ(bar.value(), 100);
}

TEST_F(ProgressBars, GradientTextFollowsTheTextBits)
{
    GradientProgressCtrl bar(nullptr, 0);
    bar.setRange(0, 200);
    bar.SetPos(50);
    EXPECT_EQ(bar.ShownText(), ""); // no text bits
    bar.ModifyStyle(0, GradientProgressCtrl::kTextPercent);
    EXPECT_EQ(bar.ShownText(), "25%");
    bar.ModifyStyle(GradientProgressCtrl::kTextBits, GradientProgressCtrl::kTextPosition);
    EXPECT_EQ(bar.ShownText(), "50");
    // Both bits: the window text alone; empty, nothing.
    bar.ModifyStyle(0, GradientProgressCtrl::kTextBits);
    EXPECT_EQ(bar.ShownText(), "");
    bar.SetTextMode(QStringLiteral("Total: 12 files"), GradientProgressCtrl::kTextBits);
    EXPECT_EQ(bar.ShownText(), "Total: 12 files");
    // With the percentage bit, a window text with one integer conversion shows it in place.
    bar.SetTextMode(QStringLiteral("Done %d%%"), GradientProgressCtrl::kTextPercent);
    EXPECT_EQ(bar.ShownText(), "Done 25%");
    bar.SetTextMode(QString(), GradientProgressCtrl::kTextPercent);
    EXPECT_EQ(bar.Style() & GradientProgressCtrl::kTextBits, 0u);

    // Only integer conversions are filled in: anything else prints as it stands.
    struct Case {
        const char* format;
        const char* shown;
    } cases[] = {
        { "%5d|", "   42|" },
        { "%s %n %d", "%s %n 42" },
        { "100%% of %d", "100% of 42" },
        { "%d and %d", "42 and %d" },
        { "%", "%" },
        { "%99999999d", "%99999999d" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GradientProgressCtrl::FormatWithInteger(QString::fromLatin1(c.format), 42), c.shown)
            << c.format;
}

TEST_F(ProgressBars, GradientTextIsPlacedByItsAngleAndDrawnOnlyWhereItFits)
{
    const QRect r(10, 20, 100, 40);
    EXPECT_EQ(GradientProgressCtrl::TextReference(r, 30, 10, 0), QPoint(60, 45));
    // Escapement 900: the reference point half the text height right of the centre.
    EXPECT_EQ(GradientProgressCtrl::TextReference(r, 30, 10, 90), QPoint(65, 40));
    EXPECT_EQ(GradientProgressCtrl::TextReference(r, 30, 10, 45), QPoint(60, 40));
    EXPECT_EQ(GradientProgressCtrl::TextExtent(30, 10, 270), QSize(10, 30));

    // With 0x1000 a text longer than the filled part is not drawn at all.
    GradientProgressCtrl bar(nullptr, GradientProgressCtrl::kTextInFilled);
    bar.resize(200, 24);
    bar.setRange(0, 100);
    bar.SetPos(5);
    bar.SetBkColour(0xFFFFFF);
    bar.SetColours({ 0xFFFFFF, 0xFFFFFF }); // the bar as white as the background
    bar.SetTextColours(0x000000, 0x000000);
    bar.SetTextMode(QStringLiteral("A long text that cannot fit"), GradientProgressCtrl::kTextBits);
    EXPECT_EQ(countColour(shot(bar), Qt::white, QRect(0, 0, 200, 24)), 200 * 24);
    // Once it fits inside the filled part it is drawn there.
    bar.SetTextMode(QStringLiteral("ok"), GradientProgressCtrl::kTextBits);
    bar.SetPos(90);
    EXPECT_LT(countColour(shot(bar), Qt::white, QRect(0, 0, 200, 24)), 200 * 24);

    // Two text colours: over the bar in one, beside it in the other.
    GradientProgressCtrl two(nullptr, GradientProgressCtrl::kTextBits);
    two.resize(200, 24);
    two.setRange(0, 100);
    two.SetPos(50);
    two.SetBkColour(0xFFFFFF);
    two.SetColours({ 0x000000, 0x000000 });
    two.SetTextColours(0x0000FF, 0x00FF00); // red over, green beside
    two.SetTextMode(QStringLiteral("MMMMMMMMMMMMMMMM"), GradientProgressCtrl::kTextBits);
    const QImage image = shot(two);
    EXPECT_GT(countColour(image, QColor(255, 0, 0), QRect(0, 0, 100, 24)), 0);
    EXPECT_EQ(countColour(image, QColor(255, 0, 0), QRect(100, 0, 100, 24)), 0);
    EXPECT_GT(countColour(image, QColor(0, 255, 0), QRect(100, 0, 100, 24)), 0);
    EXPECT_EQ(countColour(image, QColor(0, 255, 0), QRect(0, 0, 100, 24)), 0);
}

TEST_F(ProgressBars, TheRunningSegmentSlidesOutAndRunsBack)
{
    GradientProgressCtrl bar(nullptr, GradientProgressCtrl::kRunningSegment);
    bar.setRange(0, 100);
    EXPECT_EQ(bar.SetPos(30), 0);
    EXPECT_EQ(bar.tail(), 0);
    bar.DeltaPos(-40); // a negative delta moves forward too
    EXPECT_EQ(bar.value(), 70);
    EXPECT_EQ(bar.tail(), 30);
    bar.StepIt(); // 10
    bar.StepIt();
    bar.StepIt();
    EXPECT_EQ(bar.value(), 100);
    EXPECT_EQ(bar.tail(), 60);
    // At the end the position rests while the tail slides on.
    bar.StepIt();
    EXPECT_EQ(bar.value(), 100);
    EXPECT_EQ(bar.tail(), 70);
    auto spans = bar.SpansFor(QRect(0, 0, 100, 10));
    ASSERT_TRUE(spans);
    EXPECT_EQ(spans->filled, (BarSpan { 70, 100 }));
    for (int i = 0; i < 3; ++i)
        bar.StepIt();
    EXPECT_EQ(bar.tail(), 100);
    EXPECT_EQ(bar.Style() & GradientProgressCtrl::kReversed, 0u);
    // Past the end with the whole segment: it starts again from the other end.
    bar.StepIt();
    EXPECT_NE(bar.Style() & GradientProgressCtrl::kReversed, 0u);
    EXPECT_EQ(bar.value(), 10);
    EXPECT_EQ(bar.tail(), 0);

    // Without the running-segment bit positions are plain.
    GradientProgressCtrl plain(nullptr, 0);
    plain.setRange(0, 100);
    EXPECT_FALSE(plain.MoveRunningSegment(10, true));
    plain.SetPos(95);
    plain.StepIt();
    EXPECT_EQ(plain.value(), 5); // past the end the bar starts over
}

} // namespace
} // namespace quarn
