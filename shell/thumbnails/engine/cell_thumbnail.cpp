#include "shell/thumbnails/engine/cell_thumbnail.h"

#include "catalogue/file_action_settings.h"
#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/threads/thread_annotations.h"
#include "media/file_pictures.h"
#include "media/readers/dib_image.h"
#include "media/thumbnails/display_thumbnail.h"
#include "media/thumbnails/thumbnail.h"
#include "media/thumbnails/thumbnail_maker.h"

#include <cstring>

namespace quarn {

namespace {

// A thumbnail as a display record, at its own size and depth.
bool toDisplay(const Thumbnail& thumbnail, DisplayThumbnail& out)
{
    const int w = thumbnail.width(), h = thumbnail.height(), stride = thumbnail.rowBytes();
    if (w < 1 || h < 1 || stride < 1 || thumbnail.bits() == nullptr)
        return false;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
    if (thumbnail.byteSize() < bytes)
        return false;
    out.clear();
    out.width = w;
    out.height = h;
    out.stride = stride;
    out.planes = 1;
    out.bitsPerPixel = static_cast<std::uint16_t>(thumbnail.depth());
    out.pixels = std::make_unique<std::uint8_t[]>(bytes);
    std::memcpy(out.pixels.get(), thumbnail.bits(), bytes);
    return true;
}

// The two words of the thumbnail stored with a catalogued file (both 0 without one).
PackedSize storedWords(const FileItem& file)
{
    std::uint32_t info[2] = { 0, 0 };
    file.values().readStoredThumbnail(nullptr, 0, info);
    return PackedSize { info[0], info[1] };
}

bool hasSides(const PackedSize& stored)
{
    return stored.low() != 0 && stored.high() != 0;
}

// The plain road over a catalogued file's stored words, read once here.
bool shownFromStore(
    FileItem& file, const PackedSize& stored, int side, int bitsPerPixel, DisplayThumbnail& out)
{
    out.clear();
    if (side < 1)
        return false;
    makeThumbnail(file, stored, out, bitsPerPixel, side, side);
    return !out.empty();
}

Mutex gFunctionMutex;
CellThumbnailFunction gFunction GUARDED_BY(gFunctionMutex);

} // namespace

bool defaultCellThumbnail(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out)
{
    out.clear();
    if (side < 1)
        return false;
    // A catalogued file: its stored thumbnail fitted to the cell, or a bookmark's placeholder.
    if (file.volume() != nullptr && file.record() != nullptr)
        return shownFromStore(file, storedWords(file), side, bitsPerPixel, out);
    // A file outside the volume: a thumbnail made from its picture in memory.
    Thumbnail thumbnail;
    if (!getThumbnail(file, side, side, thumbnail) || !toDisplay(thumbnail, out)) {
        out.clear();
        return false;
    }
    return true;
}

bool cellThumbnail(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out)
{
    CellThumbnailFunction function;
    {
        MutexLock lock(gFunctionMutex);
        function = gFunction;
    }
    if (function)
        return function(file, side, bitsPerPixel, out);
    return defaultCellThumbnail(file, side, bitsPerPixel, out);
}

void setCellThumbnailFunction(CellThumbnailFunction function)
{
    MutexLock lock(gFunctionMutex);
    gFunction = std::move(function);
}

bool cellThumbnailMadeWhenMissing(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out)
{
    Volume* volume = file.volume();
    const bool catalogued = volume != nullptr && file.record() != nullptr;
    // A catalogued picture with nothing stored goes straight to the making: the plain road would
    // only find that out (a stale check has nothing to drop then). Anything else tries the plain
    // road first; a stored thumbnail that cannot be shown is made anew.
    if (!catalogued)
        return defaultCellThumbnail(file, side, bitsPerPixel, out);
    const PackedSize stored = storedWords(file);
    if (file.values().isBookmark() || hasSides(stored)) {
        if (shownFromStore(file, stored, side, bitsPerPixel, out) || file.values().isBookmark())
            return !out.empty();
    }
    out.clear();
    int width = 0, height = 0;
    volume->options().thumbnailSize(&width, &height);
    Thumbnail made;
    if (getImage(file, width, height, nullptr, &made) != 1)
        return false;
    // The thumbnail just stored is in hand: fitted as the plain road would fit it once read back.
    // When the file actions check stored thumbnails for staleness, the plain road runs again so
    // that check is made as before.
    if (made.bits() == nullptr
        || FileActionSettings::shared().hasAction(FileActionSettings::kUpdateThumbnails))
        return defaultCellThumbnail(file, side, bitsPerPixel, out);
    return fitThumbnail(made, out, side, side);
}

bool freshCellThumbnail(FileItem& file, int side, DisplayThumbnail& out)
{
    out.clear();
    if (side < 1 || fileTypeClass(file.fileType()) != MediaType::kClassImage)
        return false;
    std::unique_ptr<DibImage> picture;
    {
        FileItemStream stream(&file);
        picture = decodeForThumbnail(&stream, file.fileType(), side, side);
    }
    Thumbnail thumbnail;
    if (picture == nullptr || !makeStoredThumbnail(*picture, side, side, thumbnail)
        || !toDisplay(thumbnail, out)) {
        out.clear();
        return false;
    }
    return true;
}

bool storeFreshThumbnail(FileItem& file)
{
    Volume* volume = file.volume();
    if (volume == nullptr || file.record() == nullptr
        || fileTypeClass(file.fileType()) != MediaType::kClassImage)
        return false;
    int width = 0, height = 0;
    volume->options().thumbnailSize(&width, &height);
    // getImage decodes first and replaces the stored thumbnail only with a new one.
    std::string error;
    if (getImage(file, width, height, &error) != 1) {
        DebugPrintf("%s\n", error.c_str());
        return false;
    }
    return true;
}

bool catalogueFileThumbnail(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out)
{
    out.clear();
    const int type = file.fileType();
    const int typeClass = fileTypeClass(type);
    if (typeClass != MediaType::kClassImage && typeClass != MediaType::kClassMovie
        && type != MediaType::kBookmarkFile)
        return false;
    return cellThumbnail(file, side, bitsPerPixel, out);
}

bool pathFileThumbnail(const std::string& path, int typeId, int side, int bitsPerPixel, DisplayThumbnail& out)
{
    out.clear();
    if (typeId == 0)
        typeId = fileTypeFromExtension(path.c_str());
    const int typeClass = fileTypeClass(typeId);
    if (path.empty()
        || (typeClass != MediaType::kClassImage && typeClass != MediaType::kClassMovie
            && typeId != MediaType::kBookmarkFile))
        return false;
    FileItem temporary(nullptr, path.c_str());
    return cellThumbnail(temporary, side, bitsPerPixel, out);
}

} // namespace quarn
