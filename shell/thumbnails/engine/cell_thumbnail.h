// A thumbnail's way from a picture file to a cell of the thumbnail list, room by room:
//
//   asks      the list (shell/thumbnails, user-interface thread) queues a request with the engine
//   schedules the thumbnail engine (shell/thumbnails/engine) hands each job to a worker thread,
//             whose cell painter asks this service for the job's picture
//   reads     the catalogue (FileItem's StoredThumbnail part, catalogue/file_item_thumbnail.h)
//             gives the stored words and bits, deciphered, to the display side
//             (media/thumbnails/display_thumbnail.h), which fits them to the cell at 16 bits
//   makes     when nothing is stored, media decodes the picture at the stored size and makes
//             the thumbnail (media/thumbnails/thumbnail_maker.h, media/thumbnails/thumbnail.h: decode at
//             size, reduce, lay see-through parts on the published backdrop) and hands it back as a value
//   stores    the catalogue keeps what media made with the file (FileItem::storeThumbnail,
//             through media/file_pictures.h's getImage); the made thumbnail is fitted to the
//             cell as it is, without reading it back
//   paints    the cell painter (shell/thumbnails/engine_cell_painter.h, thumb_painter.h) draws
//             the cell around the picture on the worker; the list takes the cell on the
//             user-interface thread when the engine posts it
//
// The thumbnail service of the thumbnail engine: the picture a cell of the thumbnail list shows,
// made and cached without any window code. For a catalogued file it is the thumbnail stored with
// it, fitted to the cell (or, for a bookmark without one, the drawn placeholder); for a file
// outside the volume a thumbnail made from its picture in memory. Painting the cell around it is
// the painter's business (shell/thumbnails/thumb_painter.h), which is handed the picture.
//
// Two roads for a catalogued file without a stored thumbnail: the plain one (defaultCellThumbnail)
// gives none, so the cell shows its type picture; cellThumbnailMadeWhenMissing decodes the
// picture, stores its thumbnail with the file at the volume's thumbnail size (the cache every
// later cell reads) and then fits that. The road in use may be replaced (setCellThumbnailFunction):
// the main window chooses the second; tests count or slow down the painter with their own.
//
// Threads: any thread (the thumbnail engine's workers call it); the item is used by the calling
// thread only, stored data is read and written under the volume's locks. The road in use is kept
// under a lock of its own, so it may be replaced from any thread (the main window does so before
// its engine starts, so that every cell takes the same road); the function given must be callable
// from any thread.
#pragma once

#include "media/thumbnails/display_thumbnail.h"

#include <functional>
#include <string>

namespace quarn {

class FileItem;

// Fills out (cleared first) with the file's thumbnail fitted into side x side pixels through the
// road in use; a stored or made thumbnail comes at 16 bits, a placeholder at bitsPerPixel. False
// (out empty) when there is none.
bool cellThumbnail(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out);

using CellThumbnailFunction = std::function<bool(FileItem&, int side, int bitsPerPixel, DisplayThumbnail&)>;
// Replaces the road (an empty function restores the plain one); cells drawn from then on take it.
void setCellThumbnailFunction(CellThumbnailFunction function);
// The plain road: the stored thumbnail or the placeholder, or for a file outside the volume one
// made in memory.
bool defaultCellThumbnail(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out);
// The plain road, and for a catalogued file (not a bookmark) without a stored thumbnail (or with
// one that cannot be shown): its picture decoded, its thumbnail made at the volume's thumbnail
// size and stored with it, then what was made fitted to the cell as the plain road shows it.
bool cellThumbnailMadeWhenMissing(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out);

// A catalogued picture's thumbnail made afresh from its picture and fitted into side x side, at 16
// bits; what is stored with the file is not touched. False (out empty) when the file is no
// picture or its picture cannot be read.
bool freshCellThumbnail(FileItem& file, int side, DisplayThumbnail& out);
// Makes a catalogued picture's thumbnail afresh at the volume's thumbnail size and stores it with
// the file, replacing the stored one. False when the file has no record, is no picture, or its
// picture cannot be read: what is stored then stays as it was.
bool storeFreshThumbnail(FileItem& file);

// What the cell of a catalogued file shows: for a picture, a movie or a bookmark, cellThumbnail;
// for any other kind nothing (the painter draws the kind's picture). False (out empty) when
// nothing is shown.
bool catalogueFileThumbnail(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out);
// The same for a file outside the volume, by its path and media type (0: from its extension).
bool pathFileThumbnail(
    const std::string& path, int typeId, int side, int bitsPerPixel, DisplayThumbnail& out);

} // namespace quarn
