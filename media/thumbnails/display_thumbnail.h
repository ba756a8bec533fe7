// The thumbnail the browser draws for one catalogued file: the thumbnail stored with the file
// in the volume, fitted to the cell size and scaled to 16 bits per pixel, or, for a bookmark
// entry that has no stored thumbnail, a drawn placeholder carrying the entry's annotation text.
//
// This is the showing side of thumbnails: it reads what was stored with the file (its info words
// and bits, catalogue/file_item_thumbnail.h) through a ThumbnailSource, or fits a thumbnail just
// made (fitThumbnail), and never makes or stores a thumbnail itself, except that a stale stored
// thumbnail is remade first (refreshStaleThumbnail, file_pictures.h) when the file actions ask for
// it. makeThumbnail gives the source of a catalogued file.
//
// Ownership: a DisplayThumbnail owns its pixels. The source passed to makeDisplayThumbnail is
// used only during the call. Any thread may make display thumbnails; each thread keeps its own
// read buffer (it grows to the largest stored thumbnail seen and is never shrunk).
#pragma once

#include "catalogue/file_item_thumbnail.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quarn {

class FileItem;
class Thumbnail;

// The bitmap record handed to the painter. All fields 0 (and no pixels) means no thumbnail.
struct DisplayThumbnail {
    int type = 0; // always 0
    int width = 0; // always even
    int height = 0;
    int stride = 0; // (bits x width + 31) / 32 x 4, 15 bits counting as 16
    std::uint8_t planes = 0; // 1 for a filled record
    std::uint8_t zero = 0;
    std::uint16_t bitsPerPixel = 0;
    std::unique_ptr<std::uint8_t[]> pixels; // stride x height bytes, bottom row first

    bool empty() const { return pixels == nullptr; }
    void clear() { *this = DisplayThumbnail(); }
};

// What makeDisplayThumbnail needs of a catalogued file.
class ThumbnailSource {
public:
    virtual ~ThumbnailSource() = default;
    // Remakes the stored thumbnail when the file on disk has changed since it was made.
    virtual void refreshStaleThumbnail() = 0;
    // The two info words of the stored thumbnail (both 0 when there is none).
    virtual PackedSize storedThumbnailSize() = 0;
    // Reads the stored thumbnail's bytes, deciphered, into buffer (capacity bytes at least
    // the stored size). False when they could not be read.
    virtual bool readStoredThumbnail(std::uint8_t* buffer, std::uint32_t capacity) = 0;
    virtual bool isBookmark() = 0;
    // The annotation bytes as stored (title, a byte 1, description), without a final zero.
    virtual std::string annotation() = 0;
};

// The size to show a stored thumbnail of aspect ratio r at, for a requested width and height
// (height below 1: fitted to the width alone; r of 0: the requested size).
void fitToAspect(double r, int width, int height, int& outWidth, int& outHeight);

// Fills out (cleared first) for the source at the requested size: the stored thumbnail fitted
// and scaled to 16 bits; or for a bookmark without one and a requested width above 0, a
// placeholder of the requested size at bitsPerPixel (16, 24 or 32); otherwise an empty record.
// A stored thumbnail that cannot be read, whose size word does not cover its pixels, or whose
// depth is not 15, 16, 24 or 32 bits gives an empty record.
void makeDisplayThumbnail(
    ThumbnailSource& source, DisplayThumbnail& out, int bitsPerPixel, int width, int height);

// makeDisplayThumbnail over a catalogued file: the stored thumbnail fitted to width x height at 16
// bits, or the placeholder of a bookmark entry; an empty record when there is neither. The item
// must stay alive during the call; one thread at a time per item, as FileItem.
void makeThumbnail(FileItem& item, DisplayThumbnail& out, int bitsPerPixel, int width, int height);
// The same when the caller has just read the file's stored words (FileItem::readStoredThumbnail),
// so they are not read again (unless a stale thumbnail is remade first).
void makeThumbnail(
    FileItem& item, const PackedSize& stored, DisplayThumbnail& out, int bitsPerPixel, int width, int height);

// A thumbnail as stored (16 bits from makeStoredThumbnail) fitted and scaled to 16 bits for width
// x height exactly as makeDisplayThumbnail fits it once stored. False (out empty) when it has no
// bits or a depth the display cannot scale.
bool fitThumbnail(const Thumbnail& thumbnail, DisplayThumbnail& out, int width, int height);

// Draws the placeholder picture into the record's pixels (the record's size and depth) on a
// canvas from makePlaceholderCanvas; text (may be empty) goes in the middle. Each call moves
// the seed of the scattered dots on, so two placeholders differ. False when nothing was drawn.
bool drawPlaceholder(DisplayThumbnail& record, const std::string& text);

// The placeholder's text of an annotation: what follows its first byte 1, else all of it.
std::string placeholderText(const std::string& annotation);

} // namespace quarn
