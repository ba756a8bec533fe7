/*
 * Supplies the picture for a thumbnail cell, either through a replaceable process-wide function or
 * through the built-in road. The built-in road first tries what is stored with a file that has a
 * record, reached through a small read-only adapter, and falls back to decoding the file's picture
 * in memory. Nothing made here is written back. Callers get true with a filled record, or from the
 * built-in road false with an empty one.
 */
#include "shell/thumbnails/cell_thumbnail.h"

#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/media_type.h"
#include "media/dib_image.h"
#include "media/thumbnail.h"
#include "media/thumbnail_maker.h"

#include <cstring>
#include <mutex>

namespace quarn {

namespace {

// A catalogued file as the display thumbnail maker sees it.
class ItemThumbnailSource : public ThumbnailSource {
public:
    // Keeps only a reference, so the item must outlive this source; defaultCellThumbnail uses both
    // within one call.
    explicit ItemThumbnailSource(FileItem& file)
        : file_(file)
    { }
    // Remaking a stale thumbnail writes to the volume; it is left to the catalogue.
    void refreshStaleThumbnail() override { }
    PackedSize storedThumbnailSize() override
    {
        // Starts at zero so that a read that fills in nothing reports a size of 0 by 0.
        std::uint32_t info[2] = { 0, 0 };
        file_.readStoredThumbnail(nullptr, 0, info);
        return PackedSize { info[0], info[1] };
    }
    bool readStoredThumbnail(std::uint8_t* buffer, std::uint32_t capacity) override
    {
        return file_.readStoredThumbnail(buffer, capacity);
    }
    bool isBookmark() override { return file_.isBookmark(); }
    std::string annotation() override
    {
        const int n = file_.annotationLength();
        if (n <= 0)
            return {};
        std::string text(static_cast<size_t>(n), '\0');
        // The buffer is cut to the count really read; a negative count becomes 0 and gives an
        // empty string.
        text.resize(static_cast<size_t>(std::max(0, file_.readAnnotation(text.data(), n, 0))));
        return text;
    }

private:
    FileItem& file_;
};

// A thumbnail made from the file's picture, as a display record at 16 bits.
bool madeThumbnail(FileItem& file, int side, DisplayThumbnail& out)
{
    const int type = file.fileType();
    const int typeClass = fileTypeClass(type);
    if (typeClass != MediaType::kClassImage)
        return false;
    FileItemStream stream(&file);
    std::unique_ptr<DibImage> picture = decodeForThumbnail(&stream, type, side, side);
    if (!picture)
        return false;
    Thumbnail thumbnail;
    if (!makeStoredThumbnail(*picture, side, side, thumbnail))
        return false;
    const int w = thumbnail.width(), h = thumbnail.height();
    const int stride = thumbnail.rowBytes();
    if (w < 1 || h < 1 || stride < 1 || thumbnail.bits() == nullptr)
        return false;
    out.clear();
    out.width = w;
    out.height = h;
    out.stride = stride;
    out.planes = 1;
    out.bitsPerPixel = static_cast<std::uint16_t>(thumbnail.depth());
    // The pixels are copied because the thumbnail is local and ends with this call. Whole rows are
    // taken, padding included: a stride of 96 and 24 rows need 2304 bytes.
    out.pixels = std::make_unique<std::uint8_t[]>(static_cast<size_t>(stride) * static_cast<size_t>(h));
    std::memcpy(out.pixels.get(), thumbnail.bits(), static_cast<size_t>(stride) * static_cast<size_t>(h));
    return true;
}

std::mutex gFunctionMutex;
CellThumbnailFunction gFunction;

} // namespace

bool defaultCellThumbnail(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out)
{
    out.clear();
    if (side < 1)
        return false;
    // An empty result is not final: control goes on to making a thumbnail from the picture, which
    // succeeds for image types only.
    if (file.record() != nullptr) {
        ItemThumbnailSource source(file);
        makeDisplayThumbnail(source, out, bitsPerPixel, side, side);
        if (!out.empty())
            return true;
    }
    if (!madeThumbnail(file, side, out)) {
        out.clear();
        return false;
    }
    return true;
}

bool cellThumbnail(FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out)
{
    // The function is copied under the lock and called after its release, so slow decoding in one
    // worker does not hold up the others, and a replacement may itself call
    // setCellThumbnailFunction without deadlock.
    CellThumbnailFunction function;
    {
        std::lock_guard lock(gFunctionMutex);
        function = gFunction;
    }
    if (function)
        return function(file, side, bitsPerPixel, out);
    return defaultCellThumbnail(file, side, bitsPerPixel, out);
}

void setCellThumbnailFunction(CellThumbnailFunction function)
{
    std::lock_guard lock(gFunctionMutex);
    gFunction = std::move(function);
}

} // namespace quarn
