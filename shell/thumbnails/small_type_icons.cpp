/*
 * SmallTypeIcon looks a type class up in a map that lives as long as the program and calls
 * drawIcon only when the class is not there yet. The map has no lock: the user-interface thread
 * check on entry is what keeps its use to one thread.
 */
#include "shell/thumbnails/small_type_icons.h"

#include "catalogue/media_type.h"
#include "platform/qt/ui_thread.h"

#include <QPainter>
#include <QPixmap>

#include <map>

namespace quarn {

namespace {

constexpr int kSide = 16;

// A sheet of paper with a folded corner, the ground of every icon.
void drawSheet(QPainter& p)
{
    const QPolygon sheet({ QPoint(2, 0), QPoint(10, 0), QPoint(13, 3), QPoint(13, 15), QPoint(2, 15) });
    p.setPen(QColor(96, 96, 96));
    p.setBrush(Qt::white);
    p.drawPolygon(sheet);
    p.setBrush(QColor(208, 208, 208));
    p.drawPolygon(QPolygon({ QPoint(10, 0), QPoint(10, 3), QPoint(13, 3) }));
}

QPixmap drawIcon(int typeClass)
{
    QPixmap pixmap(kSide, kSide);
    // A new pixmap's contents are undefined, so the area round the sheet has to be cleared.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    switch (typeClass) {
    case MediaType::kClassImage:
        drawSheet(p);
        p.fillRect(QRect(3, 4, 10, 6), QColor(120, 176, 232)); // sky
        p.fillRect(QRect(3, 10, 10, 4), QColor(72, 152, 64)); // ground
        // Without this the sun would get the sheet's grey outline.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 200, 40));
        p.drawEllipse(QRect(9, 5, 3, 3)); // sun
        break;
    case MediaType::kClassAudio:
        drawSheet(p);
        p.setPen(QPen(QColor(32, 32, 32), 1));
        p.drawLine(9, 3, 9, 11);
        p.drawLine(9, 3, 12, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(32, 32, 32));
        p.drawEllipse(QRect(5, 10, 5, 4));
        break;
    case MediaType::kClassMovie:
        p.fillRect(QRect(1, 2, 14, 12), QColor(40, 40, 48));
        p.fillRect(QRect(4, 4, 8, 8), QColor(120, 176, 232));
        // Holes start at rows 3, 6, 9 and 12; the last covers rows 12 and 13, the bottom row of
        // the strip.
        for (int y = 3; y < 14; y += 3) {
            p.fillRect(QRect(2, y, 1, 2), Qt::white);
            p.fillRect(QRect(13, y, 1, 2), Qt::white);
        }
        break;
    case MediaType::kClassText:
        drawSheet(p);
        p.setPen(QColor(128, 128, 160));
        // Five lines, at rows 5 to 13; the last stops at column 8 like the end of a paragraph.
        for (int y = 5; y <= 13; y += 2)
            p.drawLine(4, y, y == 13 ? 8 : 11, y);
        break;
    default:
        drawSheet(p);
        break;
    }
    return pixmap;
}

} // namespace

QIcon SmallTypeIcon(int typeClass)
{
    AssertOnUiThread();
    static std::map<int, QIcon> drawn;
    auto it = drawn.find(typeClass);
    // An unknown class gets an entry of its own, holding the plain sheet.
    if (it == drawn.end())
        it = drawn.emplace(typeClass, QIcon(drawIcon(typeClass))).first;
    return it->second;
}

} // namespace quarn
