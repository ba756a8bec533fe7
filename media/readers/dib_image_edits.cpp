/*
 * Changes a picture's pixels and colours in place once they are read, writing straight into the
 * fields of the DibImage it belongs to. Two pieces of state sit beside the picture: one saved copy
 * of its pixels and colours, and a ColourTable built on first request and kept. Turning replaces
 * the pixel buffer and throws the saved copy away; mapping to a new set of colours rebuilds the
 * table; adjusting an indexed picture drops it. A caller wanting a way back therefore saves before
 * adjusting or remapping, and again after a turn.
 */
#include "media/readers/dib_image_edits.h"

#include "core/debug_printf.h"
#include "media/colour/colour_adjust.h"
#include "media/readers/colour_table.h"
#include "media/readers/dib_image.h"
#include "media/readers/palette.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace quarn {

namespace {

void traceAllocationFailure(std::int64_t size)
{
    // The cast matches %lld on platforms where std::int64_t is long rather than long long.
    DebugPrintf("Cannot allocate memory, pixsize=%lld\n", static_cast<long long>(size));
}

} // namespace

DibImageEdits::DibImageEdits(DibImage& picture)
    : picture_(picture)
{ }

// Defined here, where ColourTable is a complete type, as deleting the owned table requires.
DibImageEdits::~DibImageEdits() = default;

// Pointers handed out earlier by colourUsage() dangle after this; its next call builds a fresh
// table from the picture as it then stands.
void DibImageEdits::dropColourUsage()
{
    colourUsage_.reset();
}

// The saved size may stay behind, since it is read only while saved pixels exist.
void DibImageEdits::clear()
{
    colourUsage_.reset();
    savedPixels_.reset();
    savedColours_.reset();
}

// Keeps the first copy: while one is held, further calls return false and leave it alone, so
// repeated edits can't overwrite the starting state. A picture without pixels also gives false.
bool DibImageEdits::saveCopy()
{
    if (picture_.pixels_ == nullptr || savedPixels_)
        return false;
    std::int64_t size = dibImageBytes(picture_.info_.width, picture_.info_.height, picture_.info_.bitCount);
    // Only depths up to 8 bits look their pixels up in the colour table. All 256 entries are kept
    // whatever the colour count, so that restoring needs no count of its own.
    if (picture_.colourCount_ >= 1 && picture_.info_.bitCount < 9) {
        savedColours_ = std::make_unique<RgbQuad[]>(256);
        std::copy(picture_.colours_, picture_.colours_ + 256, savedColours_.get());
    }
    savedPixels_ = allocatePixels(size);
    if (!savedPixels_)
        return false;
    savedSize_ = size;
    std::memcpy(savedPixels_.get(), picture_.pixels_, static_cast<size_t>(size));
    return true;
}

// The saved copy survives the call, so a picture can be restored again after each new edit.
bool DibImageEdits::restoreCopy()
{
    if (!savedPixels_ || picture_.pixels_ == nullptr)
        return false;
    if (savedColours_ && picture_.colourCount_ >= 1 && picture_.info_.bitCount < 9)
        std::copy(savedColours_.get(), savedColours_.get() + 256, picture_.colours_);
    // The picture's size or depth may have changed since the save; the smaller byte count keeps
    // the copy from running past either size.
    std::int64_t size = std::min(
        savedSize_, dibImageBytes(picture_.info_.width, picture_.info_.height, picture_.info_.bitCount));
    std::memcpy(picture_.pixels_, savedPixels_.get(), static_cast<size_t>(size));
    return true;
}

// The table stays owned here; callers must not delete it or hold it across an edit that drops or
// rebuilds it.
ColourTable* DibImageEdits::colourUsage()
{
    if (!colourUsage_)
        colourUsage_ = std::make_unique<ColourTable>(picture_);
    return colourUsage_.get();
}

// Gives each of the 256 old indexes its nearest entry in the table, rewrites the pixels through
// that map, then installs the table's colours. The table may be the one colourUsage() returned,
// but then it is destroyed before this returns and the caller's reference is dead.
void DibImageEdits::remapColours(ColourTable& table)
{
    // Only indexed pictures have colours to map; the bytes of other depths are not indexes.
    if (picture_.palette_ == nullptr || picture_.palette_->count() < 1 || picture_.palette_->count() > 256
        || picture_.info_.bitCount != 8 || picture_.pixels_ == nullptr)
        return;
    // Half of the reserved entries lie before the table's own colours. With 20 reserved, half is
    // 10, so a pixel whose nearest entry is 3 becomes index 13, and entry 3 is stored at colour 13
    // below.
    int half = table.reservedCount() / 2;
    std::uint8_t map[256];
    // The map must be complete before the colours are cleared further down, as it is worked out
    // from the old ones.
    for (int i = 0; i < 256; ++i) {
        ColourEntry colour { 0, 0, picture_.colours_[i].blue, picture_.colours_[i].green,
            picture_.colours_[i].red };
        map[i] = static_cast<std::uint8_t>(std::clamp(table.Nearest(colour) + half, 0, 255));
    }
    std::int64_t size = dibImageBytes(picture_.info_.width, picture_.info_.height, picture_.info_.bitCount);
    // Runs over the whole buffer, row padding included; a byte can't index past the 256 map
    // entries.
    for (std::int64_t i = 0; i < size; ++i)
        picture_.pixels_[i] = map[picture_.pixels_[i]];
    auto palette = std::make_unique<Palette>(table);
    picture_.colourCount_ = std::min(palette->count(), 256);
    picture_.info_.clrUsed = static_cast<std::uint32_t>(picture_.colourCount_);
    // Indexes outside the shifted range stay black, and entries that would land past 255 are left
    // out.
    std::fill(std::begin(picture_.colours_), std::end(picture_.colours_), RgbQuad {});
    for (int k = 0; k < table.entryCount() && half + k < 256; ++k) {
        const ColourEntry& e = table.entry(k);
        picture_.colours_[half + k] = RgbQuad { e.blue, e.green, e.red, 0 };
    }
    // The old table goes only after its last use above, and the new one is built last, when
    // pixels, colours and palette already agree.
    colourUsage_.reset();
    picture_.palette_ = std::move(palette);
    colourUsage_ = std::make_unique<ColourTable>(picture_);
}

namespace {

// Copies one row of the turned picture: count pixels of Bytes bytes each, the source moving by
// step bytes from pixel to pixel (a row or a column of the stored picture, either way).
template <int Bytes>
void copyTurnedRow(std::uint8_t* out, const std::uint8_t* in, std::int64_t step, int count)
{
    for (int x = 0; x < count; ++x, out += Bytes, in += step)
        std::memcpy(out, in, Bytes);
}

} // namespace

// Builds the upright picture in a second buffer and swaps it in at the end, so every false return
// leaves the picture as it was.
bool DibImageEdits::turn(UprightTurn how)
{
    const int bits = picture_.info_.bitCount;
    // 15-bit pixels fill two bytes, which 15 / 8 would give as one. Depths of 1 and 4 bits are
    // refused below because their pixels share bytes and can't be moved singly.
    const int bytes = bits == 15 ? 2 : bits / 8;
    const int w = picture_.info_.width, h = picture_.info_.height;
    if (picture_.pixels_ == nullptr || w < 1 || h < 1
        || (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32))
        return false;
    // An enum can hold any cast number, so the range is checked here; the default case of the
    // switch then stands for kQuarterLeft alone.
    const int code = static_cast<int>(how);
    if (code < 1 || code > 8)
        return false;
    if (how == UprightTurn::kNone)
        return true;
    const bool swap = swapsSides(how);
    const int turnedWidth = swap ? h : w, turnedHeight = swap ? w : h;
    const std::int64_t size = dibImageBytes(turnedWidth, turnedHeight, bits);
    if (size > kMaxPixelBytes) {
        traceAllocationFailure(size);
        return false;
    }
    PixelBuffer turned = allocatePixels(size);
    if (!turned) {
        traceAllocationFailure(size);
        return false;
    }
    const std::int64_t stride = dibRowBytes(w, bits), turnedStride = dibRowBytes(turnedWidth, bits);
    const bool bottomUp = picture_.orientation_ >= 0;
    // Pixel (x, y) of the stored picture, y counted from the top.
    auto at = [&](int x, int y) {
        // Bottom-up rows lie in reverse: with a height of 2, the top row (y = 0) is row 1 in
        // memory.
        const std::int64_t row = bottomUp ? h - 1 - y : y;
        return picture_.pixels_ + row * stride + static_cast<std::int64_t>(x) * bytes;
    };
    // One row down the stored picture, in bytes.
    const std::int64_t down = bottomUp ? -stride : stride;
    for (int y = 0; y < turnedHeight; ++y) {
        // Where upright row y starts in the stored picture, and how it runs on from there.
        const std::uint8_t* in = nullptr;
        std::int64_t step = 0;
        switch (how) {
        case UprightTurn::kMirror:
            in = at(w - 1, y);
            step = -bytes;
            break;
        case UprightTurn::kHalfTurn:
            in = at(w - 1, h - 1 - y);
            step = -bytes;
            break;
        case UprightTurn::kFlip:
            in = at(0, h - 1 - y);
            step = bytes;
            break;
        case UprightTurn::kTranspose:
            in = at(y, 0);
            step = down;
            break;
        // For a stored picture 3 wide and 2 high, upright row 0 reads (0, 1) then (0, 0), so the
        // stored top left pixel ends at the upright top right.
        case UprightTurn::kQuarterRight:
            in = at(y, h - 1);
            step = -down;
            break;
        case UprightTurn::kTransverse:
            in = at(w - 1 - y, h - 1);
            step = -down;
            break;
        case UprightTurn::kQuarterLeft:
        default:
            in = at(w - 1 - y, 0);
            step = down;
            break;
        }
        // Written in the same row order as the source, so the picture's orientation needs no
        // change.
        std::uint8_t* out = turned.get() + (bottomUp ? turnedHeight - 1 - y : y) * turnedStride;
        switch (bytes) {
        case 1:
            copyTurnedRow<1>(out, in, step, turnedWidth);
            break;
        case 2:
            copyTurnedRow<2>(out, in, step, turnedWidth);
            break;
        case 3:
            copyTurnedRow<3>(out, in, step, turnedWidth);
            break;
        default:
            copyTurnedRow<4>(out, in, step, turnedWidth);
            break;
        }
    }
    // The old pixels can go only now, since the loop read from them. The new buffer is the
    // picture's own even where the old one was attached from outside.
    picture_.freePixels();
    picture_.pixels_ = turned.release();
    picture_.ownsPixels_ = true;
    // The saved bytes follow the old row layout and would come back scrambled; dropping them also
    // lets saveCopy() take a new copy.
    savedPixels_.reset();
    savedColours_.reset();
    savedSize_ = 0;
    picture_.info_.width = turnedWidth;
    picture_.info_.height = turnedHeight;
    // Sizes of 0 (not told) swap harmlessly, as they are then derived from the new width and
    // height.
    if (swap)
        std::swap(picture_.fullWidth_, picture_.fullHeight_);
    picture_.updateSizes();
    picture_.fileHeader_.size = picture_.fileHeader_.offBits + picture_.info_.sizeImage;
    return true;
}

// Frame 0 is the picture itself, so the loop covers it along with the further frames. Adjustments
// add up: a second call works on the already adjusted values.
void DibImageEdits::applyColourAdjust(const ColourAdjust& adjust)
{
    if (!adjust.hasTables())
        return;
    for (int n = 0; n < picture_.frameCount(); ++n) {
        DibImage* picture = picture_.frame(n);
        if (picture != nullptr)
            picture->edits_.adjustOwnColours(adjust);
    }
}

void DibImageEdits::adjustOwnColours(const ColourAdjust& adjust)
{
    if (picture_.pixels_ == nullptr)
        return;
    const int bits = picture_.info_.bitCount;
    // Indexed pictures change through their colours alone; the pixel indexes stay as they are.
    if (bits == 1 || bits == 4 || bits == 8) {
        for (int i = 0; i < picture_.colourCount_; ++i) {
            RgbQuad& c = picture_.colours_[i];
            c.red = adjust.red(c.red);
            c.green = adjust.green(c.green);
            c.blue = adjust.blue(c.blue);
            c.reserved = 0;
        }
        // The palette and the usage table describe the colours as they were.
        if (picture_.palette_ != nullptr)
            picture_.palette_ = std::make_unique<Palette>(
                picture_.colours_, picture_.colourCount_, picture_.palette_->firstIndex() > 0);
        colourUsage_.reset();
        return;
    }
    const int width = picture_.info_.width;
    for (int y = 0; y < picture_.info_.height; ++y) {
        std::uint8_t* row = picture_.rowPointer(y);
        if (row == nullptr)
            return;
        switch (bits) {
        case 15:
        case 16:
            for (int x = 0; x < width; ++x) {
                unsigned v = loadLe16(row + 2 * x);
                unsigned r, g, b;
                if (bits == 16 && picture_.is565_) {
                    // Each channel is widened to the 8-bit scale for the lookup and cut back after
                    // it: a green of 40 is looked up as 160, and a result of 200 is stored as 50.
                    r = adjust.red(static_cast<std::uint8_t>(((v >> 11) & 31) * 8)) / 8u;
                    g = adjust.green(static_cast<std::uint8_t>(((v >> 5) & 63) * 4)) / 4u;
                    b = adjust.blue(static_cast<std::uint8_t>((v & 31) * 8)) / 8u;
                    v = (r << 11) | (g << 5) | b;
                } else {
                    r = adjust.red(static_cast<std::uint8_t>(((v >> 10) & 31) * 8)) / 8u;
                    g = adjust.green(static_cast<std::uint8_t>(((v >> 5) & 31) * 8)) / 8u;
                    b = adjust.blue(static_cast<std::uint8_t>((v & 31) * 8)) / 8u;
                    // The pixel is rebuilt from its three channels, so the unused top bit comes
                    // out as 0.
                    v = (r << 10) | (g << 5) | b;
                }
                storeLe16(row + 2 * x, static_cast<std::uint16_t>(v));
            }
            break;
        case 24:
        case 32: {
            const int step = bits / 8;
            for (int x = 0; x < width; ++x) {
                // Bytes run blue, green, red; at 32 bits the fourth byte, which may hold alpha, is
                // left untouched.
                std::uint8_t* p = row + step * x;
                p[0] = adjust.blue(p[0]);
                p[1] = adjust.green(p[1]);
                p[2] = adjust.red(p[2]);
            }
            break;
        }
        default:
            return;
        }
    }
}

} // namespace quarn
