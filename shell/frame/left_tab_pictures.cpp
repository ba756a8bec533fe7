/*
 * Draws the four tab pictures in code and hands them out by id. Each drawing function paints back
 * to front on a transparent canvas, later shapes covering earlier ones, so the order of the calls
 * matters. LeftTabPicture runs them all on its first call and keeps the results for the rest of
 * the program.
 */
#include "shell/frame/left_tab_pictures.h"

#include "platform/qt/ui_thread.h"

#include <QPainter>
#include <QPainterPath>

#include <map>

namespace quarn {

namespace {

QPixmap canvas()
{
    QPixmap pixmap(tabbmp::kWidth, tabbmp::kHeight);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A catalogue box with cards standing in it.
QPixmap volume()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(60, 60, 120));
    p.setBrush(QColor(250, 250, 240));
    // Half coordinates centre the one-pixel outline on whole pixels: the left edge at 4.5 covers 4
    // to 5, so it stays sharp under antialiasing.
    p.drawRect(QRectF(4.5, 1.5, 9, 8));
    p.setBrush(QColor(200, 220, 250));
    p.drawRect(QRectF(7.5, 3.5, 9, 7));
    p.setPen(QColor(40, 50, 110));
    p.setBrush(QColor(80, 110, 200));
    QPainterPath box;
    box.addRoundedRect(QRectF(1.5, 7.5, 17, 7), 1.5, 1.5);
    p.drawPath(box);
    p.setPen(QColor(230, 230, 250));
    p.drawLine(QPointF(7.5, 10.5), QPointF(12.5, 10.5));
    return pixmap;
}

// A folder with a sheet showing at its top.
QPixmap files()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body(240, 200, 80);
    p.setPen(body.darker(170));
    p.setBrush(body.darker(112));
    p.drawRect(QRectF(1.5, 2.5, 7, 3));
    p.drawRect(QRectF(1.5, 4.5, 17, 10));
    p.setPen(QColor(120, 120, 120));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 3.5, 12, 5));
    p.setPen(body.darker(170));
    p.setBrush(body);
    // Drawn last, from 7.5 down, so it hides the lower edge of the sheet, which reaches 8.5.
    QPainterPath lid;
    lid.moveTo(1.5, 7.5);
    lid.lineTo(18.5, 7.5);
    lid.lineTo(18.5, 14.5);
    lid.lineTo(1.5, 14.5);
    lid.closeSubpath();
    p.drawPath(lid);
    return pixmap;
}

// A folded news paper: a headline bar and columns of lines.
QPixmap news()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(3.5, 2.5, 15, 12));
    p.setBrush(QColor(252, 252, 248));
    p.drawRect(QRectF(1.5, 1.5, 15, 12));
    // Without an outline, whole coordinates fill whole pixels, so the bar has sharp edges.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(180, 40, 40));
    p.drawRect(QRectF(3, 3, 12, 2));
    p.setPen(QColor(110, 110, 110));
    for (int row = 0; row < 3; ++row) {
        // Gives rows at 7.5, 9.5 and 11.5, inside the front sheet, which ends at 13.5.
        const double y = 7.5 + row * 2;
        p.drawLine(QPointF(3, y), QPointF(8, y));
        p.drawLine(QPointF(10, y), QPointF(15, y));
    }
    return pixmap;
}

// A globe with its meridian and equator.
QPixmap web()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(20, 70, 140));
    p.setBrush(QColor(90, 160, 230));
    p.drawEllipse(QRectF(3.5, 1.5, 13, 13));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(7.5, 1.5, 5, 13));
    // The globe's middle: 1.5 + 13 / 2 = 8.
    p.drawLine(QPointF(3.5, 8), QPointF(16.5, 8));
    p.setPen(QColor(40, 150, 60));
    p.setBrush(QColor(80, 180, 90));
    p.drawEllipse(QRectF(5, 4, 3, 3));
    p.drawEllipse(QRectF(11, 9, 3, 3));
    return pixmap;
}

} // namespace

const QPixmap& LeftTabPicture(int id)
{
    AssertOnUiThread();
    // Built inside the function because a QPixmap needs the application object to exist first.
    // Being static, the map and the null pixmap for unknown ids keep the returned references
    // valid.
    static const std::map<int, QPixmap> pictures = {
        { tabbmp::kVolume, volume() },
        { tabbmp::kFiles, files() },
        { tabbmp::kNews, news() },
        { tabbmp::kWeb, web() },
    };
    static const QPixmap none;
    const auto found = pictures.find(id);
    return found != pictures.end() ? found->second : none;
}

} // namespace quarn
