// The pictures the cell painter draws with, drawn for Quarn in code: the type pictures (a file
// without a picture 8041, a sound 8050, a text 8043, a bookmark entry without a picture 412),
// the mark icons (codes 0 to 12, each in a large set 10 pixels high and a small set 8 pixels
// high) and the frame pictures of the image frame styles 8 to 11 (one per colour scheme), which
// the application registers with the painter at start-up (registerDrawnFrameImages in
// thumb_painter.h).
//
// Threads: the pictures are made once, on first use, by whichever thread asks first, and never
// change; any thread may read them. QImage only (never QPixmap), so workers may use them.
#pragma once

#include <QImage>

#include <array>

namespace quarn {

struct ThumbResources {
    // Type picture resource ids.
    static constexpr int kGenericFile = 8041;
    static constexpr int kSoundFile = 8050;
    static constexpr int kTextFile = 8043;
    static constexpr int kBookmark = 412;
    static constexpr int kMarkCodes = 13;
    // Widths of the mark icons in the large and the small set, by code.
    static constexpr std::array<int, kMarkCodes> kLargeWidths
        = { 16, 17, 15, 10, 13, 14, 12, 9, 9, 15, 15, 10, 9 };
    static constexpr std::array<int, kMarkCodes> kSmallWidths
        = { 14, 10, 10, 8, 7, 12, 10, 8, 8, 13, 10, 8, 7 };
    static constexpr int kLargeHeight = 10;
    static constexpr int kSmallHeight = 8;

    // The type picture of a resource id; a null image for another id.
    const QImage& typePicture(int id) const;
    // The mark icon of a code in the large (true) or small set; null outside 0..12.
    const QImage& markIcon(int code, bool large) const;

    QImage genericFile, soundFile, textFile, bookmark;
    std::array<QImage, kMarkCodes> large, small;
    QImage none;

    static const ThumbResources& instance();
};

// Corner sizes of the drawn frame pictures of styles 8 to 11.
constexpr std::array<int, 4> kDrawnFrameCorners = { 6, 6, 14, 10 };
// The drawn frame picture of a style 8..11 in a colour scheme 0..3 (white where the cell
// background shows through); null for another style.
QImage drawnFramePicture(int style, int scheme);

} // namespace quarn
