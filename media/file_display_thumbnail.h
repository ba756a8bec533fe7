// The browser's thumbnail of a catalogued file: makeDisplayThumbnail (display_thumbnail.h) over
// the file, whose stale stored thumbnail is remade first by the thumbnail service
// (refreshStaleThumbnail, file_pictures.h).
//
// Threads: as FileItem, one thread at a time per handle. The item must stay alive during the call.
#pragma once

#include "media/display_thumbnail.h"

namespace quarn {

class FileItem;

// The stored thumbnail fitted to width x height at 16 bits, or the placeholder of a bookmark
// entry; an empty record when there is neither.
void makeThumbnail(FileItem& item, DisplayThumbnail& out, int bitsPerPixel, int width, int height);

} // namespace quarn
