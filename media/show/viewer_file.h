// ViewerFile: what a picture viewer needs to know of the file it shows, without depending on
// the catalogue's file handle: its name (the window title), its full path, its record id in
// the open volume (-1 for a file that is not catalogued), its media type, a way to open its
// data as a DataStream, and where its picture was last laid out in an owner's area.
// The catalogue provides an implementation over its catalogued files; DiskViewerFile serves
// plain files on disk.
//
// PictureInfo: the record a viewer keeps for the file it shows: a kind word, a flag word, a
// size word (0 fit, 1 or 2 native size), whether animations are shown at their own size,
// a no-store flag, and two file records: the file itself and a further information record
// about it (which the catalogue replaces in every viewer when the file's information changes).
// It stores where the file's window was placed (StoreGeometry) and gives it back for the next
// showing (recordedRect, PictureRect): a file shown by itself keeps its geometry in its own
// record, unless the no-store flag is set; a member of a picture collection keeps it in its
// collection entry, with the size of the area it was taken in.
//
// Ownership: files are shared (std::shared_ptr); a viewer keeps its PictureInfo, and with
// it its files, until it closes. Threads: a file and a PictureInfo have no lock of their own
// (one thread at a time; the viewers use theirs on the user-interface thread); what they keep
// in the catalogue goes through the volume's own locking, and a stream returned by openStream
// belongs to its caller.
#pragma once

#include "media/rect16.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quarn {

class DataStream;

class ViewerFile {
public:
    virtual ~ViewerFile();

    // The file's name as shown in a title ("photo.jpg").
    virtual std::string name() const = 0;
    // The full path of the file on disk (or as catalogued).
    virtual std::string fullPath() const = 0;
    // The record id in the open volume; -1 when the file is not catalogued.
    virtual std::int32_t recordId() const { return -1; }
    // The media type id (0 when unknown).
    virtual int mediaType() const { return 0; }
    // A new stream over the file's data (closed; the caller opens it), or none.
    virtual std::unique_ptr<DataStream> openStream() const = 0;
    // The window rectangle recorded for this file's picture within an owner area of the given
    // size; false when nothing is recorded.
    virtual bool recordedRect(int areaWidth, int areaHeight, WinRect& out) const;
    // Records a viewer's window rectangle and picture rectangle taken in an owner area of the
    // given size: in the file's own record, or with a collection in its entry there. The
    // default keeps nothing.
    virtual void recordGeometry(int areaWidth, int areaHeight, const WinRect& window, const Rect16& picture);
    // The picture rectangle recorded for the file; false when none.
    virtual bool recordedPictureRect(Rect16& out) const;
    // The record id of the collection the file is shown as a member of; -1 when shown by itself.
    virtual std::int32_t collectionId() const { return -1; }
    // Whether closing a viewer of this file (a picture collection) also closes viewers of
    // the other file.
    virtual bool relatedForClosing(const ViewerFile& other) const;
};

// A plain file on disk, by path.
class DiskViewerFile : public ViewerFile {
public:
    explicit DiskViewerFile(std::string path);

    std::string name() const override;
    std::string fullPath() const override { return path_; }
    std::unique_ptr<DataStream> openStream() const override;

private:
    std::string path_;
};

// A viewer's geometry as it is stored: its window rectangle relative to its owner's client
// area (screen coordinates on the desktop), its picture rectangle in the window, and the size
// of the owner's area.
struct ViewerGeometry {
    WinRect window;
    Rect16 picture;
    int areaWidth = 0;
    int areaHeight = 0;
};

struct PictureInfo {
    int kind = 1;
    int flags = 1;
    int sizeWord = 0; // 0 fit to the owner, 1 or 2 the picture's own size
    bool nativeAnimations = false; // show animations at their own size
    // A file shown by itself does not store its geometry.
    bool noStore = false;
    std::shared_ptr<ViewerFile> file;
    std::shared_ptr<ViewerFile> details;

    // Back to the start state: both words 1, no records, the no-store flag off.
    void reset();
    bool hasFile() const { return file != nullptr; }
    // The file's name; empty without a file.
    std::string fileName() const;
    // The file's record id; -1 without a file.
    std::int32_t FileId() const { return file ? file->recordId() : -1; }
    // The rectangle recorded for the file's picture in an owner area; false when none.
    bool recordedRect(int areaWidth, int areaHeight, WinRect& out) const;
    // The stored picture rectangle: the collection entry's, else the file's; empty when none.
    Rect16 PictureRect() const;
    // Stores the viewer's geometry (nothing without a file, nor for a file shown by itself
    // with the no-store flag set).
    void StoreGeometry(const ViewerGeometry& geometry) const;
    // Both show members of the same collection, with the same no-store flag.
    bool SameCollection(const PictureInfo& other) const;
};

// Compares two paths as the viewers do: without regard to case, with / and \ taken as equal.
bool SamePathLoosely(const std::string& a, const std::string& b);

} // namespace quarn
