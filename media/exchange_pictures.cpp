/*
 * Turns pictures into JPEG or BMP files, and a captured one also into the stored thumbnail of its
 * catalogue entry. The album methods decode a FileItem toward a size box, reduce the result
 * through a Thumbnail where needed and wrap that as a DibImage again, the form saveJpeg takes. A
 * capture arrives already decoded, so its methods check hasPixels and go straight to encoding or
 * scaling. The bookmark function bypasses the encoder and has the Thumbnail write itself.
 */
#include "media/exchange_pictures.h"

#include "catalogue/exchange_text.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/files/memory_data_stream.h"
#include "media/file_pictures.h"
#include "media/readers/dib_image.h"
#include "media/readers/jpeg_image.h"
#include "media/thumbnails/thumbnail.h"
#include "media/thumbnails/thumbnail_maker.h"

#include <algorithm>
#include <unistd.h>

namespace quarn {

namespace {

// Encodes in memory, then writes the file whole (the program's atomic writer), so that an album
// picture or a capture is never left half written.
bool saveJpeg(const DibImage& picture, const std::string& path, int quality)
{
    JpegImage encoder;
    encoder.SetQuality(quality);
    MemoryDataStream encoded;
    if (!encoder.Save(&encoded, &picture))
        return false;
    const std::vector<std::uint8_t>& bytes = encoded.bytes();
    return WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), kExportFile);
}

// The thumbnail's bits as a picture the encoder takes.
std::unique_ptr<DibImage> asPicture(const Thumbnail& thumbnail)
{
    auto picture = std::make_unique<DibImage>(
        thumbnail.bits(), thumbnail.width(), thumbnail.height(), thumbnail.depth(), nullptr);
    // A constructor cannot return a failure, so it is asked for here; callers get null and write
    // no file.
    if (!picture->isValid())
        return nullptr;
    return picture;
}

// The size is a hint to the decoder: the picture may come back larger than the box, which is why
// writePicture measures it again.
std::unique_ptr<DibImage> decode(FileItem& file, int width, int height)
{
    FileItemStream stream(&file);
    return decodeForThumbnail(&stream, file.fileType(), width, height);
}

} // namespace

CapturedPicture::CapturedPicture(std::unique_ptr<DibImage> picture)
    : picture_(std::move(picture))
{ }

CapturedPicture::~CapturedPicture() = default;

bool CapturedPicture::hasPixels() const
{
    return picture_ && picture_->isValid() && picture_->width() > 0 && picture_->height() > 0
        && picture_->pixels() != nullptr;
}

bool CapturedPicture::writeJpeg(const std::string& path, int quality)
{
    return hasPixels() && saveJpeg(*picture_, path, quality);
}

bool CapturedPicture::storeThumbnail(FileItem& entry)
{
    if (!hasPixels() || entry.volume() == nullptr || entry.record() == nullptr)
        return false;
    int width = Volume::kDefaultThumbnailSide, height = Volume::kDefaultThumbnailSide;
    entry.volume()->options().thumbnailSize(&width, &height);
    Thumbnail thumbnail;
    // The free function needs its namespace: inside the class the plain name finds this
    // one-argument method and would not compile.
    if (!makeStoredThumbnail(*picture_, width, height, thumbnail) || !quarn::storeThumbnail(entry, thumbnail))
        return false;
    // Reached only once the thumbnail is stored, so a failure above leaves the entry's size and
    // depth as they were.
    entry.values().setImageInfo(picture_->width(), picture_->height(), picture_->bitCount());
    return true;
}

bool AlbumPictureMaker::writePicture(FileItem& file, const std::string& path, int maxWidth, int maxHeight)
{
    maxWidth = std::clamp(maxWidth, 1, Thumbnail::kMaxSide);
    maxHeight = std::clamp(maxHeight, 1, Thumbnail::kMaxSide);
    std::unique_ptr<DibImage> picture = decode(file, maxWidth, maxHeight);
    if (!picture)
        return false;
    // A picture that fits is saved as decoded, never enlarged: 300 x 200 in a 400 x 400 box stays
    // 300 x 200, while 800 x 200 goes on to be scaled.
    if (picture->width() <= maxWidth && picture->height() <= maxHeight)
        return saveJpeg(*picture, path, kQuality);
    Thumbnail scaled;
    if (!scaled.Allocate(*picture, maxWidth, maxHeight, 24))
        return false;
    scaled.Make(*picture, true, nullptr);
    std::unique_ptr<DibImage> copy = asPicture(scaled);
    return copy && saveJpeg(*copy, path, kQuality);
}

bool AlbumPictureMaker::writeThumbnail(
    FileItem& file, const std::string& path, int width, int height, int& outWidth, int& outHeight)
{
    // Zeroed first, so that each failing return leaves 0 x 0; the real size is set after the file
    // is written.
    outWidth = outHeight = 0;
    width = std::clamp(width, 1, Thumbnail::kMaxSide);
    height = std::clamp(height, 1, Thumbnail::kMaxSide);
    std::unique_ptr<DibImage> picture = decode(file, width, height);
    Thumbnail thumbnail;
    if (!picture || !makeStoredThumbnail(*picture, width, height, thumbnail))
        return false;
    std::unique_ptr<DibImage> small = asPicture(thumbnail);
    if (!small || !saveJpeg(*small, path, kQuality))
        return false;
    outWidth = thumbnail.width();
    outHeight = thumbnail.height();
    return true;
}

bool writeBookmarkThumbnail(FileItem& bookmark, const std::string& path, int width)
{
    width = std::clamp(width, 1, Thumbnail::kMaxSide);
    std::unique_ptr<DibImage> picture = readFilePicture(bookmark, 24);
    // Also keeps the division below from dividing by zero.
    if (!picture || picture->width() < 1 || picture->height() < 1)
        return false;
    // Multiplied in 64 bits, as the product may not fit an int. Width 120 of an 800 x 600 picture
    // gives 120 * 600 / 800 = 90; of a 1000 x 3 one it gives 0, raised to 1.
    const long long tall = static_cast<long long>(width) * picture->height() / picture->width();
    const int height = static_cast<int>(std::clamp<long long>(tall, 1, Thumbnail::kMaxSide));
    Thumbnail thumbnail;
    if (!thumbnail.Allocate(*picture, width, height, kStoredThumbnailDepth))
        return false;
    thumbnail.Make(*picture, true, nullptr);
    return thumbnail.WriteBmp(path);
}

} // namespace quarn
