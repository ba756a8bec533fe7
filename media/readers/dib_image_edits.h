// DibImageEdits: what is done to a DibImage's pixels and colours once it has been read: the
// saved copy the colour dialog puts back, the turn that stands a camera picture upright, the
// colour adjustment, and the colour-usage table with the mapping of the colours onto a table
// shared by pictures shown together.
//
// Ownership: each DibImage holds one (DibImage::edits()) for its whole life; it owns the saved
// copy and the colour-usage table and works on its picture's own fields. Used by the thread that
// uses its picture.
#pragma once

#include "media/readers/bitmap_headers.h"

#include <cstdint>
#include <memory>

namespace quarn {

class ColourAdjust;
class ColourTable;
class DibImage;
enum class UprightTurn : int;

class DibImageEdits {
public:
    explicit DibImageEdits(DibImage& picture);
    ~DibImageEdits();
    DibImageEdits(const DibImageEdits&) = delete;
    DibImageEdits& operator=(const DibImageEdits&) = delete;

    // Keeps a copy of the pixels (and colour table) that restoreCopy puts back.
    bool saveCopy();
    bool restoreCopy();
    // The picture's colour-usage table, made on first use (empty unless 8 bits per pixel).
    ColourTable* colourUsage();
    // Maps the picture's colours onto a shared colour-usage table (colour reduction for
    // pictures shown together).
    void remapColours(ColourTable& table);
    // Turns and mirrors the picture's pixels as the turn says (further frames are left as they
    // are); rows stay in the picture's memory order, colours and depth are kept, a saved copy is
    // dropped. Pictures of 8, 15, 16, 24 and 32 bits per pixel; false, the picture unchanged, for
    // other depths, a picture without pixels or when the turned buffer cannot be had.
    bool turn(UprightTurn how);
    // Runs the picture's colours through the adjustment's tables, in the picture and every
    // further frame: the colour table for 1, 4 and 8 bits (pixels unchanged, reserved bytes 0),
    // every pixel for 15, 16, 24 and 32 bits (row padding and the fourth byte of 32-bit pixels
    // untouched). Other depths, pictures without pixels and an adjustment without tables are
    // left as they are.
    void applyColourAdjust(const ColourAdjust& adjust);

    // The picture changed its pixels or colours: the usage table no longer describes them.
    void dropColourUsage();
    // The picture was cleared: the saved copy and the usage table go.
    void clear();

private:
    void adjustOwnColours(const ColourAdjust& adjust);

    DibImage& picture_;
    PixelBuffer savedPixels_;
    std::unique_ptr<RgbQuad[]> savedColours_;
    std::int64_t savedSize_ = 0;
    std::unique_ptr<ColourTable> colourUsage_;
};

} // namespace quarn
