// KeptImageMemory: the memory of the picture windows' scaled copies (BitmapClassWin::scaled_),
// kept once a copy is let go for the next copy to be made in.
//
// A copy of a screen's size is 8 MB. Memory new to the program is handed to it by the system a
// page at a time as it is first written, and on this program's machines each page costs tens of
// microseconds: a fresh full-screen copy took longer to be cleared than the photo to be scaled
// into it, and every photo opened on the full screen made one. A kept block has its pages
// already: a new copy made in it costs only its pixels.
//
// Up to kMostBlocks blocks of kMostBytes in all are kept (the smallest go first; a block above
// kMostBytes is never kept); a copy takes the smallest kept block that holds it, else a new one.
// A block is never lent twice at once.
//
// Threads: any (the keeper is locked); an image's memory comes back when its last copy goes.
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>

namespace quarn {

class KeptImageMemory {
public:
    static constexpr int kMostBlocks = 4;
    static constexpr std::size_t kMostBytes = std::size_t { 64 } << 20;

    // A 32-bit image of that size and format (RGB32 or ARGB32_Premultiplied), its pixels left as
    // the block held them (the caller fills them), in a kept block when one holds it; a null
    // image for an empty size, another format, or memory that cannot be had.
    static QImage Make(QSize size, QImage::Format format);
    // Makes a block for an image of that size ready before any copy needs it: its pages are
    // written now and it is kept (a kept block that holds it is only written again). For the
    // program's idle time, on a worker.
    static void Prepare(QSize size);
    // The bytes kept now (not lent).
    static std::size_t KeptBytes();
    // Lets every kept block go (their memory back to the system).
    static void Release();
};

} // namespace quarn
