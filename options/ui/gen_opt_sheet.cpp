/*
 * Builds the options dialog: a tabbed sheet whose pages load stored settings into widgets and
 * write them back when asked. The sheet starts with empty placeholder tabs and puts the real page
 * in place when a tab is first shown. Pages report edits through the modified flag of their common
 * base, and the sheet enables Apply while some page has it set. OK and Apply run the same pass,
 * which calls apply() on the modified pages; a page then updates the settings in memory, saves
 * them to the profile and clears its flag. Page constructors end by clearing the flag, because
 * filling the widgets may set it.
 */
#include "options/ui/gen_opt_sheet.h"

#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "media/settings/bookmark_settings.h"
#include "media/settings/colour_settings.h"
#include "media/settings/display_settings.h"
#include "media/settings/magnifier_settings.h"
#include "media/settings/play_action_settings.h"
#include "media/settings/slideshow_settings.h"
#include "media/show/tile_grid.h"
#include "options/display_options.h"
#include "options/ui/area_picture.h"
#include "options/ui/edit_color_page.h"
#include "resources/string_table.h"
#include "shell/app/qel_app.h"
#include "shell/controls/enter_name_dlg.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/main_frame.h"
#include "shell/thumbnails/thumb_painter.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"
#include <QLineEdit>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace quarn {

namespace {

// The caption of the page's message boxes: the program's name, as every box of the program has.
QString programCaption()
{
    // The length is passed along with the data, so the name need not end in a null character.
    return QString::fromUtf8(kApplicationName.data(), static_cast<qsizetype>(kApplicationName.size()));
}

constexpr const char* kSettings = "Settings";

// Unpacks a colour that holds red in its lowest byte, then green, then blue; higher bits are
// ignored. 0x00FF8040 gives red 64, green 128 and blue 255.
QColor refColour(uint32_t ref)
{
    return QColor(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF),
        static_cast<int>((ref >> 16) & 0xFF));
}

// The order of the items matters: callers store the row number itself or translate it through a
// table of values, so a new or moved entry shifts the meaning of the rows after it. The box
// belongs to the parent given.
QComboBox* combo(std::initializer_list<const char*> items, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    for (const char* item : items)
        box->addItem(QString::fromUtf8(item));
    return box;
}

// The list index of a stored value in a table of values; -1 (no selection) when absent.
template <size_t N> int indexOf(const int (&values)[N], int value)
{
    // The search runs from the front, so a value that stood twice in a table would give its first
    // row.
    const auto it = std::find(std::begin(values), std::end(values), value);
    return it == std::end(values) ? -1 : static_cast<int>(it - std::begin(values));
}

// The reverse of indexOf(): turns a list row back into the stored value. A row of -1, which a
// combo box reports when nothing is selected, gives the fallback, so callers pass the value they
// want to keep in that case.
template <size_t N> int valueAt(const int (&values)[N], int index, int fallback)
{
    return index >= 0 && static_cast<size_t>(index) < N ? values[index] : fallback;
}

// Stored frame flags by list row: row 0, "Show Window Frame", is 1 and row 1, "Hide Window Frame",
// is 0. The frame lists of the Display and SlideShow pages must keep this order.
constexpr int kFrameValues[] = { 1, 0 };

// The "Where:" entry of a stored where: the full screen and the desktop by their codes, any other
// code the preview pane (as the players take it: a new user's single click is stored as 0).
int whereIndex(int where)
{
    return indexOf(DisplayOptionsPage::kWhereValues,
        where == kWhereFullScreen || where == kWhereDesktop ? where : kWherePreview);
}

} // namespace

// The signal goes out on a real change of the flag alone. Handlers call setModified(true) on each
// edit, so a slider drag of fifty steps makes the sheet look through its pages once, not fifty
// times.
void OptionPage::setModified(bool modified)
{
    if (modified_ == modified)
        return;
    modified_ = modified;
    emit modifiedChanged();
}

// ---- colour button ----

SchemeColourButton::SchemeColourButton(const QString& text, QWidget* parent)
    : ColourButton(parent)
{
    setText(text);
    // The grid has stored the colour chosen; the click comes only when it changed.
    connect(this, &QPushButton::clicked, this, [this] { choose(colour()); });
}

// Brightness is the plain sum of the three channels, from 0 for black to 765 for white. A sum
// equal to kDarkSum already counts as light and gets black text.
QColor SchemeColourButton::TextColourOn(const QColor& face)
{
    return face.red() + face.green() + face.blue() < kDarkSum ? QColor(Qt::white) : QColor(Qt::black);
}

// Changes the look without emitting colourChosen itself, so a page can load colours into its
// buttons without having them reported back as the user's choice.
void SchemeColourButton::showColour(uint32_t colour)
{
    // The held colour must follow the face: the Colors page reads colour() back from all its
    // buttons when one of them changes.
    SetColour(colour);
    QPalette p = palette();
    const QColor face = refColour(colour);
    p.setColor(QPalette::Button, face);
    // The label stays readable on any colour: white on dark faces, black on light ones.
    p.setColor(QPalette::ButtonText, TextColourOn(face));
    setPalette(p);
    setAutoFillBackground(true);
}

// The colour is shown before the signal is sent, because the page's handler reads it back through
// colour().
void SchemeColourButton::choose(uint32_t colour)
{
    showColour(colour);
    emit colourChosen();
}

// The call names QPushButton and not the direct base ColourButton, so painting that ColourButton
// does itself is passed over.
void SchemeColourButton::paintEvent(QPaintEvent* event)
{
    // A push button in the colour with the slot's name, as the page has always shown it.
    QPushButton::paintEvent(event);
}

// ---- layout preview ----

LayoutPreview::LayoutPreview(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
}

// The window count is held to 1 to 50, the same limits as the spin boxes of the pages; the repaint
// then works from the stored mode and count.
void LayoutPreview::setChoice(const DisplayMode& mode, int windows)
{
    mode_ = mode;
    windows_ = std::clamp(windows, 1, 50);
    update();
}

namespace {

// The main window's text-view colours of the current scheme (tree, then list; text, background),
// the classic black on white when no application runs.
struct MiniatureColours {
    // These defaults are what miniatureColours() returns when there is no application object.
    QColor treeText = Qt::black, treeBack = Qt::white, listText = Qt::black, listBack = Qt::white;
};

// Reads the schemes held by the application at the moment of painting. The Colors page edits a
// copy of its own, so its changes can reach this picture after they are applied, not before.
MiniatureColours miniatureColours()
{
    MiniatureColours c;
    if (CQelApp* app = CQelApp::instance()) {
        const ColorSchemes& schemes = app->colourSchemes();
        c.treeText = refColour(schemes.GetColor(ColorScheme::kTreeText));
        c.treeBack = refColour(schemes.GetColor(ColorScheme::kTreeBackground));
        c.listText = refColour(schemes.GetColor(ColorScheme::kListText));
        c.listBack = refColour(schemes.GetColor(ColorScheme::kListBackground));
    }
    return c;
}

// The list's small picture icon (16 x 16): a framed landscape.
void drawPictureIcon(QPainter& p, QPoint at)
{
    const QRect box(at, QSize(16, 16));
    p.fillRect(box.adjusted(1, 2, -1, -2), QColor(96, 160, 224));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 128, 0));
    // QRect's right() and bottom() are the last pixels inside. For a box at (0, 0) they are 15, so
    // the hill's corners are (1, 13), (6, 7), (10, 10), (14, 6) and (14, 13), all within the sky,
    // which covers columns 1 to 14 and rows 2 to 13.
    const QPoint hill[] = { { box.left() + 1, box.bottom() - 2 }, { box.left() + 6, box.top() + 7 },
        { box.left() + 10, box.top() + 10 }, { box.right() - 1, box.top() + 6 },
        { box.right() - 1, box.bottom() - 2 } };
    p.drawPolygon(hill, static_cast<int>(std::size(hill)));
    p.setBrush(QColor(255, 224, 0));
    p.drawEllipse(QRect(box.left() + 3, box.top() + 3, 3, 3));
    // Without an empty brush the outline below would be filled with the sun's yellow and cover the
    // picture.
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor(64, 64, 64));
    // With a one-pixel pen drawRect() reaches one pixel beyond the rectangle's width and height.
    // The reduced rectangle therefore puts the lines on columns 0 and 15 and rows 1 and 14, just
    // around the sky.
    p.drawRect(box.adjusted(0, 1, -1, -2));
}

// A picture window of the miniature: with its frame (a border and a title strip) or without,
// its client showing a landscape so that windows that overlap stay told apart.
void drawPictureWindow(QPainter& p, const QRect& window, bool framed)
{
    // Without a frame the client is the whole window.
    QRect client = window;
    if (framed) {
        p.fillRect(window, QColor(192, 192, 192));
        p.fillRect(QRect(window.left(), window.top(), window.width(), std::min(4, window.height())),
            QColor(0, 0, 128));
        // The title strip takes four pixels, or half of a very low window. A window 6 high has an
        // inset of 3 and keeps a client 2 high; one 2 high has an inset of 1 and no client left.
        client = window.adjusted(1, std::min(4, window.height() / 2), -1, -1);
    }
    // A window too small for a client keeps the frame already painted and gets no landscape.
    if (client.width() < 1 || client.height() < 1)
        return;
    p.fillRect(client, QColor(0, 128, 128));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 80, 40));
    // The extra pixel on right() and bottom() takes the hill to the client's outer edge. A client
    // of 100 x 60 at the origin has the corners (0, 60), (40, 20) and (100, 60).
    const QPoint hill[] = { { client.left(), client.bottom() + 1 },
        { client.left() + client.width() * 2 / 5, client.top() + client.height() / 3 },
        { client.right() + 1, client.bottom() + 1 } };
    p.drawPolygon(hill, static_cast<int>(std::size(hill)));
    p.setBrush(Qt::NoBrush);
    p.setPen(framed ? QColor(Qt::black) : QColor(0, 200, 200));
    // The rectangle is one pixel smaller each way because the pen adds that pixel back. A framed
    // window is outlined at its outer edge, a frameless one at its client, in cyan, so that
    // neighbours still show a border.
    p.drawRect(framed ? window.adjusted(0, 0, -1, -1) : client.adjusted(0, 0, -1, -1));
}

} // namespace

// Computes where the sample windows go in two stages: the arrangement gives each window a place,
// then the size choice adjusts the window within that place. The order of the result is also the
// painting order, so later rectangles cover earlier ones.
std::vector<QRect> LayoutPreview::WindowPlaces(const DisplayMode& mode, int windows, const QRect& area)
{
    std::vector<QRect> cells;
    // A single image takes one place whatever count is asked for; the other arrangements use the
    // count, held to 1 to 50.
    const int n = mode.mode == kArrangeNone ? 1 : std::clamp(windows, 1, 50);
    switch (mode.mode) {
    case kArrangeNone:
        cells.push_back(area);
        break;
    case kArrangeCascade: {
        // The divisor n + 3 leaves the windows larger than the total shift; the floor of 2 keeps
        // the windows of a crowded cascade apart.
        const int step = std::max(2, std::min(area.width(), area.height()) / (n + 3));
        // All windows share one size, reduced by n - 1 steps so that the last one ends at the far
        // corner. For five windows in 200 x 150 the step is 150 / 8 = 18, the size 128 x 78 and
        // the last window starts at (72, 72).
        const QSize size(area.width() - step * (n - 1), area.height() - step * (n - 1));
        // With many windows in a small area the computed size can fall below zero: 50 windows in
        // 60 x 60 give 60 - 98 = -38. The least size of 8 x 8 takes over there.
        for (int i = 0; i < n; ++i)
            cells.emplace_back(area.topLeft() + QPoint(step * i, step * i), size.expandedTo(QSize(8, 8)));
        break;
    }
    case kArrangePack: {
        // A mosaic: rows of windows of unequal widths laid side by side, row heights unequal too.
        const int rows = std::max(1, static_cast<int>(std::lround(std::sqrt(n * 3.0 / 4.0))));
        // Rounded up, so that the rows hold all windows and the last row may be shorter. Seven
        // windows give 2 rows of at most 4, filled with 4 and 3.
        const int perRow = (n + rows - 1) / rows;
        int top = area.top();
        int placed = 0;
        for (int r = 0; r < rows && placed < n; ++r) {
            // Even rows weigh 3 and odd rows 4, so the weights of all rows add up to rows * 3 +
            // rows / 2, the divisor used for the height. Three rows weigh 3, 4 and 3; in a height
            // of 100 they take 30, 40 and the remaining 30.
            const int weight = 3 + (r % 2);
            const int height
                = r == rows - 1 ? area.bottom() + 1 - top : area.height() * weight / (rows * 3 + rows / 2);
            // The last row gets what is left over, which may be fewer windows than perRow.
            const int here = std::min(perRow, n - placed);
            // The sum of the width weights of this row. The weights run 2, 3, 4 and repeat by the
            // window's overall number, not its number in the row, so the joints of neighbouring
            // rows tend not to line up.
            int units = 0;
            for (int i = 0; i < here; ++i)
                units += 2 + (placed + i) % 3;
            int left = area.left();
            for (int i = 0; i < here; ++i) {
                // Each window takes its share of the row, and the last one takes the rest, so
                // integer division leaves no gap at the right. Weights 2, 3, 4, 2 in a width of
                // 110 give 20, 30, 40 and the remaining 20.
                const int width
                    = i == here - 1 ? area.right() + 1 - left : area.width() * (2 + (placed + i) % 3) / units;
                cells.emplace_back(left, top, width, height);
                left += width;
            }
            placed += here;
            top += height;
        }
        break;
    }
    default: {
        // Tiles of the show's tile grid for a 4:3 area; dynamic tiles take sizes of their own,
        // centred in their cells (a fixed seed, so the picture stays the same while the choice does).
        TileGrid grid;
        // The grid works on an area that starts at (0, 0); the corner of the real area is added
        // when the cells are read back.
        grid.SetArea(WinRect { 0, 0, area.width(), area.height() }, true);
        grid.SetScale(4.0 / 3.0);
        // Without a grid the whole area serves as one place, and the size choice below still
        // applies to it.
        if (!grid.Compute(n)) {
            cells.push_back(area);
            break;
        }
        // The seed starts afresh in each call, so a repaint with the same choice gives the same
        // sizes.
        uint32_t seed = 0x2545F491u;
        for (int i = 0; i < n; ++i) {
            const WinRect c = grid.GetCell(i);
            QRect cell(area.left() + c.left, area.top() + c.top, c.width(), c.height());
            if (mode.mode == kArrangeGrid) {
                // One step of a linear congruential generator; unsigned overflow wraps by
                // definition. The upper half of the number modulo 40 gives 0 to 39, so a side
                // keeps 61 to 100 percent of its cell: a shrink of 25 makes 80 pixels into 60.
                seed = seed * 1103515245u + 12345u;
                const int shrinkX = static_cast<int>((seed >> 16) % 40u);
                seed = seed * 1103515245u + 12345u;
                const int shrinkY = static_cast<int>((seed >> 16) % 40u);
                // The centre is taken before the size changes, because setSize() keeps the top
                // left corner and would move it.
                const QPoint middle = cell.center();
                cell.setSize(QSize(std::max(4, cell.width() * (100 - shrinkX) / 100),
                    std::max(4, cell.height() * (100 - shrinkY) / 100)));
                cell.moveCenter(middle);
            }
            cells.push_back(cell);
        }
        break;
    }
    }
    // The size choice inside each place: scaled to fill it; at the pictures' own (small) size in
    // its corner; or where the user last left each window, moved and resized within it.
    for (QRect& cell : cells) {
        // setSize() leaves the top left corner in place, which puts the small picture in the
        // corner of its cell. An area of 120 x 100 gives a picture of 20 x 20, cut down where the
        // cell is smaller.
        if (mode.size == kSizeNative) {
            cell.setSize(QSize(std::min(cell.width(), std::max(10, area.width() / 6)),
                std::min(cell.height(), std::max(8, area.height() / 5))));
        } else if (mode.size == kSizeLast) {
            // Moved by a quarter and a sixth of the cell and reduced to two thirds: a cell of 120
            // x 60 gives 80 x 40 at an offset of (30, 10). Cells that are not very small thus
            // still contain their window.
            cell = QRect(cell.left() + cell.width() / 4, cell.top() + cell.height() / 6,
                std::max(6, cell.width() * 2 / 3), std::max(6, cell.height() * 2 / 3));
        }
    }
    return cells;
}

// Paints the background first, a black screen or the miniature main window, and on the way settles
// the area that the sample windows may use. They are painted last, over everything else.
void LayoutPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QFont small = font();
    small.setPixelSize(10);
    p.setFont(small);
    const QRect all = rect();
    // For the full screen the windows may use the whole widget; the other branch narrows this.
    QRect area = all;
    if (mode_.where == kWhereFullScreen) {
        p.fillRect(all, Qt::black);
    } else {
        // The miniature main window: title, menu, the two panes and the status bar.
        const MiniatureColours colours = miniatureColours();
        // From top to bottom the miniature has a title strip of 12 pixels, a menu line, the panes
        // from row 24 and the status line in the 14 pixels left under them.
        p.fillRect(all, QColor(192, 192, 192));
        p.fillRect(QRect(0, 0, width(), 12), QColor(0, 0, 128));
        p.setPen(Qt::white);
        p.drawText(QRect(2, 0, width(), 12), Qt::AlignVCenter, QStringLiteral("Quarn"));
        p.setPen(Qt::black);
        p.drawText(
            QRect(2, 12, width(), 11), Qt::AlignVCenter, QStringLiteral("File  Edit  View  Tools  Help"));
        // The panes leave 24 pixels above and 14 below, hence the 38. In a widget 240 wide the
        // left pane covers columns 2 to 81 and the right one 84 to 236.
        const QRect left(2, 24, width() / 3, height() - 38);
        const QRect right(left.right() + 3, 24, width() - left.width() - 7, height() - 38);
        p.fillRect(left, colours.treeBack);
        p.fillRect(right, colours.listBack);
        // The rows below may overrun the pane at its bottom or right; the clip cuts them off at
        // its edge.
        p.setClipRect(left);
        p.setPen(colours.treeText);
        // Here drawText() takes a baseline, which is why the first row starts 10 pixels down;
        // further rows follow every 11 pixels until the pane is full.
        for (int i = 0; 11 * i < left.height(); ++i)
            p.drawText(left.left() + 2, left.top() + 10 + 11 * i, QStringLiteral("Cat%1").arg(i + 1));
        p.setClipRect(right);
        p.setPen(colours.listText);
        for (int i = 0; 17 * i < right.height(); ++i) {
            const int top = right.top() + 1 + 17 * i;
            drawPictureIcon(p, QPoint(right.left() + 2, top));
            // drawPictureIcon() leaves its own grey pen set, so the text colour has to be chosen
            // again for each row.
            p.setPen(colours.listText);
            p.drawText(QRect(right.left() + 21, top, right.width() - 21, 16), Qt::AlignVCenter,
                QStringLiteral("File%1  JPEG").arg(i + 1));
        }
        // The status line lies outside the list pane, and the windows may too, so the clip has to
        // go before they are drawn.
        p.setClipping(false);
        p.setPen(Qt::black);
        p.drawText(QRect(2, height() - 13, width(), 12), Qt::AlignVCenter, QStringLiteral("Ready"));
        // In the preview pane the windows stay within the list, starting a sixth of the widget's
        // width in from its left edge. A popup may cover the whole miniature except for a margin
        // of 10 at the sides and 16 above and below.
        area = mode_.where == kWherePreview ? right.adjusted(width() / 6, 3, -3, -3)
                                            : all.adjusted(10, 16, -10, -16);
    }
    for (const QRect& w : WindowPlaces(mode_, windows_, area))
        drawPictureWindow(p, w, mode_.frame != 0);
}

// ---- Display page ----

DisplayOptionsPage::DisplayOptionsPage(QWidget* parent)
    : OptionPage(parent)
{
    auto* layout = new QHBoxLayout(this);
    const char* titles[] = { " Single Click ", " Double Click " };
    // The record number is the index into groups_ and also the one given to DisplayMode: 0 for the
    // single click, 1 for the double click.
    for (int record = 0; record < 2; ++record) {
        Group& g = groups_[static_cast<size_t>(record)];
        auto* box = new QGroupBox(QString::fromUtf8(titles[record]), this);
        auto* form = new QFormLayout(box);
        g.where = combo({ "Preview Window", "Popup Window", "Full-Screen Window" }, box);
        // The rows of this list are the mode codes themselves and are stored without translation,
        // so their order must not change. The "Where:" and "Frame:" lists go through tables
        // instead.
        g.how = combo({ "One Image Only", "Cascade Place", record == 0 ? "MosaicPlace" : "Mosaic Place",
                          "Fixed Tile Place", "Dynamic Tile Place" },
            box);
        g.size = combo({ "Scale To Window", "Use Native Size", "Use Last Size / Position" }, box);
        g.frame = combo({ "Show Window Frame", "Hide Window Frame" }, box);
        g.native = new QCheckBox(QStringLiteral("Native Size for Moving Images"), box);
        g.maxWindows = new QSpinBox(box);
        g.maxWindows->setRange(1, 50);
        g.maxLabel = new QLabel(QStringLiteral("Max. simultaneous windows:"), box);
        g.preview = new LayoutPreview(box);
        form->addRow(QStringLiteral("Where:"), g.where);
        form->addRow(QStringLiteral("How:"), g.how);
        form->addRow(QStringLiteral("Size:"), g.size);
        form->addRow(QStringLiteral("Frame:"), g.frame);
        form->addRow(g.native);
        form->addRow(g.maxLabel, g.maxWindows);
        form->addRow(g.preview);
        layout->addWidget(box);
        // The values are loaded before the signals are connected. changed() reads both groups, and
        // while the first is being filled the widgets of the second do not exist yet.
        fill(record);
        for (QComboBox* c : { g.where, g.how, g.size, g.frame })
            connect(c, &QComboBox::currentIndexChanged, this, [this, record] { changed(record); });
        connect(g.native, &QCheckBox::toggled, this, [this, record] { changed(record); });
        connect(g.maxWindows, &QSpinBox::valueChanged, this, [this, record] { changed(record); });
    }
    // With both groups in place, this sets which controls are enabled and gives the previews their
    // first choice.
    for (int record = 0; record < 2; ++record)
        changed(record);
    // The calls above marked the page as modified although the user has done nothing.
    setModified(false);
}

// Shows the stored record in its widgets. A size or mode outside its list selects nothing, and
// read() then falls back to the default.
void DisplayOptionsPage::fill(int record)
{
    const DisplayMode& m = *DisplayMode::Get(record);
    Group& g = groups_[static_cast<size_t>(record)];
    g.where->setCurrentIndex(whereIndex(m.where));
    g.how->setCurrentIndex(m.mode >= 0 && m.mode <= 4 ? m.mode : -1);
    g.size->setCurrentIndex(m.size >= 0 && m.size <= 2 ? m.size : -1);
    g.frame->setCurrentIndex(indexOf(kFrameValues, m.frame));
    g.native->setChecked(m.nativeAnimSize != 0);
    // The spin box holds the number to its range, so a stored 0 shows as 1 and a stored 80 as 50.
    g.maxWindows->setValue(m.maxWindows);
}

// Builds a complete record from the widgets, both for the previews and for apply(). It starts from
// the defaults of Reset(), so a list without a selection gives the default value and not -1.
DisplayMode DisplayOptionsPage::read(int record) const
{
    DisplayMode m;
    DisplayMode::Reset(&m);
    const Group& g = groups_[static_cast<size_t>(record)];
    m.where = valueAt(kWhereValues, g.where->currentIndex(), m.where);
    if (g.how->currentIndex() >= 0)
        m.mode = g.how->currentIndex();
    if (g.size->currentIndex() >= 0)
        m.size = g.size->currentIndex();
    m.frame = valueAt(kFrameValues, g.frame->currentIndex(), m.frame);
    m.nativeAnimSize = g.native->isChecked() ? 1 : 0;
    m.maxWindows = g.maxWindows->value();
    return m;
}

// Runs after each edit in either group. It updates what is enabled in the edited group, but hands
// fresh choices to both previews.
void DisplayOptionsPage::changed(int record)
{
    Group& g = groups_[static_cast<size_t>(record)];
    // This comparison relies on the row of the "How:" list being the mode code. The window limit
    // has no meaning for a single image and is disabled then.
    const bool several = g.how->currentIndex() != kArrangeNone;
    g.maxLabel->setEnabled(several);
    g.maxWindows->setEnabled(several);
    for (int r = 0; r < 2; ++r)
        groups_[static_cast<size_t>(r)].preview->setChoice(
            read(r), groups_[static_cast<size_t>(r)].maxWindows->value());
    setModified(true);
}

// Both records are put into the settings in memory before the save, which is given the profile and
// no records. Either edit writes both, since the page has one modified flag.
void DisplayOptionsPage::apply()
{
    DisplayMode::Set(0, read(0));
    DisplayMode::Set(1, read(1));
    DisplaySettings::Save(CQelApp::instance()->profile());
    setModified(false);
}

// ---- Thumbnails page ----

ThumbnailCellsPreview::ThumbnailCellsPreview(const ColorSchemes& schemes, QWidget* parent)
    : QWidget(parent)
    , schemes_(schemes)
{
    // The picture has a fixed size, and it is drawn at once so that the first paint event already
    // has an image.
    setFixedSize(kPictureSize);
    setObjectName(QStringLiteral("1009"));
    redraw();
}

// An unchanged choice is skipped, since drawing the cells costs far more than comparing. The test
// for a null picture lets the first choice through even if it equals the default one.
void ThumbnailCellsPreview::setChoice(const Choice& choice)
{
    if (choice == choice_ && !picture_.isNull())
        return;
    choice_ = choice;
    redraw();
}

// Draws the sample cells into an image kept for paintEvent(), so that covering and uncovering the
// widget needs no new cells.
void ThumbnailCellsPreview::redraw()
{
    // A painter of its own with the present look, then the look the page's choice gives: the
    // chosen painter colours, the cell background and caption text of the present colour scheme.
    ThumbPainter painter;
    ThumbLook& look = painter.look();
    look.loadScheme(choice_.colour >= 0 && choice_.colour <= 3 ? choice_.colour : 3);
    const ColourRef back = schemes_.GetColor(ColorScheme::kThumbnailBackground);
    // The scheme's own background and caption colours are set after the preset is loaded, so that
    // they take the place of what the preset put there.
    look.setColour(ThumbPainter::kBackgroundSlot, back);
    look.setColour(ThumbPainter::kCaptionTextSlot, schemes_.GetColor(ColorScheme::kThumbnailText));
    painter.setStyle(choice_.style);
    painter.setEdge(choice_.edge);
    int w = 0, h = 0;
    // The painter answers with the outer size of a cell, which differs from the thumbnail size
    // asked for by what the border adds. The steps between cells are built on that answer.
    painter.setTarget(choice_.size, choice_.border, &w, &h);
    cell_ = QSize(w, h);

    picture_ = QImage(kPictureSize, QImage::Format_RGB32);
    picture_.fill(refColour(back));
    QPainter p(&picture_);
    // At least one pixel, because a step of zero would keep the loops below from ending.
    const int stepX = std::max(1, w + choice_.spacing);
    const int stepY = std::max(1, h + choice_.spacing);
    // Half the spacing stands before the first cell. With cells 60 wide and a spacing of 10 they
    // start at 5, 75, 145 and so on.
    const int left = choice_.spacing / 2;
    const int top = choice_.spacing / 2;
    int n = 1;
    // The loops run until a cell would start outside the picture, so the last row and column may
    // be cut off at its edge. The number n goes on from row to row.
    for (int y = top; y < kPictureSize.height(); y += stepY)
        for (int x = left; x < kPictureSize.width(); x += stepX) {
            const QImage cell = painter.drawNumberCell("Image " + std::to_string(n++));
            p.drawImage(x, y, cell);
        }
    // The painter lets go of the image before a repaint is asked for.
    p.end();
    update();
}

// Copies the finished picture; a change of choice has to go through redraw() to be seen.
void ThumbnailCellsPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, picture_);
    // The sunken edge of a picture control.
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

StoredSizePreview::StoredSizePreview(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(kRoom, kRoom);
    setObjectName(QStringLiteral("1011"));
}

// The size is held to what fits: at the largest one, two pixels stay free on each side, which the
// edge lines around the cell need. The sizes are compared after this limit, so moving between two
// values that are both too large causes no repaint.
void StoredSizePreview::setCellSize(int size)
{
    size = std::clamp(size, 1, kRoom - 4);
    if (size == size_)
        return;
    size_ = size;
    update();
}

// Centred in the square room; an odd remainder puts the spare pixel at the right and bottom.
QRect StoredSizePreview::cellRect() const
{
    return QRect((kRoom - size_) / 2, (kRoom - size_) / 2, size_, size_);
}

void StoredSizePreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The page's own colours (the system's): the window around, the cell on the base colour.
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QRect cell = cellRect();
    p.fillRect(cell, palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Dark));
    // The dark outline runs around the cell, one pixel outside it. The light lines drawn next
    // cover its right and bottom sides, which makes the cell look sunken.
    p.drawRect(cell.adjusted(-1, -1, 0, 0));
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(cell.right() + 1, cell.top() - 1, cell.right() + 1, cell.bottom() + 1);
    p.drawLine(cell.left() - 1, cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1);
    QFont font = p.font();
    // The digits are half as high as the cell, 30 pixels in a cell of 60. A cell of one pixel
    // would give a height of 0, which a font does not accept, hence the least value of 1.
    font.setPixelSize(std::max(1, size_ / 2));
    p.setFont(font);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, QString::asprintf("%d", size_));
}

GenOptThumbnail::GenOptThumbnail(CQelApp& app, QWidget* parent)
    : OptionPage(parent)
    , app_(app)
{
    const ThumbnailDisplaySettings& s = app_.settings().thumbnails;
    // The range is set before the value on purpose. A new slider goes from 0 to 99, so a size of
    // 120 set first would be cut to 99.
    auto slider = [this](int low, int high, int tick, int value) {
        auto* sl = new QSlider(Qt::Horizontal, this);
        sl->setRange(low, high);
        sl->setTickInterval(tick);
        sl->setTickPosition(QSlider::TicksBelow);
        sl->setValue(value);
        return sl;
    };
    // One slider stands for width and height. The X value is read here, and apply() writes the
    // slider's value to both.
    stored_ = slider(kMinSize, kMaxSize, 6, s.defaultThumbnailSizeX);
    stored_->setObjectName(QStringLiteral("1012"));
    displayed_ = slider(kMinSize, kMaxSize, 6, s.thumbnailSizeX);
    displayed_->setObjectName(QStringLiteral("1010"));
    border_ = slider(0, 25, 5, s.thumbnailBorder);
    border_->setObjectName(QStringLiteral("1528"));
    spacing_ = slider(0, 25, 5, s.thumbnailSpacing);
    spacing_->setObjectName(QStringLiteral("1531"));
    borderText_ = new QLabel(this);
    spacingText_ = new QLabel(this);
    storedPreview_ = new StoredSizePreview(this);
    displayedPreview_ = new ThumbnailCellsPreview(app_.colourSchemes(), this);
    pageSize_ = new QSpinBox(this);
    pageSize_->setRange(1, 9999999);
    pageSize_->setValue(s.maxThumbnails);
    style_ = combo({ "Variable", "Flat, No Shadow", "Flat, Shadow", "Rectangle", "Clipped Rect",
                       "Rounded Rect", "Slide", "Frame", "Rounded", "Sunken", "Bevel", "Plateau" },
        this);
    style_->setObjectName(QStringLiteral("2114"));
    edge_ = combo({ "Flat Edge", "Raised Edge", "Sunken Edge", "Bump Edge", "Etched Edge" }, this);
    edge_->setObjectName(QStringLiteral("2115"));
    colour_ = combo({ "Light Gray", "Medium Gray", "Dark Gray", "Default Color" }, this);
    colour_->setObjectName(QStringLiteral("2116"));
    // The colour list is hidden and gets no row in the layout, but it still works as a holder of
    // the preset: the preview and apply() read it, and applyStyleRules() may change it.
    colour_->hide();
    // A stored number outside the list selects nothing; the preview and apply() then treat it as
    // row 0.
    style_->setCurrentIndex(s.thumbnailStyle >= 0 && s.thumbnailStyle <= 11 ? s.thumbnailStyle : -1);
    edge_->setCurrentIndex(s.thumbnailEdge >= 0 && s.thumbnailEdge <= 4 ? s.thumbnailEdge : -1);
    colour_->setCurrentIndex(s.painterPreset());

    // Left: the stored size and its picture; right: the displayed cells, their picture and the
    // cells' border, spacing, style and edge; below: the page size.
    auto* layout = new QHBoxLayout(this);
    auto* storedGroup = new QGroupBox(QStringLiteral(" Stored Thumbnail Size "), this);
    auto* storedLayout = new QVBoxLayout(storedGroup);
    storedLayout->addWidget(stored_);
    storedLayout->addWidget(storedPreview_, 0, Qt::AlignHCenter);
    storedLayout->addStretch();
    auto* pageRow = new QFormLayout;
    pageRow->addRow(QStringLiteral(" Page Size:"), pageSize_);
    storedLayout->addLayout(pageRow);
    layout->addWidget(storedGroup);

    auto* displayedGroup = new QGroupBox(QStringLiteral(" Displayed Thumbnail Size "), this);
    auto* displayedLayout = new QVBoxLayout(displayedGroup);
    displayedLayout->addWidget(displayed_);
    displayedLayout->addWidget(displayedPreview_, 0, Qt::AlignHCenter);
    auto* form = new QFormLayout;
    auto* borderRow = new QHBoxLayout;
    borderRow->addWidget(border_);
    borderRow->addWidget(borderText_);
    form->addRow(QStringLiteral(" Border:"), borderRow);
    auto* spacingRow = new QHBoxLayout;
    spacingRow->addWidget(spacing_);
    spacingRow->addWidget(spacingText_);
    form->addRow(QStringLiteral(" Spacing:"), spacingRow);
    form->addRow(QStringLiteral("Style:"), style_);
    form->addRow(QStringLiteral("Edge:"), edge_);
    displayedLayout->addLayout(form);
    layout->addWidget(displayedGroup, 1);

    // Copied into the slider handler below, so it outlives this constructor; it captures nothing
    // but the page.
    auto texts = [this] {
        borderText_->setText(QString::asprintf(" %d", border_->value()));
        spacingText_->setText(QString::asprintf(" %d", spacing_->value()));
    };
    texts();
    // The value texts keep their room whatever they say.
    borderText_->setMinimumWidth(borderText_->fontMetrics().horizontalAdvance(QStringLiteral(" 25")) + 2);
    spacingText_->setMinimumWidth(borderText_->minimumWidth());
    // Passing false keeps the stored colour preset when the page opens with a flat style; the
    // preset is replaced when the user picks such a style.
    applyStyleRules(false);
    storedPreview_->setCellSize(stored_->value());
    redrawDisplayed();
    // The signals are connected after the widgets are filled, so loading the settings runs none of
    // these handlers.
    connect(stored_, &QSlider::valueChanged, this, [this](int value) {
        storedPreview_->setCellSize(value);
        setModified(true);
    });
    for (QSlider* sl : { displayed_, border_, spacing_ })
        connect(sl, &QSlider::valueChanged, this, [this, texts] {
            texts();
            redrawDisplayed();
            setModified(true);
        });
    // The page size is not visible in the preview, so nothing is redrawn.
    connect(pageSize_, &QSpinBox::valueChanged, this, [this] { setModified(true); });
    // activated comes from the user's choice and not from setCurrentIndex(). The rules can
    // therefore set the edge and colour lists without starting these handlers.
    connect(style_, &QComboBox::activated, this, [this] { styleChosen(); });
    for (QComboBox* c : { edge_, colour_ })
        connect(c, &QComboBox::activated, this, [this] {
            redrawDisplayed();
            setModified(true);
        });
}

// Gathers the widgets into one choice for the preview. A missing style or edge becomes 0, while a
// missing colour is passed on as -1, which the preview turns into preset 3.
void GenOptThumbnail::redrawDisplayed()
{
    ThumbnailCellsPreview::Choice choice;
    choice.size = displayed_->value();
    choice.border = border_->value();
    choice.spacing = spacing_->value();
    choice.style = std::max(0, style_->currentIndex());
    choice.edge = std::max(0, edge_->currentIndex());
    choice.colour = colour_->currentIndex();
    displayedPreview_->setChoice(choice);
}

// Sets which lists the user may touch for the chosen style and, for some styles, forces a value.
// The case numbers are rows of the style list, so the two must stay in step. Styles without a case
// have a fixed edge list and a free colour list.
void GenOptThumbnail::applyStyleRules(bool touchColour)
{
    const int style = style_->currentIndex();
    bool edgeOn = false;
    bool colourOn = true;
    switch (style) {
    // The two flat styles fix the colour; the default preset is put in if the caller allows it.
    case 1:
    case 2:
        colourOn = false;
        if (touchColour)
            colour_->setCurrentIndex(kDefaultColour);
        break;
    case 3:
    case 4:
        edgeOn = true;
        break;
    // This style starts from the bump edge but lets the user choose another.
    case 5:
        edgeOn = true;
        edge_->setCurrentIndex(kBumpEdge);
        break;
    // Here the bump edge is set and the list stays disabled, so the user cannot change it.
    case 6:
        edge_->setCurrentIndex(kBumpEdge);
        break;
    default:
        break;
    }
    edge_->setEnabled(edgeOn);
    colour_->setEnabled(colourOn);
}

// Some styles need a border of a certain width to be drawn in, so the border is raised to that
// width first. It is not lowered again: choosing the bevel turns a border of 5 into 12 and leaves
// one of 20 alone.
void GenOptThumbnail::styleChosen()
{
    const int style = style_->currentIndex();
    int least = 0;
    if (style == kRoundedStyle || style == kSunkenStyle)
        least = 4;
    else if (style == kBevelStyle)
        least = 12;
    else if (style == kPlateauStyle)
        least = 8;
    // Setting the slider starts its own handler, which updates the number beside it and the
    // preview.
    if (border_->value() < least)
        border_->setValue(least);
    applyStyleRules(true);
    // Needed even if the border's handler has just redrawn: the border may have been wide enough
    // already, and the rules may have changed the edge or colour since.
    redrawDisplayed();
    setModified(true);
}

void GenOptThumbnail::apply()
{
    ThumbnailDisplaySettings& s = app_.settings().thumbnails;
    const int style = std::max(0, style_->currentIndex());
    const int edge = std::max(0, edge_->currentIndex());
    const int colour = std::max(0, colour_->currentIndex());
    // The comparison must come before the assignments below, which overwrite the old values. The
    // flag adds up over several calls: after Apply and then OK the second call finds no
    // difference, but the first change is still reported to the caller of the sheet.
    layoutChanged_ = layoutChanged_ || displayed_->value() != s.thumbnailSizeX
        || spacing_->value() != s.thumbnailSpacing || border_->value() != s.thumbnailBorder
        || style != s.thumbnailStyle || edge != s.thumbnailEdge || colour != s.thumbnailColor;
    pageSizeChanged_ = pageSizeChanged_ || pageSize_->value() != s.maxThumbnails;
    // Thumbnails are square, so one slider sets both sides.
    s.thumbnailSizeX = s.thumbnailSizeY = displayed_->value();
    s.defaultThumbnailSizeX = s.defaultThumbnailSizeY = stored_->value();
    s.thumbnailSpacing = spacing_->value();
    s.thumbnailBorder = border_->value();
    s.maxThumbnails = pageSize_->value();
    s.thumbnailStyle = style;
    s.thumbnailEdge = edge;
    s.thumbnailColor = colour;

    Profile& profile = app_.profile();
    // One table keeps each key beside its value. The number of workspaces is written as well,
    // though this page has no widget for it; its value comes straight from the settings.
    const struct {
        const char* key;
        int value;
    } values[] = { { "ThumbnailSizeX", s.thumbnailSizeX }, { "ThumbnailSizeY", s.thumbnailSizeY },
        { "DefaultThumbnailSizeX", s.defaultThumbnailSizeX },
        { "DefaultThumbnailSizeY", s.defaultThumbnailSizeY }, { "ThumbnailBorder", s.thumbnailBorder },
        { "ThumbnailSpacing", s.thumbnailSpacing }, { "numWorkspaces", s.numWorkspaces },
        { "maxThumbnails", s.maxThumbnails }, { "ThumbnailStyle", s.thumbnailStyle },
        { "ThumbnailEdge", s.thumbnailEdge }, { "ThumbnailColor", s.thumbnailColor } };
    for (const auto& v : values)
        profile.WriteProfileInt(kSettings, v.key, v.value);

    // These are calls on the painter class, so the new look goes beyond the painter that the
    // preview makes for itself.
    ThumbPainter::setDefaultEdge(s.thumbnailEdge);
    ThumbPainter::setDefaultStyle(s.thumbnailStyle);
    ThumbPainter::setDefaultColourScheme(s.painterPreset());
    ThumbPainter::setColourScheme(s.painterPreset());
    // The background belongs to the colour scheme and not to the preset, so it is set after the
    // preset, in the same order as in the preview.
    ThumbPainter::setColour(
        ThumbPainter::kBackgroundSlot, app_.colourSchemes().GetColor(ColorScheme::kThumbnailBackground));
    setModified(false);
}

// ---- Colors page ----

GenOptColor::GenOptColor(CQelApp& app, QWidget* parent)
    : OptionPage(parent)
    , app_(app)
    , working_(app.colourSchemes())
{
    // The grids of the colour buttons show the program's custom colours (the defaults when the
    // settings hold none yet).
    (void)ColourButton::LoadCustomColours(app_.profile());
    // The page edits working_, its own copy of the schemes. The application's table stays as it is
    // until apply(), so Cancel has nothing to undo.
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    list_ = new QListWidget(this);
    left->addWidget(list_);
    auto* save = new QPushButton(QStringLiteral("Save As ..."), this);
    auto* del = new QPushButton(QStringLiteral("Delete"), this);
    auto* reset = new QPushButton(QStringLiteral("Reset"), this);
    left->addWidget(save);
    left->addWidget(del);
    left->addWidget(reset);
    layout->addLayout(left);

    auto* form = new QFormLayout;
    const struct {
        const char* place;
        const char* text;
    } slotTexts[] = { { "Tree View:", "Text Color" }, { "Tree View:", "Background" },
        { "List View:", "Text Color" }, { "List View:", "Background" }, { "Preview:", "Background" },
        { "Thumb Text:", "Text Color" }, { "Background:", "Background" } };
    // The number of a button is also the number of its colour slot: coloursChanged() and refresh()
    // use it for both. The order of the texts above must therefore match the order of the slots in
    // a scheme.
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i] = new SchemeColourButton(QString::fromUtf8(slotTexts[i].text), this);
        form->addRow(QString::fromUtf8(slotTexts[i].place), buttons_[i]);
        connect(buttons_[i], &SchemeColourButton::colourChosen, this, [this] { coloursChanged(); });
    }
    thumbColour_ = combo({ "Light Gray", "Medium Gray", "Dark Gray", "Default Color" }, this);
    form->addRow(QStringLiteral("Thumb Color:"), thumbColour_);
    thumbSample_ = new QLabel(QStringLiteral("Image"), this);
    thumbSample_->setAlignment(Qt::AlignCenter);
    thumbSample_->setFixedSize(72, 72);
    thumbSample_->setAutoFillBackground(true);
    viewSample_ = new QLabel(QStringLiteral("Category\nFile"), this);
    viewSample_->setAutoFillBackground(true);
    form->addRow(thumbSample_, viewSample_);
    layout->addLayout(form);

    thumbColour_->setCurrentIndex(std::clamp(app_.settings().thumbnails.thumbnailColor, 0, 3));
    fillList();
    // The current index can be -1 when the colours in use belong to no named scheme. Then no row
    // is selected, and refresh() shows the working colours as they are.
    if (working_.currentIndex() >= 0 && working_.currentIndex() < list_->count()) {
        filling_ = true;
        list_->setCurrentRow(working_.currentIndex());
        filling_ = false;
        chooseScheme(working_.currentIndex());
    }
    refresh();
    // chooseScheme() marks the page as modified, and opening it must not count as a change.
    setModified(false);

    // filling_ tells the code's own changes of the list from the user's; without it, clearing or
    // refilling the list would load schemes on the way.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_ && row >= 0)
            chooseScheme(row);
    });
    // A preset picked by hand makes the working colours differ from the named scheme. The index
    // goes to -1 and the selection is cleared, as after a change of a single colour.
    connect(thumbColour_, &QComboBox::activated, this, [this](int index) {
        working_.SetCurrentColour(ColorScheme::kPresetSlot, static_cast<uint32_t>(index));
        working_.setCurrentIndex(-1);
        filling_ = true;
        list_->setCurrentRow(-1);
        list_->clearSelection();
        filling_ = false;
        refresh();
        setModified(true);
    });
    connect(del, &QPushButton::clicked, this, [this] { deleteScheme(); });
    // After a colour was changed no row is selected, so the name of the scheme chosen last is
    // offered instead. It is used if that row still exists.
    connect(save, &QPushButton::clicked, this, [this] {
        int row = list_->currentRow();
        if (row < 0 && remembered_ >= 0 && remembered_ < list_->count())
            row = remembered_;
        EnterNameDlg ask(QStringLiteral("Enter Color Scheme Name:"), this);
        if (row >= 0)
            ask.SetInitialName(list_->item(row)->text());
        if (ask.exec() == QDialog::Accepted)
            saveAs(ask.GetName());
    });
    // The call is written this->reset() because the local button pointer named reset would
    // otherwise be found in place of the method.
    connect(reset, &QPushButton::clicked, this, [this] {
        if (QMessageBox::question(this, programCaption(),
                QStringLiteral("Confirm reset of all color schemes to their initial state."),
                QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok)
            this->reset();
    });
}

// Afterwards row i shows entry i of working_. A deletion takes a row from the list before it
// reaches working_, so the two can drift apart later; chooseScheme() therefore looks schemes up by
// name.
void GenOptColor::fillList()
{
    filling_ = true;
    list_->clear();
    for (int i = 0; i < working_.count(); ++i)
        list_->addItem(QString::fromUtf8(std::string(working_.GetEntry(i)->nameView())));
    filling_ = false;
}

// Makes the scheme of a list row the working one. The row must exist, since its item is used
// without a test. If no scheme has that name the working colours stay as they are, but the row is
// still remembered for the name offered by "Save As ...".
void GenOptColor::chooseScheme(int row)
{
    int index = -1;
    const ColorScheme* scheme = working_.Find(list_->item(row)->text().toStdString(), &index);
    if (scheme != nullptr) {
        working_.SetCurrent(scheme);
        working_.setCurrentIndex(index);
    }
    remembered_ = row;
    refresh();
    setModified(true);
}

// Takes the colours of all buttons, not just the changed one. This works because refresh() keeps
// each button equal to its slot, so the untouched ones write back the value they came with.
void GenOptColor::coloursChanged()
{
    for (size_t i = 0; i < buttons_.size(); ++i)
        working_.SetCurrentColour(static_cast<int>(i), buttons_[i]->colour());
    // The edited colours no longer belong to a named scheme, so neither the table nor the list may
    // point to one.
    working_.setCurrentIndex(-1);
    filling_ = true;
    list_->setCurrentRow(-1);
    list_->clearSelection();
    filling_ = false;
    if (working_.IsCurrentDefined()) {
        refresh();
        setModified(true);
    }
}

// Carries the working colours to the widgets, in that direction alone. showColour() sends no
// colourChosen, and setCurrentIndex() no activated, so a refresh does not come back as an edit.
void GenOptColor::refresh()
{
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->showColour(working_.GetColor(static_cast<int>(i)));
    // The slot holds an unsigned number; read as signed, 0xFFFFFFFF becomes -1. Numbers outside 0
    // to 3 show as row 3, "Default Color".
    const int preset = static_cast<int32_t>(working_.current().colours[ColorScheme::kPresetSlot]);
    thumbColour_->setCurrentIndex(preset < 0 || preset > 3 ? 3 : preset);
    // The samples repeat the colours in their setting: a caption on the thumbnail background and
    // two lines of text on the list background.
    QPalette thumb = thumbSample_->palette();
    thumb.setColor(QPalette::Window, refColour(working_.GetColor(ColorScheme::kThumbnailBackground)));
    thumb.setColor(QPalette::WindowText, refColour(working_.GetColor(ColorScheme::kThumbnailText)));
    thumbSample_->setPalette(thumb);
    QPalette view = viewSample_->palette();
    view.setColor(QPalette::Window, refColour(working_.GetColor(ColorScheme::kListBackground)));
    view.setColor(QPalette::WindowText, refColour(working_.GetColor(ColorScheme::kListText)));
    viewSample_->setPalette(view);
}

// Takes the scheme out of the visible list and notes its name. The schemes themselves lose it in
// apply(), so Cancel keeps it.
void GenOptColor::deleteScheme()
{
    const int row = list_->currentRow();
    if (row < 0) {
        QMessageBox::warning(this, programCaption(), QStringLiteral("No Color Scheme found to delete."));
        return;
    }
    // The name is copied out now, because the item that holds it is deleted further down and the
    // list of deletions needs it after that.
    const std::string name = list_->item(row)->text().toStdString();
    if (name == ColorSchemes::kWindowsDefaultName) {
        QMessageBox::warning(
            this, programCaption(), QStringLiteral("Cannot delete the Windows Default Scheme."));
        return;
    }
    if (QMessageBox::question(this, programCaption(),
            QString::fromUtf8("Confirm deletion of scheme '%1'.").arg(QString::fromStdString(name)),
            QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    // Removing the current row can make another row current, and that must not count as a choice.
    filling_ = true;
    // takeItem() hands the item over to the caller, who has to delete it.
    delete list_->takeItem(row);
    filling_ = false;
    pendingDeletions_.push_back(name);
    // The row above takes over, or the new first row if the first was deleted: after row 3 comes
    // row 2, after row 0 comes row 0. An empty list leaves nothing to choose.
    const int next = std::max(0, row - 1);
    if (next < list_->count()) {
        filling_ = true;
        list_->setCurrentRow(next);
        filling_ = false;
        // Called directly, because the list sends no change of row if the removal had already made
        // this one current.
        chooseScheme(next);
    }
    setModified(true);
}

// Stores the working colours under a name, in working_ alone; the application's schemes follow in
// apply(). A refused name changes nothing on the page.
void GenOptColor::saveAs(const QString& name)
{
    // An empty name, and the name the working scheme is kept under, name no scheme.
    if (name.isEmpty() || !working_.StoreCurrentAs(name.toStdString())) {
        QMessageBox::warning(this, programCaption(), QStringLiteral("Invalid name entered."));
        return;
    }
    // The scheme as stored: a long name is kept cut to what a scheme's name holds.
    const int index = working_.currentIndex();
    // Rebuilding the list makes its rows match the entries of working_ again, so the index can be
    // used as a row number below.
    fillList();
    filling_ = true;
    list_->setCurrentRow(index);
    filling_ = false;
    remembered_ = index;
    setModified(true);
}

// Puts the built-in schemes into the working copy. The application's table and the profile change
// when the page is applied.
void GenOptColor::reset()
{
    working_.InitBuiltIn();
    fillList();
    filling_ = true;
    list_->setCurrentRow(working_.currentIndex());
    filling_ = false;
    refresh();
    setModified(true);
}

// The order counts: the noted deletions are carried out on the working copy, the copy replaces the
// application's table, and then the store is emptied and written from that table. Emptying it
// first keeps entries of removed schemes from staying behind.
void GenOptColor::apply()
{
    ColorSchemes& schemes = app_.colourSchemes();
    Profile& profile = app_.profile();
    // Into the settings held in memory, as the schemes below.
    if (!ColourButton::SaveCustomColours(profile))
        DebugPrintf("options: the custom colours were not saved\n");
    // Deleted schemes leave the table; the store is then written again whole.
    for (const std::string& name : pendingDeletions_)
        // Into the settings held in memory: the settings save after the sheet writes them and tells
        // a failure.
        (void)working_.Remove(name, profile);
    // Cleared so that a second Apply does not try to remove the same names again.
    pendingDeletions_.clear();
    schemes = working_;
    // Into the settings held in memory: the settings save after the sheet writes them and tells a
    // failure.
    (void)schemes.DeleteAll(profile);
    // A failed write is told by the settings save after the sheet, which writes the same store.
    if (!schemes.SaveCurrent(profile))
        DebugPrintf("options: the colour schemes were not all saved\n");
    // There may be no main window; if there is one, it takes on the new colours at once, also on
    // Apply with the sheet still open.
    if (CMainFrame* frame = app_.mainFrame())
        frame->ApplyColourScheme();
    setModified(false);
}

// ---- Area page ----

GenOptDispArea::GenOptDispArea(QWidget* parent)
    : OptionPage(parent)
    , desktop_(ScreenSettings::Get(ScreenSettings::kDesktop))
    , fullScreen_(ScreenSettings::Get(ScreenSettings::kFullScreen))
    , screen_(ScreenRect::FromDesktop())
{
    auto* form = new QFormLayout(this);
    list_ = combo({ "Desktop Display Area", "Full Screen Window" }, this);
    form->addRow(list_);
    const char* labels[] = { "Left:", "Top:", "Right:", "Bottom:" };
    // The edges run left, top, right, bottom, so even numbers are horizontal and odd ones
    // vertical. show(), storeShown() and the markers of the picture use the same numbering.
    for (size_t i = 0; i < edits_.size(); ++i) {
        edits_[i] = new QSpinBox(this);
        // The area stays on the screen: its edges are pixels of it.
        edits_[i]->setRange(0, (i % 2 == 0 ? screen_.width : screen_.height) - 1);
        form->addRow(QString::fromUtf8(labels[i]), edits_[i]);
        // Each step of a value updates the picture, but the area is put in order when the user
        // finishes with the field. Typing 800 passes through 8 and 80, and correcting those would
        // disturb the typing.
        connect(edits_[i], &QSpinBox::valueChanged, this, [this] { edited(); });
        connect(edits_[i], &QSpinBox::editingFinished, this, [this] { normaliseShown(); });
    }
    width_ = new QLabel(this);
    height_ = new QLabel(this);
    form->addRow(QStringLiteral("Width:"), width_);
    form->addRow(QStringLiteral("Height:"), height_);
    // Dragging a marker moves its edge; the edit follows and the area is drawn again.
    picture_ = new AreaPicture(
        [this](int edge, int value) { edits_[static_cast<size_t>(edge)]->setValue(value); }, this);
    form->addRow(picture_);
    reset_ = new QPushButton(QStringLiteral("Reset"), this);
    form->addRow(reset_);
    // Comes after the edits, labels and picture have been made, because show() fills all of them.
    show(ScreenSettings::kDesktop);
    // By now the list has its new row, while shown_ still names the area whose numbers stand in
    // the edits. They are stored there first; the other way round, the edits of the old area would
    // be lost.
    connect(list_, &QComboBox::currentIndexChanged, this, [this] {
        storeShown();
        show(shownCode());
    });
    // Sets the shown area to the whole screen. filling_ holds back the handler, so the four
    // changes give one update and no half-changed area is drawn.
    connect(reset_, &QPushButton::clicked, this, [this] {
        filling_ = true;
        edits_[0]->setValue(0);
        edits_[1]->setValue(0);
        edits_[2]->setValue(screen_.width - 1);
        edits_[3]->setValue(screen_.height - 1);
        filling_ = false;
        edited();
    });
    setModified(false);
}

// Rows other than 1 give the desktop, including the -1 of an empty selection.
int GenOptDispArea::shownCode() const
{
    return list_->currentIndex() == 1 ? ScreenSettings::kFullScreen : ScreenSettings::kDesktop;
}

// Puts one of the two areas into the edits and remembers which. While filling_ is set, edited()
// returns at once; otherwise the first value would store a mix of the old and the new area.
void GenOptDispArea::show(int code)
{
    shown_ = code;
    const ScreenRect& r = code == ScreenSettings::kDesktop ? desktop_ : fullScreen_;
    filling_ = true;
    edits_[0]->setValue(r.left);
    edits_[1]->setValue(r.top);
    edits_[2]->setValue(r.right);
    edits_[3]->setValue(r.bottom);
    filling_ = false;
    // The area as the edits hold it, on this screen.
    ScreenRect onScreen = screen_;
    // The numbers are read back from the edits because these hold them to the present screen. A
    // right edge of 1919 stored on a wider screen shows as 1279 on one that is 1280 wide.
    onScreen.left = edits_[0]->value();
    onScreen.top = edits_[1]->value();
    onScreen.right = edits_[2]->value();
    onScreen.bottom = edits_[3]->value();
    // Both edges belong to the area, hence the added 1: left 0 and right 1279 are 1280 pixels.
    width_->setText(QString::number(onScreen.right - onScreen.left + 1));
    height_->setText(QString::number(onScreen.bottom - onScreen.top + 1));
    picture_->setArea(onScreen);
}

// Copies the edits into the record that shown_ names, which during a change of the list is not the
// row selected.
void GenOptDispArea::storeShown()
{
    ScreenRect& r = shown_ == ScreenSettings::kDesktop ? desktop_ : fullScreen_;
    r.left = edits_[0]->value();
    r.top = edits_[1]->value();
    r.right = edits_[2]->value();
    r.bottom = edits_[3]->value();
    // A record keeps the size of the screen it was set on.
    r.width = screen_.width;
    r.height = screen_.height;
}

// Keeps the record, the size texts and the picture in step with the edits. The edges are taken as
// they are, so left may be greater than right here until the area is normalised.
void GenOptDispArea::edited()
{
    if (filling_)
        return;
    storeShown();
    const ScreenRect& r = shown_ == ScreenSettings::kDesktop ? desktop_ : fullScreen_;
    width_->setText(QString::number(r.right - r.left + 1));
    height_->setText(QString::number(r.bottom - r.top + 1));
    picture_->setArea(r);
    setModified(true);
}

// Puts an area in order: edges in the wrong order are exchanged, then each direction is widened if
// it is below kMinExtent. Widening needs low <= high, so the exchange comes first.
void GenOptDispArea::Normalise(ScreenRect& a)
{
    if (a.left > a.right)
        std::swap(a.left, a.right);
    if (a.top > a.bottom)
        std::swap(a.top, a.bottom);
    auto widen = [](int& low, int& high, int extent) {
        if (high - low + 1 >= kMinExtent)
            return;
        // Widens around the middle. If kMinExtent were 32, the edges 100 and 110 would have the
        // middle 105 and become 89 and 121.
        const int middle = (low + high) / 2;
        high = middle + kMinExtent / 2;
        low = high - kMinExtent;
        // An area pushed past the far edge is moved back, keeping its width. An extent of 0, a
        // record without a screen size, skips this test.
        if (extent > 0 && high > extent - 1) {
            high = extent - 1;
            low = high - kMinExtent;
        }
        // The near edge is tested last and so has the final word. With 32 again, 10 and 20 become
        // -1 and 31 at first, and then 0 and 32.
        if (low < 0) {
            low = 0;
            high = kMinExtent;
        }
    };
    widen(a.left, a.right, a.width);
    widen(a.top, a.bottom, a.height);
}

// Stores the edits, corrects the record and shows it again, so that the user sees the corrected
// numbers.
void GenOptDispArea::normaliseShown()
{
    storeShown();
    ScreenRect& r = shown_ == ScreenSettings::kDesktop ? desktop_ : fullScreen_;
    Normalise(r);
    show(shown_);
}

// The shown area is brought in order first, since the last edit may not have been finished by
// leaving its field. The other one was stored when the list was switched away from it.
void GenOptDispArea::apply()
{
    normaliseShown();
    ScreenSettings::Set(ScreenSettings::kDesktop, desktop_);
    ScreenSettings::Set(ScreenSettings::kFullScreen, fullScreen_);
    ScreenSettings::Save(CQelApp::instance()->profile());
    setModified(false);
}

// ---- SlideShow page ----

GenOptSlideShow::GenOptSlideShow(QWidget* parent)
    : OptionPage(parent)
{
    const DisplayMode& m = *DisplayMode::Get(DisplayMode::kSlideShow);
    const SlideshowSettings s = SlideshowSettings::Get();
    auto* form = new QFormLayout(this);
    where_ = combo({ "Preview Window", "Popup Window", "Full-Screen Window" }, this);
    // This list has no cascade, so its rows do not match the mode codes and have to go through
    // kHowValues, both ways.
    how_ = combo({ "One Image Only", "Mosaic Place", "Fixed Tile Place", "Dynamic Tile Place" }, this);
    size_ = combo({ "Scale To Window", "Use Native Size", "Use Last Size" }, this);
    frame_ = combo({ "Show Window Frame", "Hide Window Frame" }, this);
    native_ = new QCheckBox(QStringLiteral("Native Size for Moving Images"), this);
    maxDisplay_ = new QSpinBox(this);
    maxDisplay_->setRange(1, 50);
    maxVideo_ = new QSpinBox(this);
    maxVideo_->setRange(1, 20);
    images_ = new QCheckBox(QStringLiteral("Image Files"), this);
    movies_ = new QCheckBox(QStringLiteral("Movie Files"), this);
    audio_ = new QCheckBox(QStringLiteral("Audio Files (played concurrently)"), this);
    sync_ = new QCheckBox(QStringLiteral("Synchronize Audio with Images"), this);
    // The two radio buttons share the page as their parent, which is what makes them exclude each
    // other.
    manual_ = new QRadioButton(QStringLiteral("Manual advance"), this);
    automatic_ = new QRadioButton(QStringLiteral("Automatic advance (every `n' secs)"), this);
    delay_ = new QSpinBox(this);
    delay_->setRange(1, 600);
    prompt_ = new QCheckBox(QStringLiteral("Prompt for Category Selection"), this);
    preview_ = new LayoutPreview(this);
    // Where and how the pictures show, in the " Display " group.
    auto* display = new QGroupBox(QStringLiteral(" Display "), this);
    auto* displayForm = new QFormLayout(display);
    for (QWidget* w : std::initializer_list<QWidget*> { where_, how_, size_, frame_, native_, maxDisplay_ })
        w->setParent(display);
    displayForm->addRow(QStringLiteral("Where:"), where_);
    displayForm->addRow(QStringLiteral("How:"), how_);
    displayForm->addRow(QStringLiteral("Size:"), size_);
    displayForm->addRow(QStringLiteral("Frame:"), frame_);
    displayForm->addRow(native_);
    displayForm->addRow(QStringLiteral("Max Display Windows:"), maxDisplay_);
    form->addRow(display);
    form->addRow(QStringLiteral("Max Video Windows:"), maxVideo_);
    for (QWidget* w :
        std::initializer_list<QWidget*> { images_, movies_, audio_, sync_, manual_, automatic_ })
        form->addRow(w);
    form->addRow(QStringLiteral("seconds between images"), delay_);
    form->addRow(prompt_);
    form->addRow(preview_);

    where_->setCurrentIndex(whereIndex(m.where));
    how_->setCurrentIndex(indexOf(kHowValues, m.mode));
    size_->setCurrentIndex(m.size >= 0 && m.size <= 2 ? m.size : -1);
    frame_->setCurrentIndex(indexOf(kFrameValues, m.frame));
    native_->setChecked(m.nativeAnimSize != 0);
    maxDisplay_->setValue(m.maxWindows);
    maxVideo_->setValue(s.maxVideo);
    images_->setChecked(s.showImages);
    movies_->setChecked(s.showMovies);
    audio_->setChecked(s.showAudio);
    sync_->setChecked(s.audioSync);
    (s.autoAdvance ? automatic_ : manual_)->setChecked(true);
    delay_->setValue(s.delay);
    // The delay has a meaning for the automatic advance alone; the handler further down keeps this
    // up to date.
    delay_->setEnabled(s.autoAdvance);
    prompt_->setChecked(s.prompt);
    // Gives the preview its first picture. It also marks the page as modified, which the last line
    // of the constructor takes back.
    redraw();

    for (QComboBox* c : { where_, how_, size_, frame_ })
        connect(c, &QComboBox::currentIndexChanged, this, [this] { redraw(); });
    connect(maxDisplay_, &QSpinBox::valueChanged, this, [this] { redraw(); });
    // None of these boxes changes the picture; they are connected to redraw() because it marks the
    // page as modified.
    for (QCheckBox* c : { native_, images_, movies_, audio_, sync_, prompt_ })
        connect(c, &QCheckBox::toggled, this, [this] { redraw(); });
    // One connection is enough for both radio buttons: choosing the manual one switches this one
    // off, which also sends toggled.
    connect(automatic_, &QRadioButton::toggled, this, [this](bool on) {
        delay_->setEnabled(on);
        setModified(true);
    });
    for (QSpinBox* b : { maxVideo_, delay_ })
        connect(b, &QSpinBox::valueChanged, this, [this] { setModified(true); });
    setModified(false);
}

// Builds the parts of the record that the picture depends on: place, arrangement, frame and size.
// The window count is passed beside it, and the setting for moving images has no effect on the
// picture.
void GenOptSlideShow::redraw()
{
    DisplayMode m;
    DisplayMode::Reset(&m);
    m.where = valueAt(DisplayOptionsPage::kWhereValues, where_->currentIndex(), m.where);
    m.mode = valueAt(kHowValues, how_->currentIndex(), m.mode);
    m.frame = valueAt(kFrameValues, frame_->currentIndex(), m.frame);
    if (size_->currentIndex() >= 0)
        m.size = size_->currentIndex();
    preview_->setChoice(m, maxDisplay_->value());
    setModified(true);
}

void GenOptSlideShow::apply()
{
    DisplayMode m;
    // Starting from the defaults keeps a list without a selection from storing -1.
    DisplayMode::Reset(&m);
    m.where = valueAt(DisplayOptionsPage::kWhereValues, where_->currentIndex(), m.where);
    m.mode = valueAt(kHowValues, how_->currentIndex(), m.mode);
    if (size_->currentIndex() >= 0)
        m.size = size_->currentIndex();
    m.frame = valueAt(kFrameValues, frame_->currentIndex(), m.frame);
    m.nativeAnimSize = native_->isChecked() ? 1 : 0;
    m.maxWindows = maxDisplay_->value();
    SlideshowSettings s;
    s.maxVideo = maxVideo_->value();
    s.showImages = images_->isChecked();
    s.showMovies = movies_->isChecked();
    s.showAudio = audio_->isChecked();
    s.audioSync = sync_->isChecked();
    s.autoAdvance = automatic_->isChecked();
    s.delay = delay_->value();
    s.prompt = prompt_->isChecked();
    SlideshowSettings::Set(s);
    DisplayMode::Set(DisplayMode::kSlideShow, m);
    SlideshowSettings::Save(CQelApp::instance()->profile());
    setModified(false);
}

// ---- Bookmark page ----

GenOptBookmark::GenOptBookmark(QWidget* parent)
    : OptionPage(parent)
{
    // The settings are taken by reference, but the constructor just reads them.
    const BookmarkSettings& b = BookmarkSettings::Get();
    auto* layout = new QVBoxLayout(this);
    auto* kept = new QGroupBox(QStringLiteral(" What is kept of a bookmarked page "), this);
    auto* keptLayout = new QVBoxLayout(kept);
    storeThumb_ = new QCheckBox(QStringLiteral("Store Web Page as Thumbnail"), kept);
    storeImage_ = new QCheckBox(QStringLiteral("Store Web Page as Full-size JPEG Image"), kept);
    keptLayout->addWidget(storeThumb_);
    keptLayout->addWidget(storeImage_);
    layout->addWidget(kept);
    auto* qualityBox = new QGroupBox(QStringLiteral(" JPEG image quality "), this);
    auto* qualityLayout = new QHBoxLayout(qualityBox);
    quality_ = new QSlider(Qt::Horizontal, qualityBox);
    quality_->setRange(25, 100);
    qualityText_ = new QSpinBox(qualityBox);
    qualityText_->setRange(25, 100);
    // The number field shows the slider's value and cannot be edited. It stays a spin box with the
    // slider's range and without buttons.
    qualityText_->setReadOnly(true);
    qualityText_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    qualityLayout->addWidget(new QLabel(QStringLiteral("< Low"), qualityBox));
    // "medium" stands under the middle of the slider.
    auto* scale = new QVBoxLayout;
    scale->addWidget(quality_);
    auto* medium = new QLabel(QStringLiteral("medium"), qualityBox);
    medium->setAlignment(Qt::AlignHCenter);
    scale->addWidget(medium);
    qualityLayout->addLayout(scale, 1);
    qualityLayout->addWidget(new QLabel(QStringLiteral("High >"), qualityBox));
    qualityLayout->addWidget(qualityText_);
    layout->addWidget(qualityBox);
    auto* browserBox = new QGroupBox(QStringLiteral(" Starting the browser "), this);
    auto* browserLayout = new QVBoxLayout(browserBox);
    action_ = combo({ "Activate Browser On Single Click", "Activate Browser On Double Click",
                        "Activate Browser On Popup Menu Selection only" },
        browserBox);
    browserLayout->addWidget(action_);
    layout->addWidget(browserBox);
    layout->addWidget(
        new QLabel(QStringLiteral("These settings apply to bookmarks captured from now on."), this));

    storeThumb_->setChecked(b.storeThumb);
    storeImage_->setChecked(b.storeImage);
    quality_->setValue(b.imageQuality);
    qualityText_->setValue(b.imageQuality);
    // An action outside the list selects nothing, and apply() then leaves the stored one
    // unchanged.
    action_->setCurrentIndex(b.action >= 0 && b.action <= 2 ? b.action : -1);
    // The quality concerns the full-size JPEG image, so both controls follow that check box, here
    // and in its handler.
    quality_->setEnabled(b.storeImage);
    qualityText_->setEnabled(b.storeImage);
    connect(quality_, &QSlider::valueChanged, this, [this](int v) {
        qualityText_->setValue(v);
        setModified(true);
    });
    connect(storeImage_, &QCheckBox::toggled, this, [this](bool on) {
        quality_->setEnabled(on);
        qualityText_->setEnabled(on);
        setModified(true);
    });
    connect(storeThumb_, &QCheckBox::toggled, this, [this] { setModified(true); });
    connect(action_, &QComboBox::activated, this, [this] { setModified(true); });
    setModified(false);
}

// Writes straight into the shared settings, not into a fresh record as other pages do. That is why
// an action that was not selected needs no default: the old value is still there.
void GenOptBookmark::apply()
{
    BookmarkSettings& b = BookmarkSettings::Get();
    b.storeThumb = storeThumb_->isChecked();
    b.storeImage = storeImage_->isChecked();
    b.imageQuality = quality_->value();
    if (action_->currentIndex() >= 0)
        b.action = action_->currentIndex();
    BookmarkSettings::Save(CQelApp::instance()->profile());
    setModified(false);
}

// ---- Play page ----

CGenOptPlay::CGenOptPlay(QWidget* parent)
    : OptionPage(parent)
{
    const PlayActionSettings p = PlayActionSettings::Get();
    auto* layout = new QVBoxLayout(this);
    const char* titles[] = { " Movie Play Action ", " Animated File Action ", " Audio Play Action " };
    const int stored[] = { p.videoAction, p.animAction, p.audioAction };
    for (size_t g = 0; g < 3; ++g) {
        auto* box = new QGroupBox(QString::fromUtf8(titles[g]), this);
        auto* inner = new QVBoxLayout(box);
        // Sound has no window to close, so its group has two buttons, and the third place of that
        // row in buttons_ gets none.
        const int count = g == 2 ? 2 : 3;
        const char* texts[]
            = { "Repeat Play At End Of File", "Stop Play At End Of File", "Close Window At End Of File" };
        for (int n = 0; n < count; ++n) {
            buttons_[g][static_cast<size_t>(n)] = new QRadioButton(QString::fromUtf8(texts[n]), box);
            inner->addWidget(buttons_[g][static_cast<size_t>(n)]);
            // clicked comes from the user and not from setChecked(), so loading the stored choice
            // below does not count as an edit.
            connect(buttons_[g][static_cast<size_t>(n)], &QRadioButton::clicked, this,
                [this] { setModified(true); });
        }
        int shown = stored[g];
        if (g == 2 && (shown == kStop || shown == kAudioStop))
            shown = kStop; // a stored 1 or 2 both show "Stop"
        // A stored action without a button leaves the group with none checked.
        if (shown >= 0 && shown < count)
            buttons_[g][static_cast<size_t>(shown)]->setChecked(true);
        layout->addWidget(box);
    }
    setModified(false);
}

void CGenOptPlay::apply()
{
    // The number of the checked button in a group, or the fallback if none is checked. The null
    // test is for the third place of the audio group, which has no button.
    auto chosen = [this](size_t g, int fallback) {
        for (size_t n = 0; n < 3; ++n)
            if (buttons_[g][n] != nullptr && buttons_[g][n]->isChecked())
                return static_cast<int>(n);
        return fallback;
    };
    PlayActionSettings p;
    p.videoAction = chosen(0, 0);
    p.animAction = chosen(1, 0);
    const int audio = chosen(2, 0);
    // The second audio button is number kStop here but is stored as kAudioStop. The constructor
    // turns either value back into that button, so the choice survives a reload.
    p.audioAction = audio == kStop ? kAudioStop : audio;
    PlayActionSettings::Set(p);
    PlayActionSettings::Save(CQelApp::instance()->profile());
    setModified(false);
}

// ---- Gamma page ----

GammaPage::GammaPage(QWidget* parent)
    : OptionPage(parent)
{
    auto* layout = new QHBoxLayout(this);
    // The slider counts whole positions, and a position times kStep is the gamma.
    slider_ = new QSlider(Qt::Vertical, this);
    slider_->setRange(kMinPosition, kMaxPosition);
    slider_->setTickInterval(25);
    slider_->setTickPosition(QSlider::TicksBothSides);
    // The quotient is rounded, not cut: a division that should give 220 can end at 219.9999, and a
    // plain cast would then move the slider down by one each time the page is applied and opened
    // again.
    slider_->setValue(
        static_cast<int>(std::lround(ColourSettings::GetValue(ColourSettings::kGamma) / kStep)));
    layout->addWidget(slider_);
    auto* right = new QVBoxLayout;
    pattern_ = new QLabel(this);
    pattern_->setFixedSize(120, 120);
    right->addWidget(pattern_);
    text_ = new QLabel(this);
    right->addWidget(text_);
    right->addWidget(new QLabel(
        QStringLiteral("Adjust gamma until inner rectangle most closely matches outer rectangles"), this));
    apply_ = new QCheckBox(QStringLiteral("Apply Monitor Gamma Correction"), this);
    apply_->setChecked(ColourSettings::GetApply(ColourSettings::kGamma));
    right->addWidget(apply_);
    layout->addLayout(right);
    // Draws the text and the pattern for the loaded position, which no signal has done yet.
    moved();
    connect(slider_, &QSlider::valueChanged, this, [this] {
        moved();
        setModified(true);
    });
    connect(apply_, &QCheckBox::clicked, this, [this] { setModified(true); });
    setModified(false);
}

// The grey value that a screen of this gamma shows at half of full light: 255 * 0.5 ^ (1 / gamma),
// cut to a whole number. A gamma of 1 gives 127, one of 2.2 gives 186. Zero and below give 0 and
// avoid the division.
int GammaPage::InnerGrey(double gamma)
{
    return gamma > 0 ? static_cast<int>(255.0 * std::pow(0.5, 1.0 / gamma)) : 0;
}

// Redraws the number and the test pattern for the slider's position. Seen from a distance, the
// striped outside and the plain inside look equally bright when the chosen gamma fits the screen.
void GammaPage::moved()
{
    const double g = slider_->value() * kStep;
    text_->setText(QString::asprintf("%.2f", g));
    // Outer: fine black and white lines (their average is half the light); inner: the grey that
    // this gamma makes of half the light.
    QImage image(120, 120, QImage::Format_RGB32);
    // Whole rows alternate between white and black, so exactly half of the outer pixels are lit.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (y % 2 == 0) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    QPainter p(&image);
    const int grey = InnerGrey(g);
    p.fillRect(QRect(30, 30, 60, 60), QColor(grey, grey, grey));
    // Painting has to be finished before the image is turned into a pixmap.
    p.end();
    pattern_->setPixmap(QPixmap::fromImage(image));
}

void GammaPage::apply()
{
    ColourSettings::SetValue(ColourSettings::kGamma, slider_->value() * kStep);
    ColourSettings::SetApply(ColourSettings::kGamma, apply_->isChecked());
    ColourSettings::SaveGamma(CQelApp::instance()->profile());
    setModified(false);
}

// ---- Magnify page ----

namespace {

// Each entry is the reciprocal of its factor, and it shares its row with the text in
// kMagnifyTexts: row 4 is 0.125 and "Magnify 8 Times". The two tables must be changed together.
constexpr double kMagnifications[GenOptMagnify::kItems]
    = { 1.0 / 16, 1.0 / 14, 1.0 / 12, 0.1, 0.125, 1.0 / 6, 0.2, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 1.0 };
constexpr const char* kMagnifyTexts[GenOptMagnify::kItems] = { "Magnify 16 Times", "Magnify 14 Times",
    "Magnify 12 Times", "Magnify 10 Times", "Magnify 8 Times", "Magnify 6 Times", "Magnify 5 Times",
    "Magnify 4 Times", "Magnify 3 Times", "Magnify 2 Times", "Magnify 1.5 Times", "Magnify 1 Times" };

// The magnifier window as it will look: its shape, border and title bar at the chosen size.
class MagnifierPreview : public QWidget {
public:
    explicit MagnifierPreview(GenOptMagnify&) { setMinimumSize(120, 120); }
    bool circle = false, title = false, border = false;
    int size = 1;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        // The sizes 0, 1 and 2 give sides of 40, 70 and 100, all within the least widget size of
        // 120.
        const int side = 40 + 30 * size;
        const QRect r(QPoint((width() - side) / 2, (height() - side) / 2), QSize(side, side));
        p.setBrush(Qt::white);
        p.setPen(border ? QPen(Qt::black, 3) : QPen(Qt::NoPen));
        // The title bar is drawn for the square alone, matching the page, where its box is
        // disabled for the circle.
        if (circle) {
            p.drawEllipse(r);
        } else {
            p.drawRect(r);
            if (title)
                p.fillRect(QRect(r.left(), r.top(), r.width(), 8), QColor(0, 0, 128));
        }
    }
};

} // namespace

// Compares with a tolerance, because a value that was saved and read back may differ in its last
// digits: 0.333 still finds 1/3. The nearest two entries, 1/16 and 1/14, are about 0.009 apart, so
// no value can match two rows. An unknown value gives the row kTwoTimes.
int GenOptMagnify::ItemOf(double magnification)
{
    for (int i = 0; i < kItems; ++i)
        if (std::abs(kMagnifications[i] - magnification) < 0.0005)
            return i;
    return kTwoTimes;
}

// A row outside the table, including the -1 of an empty selection, gives the same entry that
// ItemOf() falls back on.
double GenOptMagnify::MagnificationOf(int item)
{
    return kMagnifications[item >= 0 && item < kItems ? item : kTwoTimes];
}

GenOptMagnify::GenOptMagnify(QWidget* parent)
    : OptionPage(parent)
{
    const MagnifierSettings m = MagnifierSettings::Get();
    auto* layout = new QHBoxLayout(this);
    auto* form = new QVBoxLayout;
    auto* shape = new QGroupBox(this);
    auto* shapeLayout = new QVBoxLayout(shape);
    square_ = new QRadioButton(QStringLiteral("Square Window"), shape);
    circle_ = new QRadioButton(QStringLiteral("Circlular Window"), shape);
    title_ = new QCheckBox(QStringLiteral("Show Title Bar"), shape);
    border_ = new QCheckBox(QStringLiteral("Show Window Border (+ allow resize)"), shape);
    for (QWidget* w : std::initializer_list<QWidget*> { square_, circle_, title_, border_ })
        shapeLayout->addWidget(w);
    form->addWidget(shape);
    // Each set of radio buttons needs a group box of its own as parent. Under one parent, choosing
    // a size would switch off the shape.
    auto* mode = new QGroupBox(this);
    auto* modeLayout = new QVBoxLayout(mode);
    // Two stored flags lie behind these three buttons. If both were set, this one would be
    // checked; "Magnify Under Cursor" stands for neither.
    underWindow_ = new QRadioButton(QStringLiteral("Magnify Under Window"), mode);
    underCursor_ = new QRadioButton(QStringLiteral("Magnify Under Cursor"), mode);
    follow_ = new QRadioButton(QStringLiteral("Magnify Window Follows Cursor"), mode);
    for (QWidget* w : std::initializer_list<QWidget*> { underWindow_, underCursor_, follow_ })
        modeLayout->addWidget(w);
    form->addWidget(mode);
    auto* size = new QGroupBox(this);
    auto* sizeLayout = new QVBoxLayout(size);
    const char* sizeTexts[] = { "Small Window Size", "Medium Window Size", "Large Window Size" };
    for (size_t i = 0; i < sizes_.size(); ++i) {
        sizes_[i] = new QRadioButton(QString::fromUtf8(sizeTexts[i]), size);
        sizeLayout->addWidget(sizes_[i]);
    }
    form->addWidget(size);
    list_ = new QComboBox(this);
    for (const char* text : kMagnifyTexts)
        list_->addItem(QString::fromUtf8(text));
    form->addWidget(list_);
    layout->addLayout(form);
    preview_ = new MagnifierPreview(*this);
    layout->addWidget(preview_);

    (m.drawCircle ? circle_ : square_)->setChecked(true);
    title_->setChecked(m.drawTitle);
    title_->setEnabled(!m.drawCircle);
    border_->setChecked(m.drawBorder);
    (m.underWindow ? underWindow_ : m.followCursor ? follow_ : underCursor_)->setChecked(true);
    // Without a valid size no button is checked, and the preview keeps its own starting size, the
    // medium one.
    if (m.defaultSize >= 0 && m.defaultSize <= 2)
        sizes_[static_cast<size_t>(m.defaultSize)]->setChecked(true);
    list_->setCurrentIndex(ItemOf(m.magnification));
    // Carries the loaded choices to the preview; the flag it sets is cleared at the end of the
    // constructor.
    changed();

    for (QAbstractButton* b : std::initializer_list<QAbstractButton*> { square_, circle_, title_, border_,
             underWindow_, underCursor_, follow_, sizes_[0], sizes_[1], sizes_[2] })
        connect(b, &QAbstractButton::clicked, this, [this] { changed(); });
    connect(list_, &QComboBox::activated, this, [this] { changed(); });
    setModified(false);
}

void GenOptMagnify::changed()
{
    // For the circle the title box is disabled but keeps its check mark, so going back to the
    // square brings the earlier choice back.
    title_->setEnabled(square_->isChecked());
    // The cast holds because the constructor put a MagnifierPreview into preview_; its class is
    // known in this source alone.
    auto* preview = static_cast<MagnifierPreview*>(preview_);
    preview->circle = circle_->isChecked();
    preview->title = title_->isChecked();
    preview->border = border_->isChecked();
    for (size_t i = 0; i < sizes_.size(); ++i)
        if (sizes_[i]->isChecked())
            preview->size = static_cast<int>(i);
    preview->update();
    setModified(true);
}

void GenOptMagnify::apply()
{
    // Starts from the defaults of the record, so its size stays at the default when no size button
    // is checked.
    MagnifierSettings m;
    m.drawCircle = circle_->isChecked();
    m.drawBorder = border_->isChecked();
    m.drawTitle = title_->isChecked();
    m.followCursor = follow_->isChecked();
    m.underWindow = underWindow_->isChecked();
    for (size_t i = 0; i < sizes_.size(); ++i)
        if (sizes_[i]->isChecked())
            m.defaultSize = static_cast<int>(i);
    m.magnification = MagnificationOf(list_->currentIndex());
    MagnifierSettings::Set(m);
    MagnifierSettings::Save(CQelApp::instance()->profile());
    setModified(false);
}

// ---- the sheet ----

GenOptSheet::GenOptSheet(CQelApp& app, int start, QWidget* parent)
    : QDialog(parent)
    , app_(app)
{
    setWindowTitle(QString::fromUtf8(DisplayOptions::kCaption.data(), DisplayOptions::kCaption.size()));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    // Every page's tab shows whole, whichever page the sheet opens at: the sheet is as wide as
    // its tabs need, never scrolled.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    layout->addWidget(tabs_);
    buttons_ = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    layout->addWidget(buttons_);
    applyButton()->setEnabled(false);
    // The position of a caption is its tab number, which ensurePage() compares with the constants
    // of DisplayOptions. A new tab needs its place in both.
    const char* captions[] = { "Display", "Thumbnails", "Colors", "Area", "SlideShow", "Bookmarks", "Play",
        "Gamma", "Color Adjust", "Magnify" };
    // A null entry means that the page has not been made yet.
    pages_.assign(std::size(captions), nullptr);
    // Empty widgets hold the places of the tabs until ensurePage() replaces them.
    for (const char* caption : captions)
        tabs_->addTab(new QWidget(tabs_), QString::fromUtf8(caption));
    // A page is made when it is first shown, so one the user never opens writes nothing.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) { ensurePage(tab); });
    // A first page beyond the last tab falls back to the Display page.
    int first = DisplayOptions::FirstPage(start);
    if (first >= tabs_->count())
        first = DisplayOptions::kDisplayTab;
    // The page is made directly, because tab 0 is already current at this point and choosing it
    // again would send no signal.
    ensurePage(first);
    tabs_->setCurrentIndex(first);
    // The pages are applied before the dialog closes, so the caller can ask
    // ThumbnailLayoutChanged() and MaxThumbnailsChanged() as soon as exec() returns.
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] {
        applyPages();
        accept();
    });
    // Cancel drops the edits still open; what an earlier Apply wrote stays.
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(applyButton(), &QPushButton::clicked, this, [this] { applyPages(); });
}

// Looks a page up without making it. The result is null for a tab number out of range and for a
// page that was not opened.
OptionPage* GenOptSheet::page(int tab) const
{
    return tab >= 0 && static_cast<size_t>(tab) < pages_.size() ? pages_[static_cast<size_t>(tab)] : nullptr;
}

// Returns the page of a tab, making it on the first call and putting it in the place of the empty
// widget. Later calls return the same page, with the user's edits.
OptionPage* GenOptSheet::ensurePage(int tab)
{
    if (tab < 0 || static_cast<size_t>(tab) >= pages_.size())
        return nullptr;
    // A reference to the entry, so the assignments below store the new page in pages_.
    OptionPage*& page = pages_[static_cast<size_t>(tab)];
    if (page != nullptr)
        return page;
    switch (tab) {
    case DisplayOptions::kDisplayTab:
        page = new DisplayOptionsPage;
        break;
    case DisplayOptions::kThumbnailsTab:
        page = new GenOptThumbnail(app_);
        break;
    case DisplayOptions::kColorsTab:
        page = new GenOptColor(app_);
        break;
    case DisplayOptions::kAreaTab:
        page = new GenOptDispArea;
        break;
    case DisplayOptions::kSlideShowTab:
        page = new GenOptSlideShow;
        break;
    case DisplayOptions::kBookmarkTab:
        page = new GenOptBookmark;
        break;
    case DisplayOptions::kPlayTab:
        page = new CGenOptPlay;
        break;
    case DisplayOptions::kGammaTab:
        page = new GammaPage;
        break;
    case DisplayOptions::kColorAdjustTab:
        page = new EditColorPage;
        break;
    default:
        page = new GenOptMagnify;
        break;
    }
    // All pages are asked, because one page becoming clean says nothing about the others. The
    // connection is made after the page's constructor, whose own changes of the flag therefore do
    // not reach the sheet.
    connect(page, &OptionPage::modifiedChanged, this, [this] {
        bool any = false;
        for (OptionPage* p : pages_)
            any = any || (p != nullptr && p->modified());
        applyButton()->setEnabled(any);
    });
    // Caption and current state are read before the tab is removed, since both are lost with it.
    const QString caption = tabs_->tabText(tab);
    const bool current = tabs_->currentIndex() == tab;
    QWidget* old = tabs_->widget(tab);
    // Removing the current tab makes a neighbour current. With signals on, that would call this
    // method again and make the neighbour's page, though the user has not opened it.
    tabs_->blockSignals(true);
    tabs_->removeTab(tab);
    // The tab widget takes over the page, which was made without a parent.
    tabs_->insertTab(tab, page, caption);
    if (current)
        tabs_->setCurrentIndex(tab);
    tabs_->blockSignals(false);
    // removeTab() takes the widget out but does not delete it.
    delete old;
    return page;
}

QPushButton* GenOptSheet::applyButton() const
{
    return buttons_->button(QDialogButtonBox::Apply);
}

QPushButton* GenOptSheet::okButton() const
{
    return buttons_->button(QDialogButtonBox::Ok);
}

// Pages not yet made and pages without changes are skipped, so their settings are not written
// again.
void GenOptSheet::applyPages()
{
    for (OptionPage* p : pages_)
        if (p != nullptr && p->modified())
            p->apply();
    applyButton()->setEnabled(false);
}

// False if the Thumbnails page was not opened: page() then gives null, and so does the cast. The
// answer covers all applies since the sheet was made.
bool GenOptSheet::ThumbnailLayoutChanged() const
{
    auto* p = dynamic_cast<GenOptThumbnail*>(page(DisplayOptions::kThumbnailsTab));
    return p != nullptr && p->layoutChanged();
}

bool GenOptSheet::MaxThumbnailsChanged() const
{
    auto* p = dynamic_cast<GenOptThumbnail*>(page(DisplayOptions::kThumbnailsTab));
    return p != nullptr && p->pageSizeChanged();
}

// Shows the sheet and waits for it. After OK it limits the number of workspaces if the sheet was
// opened for the Display page, and then brings the thumbnail lists up to date.
void RunDisplayOptions(CQelApp& app, int start, QWidget* parent)
{
    GenOptSheet sheet(app, start, parent);
    if (sheet.exec() != QDialog::Accepted)
        return;
    if (start == DisplayOptions::kDisplayTab) {
        bool limited = false;
        // A reference, so the limited number goes straight into the settings in memory; the user
        // is told when it was changed.
        int& count = app.settings().thumbnails.numWorkspaces;
        count = DisplayOptions::LimitWorkspaces(count, limited);
        if (limited)
            QMessageBox::information(parent, programCaption(),
                QString::fromUtf8(DisplayOptions::kWorkspaceLimitMessage.data(),
                    DisplayOptions::kWorkspaceLimitMessage.size()));
    }
    CMainFrame* frame = app.mainFrame();
    // Without a main window or its file view there are no thumbnails to update.
    if (frame == nullptr || frame->fileView() == nullptr)
        return;
    // The thumbnail view is laid out again in the new geometry, or only drawn again.
    if (sheet.ThumbnailLayoutChanged())
        frame->fileView()->ApplyThumbnailGeometry();
    // Either list can be missing. The cells are recoloured even if the geometry stayed the same,
    // because the Colors page may have changed what they are drawn with.
    for (ThumbnailListCtrl* list : { frame->fileView()->folderList(), frame->fileView()->volumeList() })
        if (list != nullptr)
            list->RecolourCells();
}

} // namespace quarn
