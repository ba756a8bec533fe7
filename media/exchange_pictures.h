// The picture side of the exchange with other programs: what the catalogue's capture, album
// and bookmark export need of pictures, which the catalogue (below the picture code) cannot
// decode or encode itself.
//
//   CapturedPicture     a captured screen, window or area as the capture store takes it:
//                       written as a JPEG file, its thumbnail stored with the new entry
//   AlbumPictureMaker   the album's scaled copies and thumbnails, written as JPEG files
//   writeBookmarkThumbnail  the favourites export's thumbnail of a bookmark as a BMP file
//
// Threads: any thread, one object per thread; the files' volume must outlive each call.
#pragma once

#include "catalogue/capture_store.h"
#include "catalogue/thumbnail_album.h"

#include <memory>
#include <string>

namespace quarn {

class DibImage;

class CapturedPicture : public CapturePicture {
public:
    // Takes the picture (24 or 32 bits per pixel; null or invalid: no pixels).
    explicit CapturedPicture(std::unique_ptr<DibImage> picture);
    ~CapturedPicture() override;

    bool hasPixels() const override;
    bool writeJpeg(const std::string& path, int quality) override;
    // The thumbnail at the volume's thumbnail size (16 bits, proportions kept).
    bool storeThumbnail(FileItem& entry) override;

    const DibImage* picture() const { return picture_.get(); }

private:
    std::unique_ptr<DibImage> picture_;
};

class AlbumPictureMaker : public AlbumPictures {
public:
    // JPEG quality of the copies and thumbnails.
    static constexpr int kQuality = 85;

    bool writePicture(FileItem& file, const std::string& path, int maxWidth, int maxHeight) override;
    bool writeThumbnail(FileItem& file, const std::string& path, int width, int height, int& outWidth,
        int& outHeight) override;
};

// The bookmark's picture reduced to width pixels wide (the height keeps its proportions) at 16
// bits per pixel, written as a BMP file; false when it has no readable picture.
bool writeBookmarkThumbnail(FileItem& bookmark, const std::string& path, int width);

} // namespace quarn
