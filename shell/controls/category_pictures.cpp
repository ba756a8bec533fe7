/*
 * Draws the 16 by 16 pictures of the category trees with a painter and keeps the finished icons in
 * function-local statics. The fixed set is built as a whole on the first call of picture(), while
 * kindPicture() makes a tile the first time it is needed. A kind passes through sharedKind() to
 * the kind that stands for its group and then through kindLook() to a colour and a mark, so a
 * group shares one cached icon.
 */
#include "shell/controls/category_pictures.h"

#include "catalogue/category_kind.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <map>

namespace quarn {

namespace {

// A new QPixmap holds undefined pixels, so it must be filled before anything is drawn on it.
QPixmap canvas()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QIcon folder(bool open, QColor colour)
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour.darker(170));
    p.setBrush(colour.darker(115));
    p.drawRect(QRectF(1.5, 3.5, 6, 2));
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    if (open) {
        QPainterPath lid;
        lid.moveTo(3.5, 7.5);
        lid.lineTo(15.5, 7.5);
        lid.lineTo(13.5, 13.5);
        lid.lineTo(1.5, 13.5);
        lid.closeSubpath();
        p.setBrush(colour.lighter(125));
        p.drawPath(lid);
    }
    return QIcon(pixmap);
}

// A rounded tile in a colour with a short mark on it.
QIcon tile(QColor colour, const QString& mark)
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour.darker(160));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    QFont font = p.font();
    // Marks of two letters get the smaller size so that they fit inside the 13 pixel tile.
    font.setPixelSize(mark.size() > 1 ? 7 : 10);
    font.setBold(true);
    p.setFont(font);
    // Keeps the mark readable on its tile. Lightness is the mean of the largest and smallest
    // colour component: (240, 240, 230) gives 235 and a black mark, (90, 120, 160) gives 125 and a
    // white one.
    p.setPen(colour.lightness() > 140 ? Qt::black : Qt::white);
    p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, mark);
    return QIcon(pixmap);
}

QIcon globe()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(20, 70, 140));
    p.setBrush(QColor(90, 160, 230));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawEllipse(QRectF(5.5, 1.5, 5, 13));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    return QIcon(pixmap);
}

QIcon disk()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(QColor(170, 170, 180));
    // There is no antialiasing here, so whole coordinates already give sharp lines.
    p.drawRect(1, 5, 13, 7);
    p.setBrush(QColor(60, 200, 60));
    p.drawRect(10, 9, 2, 1);
    return QIcon(pixmap);
}

QIcon rootPicture()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(110, 70, 10));
    p.setBrush(QColor(240, 190, 60));
    QPainterPath box;
    box.addRoundedRect(QRectF(1.5, 4.5, 13, 10), 2, 2);
    p.drawPath(box);
    p.setBrush(QColor(250, 220, 120));
    p.drawRect(QRectF(3.5, 1.5, 9, 4));
    return QIcon(pixmap);
}

QIcon plainCategory()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(40, 90, 40));
    p.setBrush(QColor(120, 200, 110));
    QPainterPath tag;
    tag.moveTo(2.5, 3.5);
    tag.lineTo(10.5, 3.5);
    tag.lineTo(14.5, 8);
    tag.lineTo(10.5, 12.5);
    tag.lineTo(2.5, 12.5);
    tag.closeSubpath();
    p.drawPath(tag);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(9.5, 7, 2, 2));
    return QIcon(pixmap);
}

// The pictures of the kinds, with the kinds that share one mapped to the same entry.
struct KindPicture {
    // tile() also derives the outline from this colour. The mark beside it points at a string
    // literal, so there is nothing to free.
    QColor colour;
    const char* mark;
};

// Returns the kind that stands for a group of kinds with one picture; a kind outside the groups
// returns itself. Kinds 24 and 29, for example, both become 19. Each representative maps to
// itself, so applying the function twice changes nothing, which kindLook relies on when
// kindPicture passes it a shared kind.
int sharedKind(int kind)
{
    switch (kind) {
    case CategoryKind::kSeries:
    case CategoryKind::kNameSeries:
    case CategoryKind::kTitleSeries:
        return CategoryKind::kSeries;
    case CategoryKind::kWelcome:
    case CategoryKind::kDisplay:
        return CategoryKind::kWelcome;
    case 19:
    case 24:
    case 29:
        return 19; // year
    case 20:
    case 25:
    case 30:
        return 20; // month
    case 21:
    case 26:
    case 31:
        return 21; // week
    case 22:
    case 27:
    case 32:
        return 22; // day
    default:
        return kind;
    }
}

// Only the representative of each group needs a case here, because the switch works on the shared
// kind.
KindPicture kindLook(int kind)
{
    switch (sharedKind(kind)) {
    case CategoryKind::kUncategorised:
        return { QColor(200, 200, 200), "?" };
    case CategoryKind::kBookmarks:
        return { QColor(230, 80, 80), "B" };
    case CategoryKind::kDirectories:
        return { QColor(230, 190, 80), "D" };
    case CategoryKind::kScreenDumps:
        return { QColor(100, 140, 220), "S" };
    case CategoryKind::kIndex:
        return { QColor(90, 90, 170), "I" };
    case CategoryKind::kLetter:
        return { QColor(150, 110, 200), "A" };
    case CategoryKind::kFileType:
        return { QColor(110, 170, 200), "T" };
    case CategoryKind::kTypeGroup:
        return { QColor(110, 170, 170), "G" };
    case CategoryKind::kFileCount:
        return { QColor(170, 170, 110), "#" };
    case CategoryKind::kSequence:
        return { QColor(200, 150, 110), "1" };
    case CategoryKind::kSizes:
        return { QColor(120, 160, 120), "Sz" };
    case CategoryKind::kPixelWidth:
        return { QColor(120, 180, 140), "W" };
    case CategoryKind::kPixelHeight:
        return { QColor(120, 180, 140), "H" };
    case CategoryKind::kPixelArea:
        return { QColor(120, 180, 140), "Ar" };
    case CategoryKind::kPixelDepth:
        return { QColor(120, 180, 140), "Bp" };
    case CategoryKind::kFileSize:
        return { QColor(120, 180, 140), "K" };
    case CategoryKind::kCreateDate:
        return { QColor(210, 120, 60), "C" };
    case 19:
        return { QColor(220, 150, 90), "Y" };
    case 20:
        return { QColor(220, 150, 90), "M" };
    case 21:
        return { QColor(220, 150, 90), "Wk" };
    case 22:
        return { QColor(220, 150, 90), "d" };
    case CategoryKind::kImportDate:
        return { QColor(60, 150, 210), "Im" };
    case CategoryKind::kModifyDate:
        return { QColor(60, 180, 120), "Mo" };
    case CategoryKind::kBookmarkIndex:
        return { QColor(230, 120, 120), "Bi" };
    case CategoryKind::kScreenDumpIndex:
        return { QColor(130, 160, 230), "Si" };
    case CategoryKind::kAuthor:
        return { QColor(200, 110, 160), "Au" };
    case CategoryKind::kDisk:
        return { QColor(150, 150, 160), "Dk" };
    case CategoryKind::kHost:
        return { QColor(90, 160, 230), "Ho" };
    case CategoryKind::kGroup:
        return { QColor(200, 200, 90), "Gr" };
    case CategoryKind::kDownloads:
        return { QColor(60, 170, 60), "v" };
    case CategoryKind::kWelcome:
        return { QColor(250, 210, 70), "*" };
    case CategoryKind::kSeries:
        return { QColor(170, 130, 90), "Se" };
    // A kind without a case gets a plain grey tile with no mark.
    default:
        return { QColor(180, 180, 180), "" };
    }
}

} // namespace

const QIcon& CategoryPictures::picture(Picture picture)
{
    AssertOnUiThread();
    // Built on first use because a QPixmap needs an existing QGuiApplication, which static
    // initialisation at program start would not have. Every value below kCount needs an entry
    // here; one left out would give a null icon.
    static const std::array<QIcon, kCount> pictures = [] {
        std::array<QIcon, kCount> p;
        p[kClosedFolder] = folder(false, QColor(240, 200, 90));
        p[kOpenFolder] = folder(true, QColor(240, 200, 90));
        p[kSpareFolder] = folder(false, QColor(170, 190, 230));
        p[kRoot] = rootPicture();
        p[kWeb] = globe();
        p[kNews] = tile(QColor(240, 240, 230), "N");
        p[kFtp] = tile(QColor(90, 120, 160), "F");
        p[kDisk] = disk();
        p[kCategory] = plainCategory();
        return p;
    }();
    // The argument must be below kCount, which is the size of the array and not a picture; the
    // index is not checked.
    return pictures[static_cast<size_t>(picture)];
}

bool CategoryPictures::hasKindPicture(int kind)
{
    return (kind >= 2 && kind <= 34) || kind == 36 || kind == 38 || kind == 39 || kind == 40 || kind == 42
        || kind == 43 || kind == 44 || kind == 47 || kind == 48 || kind == 49;
}

const QIcon& CategoryPictures::kindPicture(int kind)
{
    AssertOnUiThread();
    static const QIcon none;
    // The cache is keyed by shared kind. Adding to a std::map does not move its entries, so
    // references handed out earlier stay valid as more tiles are made.
    static std::map<int, QIcon> made;
    if (!hasKindPicture(kind))
        return none;
    // Kind 25 becomes 20 and makes the "M" tile; a later call with 30 also becomes 20 and finds
    // that tile in the map.
    const int shared = sharedKind(kind);
    auto it = made.find(shared);
    if (it == made.end()) {
        const KindPicture look = kindLook(shared);
        it = made.emplace(shared, tile(look.colour, QString::fromLatin1(look.mark))).first;
    }
    return it->second;
}

} // namespace quarn
