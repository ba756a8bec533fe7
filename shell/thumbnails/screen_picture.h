// Pictures taken from the screen rather than from a file: the client area of a window as a
// 24-bit picture (the screen capture stores it as a JPEG file), and an off-screen bitmap (the
// cell painter's cells, or any image) as a picture of the bitmap's own depth. Both answer the
// empty, invalid picture when there is nothing to take (no window, a minimised or empty window,
// a null bitmap). Rows come out bottom-up, padded to 4 bytes.
//
// Ownership: the picture returned is the caller's. Threads: pictureFromWindow on the
// user-interface thread only (it grabs a widget; checked on entry: AssertOnUiThread);
// pictureFromBitmap on any thread.
#pragma once

#include <memory>

class QImage;
class QWidget;

namespace quarn {

class DibImage;

[[nodiscard]] std::unique_ptr<DibImage> pictureFromWindow(QWidget* window);
// Depths: 1 (monochrome), 8 (indexed, with its colour table and palette), 16 (5-5-5), 24 and
// 32 bits; any other format comes as 32 bits.
[[nodiscard]] std::unique_ptr<DibImage> pictureFromBitmap(const QImage& bitmap);

} // namespace quarn
