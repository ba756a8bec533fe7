// DibTransparency: what of a DibImage is see-through. With an alpha channel (32-bit pictures
// only) the fourth byte of each pixel is its opacity, 0 clear to 255 solid, the colours not
// premultiplied by it. An 8-bit picture may name a transparent index instead: its pixels of
// that index are clear. Readers say so once they have filled the pixels; a new buffer
// (setupPixels, adoptDecoded, create, clear) is opaque until they do.
//
// Ownership: each DibImage holds one (DibImage::transparency()) for its whole life; it reads the
// depth from its picture's info header. Used by the thread that uses its picture.
#pragma once

#include "media/readers/bitmap_headers.h"

namespace quarn {

class DibTransparency {
public:
    explicit DibTransparency(const BitmapInfoHeader& info)
        : info_(info)
    { }
    DibTransparency(const DibTransparency&) = delete;
    DibTransparency& operator=(const DibTransparency&) = delete;

    bool hasAlpha() const { return hasAlpha_; }
    // True to mark the fourth byte of a 32-bit picture's pixels as opacity (ignored for other
    // depths).
    void setHasAlpha(bool alpha) { hasAlpha_ = alpha && info_.bitCount == 32; }
    // The transparent index of an 8-bit picture, -1 when none.
    int transparentIndex() const { return transparentIndex_; }
    // Sets it (ignored unless the picture has 8 bits per pixel and the index is 0 to 255; -1
    // takes it away).
    void setTransparentIndex(int index)
    {
        transparentIndex_ = info_.bitCount == 8 && index >= 0 && index <= 255 ? index : -1;
    }
    // True when part of the picture may be see-through.
    bool isSeeThrough() const { return hasAlpha_ || transparentIndex_ >= 0; }
    // Drops an alpha channel or a transparent index that the depth no longer has.
    void keepTransparencyToDepth()
    {
        if (info_.bitCount != 32)
            hasAlpha_ = false;
        if (info_.bitCount != 8)
            transparentIndex_ = -1;
    }
    // Opaque again: the picture has a new buffer.
    void reset()
    {
        hasAlpha_ = false;
        transparentIndex_ = -1;
    }

private:
    const BitmapInfoHeader& info_;
    bool hasAlpha_ = false;
    int transparentIndex_ = -1;
};

} // namespace quarn
