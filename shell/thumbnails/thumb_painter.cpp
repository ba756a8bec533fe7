/*
 * Builds thumbnail cells as off-screen images and keeps the process-wide look they are painted
 * with. The static setters change one shared look and raise its version; a painter copies a look
 * when made, so later changes do not reach it. The draw methods choose a caption and mark codes,
 * then go through buildCell, which works out the rectangles, paints background, frame, marks and
 * caption, and hands back the picture area. A picture, type picture or icon is painted into that
 * area afterwards, then the problem mark if there is one. Style and target size must be set before
 * drawing, since the geometry is computed from both.
 */
#include "shell/thumbnails/thumb_painter.h"

#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "core/settings/colour_schemes.h"
#include "platform/qt/ui_thread.h"
#include "shell/controls/list_ctrl_ex.h"
#include "shell/thumbnails/thumb_resources.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QThread>

#include <algorithm>

namespace quarn {

namespace {

// Presets 0 to 2 carry this in slot 11 only, so loading one of them leaves the cell background as
// it was. A 0 in the table is a real value: it puts the slot back on its default.
constexpr ColourRef U = ThumbPainter::kUnchanged;
// Preset schemes 0..2, slots 1..11 (index 0 unused). Scheme 3 copies the default table.
constexpr ColourRef kPresets[3][12] = {
    { 0, 0xFFFFFF, 0x808080, 0xDCDCDC, 0xDCDCDC, 0, 0, 0xFFFFFF, 0, 0x5A5A5A, 0x808080, U },
    { 0, 0xFFFFFF, 0x808080, 0xC0C0C0, 0x808080, 0, 0, 0xFFFFFF, 0, 0x5A5A5A, 0x808080, U },
    { 0, 0xFFFFFF, 0x141414, 0x808080, 0x808080, 0, 0, 0xFFFFFF, 0xFFFFFF, 0x141414, 0x5A5A5A, U },
};

// The button face colour of the desktop; the classic grey without a running application.
ColourRef buttonFace()
{
    // The cast gives null when there is no application or only a non-GUI one, and the test then
    // stops before instance() is dereferenced. The palette is read only on the application's own
    // thread.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        return fromQColor(QGuiApplication::palette().color(QPalette::Button));
    return 0xC0C0C0;
}

// The look together with what is derived from it. pens and brushes must follow look slot by slot,
// so a colour change has to be followed by makeTools for that slot; version rises so that holders
// of an older copy can tell it is out of date.
struct SharedLook {
    bool initialised = false;
    ThumbLook look;
    std::array<ColourRef, ThumbLook::kSlots> saved {};
    std::uint64_t version = 0;
    std::array<QPen, ThumbLook::kSlots> pens;
    std::array<QBrush, ThumbLook::kSlots> brushes;

    void makeTools(int slot)
    {
        // The resolved colour is used, so a slot whose current value is 0 gets tools in its
        // default colour. Pen width 0 is Qt's cosmetic pen, one pixel wide at any scale.
        const QColor c = toQColor(look.colour(slot));
        pens[static_cast<size_t>(slot)] = QPen(c, 0);
        brushes[static_cast<size_t>(slot)] = QBrush(c);
    }
};

// A shown icon list's colours become the cells' background, window and caption colours; true
// when the look changed.
bool takeListColours(std::uint32_t text, std::uint32_t back)
{
    // The setters count only real changes, so comparing the version before and after tells whether
    // any of the three calls had an effect.
    const std::uint64_t before = ThumbPainter::lookVersion();
    ThumbPainter::setColour(ThumbPainter::kBackgroundSlot, back);
    ThumbPainter::setWindowColour(back);
    ThumbPainter::setColour(ThumbPainter::kCaptionTextSlot, text);
    return ThumbPainter::lookVersion() != before;
}

// The process-wide look is the user-interface thread's: every road to it passes here.
SharedLook& shared()
{
    // Checked on every call, not just the first, because the look has no lock and relies on a
    // single thread using it.
    AssertOnUiThread();
    static SharedLook s;
    // From the moment the look exists, the program's lists hand it their icon colours.
    static const bool followsLists = (ListCtrlEx::SetIconColourSink(takeListColours), true);
    (void)followsLists;
    return s;
}

SharedLook& initialisedShared()
{
    // initMetrics itself must go through shared(), not through this function, or the two would
    // call each other without end.
    ThumbPainter::initMetrics();
    return shared();
}

// The caption of a disk file: its last path part cut at its first ".".
std::string markedCaption(const std::string& path)
{
    // Both separators are accepted. "C:\pics\sun.sm!.jpg" gives "sun.sm!.jpg" and then "sun", so
    // the hiding mark goes along with the extension. A name that starts with a dot gives an empty
    // caption, which drawCaption leaves out.
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const size_t dot = name.find('.'); dot != std::string::npos)
        name.resize(dot);
    return name;
}

// Turns a file's class into the code of the first mark in its row; a class without a case of its
// own gets 7.
int typeClassMark(int typeClass)
{
    switch (typeClass) {
    case MediaType::kClassImage:
        return 0;
    case MediaType::kClassMovie:
        return 1;
    case MediaType::kClassAudio:
        return 2;
    case MediaType::kClassText:
        return 3;
    default:
        return 7;
    }
}

// A display thumbnail's pixels as an image (16 bits 5-5-5, 24 or 32 bits; rows bottom-up).
QImage thumbnailImage(const DisplayThumbnail& t)
{
    // Answers a null image for a depth it does not know or for empty measurements, and the callers
    // then fall back to a type picture.
    QImage::Format format;
    switch (t.bitsPerPixel) {
    case 15:
    case 16:
        format = QImage::Format_RGB555;
        break;
    case 24:
        // Blue comes first in memory for 24-bit pixels, hence BGR and not RGB.
        format = QImage::Format_BGR888;
        break;
    case 32:
        format = QImage::Format_RGB32;
        break;
    default:
        return {};
    }
    if (t.empty() || t.width < 1 || t.height < 1 || t.stride < 1)
        return {};
    // This image only borrows the thumbnail's memory, with the row length given by stride, so it
    // must not outlive t. The flip on the next line puts the top row first.
    const QImage rows(t.pixels.get(), t.width, t.height, t.stride, format);
    return rows.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
}

// An icon for a plain file: a sheet carrying its extension (32 x 32).
QImage plainFileIcon(const std::string& path)
{
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Clearing them to transparent lets the cell's background
    // show round the sheet.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    QPolygon sheet;
    sheet << QPoint(5, 1) << QPoint(20, 1) << QPoint(27, 8) << QPoint(27, 30) << QPoint(5, 30);
    p.setPen(QColor(80, 80, 80));
    p.setBrush(QColor(250, 250, 250));
    p.drawPolygon(sheet);
    p.drawLine(20, 1, 20, 8);
    p.drawLine(20, 8, 27, 8);
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string extension;
    // The last dot counts here, unlike in markedCaption, and at most 4 bytes are kept:
    // "a.sm!.jpeg" gives "jpeg". A name without a dot, or ending in one, gets a blank sheet
    // without the band.
    if (const size_t dot = name.find_last_of('.'); dot != std::string::npos)
        extension = name.substr(dot + 1, 4);
    if (!extension.empty()) {
        p.fillRect(2, 15, 28, 10, QColor(60, 90, 150));
        QFont font;
        font.setPixelSize(8);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(2, 15, 28, 10), Qt::AlignCenter, QString::fromStdString(extension).toUpper());
    }
    return icon;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ThumbLook

ColourRef ThumbLook::colour(int slot) const
{
    if (slot < 1 || slot >= kSlots)
        return 0;
    // 0 doubles as "use the default", so a slot shows black only when its default is 0 as well.
    const ColourRef c = current[static_cast<size_t>(slot)];
    return c != 0 ? c : defaults[static_cast<size_t>(slot)];
}

// The answer is the stored value, not the visible one: a slot showing its default answers 0.
// Storing that 0 again later puts the default back in force.
ColourRef ThumbLook::setColour(int slot, ColourRef colour)
{
    if (slot < 1 || slot >= kSlots)
        return 0;
    const ColourRef old = current[static_cast<size_t>(slot)];
    if (colour != old)
        current[static_cast<size_t>(slot)] = colour;
    return old;
}

// Works on this look alone, with no pens, brushes or version to keep in step, which is why a
// painter can call it on its own copy away from the shared look. A number outside 0 to 3 is
// remembered as the scheme but changes no colour; slot 12 is never touched.
void ThumbLook::loadScheme(int n)
{
    scheme = n;
    if (n < 0 || n > 3)
        return;
    for (int slot = 1; slot <= 11; ++slot) {
        const ColourRef value = n == 3 ? defaults[static_cast<size_t>(slot)] : kPresets[n][slot];
        if (value != ThumbPainter::kUnchanged)
            setColour(slot, value);
    }
}

// The pointer leads into the shared frame list, so it is valid only while some look still holds
// that list.
const FrameImage* ThumbLook::frame(int index) const
{
    if (!frames || index < 0 || index >= static_cast<int>(frames->size()))
        return nullptr;
    const FrameImage& f = (*frames)[static_cast<size_t>(index)];
    return f.picture.isNull() ? nullptr : &f;
}

// ---------------------------------------------------------------------------------------------
// Process-wide look

void ThumbPainter::initMetrics()
{
    SharedLook& s = shared();
    if (s.initialised)
        return;
    // Set before the work below, so a call that came back here meanwhile would return at once
    // instead of starting again.
    s.initialised = true;
    ThumbLook& l = s.look;
    const ColourRef face = buttonFace();
    const ColourRef window = ColorSchemes::systemColour(SystemColour::Window);
    // One value per slot, in order from 0 to 12. Slots 3, 4 and 10 take the button face and slot
    // 11 the window colour; the slots given 0 are black by default.
    l.defaults = { 0, ColorSchemes::systemColour(SystemColour::ButtonHighlight),
        ColorSchemes::systemColour(SystemColour::ButtonShadow), face, face, 0, 0, 0xFFFFFF, 0, 0x5A5A5A, face,
        window, 0 };
    l.current.fill(0);
    l.windowColour = window;
    // An empty list rather than null, because setFrameImage copies whatever the pointer leads to
    // without testing it.
    if (!l.frames)
        l.frames = std::make_shared<const std::vector<FrameImage>>();
    // Must follow the filling of defaults: with every current value at 0, the tools take their
    // colours from there.
    for (int slot = 0; slot < ThumbLook::kSlots; ++slot)
        s.makeTools(slot);
    ThumbResources::instance();
    ++s.version;
}

// Goes through shared(), so nothing is initialised just to be thrown away. The version returns to
// 0 and the next getter or setter builds the look afresh; the list colour sink stays registered,
// since that happens once per process.
void ThumbPainter::resetShared()
{
    shared() = SharedLook();
}

// The version rises even when the value is the same as before. Painters already made keep their
// style; new ones, and those made from a later snapshot, start with this one.
void ThumbPainter::setDefaultStyle(int n)
{
    initialisedShared().look.defaultStyle = n;
    ++shared().version;
}

void ThumbPainter::setDefaultEdge(int n)
{
    initialisedShared().look.defaultEdge = n;
    ++shared().version;
}

void ThumbPainter::setDefaultColourScheme(int n)
{
    initialisedShared().look.defaultScheme = n;
    ++shared().version;
}

// Leaves slot 11 alone. The colour gets there only when a painter's reset copies it into its own
// look, or when a caller sets the slot too, as takeListColours does.
void ThumbPainter::setWindowColour(ColourRef colour)
{
    SharedLook& s = initialisedShared();
    if (s.look.windowColour != colour) {
        s.look.windowColour = colour;
        ++s.version;
    }
}

ColourRef ThumbPainter::windowColour()
{
    return initialisedShared().look.windowColour;
}

ColourRef ThumbPainter::getColour(int slot)
{
    return initialisedShared().look.colour(slot);
}

// Answers a copy, so a pen held by a caller does not follow later colour changes. An index outside
// 1 to 12 gives a pen that draws nothing.
QPen ThumbPainter::getPen(int slot)
{
    SharedLook& s = initialisedShared();
    return slot < 1 || slot >= ThumbLook::kSlots ? QPen(Qt::NoPen) : s.pens[static_cast<size_t>(slot)];
}

QBrush ThumbPainter::getBrush(int slot)
{
    SharedLook& s = initialisedShared();
    return slot < 1 || slot >= ThumbLook::kSlots ? QBrush() : s.brushes[static_cast<size_t>(slot)];
}

ColourRef ThumbPainter::setColour(int slot, ColourRef colour)
{
    SharedLook& s = initialisedShared();
    if (slot < 1 || slot >= ThumbLook::kSlots)
        return 0;
    // Compared with the stored value: writing a slot's default colour over a stored 0 counts as a
    // change although the cell looks the same.
    const ColourRef old = s.look.setColour(slot, colour);
    if (old != colour) {
        s.makeTools(slot);
        ++s.version;
    }
    return old;
}

// The shared counterpart of ThumbLook::loadScheme. Each slot goes through the static setColour, so
// pens and brushes are renewed along with the colours.
void ThumbPainter::setColourScheme(int n)
{
    SharedLook& s = initialisedShared();
    s.look.scheme = n;
    if (n < 0 || n > 3)
        return;
    for (int slot = 1; slot <= 11; ++slot) {
        const ColourRef value = n == 3 ? s.look.defaults[static_cast<size_t>(slot)] : kPresets[n][slot];
        if (value != kUnchanged)
            setColour(slot, value);
    }
    // Counts the new scheme number itself, as the colours may all have been equal already.
    ++s.version;
}

int ThumbPainter::colourScheme()
{
    return initialisedShared().look.scheme;
}

// Keeps the stored values, zeros included, so slots on their default return to it. There is one
// saved set, and a second save replaces the first.
void ThumbPainter::saveColours()
{
    SharedLook& s = initialisedShared();
    s.saved = s.look.current;
}

void ThumbPainter::restoreColours()
{
    SharedLook& s = initialisedShared();
    // Covers slot 12 as well, which the schemes leave out. Going through setColour renews the
    // tools and counts only slots that differ. Without an earlier save the saved values are all 0,
    // so every slot falls back to its default.
    for (int slot = 1; slot <= 12; ++slot)
        setColour(slot, s.saved[static_cast<size_t>(slot)]);
}

void ThumbPainter::setFrameImage(int index, const QImage& bitmap, int corner, ColourRef transparent)
{
    if (index < 0)
        return;
    SharedLook& s = initialisedShared();
    // The list is copied, changed and then swapped in, never edited in place: painters and
    // snapshots share the old one and may be reading it on other threads.
    auto frames = std::make_shared<std::vector<FrameImage>>(*s.look.frames);
    // Rounds up to the next multiple of 5 above the index: 8 gives (8 / 5 + 1) * 5 = 10 entries.
    // The added entries have null pictures, which frame() reports as absent.
    if (index >= static_cast<int>(frames->size()))
        frames->resize(static_cast<size_t>((index / 5 + 1) * 5));
    FrameImage& entry = (*frames)[static_cast<size_t>(index)];
    // A copy of the pixels in a format of its own, so later changes to the caller's bitmap do
    // not reach the painter.
    entry.picture = bitmap.isNull() ? QImage() : bitmap.convertToFormat(QImage::Format_RGB32).copy();
    entry.corner = std::max(0, corner);
    entry.transparent = transparent;
    s.look.frames = std::move(frames);
    ++s.version;
}

std::uint64_t ThumbPainter::lookVersion()
{
    return initialisedShared().version;
}

// Colours are copied by value, while the frame list is shared through its pointer; that holds
// because a published list is not altered.
ThumbLook ThumbPainter::currentLook()
{
    return initialisedShared().look;
}

std::shared_ptr<const ThumbLookStyle> ThumbPainter::snapshot()
{
    return std::make_shared<const ThumbLookStyle>(currentLook());
}

// ---------------------------------------------------------------------------------------------
// Painter object

ThumbPainter::ThumbPainter()
    : ThumbPainter(currentLook())
{ }

// Takes the look's colours as they are and does not load its default scheme; only reset does that.
ThumbPainter::ThumbPainter(const ThumbLook& look)
    : look_(look)
    , style_(look.defaultStyle)
    , edge_(look.defaultEdge)
{
    if (!look_.frames)
        look_.frames = std::make_shared<const std::vector<FrameImage>>();
}

void ThumbPainter::reset()
{
    style_ = look_.defaultStyle;
    edge_ = look_.defaultEdge;
    // Remembered because every scheme writes slot 8: preset 2, for one, would turn the caption
    // white. The stored value is kept, so a 0 still means the default afterwards.
    const ColourRef caption = look_.current[8];
    const int scheme = look_.defaultScheme >= 0 && look_.defaultScheme <= 3 ? look_.defaultScheme : 3;
    look_.loadScheme(scheme);
    // Must come after loadScheme, since scheme 3 copies the default table into slot 11 too.
    look_.setColour(11, look_.windowColour);
    look_.setColour(8, caption);
}

// The sizes answered depend on the current style, so call setStyle first when asking for them.
// With size 72, border 0 and style 1 the rectangle ends at 74 and 101, and the image is 75 by 102,
// the same one extra pixel that buildCell adds.
void ThumbPainter::setTarget(int size, int border, int* cellWidth, int* cellHeight)
{
    size_ = size;
    border_ = border;
    if (cellWidth != nullptr || cellHeight != nullptr) {
        const CellRect r = cellRect();
        if (cellWidth != nullptr)
            *cellWidth = r.right + 1;
        if (cellHeight != nullptr)
            *cellHeight = r.bottom + 1;
    }
}

// Steps at 4, 8 and 16: a border of 4 gives 4, 5 gives 6, 9 gives 8 and 17 gives 10. Zero and
// negative borders give 4.
int ThumbPainter::borderWidth(int border)
{
    if (border <= 4)
        return 4;
    if (border <= 8)
        return 6;
    if (border <= 16)
        return 8;
    return 10;
}

// Style 2 with size 72 and border 4 starts from 82 by 109 and grows by 4 - 1 = 3 each way to 85 by
// 112.
CellRect ThumbPainter::cellRect() const
{
    CellRect r { 0, 0, size_ + 2 * border_ + 2, size_ + 2 * border_ + 29 };
    if (style_ == 0 && border_ >= 0 && border_ <= 2) {
        r.right += 3;
        r.bottom += 3;
    } else if (style_ == 2) {
        r.right += borderWidth(border_) - 1;
        r.bottom += borderWidth(border_) - 1;
    }
    return r;
}

// A width or height below 1 or above the size becomes the full size, so 0, 0 asks for the whole
// square. Size 72, border 0, style 1 and a 72 by 48 picture give x = (74 - 72 - 1) / 2 = 0 and y =
// 12 + 13 = 25, so the frame is (0, 25, 74, 75).
CellRect ThumbPainter::pictureFrameRect(int w, int h) const
{
    if (w > size_ || w < 1)
        w = size_;
    if (h > size_ || h < 1)
        h = size_;
    const CellRect r = cellRect();
    int x = (r.right - r.left - w - 1) / 2;
    int y = (size_ - h) / 2 + border_ + r.top + 13;
    if (style_ == 0 && border_ >= 0 && border_ <= 2) {
        // Makes up for the extra room cellRect adds on the right for this style: with size 72, x
        // is (77 - 73) / 2 - 2 = 0, the same as without it.
        x -= 2;
        y -= 2;
    } else if (style_ == 2) {
        x -= borderWidth(border_) / 2;
        y += 2;
    }
    return CellRect { x, y, x + w + 2, y + h + 2 };
}

// Has to correct w and h by the same rule as pictureFrameRect, or area and frame would not match.
// The frame (0, 25, 74, 75) gives the area (1, 26, 73, 74).
CellRect ThumbPainter::imageRect(int w, int h) const
{
    if (w > size_ || w < 1)
        w = size_;
    if (h > size_ || h < 1)
        h = size_;
    const CellRect f = pictureFrameRect(w, h);
    return CellRect { f.left + 1, f.top + 1, f.left + 1 + w, f.top + 1 + h };
}

// Every cell kind comes through here. The picture itself is not drawn: the caller paints it into
// the area answered, so it lies over the frame and background.
ThumbPainter::Cell ThumbPainter::buildCell(
    const std::string& caption, int w, int h, int markCount, const int* marks)
{
    if (w > size_ || w < 1)
        w = size_;
    if (h > size_ || h < 1)
        h = size_;
    const CellRect cell = cellRect();
    const CellRect frame = pictureFrameRect(w, h);
    const CellRect area = imageRect(w, h);
    Cell out;
    out.area = area;
    out.image = QImage(cell.right + 1, cell.bottom + 1, QImage::Format_RGB32);
    // The area is filled in but the image is null when it could not be created; callers test the
    // image before they open a painter on it.
    if (out.image.isNull())
        return out;
    out.image.fill(toQColor(look_.colour(11)));
    QPainter painter(&out.image);
    // The frame comes first, because only this step knows which bands the style leaves for marks
    // and caption, and those are then painted over it.
    const Bands bands = drawFrame(painter, cell, frame, area);
    drawMarks(painter, bands.mark, markCount, marks, bands.centreMarks);
    drawCaption(painter, bands.caption, caption);
    return out;
}

// One set serves the whole row, so large and small marks are never mixed. Codes out of range add
// no width, but codes must not be null when count is above 0; drawMarks tests that beforehand.
bool ThumbPainter::usesLargeMarks(const CellRect& band, int count, const int* codes)
{
    if (band.height() < 12)
        return false;
    int total = 0;
    for (int i = 0; i < count; ++i)
        if (codes[i] >= 0 && codes[i] < ThumbResources::kMarkCodes)
            total += ThumbResources::kLargeWidths[static_cast<size_t>(codes[i])];
    return total <= band.width();
}

void ThumbPainter::drawMarks(
    QPainter& painter, const CellRect& band, int count, const int* codes, bool centre)
{
    if (count < 1 || codes == nullptr || band.width() < 1 || band.height() < 1)
        return;
    const bool large = usesLargeMarks(band, count, codes);
    const ThumbResources& resources = ThumbResources::instance();
    int x = band.left;
    for (int i = 0; i < count; ++i) {
        // An icon too wide for the rest of the band is passed over without moving x, so a narrower
        // one later in the row can still find room.
        const QImage& icon = resources.markIcon(codes[i], large);
        if (icon.isNull() || x + icon.width() > band.right)
            continue;
        const int y = centre ? band.top + (band.height() - icon.height()) / 2 : band.top;
        painter.drawImage(x, y, icon);
        x += icon.width();
    }
}

void ThumbPainter::drawCaption(QPainter& painter, const CellRect& band, const std::string& caption)
{
    if (caption.empty() || band.width() < 1 || band.height() < 1)
        return;
    QFont font = painter.font();
    // The text height follows the band, 3 pixels less and never below 6: a band of 13 gives a 10
    // pixel font.
    font.setPixelSize(std::max(6, band.height() - 3));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    painter.setFont(font);
    painter.setPen(toQColor(look_.colour(8)));
    // Centred when narrower than the band less 2 pixels; else from the left, cut with "...".
    const QFontMetrics metrics(font);
    const QString whole = QString::fromStdString(caption);
    const QRect box(band.left, band.top, band.width(), band.height());
    // In a band 70 wide, text up to 67 is centred, 68 to 70 is drawn whole from the left, and
    // anything wider is cut by fittedCaption.
    const bool fits = metrics.horizontalAdvance(whole) < band.width() - 2;
    const QString text = fits ? whole : fittedCaption(whole, metrics, band.width());
    const Qt::Alignment across = fits ? Qt::AlignHCenter : Qt::AlignLeft;
    painter.save();
    painter.setClipRect(box);
    painter.drawText(box, across | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
}

QString ThumbPainter::fittedCaption(const QString& caption, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(caption) <= width)
        return caption;
    const QString dots = QStringLiteral("...");
    // The longest start that fits with the dots (whole characters, never half a pair).
    int lo = 0, hi = static_cast<int>(caption.size());
    while (lo < hi) {
        // Rounded up on purpose: with lo 3 and hi 4 a rounded-down middle would be 3 again, and lo
        // = mid would loop for ever. When not even one character fits beside the dots, the dots
        // alone are answered, even if they are wider than the band.
        const int mid = (lo + hi + 1) / 2;
        if (metrics.horizontalAdvance(caption.left(mid) + dots) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    int n = lo;
    if (n > 0 && n < caption.size() && caption.at(n - 1).isHighSurrogate())
        --n;
    return caption.left(n) + dots;
}

ThumbPainter::Cell ThumbPainter::fileCell(const FileItem& file, int w, int h)
{
    // Room enough: the type mark, code 12 and five state marks make 7 at most. A further state
    // mark fills the array, and one beyond that needs a larger one.
    int marks[8];
    int n = 0;
    marks[n++] = typeClassMark(fileTypeClass(file.fileType()));
    // Either of the two properties is enough, so a linked annotation shows the same mark as one of
    // the file's own; attachments work alike.
    const bool annotated = file.properties().property(FileItem::kAnnotation, 0).has_value()
        || file.properties().property(FileItem::kLinkedPath, 0).has_value();
    const bool attached = file.properties().property(FileItem::kAttachment, 0).has_value()
        || file.properties().property(FileItem::kLinkedAttachment, 0).has_value();
    const bool bookmark = file.values().isBookmark();
    const bool enciphered = file.isEncrypted();
    const bool hidden = file.isSecuredLink();
    if (annotated || attached || bookmark || enciphered || hidden) {
        marks[n++] = 12;
        if (annotated)
            marks[n++] = 11;
        if (attached)
            marks[n++] = 10;
        if (bookmark)
            marks[n++] = 4;
        if (enciphered)
            marks[n++] = 8;
        if (hidden)
            marks[n++] = 9;
    }
    return buildCell(file.name(), w, h, n, marks);
}

ThumbPainter::Cell ThumbPainter::markedCell(const std::string& path, int typeId, int w, int h)
{
    // Exactly full in state 2: an image then has the codes 0, 12, 8, 9. State 3 leaves out the 9
    // and state 1 leaves out the 8.
    int marks[4];
    int n = 0;
    marks[n++] = typeClassMark(fileTypeClass(typeId));
    const int hiddenState = hiddenStateOfPath(path.c_str()); // 3 ".sm!", 2 ".sx!", 1 ".se!"
    if (hiddenState != 0) {
        marks[n++] = 12;
        if (hiddenState == 3 || hiddenState == 2)
            marks[n++] = 8;
        if (hiddenState == 2 || hiddenState == 1)
            marks[n++] = 9;
    }
    return buildCell(markedCaption(path), w, h, n, marks);
}

QImage ThumbPainter::drawFileCell(const FileItem& file, int w, int h)
{
    return fileCell(file, w, h).image;
}

QImage ThumbPainter::drawMarkedCell(const std::string& path, int typeId, int w, int h)
{
    return markedCell(path, typeId, w, h).image;
}

QImage ThumbPainter::drawCaptionCell(const std::string& caption)
{
    // Sizes of 0 select the full square, and the null mark list is allowed because the count is 0.
    return buildCell(caption, 0, 0, 0, nullptr).image;
}

QImage ThumbPainter::drawPathCaptionCell(const std::string& path)
{
    return drawCaptionCell(markedCaption(path));
}

QImage ThumbPainter::drawNumberCell(const std::string& caption)
{
    const int marks[] = { 0, 12, 2, 3 };
    Cell cell = buildCell(caption, size_, size_, 4, marks);
    if (cell.image.isNull())
        return cell.image;
    const CellRect& a = cell.area;
    // With size 72 the band is 72 * 58 / 100 = 41 pixels high and starts (72 - 41) / 2 = 15 below
    // the top of the area; the digits use that height as their font size.
    const int bandHeight = a.height() * 58 / 100;
    const int top = a.top + (a.height() - bandHeight) / 2;
    const QRect band(a.left + 2, top, a.width() - 4, bandHeight);
    if (band.width() > 0 && band.height() > 0) {
        QPainter painter(&cell.image);
        QFont font = painter.font();
        font.setPixelSize(std::max(6, bandHeight));
        painter.setFont(font);
        painter.setPen(toQColor(look_.colour(8)));
        painter.drawText(band, Qt::AlignCenter | Qt::TextSingleLine, QString::number(size_));
    }
    return cell.image;
}

// Paints an empty full-size cell and reads the pixel in the middle of its picture area, so a style
// that paints there is taken into account. Each call costs a whole cell, so keep the result rather
// than asking per picture.
QColor ThumbPainter::pictureBackground()
{
    const Cell cell = buildCell(std::string(), size_, size_, 0, nullptr);
    if (cell.image.isNull() || cell.area.width() < 1 || cell.area.height() < 1)
        return toQColor(look_.colour(kBackgroundSlot));
    return cell.image.pixelColor(
        (cell.area.left + cell.area.right) / 2, (cell.area.top + cell.area.bottom) / 2);
}

void ThumbPainter::drawPictureCentred(Cell& cell, const QImage& picture)
{
    if (picture.isNull() || cell.image.isNull())
        return;
    const CellRect& a = cell.area;
    QPainter painter(&cell.image);
    // The picture is not scaled. buildCell limits the area to the painter's size, so a larger
    // picture has negative offsets and is cropped evenly on both sides instead of covering the
    // frame.
    painter.setClipRect(QRect(a.left, a.top, a.width(), a.height()));
    painter.drawImage(
        a.left + (a.width() - picture.width()) / 2, a.top + (a.height() - picture.height()) / 2, picture);
}

void ThumbPainter::drawTypePicture(Cell& cell, int resourceId)
{
    const QImage& picture = ThumbResources::instance().typePicture(resourceId);
    if (picture.isNull() || cell.image.isNull())
        return;
    // Centred in a 31 by 31 box in the middle of the picture area.
    const CellRect& a = cell.area;
    // For an area 72 wide the box starts (72 - 31) / 2 = 20 pixels in. In a smaller area the
    // offset is negative and the clip cuts the picture.
    const int left = a.left + (a.width() - 31) / 2, top = a.top + (a.height() - 31) / 2;
    QPainter painter(&cell.image);
    painter.setClipRect(QRect(a.left, a.top, a.width(), a.height()));
    painter.drawImage(left + (31 - picture.width()) / 2, top + (31 - picture.height()) / 2, picture);
}

void ThumbPainter::drawPictureProblem(Cell& cell, AddProblem problem)
{
    const char* words = pictureProblemLabel(problem);
    // An empty label means there is nothing to report. Areas under 4 pixels are left out, as the
    // frame and the margins of the text would use them up.
    if (*words == '\0' || cell.image.isNull() || cell.area.width() < 4 || cell.area.height() < 4)
        return;
    // A red frame round the picture area and a red band across its foot saying why.
    const CellRect& a = cell.area;
    QPainter painter(&cell.image);
    const QRect area(a.left, a.top, a.width(), a.height());
    painter.setClipRect(area);
    const QColor red(kProblemRed);
    painter.setPen(QPen(red, 2));
    painter.setBrush(Qt::NoBrush);
    // Drawn one pixel inside the area because a 2 pixel pen spreads to both sides of its line; on
    // the edge itself the clip would take half of it.
    painter.drawRect(area.adjusted(1, 1, -1, -1));
    const QString text = QString::fromLatin1(words);
    // The words as large as fit across the area, down to 7 pixels.
    QFont font = painter.font();
    font.setWeight(QFont::Bold);
    font.setItalic(false);
    // An area 72 high starts at 12 pixels and one 30 high at 8. The loop then shrinks the font
    // until the words fit; what is still too wide at 7 is cut by fittedCaption below.
    int size = std::clamp(a.height() / 6, 8, 12);
    font.setPixelSize(size);
    while (size > 7 && QFontMetrics(font).horizontalAdvance(text) > a.width() - 4)
        font.setPixelSize(--size);
    const QFontMetrics metrics(font);
    const int bandHeight = std::min(a.height(), metrics.height() + 4);
    const QRect band(a.left, a.bottom - bandHeight, a.width(), bandHeight);
    painter.fillRect(band, red);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(band.adjusted(1, 2, -1, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
        fittedCaption(text, metrics, band.width() - 2));
}

QImage ThumbPainter::drawCatalogueFile(const FileItem& file, const DisplayThumbnail& thumbnail)
{
    const int type = file.fileType();
    const int typeClass = fileTypeClass(type);
    // A picture that could not be read whole says so over what its cell shows.
    const AddProblem problem
        = typeClass == MediaType::kClassImage ? file.values().pictureState() : AddProblem::kNone;
    if (typeClass == MediaType::kClassImage || typeClass == MediaType::kClassMovie
        || type == MediaType::kBookmarkFile) {
        // Only pictures, films and bookmark files use the thumbnail. The cell is built to its
        // measurements, so the frame closes round it; a null image falls through to the type
        // pictures.
        const QImage picture = thumbnailImage(thumbnail);
        if (!picture.isNull()) {
            Cell cell = fileCell(file, picture.width(), picture.height());
            drawPictureCentred(cell, picture);
            drawPictureProblem(cell, problem);
            return cell.image;
        }
    }
    // Sound and text files override this choice, so a bookmark of either class shows the picture
    // of its class. The bookmark is still told by its mark from fileCell.
    int picture = file.values().isBookmark() ? ThumbResources::kBookmark : ThumbResources::kGenericFile;
    if (typeClass == MediaType::kClassAudio)
        picture = ThumbResources::kSoundFile;
    else if (typeClass == MediaType::kClassText)
        picture = ThumbResources::kTextFile;
    Cell cell = fileCell(file, 0, 0);
    drawTypePicture(cell, picture);
    drawPictureProblem(cell, problem);
    return cell.image;
}

QImage ThumbPainter::drawPathFile(const std::string& path, int typeId, const DisplayThumbnail& thumbnail)
{
    // 0 stands for "not known yet", and the type is then worked out from the extension before
    // anything else is decided.
    if (typeId == 0)
        typeId = fileTypeFromExtension(path.c_str());
    const int typeClass = fileTypeClass(typeId);
    const int fallback
        = typeId == MediaType::kBookmarkFile ? ThumbResources::kBookmark : ThumbResources::kGenericFile;
    // Decided before the thumbnail is looked at, so sound and text files keep their type picture
    // even when one is passed in.
    if (typeClass == MediaType::kClassAudio || typeClass == MediaType::kClassText) {
        Cell cell = markedCell(path, typeId, 0, 0);
        drawTypePicture(cell,
            typeClass == MediaType::kClassAudio ? ThumbResources::kSoundFile : ThumbResources::kTextFile);
        return cell.image;
    }
    if (!path.empty()
        && (typeClass == MediaType::kClassImage || typeClass == MediaType::kClassMovie
            || typeId == MediaType::kBookmarkFile)) {
        const QImage picture = thumbnailImage(thumbnail);
        if (!picture.isNull()) {
            Cell cell = markedCell(path, typeId, picture.width(), picture.height());
            drawPictureCentred(cell, picture);
            return cell.image;
        }
        Cell cell = markedCell(path, typeId, 0, 0);
        drawTypePicture(cell, fallback);
        return cell.image;
    }
    // Reached with an empty path, or with a type that has no picture of its own. The first gets
    // the fallback picture, the second a sheet with its extension.
    Cell cell = markedCell(path, typeId, 0, 0);
    if (path.empty()) {
        drawTypePicture(cell, fallback);
    } else if (!cell.image.isNull()) {
        const QImage icon = plainFileIcon(path);
        QPainter painter(&cell.image);
        const CellRect& a = cell.area;
        painter.setClipRect(QRect(a.left, a.top, a.width(), a.height()));
        painter.drawImage(a.left + (a.width() - 32) / 2, a.top + (a.height() - 32) / 2, icon);
    }
    return cell.image;
}

void ThumbPainter::blitBitmap(QPainter& painter, const QImage& bitmap, int x, int y)
{
    painter.save();
    // Source mode replaces the pixels underneath, transparency included, instead of blending. The
    // save and restore keep that mode from affecting what the caller paints next.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(x, y, bitmap);
    painter.restore();
}

void registerDrawnFrameImages()
{
    // Fills indexes 8 to 11, 20 to 23, 32 to 35 and 44 to 47, leaving the gaps as empty entries.
    // The corner table starts at style 8, hence style - 8. Each of the 16 calls raises the look
    // version, so register before taking snapshots that should carry these frames.
    for (int scheme = 0; scheme < 4; ++scheme)
        for (int style = 8; style <= 11; ++style)
            ThumbPainter::setFrameImage(style + 12 * scheme, drawnFramePicture(style, scheme),
                kDrawnFrameCorners[static_cast<size_t>(style - 8)], 0xFFFFFF);
}

} // namespace quarn
