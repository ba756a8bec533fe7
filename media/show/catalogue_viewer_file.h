// CatalogueViewerFile: the viewers' view (ViewerFile) of a catalogued file: its name and path
// as the catalogue records them, its record id and media type, a stream over its data wherever
// the bytes live (inside the volume, in a linked disk file, enciphered or not), and the window
// rectangle recorded for it.
//
// A file shown by itself keeps its window rectangle in its own record. A file shown as a
// member of a picture collection keeps it in its entry of that collection instead, with the
// size of the area it was taken in, so that the arrangement scales to another area: a
// rectangle taken in a 1024 x 768 area comes back at twice its coordinates in a 2048 x 1536
// one.
//
// Ownership: keeps its own copies of the file's handle and of the collection's; the volume
// they belong to must outlive this object and every stream it opened. Threads: as ViewerFile (no
// lock of its own; the records it reads and writes take the volume's lock); a stream from
// openStream belongs to its caller, who uses it on one thread at a time.
#pragma once

#include "catalogue/file_item.h"
#include "media/show/viewer_file.h"

#include <optional>

namespace quarn {

class CatalogueViewerFile : public ViewerFile {
public:
    // The file shown by itself, or as a member of the collection owned by `collection`.
    explicit CatalogueViewerFile(const FileItem& file, const FileItem* collection = nullptr);

    std::string name() const override;
    std::string fullPath() const override;
    std::int32_t recordId() const override;
    int mediaType() const override;
    // A FileItemStream over a copy of the handle, owned by the stream.
    std::unique_ptr<DataStream> openStream() const override;
    // With a collection: the file's entry there (none: false), its window rectangle mapped
    // from the area it was taken in onto this one when that area is known, else as stored.
    // By itself: the record's window rectangle; false when none was ever recorded (all 0).
    bool recordedRect(int areaWidth, int areaHeight, WinRect& out) const override;
    // Stores the window and picture rectangles where recordedRect and recordedPictureRect read
    // them (with a collection also the area's size); a file that is not in its collection
    // stores nothing.
    void recordGeometry(int areaWidth, int areaHeight, const WinRect& window, const Rect16& picture) override;
    // The collection entry's picture rectangle, else the file record's; false when none.
    bool recordedPictureRect(Rect16& out) const override;
    std::int32_t collectionId() const override;
    // Both are shown as members of the same collection.
    bool relatedForClosing(const ViewerFile& other) const override;

    const FileItem& item() const { return file_; }
    // The collection's handle; null for a file shown by itself.
    const FileItem* collection() const { return collection_ ? &*collection_ : nullptr; }

private:
    FileItem file_;
    std::optional<FileItem> collection_;
};

} // namespace quarn
