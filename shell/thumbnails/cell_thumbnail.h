// Where the cell painter gets a file's picture: the thumbnail stored with a catalogued file,
// fitted to the cell; for a file without one (a disk file, or a catalogued file whose thumbnail
// was never made) a thumbnail made from its picture on the spot; for a bookmark without one, the
// drawn placeholder. Nothing is written to the volume here: storing new thumbnails is the
// catalogue's business.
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
// thumbnail comes at 16 bits, a made one at 16 bits, a placeholder at bitsPerPixel. False (out
// empty) when there is none.
bool cellThumbnail(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out);

using CellThumbnailFunction = std::function<bool(FileItem&, int side, int bitsPerPixel, DisplayThumbnail&)>;
// Replaces the function (an empty one restores the built-in). Set before the engine starts.
void setCellThumbnailFunction(CellThumbnailFunction function);
// The built-in road, for a replacement that adds to it.
bool defaultCellThumbnail(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out);

} // namespace quarn
