// ThumbPainter draws one thumbnail cell into a new off-screen image: the background, a frame in
// one of twelve styles, the file's picture (its stored or freshly made thumbnail, a type picture,
// or an icon for a plain file), a row of small mark icons and a one-line caption. The thumbnail
// engine's workers draw every cell of the thumbnail list with it; the list uses it for its
// placeholder cell and to learn the cell size. The painter only paints: the picture of a file
// comes from the thumbnail service (shell/thumbnails/engine/cell_thumbnail.h), which makes and
// stores thumbnails without any window code.
//
// The look of the cells (the twelve colour slots and their defaults, the window colour, the
// default style, edge kind and colour scheme, the frame pictures) is process-wide and changed on
// the user-interface thread only. A painter never reads it while drawing: it works on its own
// ThumbLook, copied from the process-wide one when the painter is made on the user-interface
// thread, or taken from the frozen snapshot that came with the engine's request. So a change
// of scheme never races a cell being drawn; the next request carries the new look.
//
// Geometry (S = size, B = border; rectangles are window-style, right and bottom exclusive):
// the cell rectangle is (0, 0, S + 2B + 2, S + 2B + 29), three more each way for style 0 with
// B <= 2, borderWidth(B) - 1 more for style 2; the cell image is one pixel larger each way. The
// picture frame of a w x h picture lies one pixel round it, centred across the cell and 13 + B
// from the top; the picture area is inside the frame.
//
// Colours are 0x00BBGGRR values. Cells are QImage (32 bits per pixel), never QPixmap.
// Threads: a painter object is a plain value, used by one thread at a time. The static setters and
// getters (and the painter made with the current look) are the user-interface thread's only
// (checked: every road to the process-wide look asserts it, AssertOnUiThread); snapshot() is made
// there and may then be used by any thread.
#pragma once

#include "catalogue/add_problem.h"
#include "media/thumbnails/display_thumbnail.h"
#include "shell/controls/colour_ref.h"
#include "shell/thumbnails/engine/thumbnail_request.h"

#include <QBrush>
#include <QImage>
#include <QPen>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QFontMetrics;
class QPainter;

namespace quarn {

class FileItem;
struct ThumbResources;

// A window-style rectangle: right and bottom exclusive.
struct CellRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const CellRect&) const = default;
};

// One frame picture of the image frame styles: its pixels, corner size and transparent colour.
struct FrameImage {
    QImage picture; // null: an empty entry
    int corner = 0;
    ColourRef transparent = 0xFFFFFF;
};

// Everything a cell's look depends on. A plain value.
struct ThumbLook {
    static constexpr int kSlots = 13; // slots 1..12 used; 0 means "none"

    int defaultStyle = 0;
    int defaultEdge = 1;
    int defaultScheme = 3;
    ColourRef windowColour = 0xFFFFFF;
    int scheme = 3; // the last scheme loaded
    std::array<ColourRef, kSlots> current {}; // 0: the slot's default is in force
    std::array<ColourRef, kSlots> defaults {};
    std::shared_ptr<const std::vector<FrameImage>> frames;

    // Slot 0: 0; otherwise the current colour when not 0, else the default.
    ColourRef colour(int slot) const;
    // Stores the colour when it differs; answers the old current value.
    ColourRef setColour(int slot, ColourRef colour);
    // Loads preset scheme n (0..3) into the slots and makes it the current scheme.
    void loadScheme(int n);
    // The frame picture of an index; null when out of range or empty.
    const FrameImage* frame(int index) const;
};

// A frozen ThumbLook handed to the engine with each request.
class ThumbLookStyle : public PaintStyle {
public:
    explicit ThumbLookStyle(ThumbLook look)
        : look(std::move(look))
    { }
    const ThumbLook look;
};

class ThumbPainter {
public:
    static constexpr int kDefaultSize = 72;
    static constexpr int kStyles = 12;
    // Preset schemes 0..3, slots 1..11 (index 0 unused); kUnchanged leaves the slot alone,
    // kFromDefaults copies the default table.
    static constexpr ColourRef kUnchanged = 0xFFFFFFFF;
    // The slots that the colour scheme sets: the caption text and the cell background.
    static constexpr int kCaptionTextSlot = 8;
    static constexpr int kBackgroundSlot = 11;

    // The bands a frame style leaves for the marks and the caption.
    struct Bands {
        CellRect mark;
        CellRect caption;
        bool centreMarks = false;
    };

    // A painter with the current process-wide look (user-interface thread).
    ThumbPainter();
    // A painter with a given look (any thread).
    explicit ThumbPainter(const ThumbLook& look);

    // Style and edge kind from the defaults; the default colour scheme loaded (out of 0..3: 3);
    // slot 11 the window colour; slot 8 keeps the colour it had.
    void reset();
    // Sets S and B; fills the cell image's size when asked.
    void setTarget(int size, int border, int* cellWidth = nullptr, int* cellHeight = nullptr);
    void setEdge(int kind) { edge_ = kind; }
    void setStyle(int style) { style_ = style; }
    int style() const { return style_; }
    int edge() const { return edge_; }
    int size() const { return size_; }
    int border() const { return border_; }
    const ThumbLook& look() const { return look_; }
    ThumbLook& look() { return look_; }

    // Cell kinds; each answers a new image holding the whole cell.
    // A catalogued file's cell without its picture: caption its name, marks by kind and state.
    QImage drawFileCell(const FileItem& file, int w, int h);
    // A disk file's cell without its picture: caption from the path, marks by type and hiding.
    QImage drawMarkedCell(const std::string& path, int typeId, int w, int h);
    // A cell while its picture is read: the caption alone (no picture, no marks). With a path, the
    // caption a disk file's cell has.
    QImage drawCaptionCell(const std::string& caption);
    QImage drawPathCaptionCell(const std::string& path);
    // The sample cell of the option pages: S written into the picture area.
    QImage drawNumberCell(const std::string& caption);
    // A catalogued file's whole cell (what the engine draws for catalogued files) around the
    // picture the thumbnail service gave for it (catalogueFileThumbnail); an empty picture, or
    // one of a depth a cell cannot show, gives the picture of the file's kind. A picture file
    // that could not be read whole (FileItem::pictureState) is marked over it: a red frame
    // round the picture area and a red band across its foot saying why ("Damaged", "Empty",
    // "Not a picture", "Kind not read", "Too large", "WebP: not read" ...: pictureProblemLabel).
    QImage drawCatalogueFile(const FileItem& file, const DisplayThumbnail& picture);
    // The colour of that mark.
    static constexpr unsigned kProblemRed = 0xFF0000;
    // A disk file's whole cell (what the engine draws for files outside the volume) around the
    // picture the service gave for it (pathFileThumbnail), the same way.
    QImage drawPathFile(const std::string& path, int typeId, const DisplayThumbnail& picture);
    static void blitBitmap(QPainter& painter, const QImage& bitmap, int x, int y);
    // The colour the current style and look paint under a cell's picture, where the picture's
    // see-through parts show.
    QColor pictureBackground();

    // Geometry.
    CellRect cellRect() const;
    CellRect pictureFrameRect(int w, int h) const;
    CellRect imageRect(int w, int h) const;
    static int borderWidth(int border);
    // Draws the frame of the current style into the cell and answers the bands.
    Bands drawFrame(QPainter& painter, const CellRect& cell, const CellRect& frame, const CellRect& area);
    // Draws the marks into the band: the small set when the band is below 12 pixels high or the
    // large widths do not fit; codes outside 0..12 and icons that do not fit are skipped.
    void drawMarks(QPainter& painter, const CellRect& band, int count, const int* codes, bool centre);
    // Whether drawMarks would use the large set for these codes in this band.
    static bool usesLargeMarks(const CellRect& band, int count, const int* codes);

    // ---- process-wide look (user-interface thread) ----
    static void setDefaultStyle(int n);
    static void setDefaultEdge(int n);
    static void setDefaultColourScheme(int n);
    static void setWindowColour(ColourRef colour);
    static ColourRef windowColour();
    static ColourRef getColour(int slot);
    static QPen getPen(int slot);
    static QBrush getBrush(int slot);
    // Answers the old colour; a change replaces the slot's pen and brush.
    static ColourRef setColour(int slot, ColourRef colour);
    static void setColourScheme(int n);
    static int colourScheme();
    static void saveColours();
    static void restoreColours();
    // Builds the frame picture of an index (style + 12 x scheme) from a bitmap, replacing the
    // one there; the table grows in steps of 5 entries.
    static void setFrameImage(int index, const QImage& bitmap, int corner, ColourRef transparent);
    // Counts every change of the process-wide look (colours, defaults, frames).
    static std::uint64_t lookVersion();
    // The process-wide look as it stands, and a frozen copy for the engine.
    static ThumbLook currentLook();
    static std::shared_ptr<const ThumbLookStyle> snapshot();
    // A caption as it fits a band of the width: whole when it fits, else cut and ended with
    // "..." (as much of the start as fits with them).
    static QString fittedCaption(const QString& caption, const QFontMetrics& metrics, int width);

    // Makes the shared look (colours from the system) once; called by the first painter.
    static void initMetrics();
    // Back to the state before initMetrics (tests).
    static void resetShared();

private:
    struct Cell {
        QImage image;
        CellRect area;
    };
    Cell buildCell(const std::string& caption, int w, int h, int markCount, const int* marks);
    Cell fileCell(const FileItem& file, int w, int h);
    Cell markedCell(const std::string& path, int typeId, int w, int h);
    void drawCaption(QPainter& painter, const CellRect& band, const std::string& caption);
    void drawTypePicture(Cell& cell, int resourceId);
    void drawPictureCentred(Cell& cell, const QImage& picture);
    // The mark of a picture that could not be read whole (nothing for kNone).
    void drawPictureProblem(Cell& cell, AddProblem problem);
    // Frame pictures with their transparent colour replaced by slot 11, per index.
    const QImage* framePicture(int index, int* corner);

    ThumbLook look_;
    int style_ = 0;
    int edge_ = 1;
    int size_ = kDefaultSize;
    int border_ = 0;
    struct ReadyFrame {
        ColourRef background = 0;
        QImage picture;
    };
    std::map<int, ReadyFrame> readyFrames_;
};

// Registers the drawn frame pictures of styles 8 to 11 (thumb_resources.h) for the four schemes
// with the painter (white as the transparent colour). User-interface thread.
void registerDrawnFrameImages();

} // namespace quarn
