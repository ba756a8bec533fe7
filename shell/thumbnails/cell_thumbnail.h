// Where the cell painter gets a file's picture: for a catalogued file the thumbnail stored with
// it, fitted to the cell (or, for a bookmark without one, the drawn placeholder); for a file
// outside the volume a thumbnail made from its picture in memory. A catalogued file without a
// stored thumbnail gets none here (the cell shows its type picture).
//
// The function may be replaced (setCellThumbnailFunction), for instance by one that also stores
// what it makes; tests use that to count or slow down the painter.
//
// Threads: any thread (the thumbnail engine's workers call it); the item is used by the calling
// thread only, stored data is read under the volume's locks. The replacement function must be
// set before the engine starts and be callable from any thread.
#pragma once

#include "media/display_thumbnail.h"

#include <functional>

namespace quarn {

class FileItem;

// Fills out (cleared first) with the file's thumbnail fitted into side x side pixels; a stored
// or made thumbnail comes at 16 bits, a placeholder at bitsPerPixel. False (out empty) when
// there is none.
bool cellThumbnail(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out);

using CellThumbnailFunction = std::function<bool(FileItem&, int side, int bitsPerPixel, DisplayThumbnail&)>;
// Replaces the function (an empty one restores the built-in). Set before the engine starts.
void setCellThumbnailFunction(CellThumbnailFunction function);
// The built-in road, for a replacement that adds to it.
bool defaultCellThumbnail(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out);

} // namespace quarn
