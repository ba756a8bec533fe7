// The pictures of the left pane's four tabs, drawn for Quarn, 20 by 16 pixels: the volume (a
// catalogue box), the files on disk (a folder), the news (a folded paper) and the web (a globe).
// Each picture keeps its resource number, by which the left pane asks for it.
//
// Threads: user-interface thread only (checked on entry: AssertOnUiThread; pixmaps). The pictures are made
// once and kept.
#pragma once

#include <QPixmap>

namespace quarn {

namespace tabbmp {
constexpr int kVolume = 155;
constexpr int kFiles = 157;
constexpr int kNews = 10020;
constexpr int kWeb = 228;
// The size of every tab picture.
constexpr int kWidth = 20;
constexpr int kHeight = 16;
} // namespace tabbmp

// The picture of a resource number above; a null pixmap for any other number.
const QPixmap& LeftTabPicture(int id);

} // namespace quarn
