// The drawing aids of the picture windows: the sizing edge of a frameless window (cursor,
// drag, a refused size), the rubber band (never drawn twice, no trace of an old outline, click
// or drag by the time held) and the device bitmap of a picture.
#include "media/readers/dib_image.h"
#include "media/ui/device_bitmap.h"
#include "media/ui/frame_sizing_filter.h"
#include "media/ui/rubber_band.h"
#include "ui_test_support.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWidget>

#include <gtest/gtest.h>

namespace quarn {
namespace {

using namespace ui_testing;

class DrawingAids : public ::testing::Test {
protected:
    void SetUp() override { application(); }
};

void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Counts the presses that reach the window itself.
class PressCounter : public QWidget {
public:
    PressCounter()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    { }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST_F(DrawingAids, AFramelessWindowIsSizedByItsEdgesAndRefusesATooSmallSize)
{
    PressCounter window;
    window.setGeometry(100, 100, 200, 150);
    window.setCursor(Qt::CrossCursor);
    window.show();
    auto* sizing = new FrameSizingFilter(&window);

    // A press without the sizing cursor shown is the window's own, even on the edge.
    sendMouse(&window, QEvent::MouseButtonPress, QPoint(2, 70), Qt::LeftButton, Qt::LeftButton);
    sendMouse(&window, QEvent::MouseButtonRelease, QPoint(2, 70), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window.presses, 1);
    EXPECT_EQ(window.geometry(), QRect(100, 100, 200, 150));

    // Hovering the left edge shows the horizontal cursor; off the edges the window's own.
    sendMouse(&window, QEvent::MouseMove, QPoint(2, 70), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(sizing->mode(), kEdgeLeft);
    EXPECT_EQ(window.cursor().shape(), Qt::SizeHorCursor);
    sendMouse(&window, QEvent::MouseMove, QPoint(100, 70), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window.cursor().shape(), Qt::CrossCursor);

    // The left edge dragged 30 pixels left: wider, and moved.
    sendMouse(&window, QEvent::MouseMove, QPoint(2, 70), Qt::NoButton, Qt::NoButton);
    sendMouse(&window, QEvent::MouseButtonPress, QPoint(2, 70), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(window.presses, 1) << "the sizing drag took the press";
    EXPECT_TRUE(sizing->dragging());
    sendMouse(&window, QEvent::MouseMove, QPoint(-30, 70), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.geometry(), QRect(70, 100, 230, 150));
    // Dragged past the right edge less 11 pixels: refused, and the drag says so.
    EXPECT_FALSE(sizing->EdgeDrag(QPoint(295, 170)));
    EXPECT_EQ(window.geometry(), QRect(70, 100, 230, 150));
    EXPECT_TRUE(sizing->EdgeDrag(QPoint(289, 170)));
    EXPECT_EQ(window.geometry(), QRect(289, 100, 11, 150));
    sendMouse(&window, QEvent::MouseButtonRelease, QPoint(0, 70), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(sizing->dragging());
    EXPECT_FALSE(sizing->EdgeDrag(QPoint(250, 170))) << "no drag after the release";
}

TEST_F(DrawingAids, TheRubberBandDrawsOnceLeavesNoTraceAndTellsAClickFromADrag)
{
    QWidget surface;
    surface.resize(200, 200);
    surface.show();
    std::int64_t now = 1000;
    RubberBand band(&surface, [&now] { return now; });
    band.SetStart(10, 10);
    band.Draw(true);
    EXPECT_EQ(band.drawCount(), 0) << "an inactive band draws nothing";

    band.SetActive(true);
    band.SetEnd(50, 40);
    const int drawn = band.drawCount();
    EXPECT_TRUE(band.drawn());
    band.Draw(true);
    EXPECT_EQ(band.drawCount(), drawn) << "drawn twice with the same state: nothing the second time";
    auto* outline = surface.findChild<QRubberBand*>();
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->geometry(), QRect(QPoint(10, 10), QPoint(50, 40)));

    // A new end point: the old outline is taken off before the new one is drawn.
    band.SetEnd(5, 80);
    EXPECT_EQ(band.drawCount(), drawn + 2);
    EXPECT_EQ(outline->geometry(), QRect(QPoint(5, 10), QPoint(10, 80)));
    QPoint topLeft, bottomRight;
    now += 150;
    EXPECT_FALSE(band.GetRect(topLeft, bottomRight)) << "released after 150 ms: a click";
    EXPECT_EQ(topLeft, QPoint(5, 10));
    EXPECT_EQ(bottomRight, QPoint(10, 80));
    now += 150;
    EXPECT_TRUE(band.GetRect(topLeft, bottomRight)) << "after 300 ms: a drag";

    band.SetActive(false);
    EXPECT_FALSE(band.drawn());
    EXPECT_FALSE(outline->isVisible());
    EXPECT_FALSE(band.IsDrag());
}

TEST_F(DrawingAids, TheDeviceBitmapHoldsThePictureTopRowFirst)
{
    const std::unique_ptr<DibImage> picture = drawnPicture(40, 32);
    DeviceBitmap device(*picture);
    ASSERT_FALSE(device.isNull());
    EXPECT_EQ(device.width(), 40);
    EXPECT_EQ(device.height(), 32);
    EXPECT_EQ(device.bitCount(), 24);
    EXPECT_EQ(device.image().size(), QSize(40, 32));
    EXPECT_GT(qRed(device.image().pixel(20, 1)), 200) << "the top quarter is red";
    EXPECT_GT(qBlue(device.image().pixel(20, 30)), 200) << "the bottom quarter is blue";

    // A picture with a colour table: the colours of its table.
    const std::unique_ptr<DibImage> indexed = loadPicture("bmp_8bit.bmp");
    ASSERT_TRUE(indexed && indexed->isValid());
    DeviceBitmap fromTable(*indexed);
    ASSERT_FALSE(fromTable.isNull());
    for (const QPoint at : { QPoint(0, 0), QPoint(indexed->width() / 2, indexed->height() / 3) }) {
        std::uint8_t rgb[3] = {};
        pixelRgb(*indexed, indexed->rowPointer(indexed->height() - 1 - at.y()), at.x(), rgb, false);
        EXPECT_EQ(fromTable.image().pixel(at) & 0xFFFFFF, qRgb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF);
    }

    // Drawn without smoothing: one picture pixel becomes a block.
    QImage canvas(80, 64, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    device.Draw(painter, QRect(0, 0, 80, 64), QRect(0, 0, 40, 32));
    painter.end();
    EXPECT_EQ(canvas.pixel(40, 1), device.image().pixel(20, 0));
    EXPECT_EQ(canvas.pixel(41, 1), device.image().pixel(20, 0));
}

} // namespace
} // namespace quarn
