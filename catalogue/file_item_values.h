// FileItemValues: the values a catalogued file's record keeps about it besides its identity: its
// times, its picture's pixel size and depth, its bookmark and screen-dump marks, its window and
// picture rectangles, why its picture could not be read whole, and its stored thumbnail. Reached
// through the file's handle (`item.values().pixelWidth()`). A handle without a record answers
// from its disk file (times) or from the picture values it caches, and stores nothing.
//
// Ownership and lifetime: each FileItem owns its values part and hands it out by reference; the
// part refers back to its own handle and lives exactly as long as it (a copied handle gets a part
// of its own). A reference to it must not outlive the handle.
//
// Threads: as its FileItem, a plain part with no lock of its own. Changes that move the file between index
// categories, and the stored thumbnail, take the volume lock themselves (it is recursive).
#pragma once

#include "catalogue/add_problem.h"
#include "core/store/file_record.h"

#include <cstdint>
#include <optional>

namespace quarn {

class FileItem;

class FileItemValues {
public:
    explicit FileItemValues(FileItem* item)
        : item_(item)
    { }
    FileItemValues(const FileItemValues&) = delete;
    FileItemValues& operator=(const FileItemValues&) = delete;

    uint32_t createdTime() const;
    uint32_t modifiedTime() const;
    // 0 without a record.
    uint32_t importedTime() const;
    // A changed time moves the file between the date index categories of its volume.
    void setCreatedTime(uint32_t t);
    void setModifiedTime(uint32_t t);

    int pixelWidth() const;
    int pixelHeight() const;
    int bitsPerPixel() const;
    // The picture's pixel size and depth: kept in the record (a changed size moves the file
    // between the pixel index categories of its volume), else cached in a handle without one.
    void setImageInfo(int width, int height, int depth);

    bool isBookmark() const;
    bool isScreenDump() const;
    void setBookmark(bool on);
    void setScreenDump(bool on);
    // Why the file's picture could not be read whole when its thumbnail was last made (kept in
    // the record until its thumbnail is dropped); kNone when it could, has not been tried, or the
    // file has no record. Setting it needs a record.
    AddProblem pictureState() const;
    void setPictureState(AddProblem problem);
    Rect16 windowRect() const;
    Rect16 pictureRect() const;
    void setWindowRect(const Rect16& r);
    void setPictureRect(const Rect16& r);

    // Copies at most size bytes of the stored thumbnail (deciphered with the file's key);
    // info (optional) receives the two thumbnail words. False when there is none.
    bool readStoredThumbnail(uint8_t* buffer, uint32_t size, uint32_t info[2] = nullptr) const;
    // Stores a thumbnail the picture code made (its two words and bits; enciphered with the
    // file's key) in place of the stored one. False without a record or when it was not stored.
    [[nodiscard]] bool storeThumbnail(const uint32_t info[2], const uint8_t* bits);
    // When the disk file behind the record changed since its stored thumbnail was made, drops
    // that thumbnail and answers the disk file's time (for markThumbnailMade once it is made
    // anew); none otherwise.
    std::optional<uint32_t> dropStaleThumbnail();
    // The record takes the time of the disk file its thumbnail was just made from.
    void markThumbnailMade(uint32_t modified);

private:
    // The time of the open disk file, else of the file the path names; 0 when there is none.
    uint32_t fileTimeOfPath(bool modified) const;

    FileItem* item_;
};

} // namespace quarn
