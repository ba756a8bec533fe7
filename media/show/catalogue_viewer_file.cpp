/*
 * Serves a viewer from copied catalogue handles, one for the file and an optional one for its
 * collection. Whether the second is set steers the geometry methods: without it they use the
 * file's own values, with it they look up the file's entry by id. recordGeometry stores the area's
 * size beside the rectangles, and recordedRect later uses that size to map the window rectangle
 * onto another area.
 */
#include "media/show/catalogue_viewer_file.h"

#include "catalogue/file_item_stream.h"
#include "core/rect16.h"

#include <limits>

namespace quarn {

namespace {

// The handle comes first, so that it is made before the stream that points at it and
// destroyed after it.
struct HeldItem {
    FileItem held;
};

// The handle is held in a base class because a data member would be built only after the
// FileItemStream base that receives its address.
class OwningFileItemStream : private HeldItem, public FileItemStream {
public:
    explicit OwningFileItemStream(const FileItem& file)
        : HeldItem { file }
        , FileItemStream(&held)
    { }
};

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536.
int16_t clampToInt16(int value)
{
    if (value < std::numeric_limits<int16_t>::min())
        return std::numeric_limits<int16_t>::min();
    if (value > std::numeric_limits<int16_t>::max())
        return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(value);
}

} // namespace

CatalogueViewerFile::CatalogueViewerFile(const FileItem& file, const FileItem* collection)
    : file_(file)
{
    if (collection)
        collection_.emplace(*collection);
}

std::string CatalogueViewerFile::name() const
{
    return file_.name();
}

std::string CatalogueViewerFile::fullPath() const
{
    return file_.recordText();
}

std::int32_t CatalogueViewerFile::recordId() const
{
    return file_.fileId();
}

int CatalogueViewerFile::mediaType() const
{
    return file_.fileType();
}

std::unique_ptr<DataStream> CatalogueViewerFile::openStream() const
{
    return std::make_unique<OwningFileItemStream>(file_);
}

bool CatalogueViewerFile::recordedRect(int areaWidth, int areaHeight, WinRect& out) const
{
    if (!collection_) {
        const Rect16 stored = file_.values().windowRect();
        if (stored == Rect16() || !file_.record())
            return false;
        out = stored.toWinRect();
        return true;
    }
    // A negative id is not looked up and counts as having no entry.
    const int id = file_.fileId();
    std::optional<PictureCollection> entry
        = id < 0 ? std::nullopt : collection_->properties().collectionEntry(id, 0);
    if (!entry)
        return false;
    const PictureCollection::Rect& r = entry->rect1();
    Rect16 stored;
    stored.left = r.left;
    stored.top = r.top;
    stored.right = r.right;
    stored.bottom = r.bottom;
    // The corners passed to mapRect are inclusive, hence the minus 1: a 1024 wide area runs from 0
    // to 1023. If either area has a side below 1 there is no scale to work with, and the rectangle
    // is returned as stored.
    if (entry->value1() >= 1 && entry->value2() >= 1 && areaWidth >= 1 && areaHeight >= 1) {
        const Rect16 from(0, 0, entry->value1() - 1, entry->value2() - 1);
        const Rect16 to(0, 0, areaWidth - 1, areaHeight - 1);
        stored = Rect16::mapRect(from, to, stored);
    }
    out = stored.toWinRect();
    return true;
}

void CatalogueViewerFile::recordGeometry(
    int areaWidth, int areaHeight, const WinRect& window, const Rect16& picture)
{
    Rect16 r;
    r.fromWinRect(window);
    if (!collection_) {
        file_.values().setWindowRect(r);
        file_.values().setPictureRect(picture);
        return;
    }
    const int id = file_.fileId();
    // Stays -1 unless the lookup fills it in; without a position the entry could not be put back.
    int index = -1;
    std::optional<PictureCollection> entry
        = id < 0 ? std::nullopt : collection_->properties().collectionEntry(id, 0, &index);
    if (!entry || index < 0)
        return;
    entry->setRect1({ r.left, r.top, r.right, r.bottom });
    entry->setRect2({ picture.left, picture.top, picture.right, picture.bottom });
    entry->setValue1(clampToInt16(areaWidth));
    entry->setValue2(clampToInt16(areaHeight));
    // The setters above changed the local entry; this puts it back at the position it was found
    // at.
    collection_->properties().putCollectionEntry(index, *entry);
}

bool CatalogueViewerFile::recordedPictureRect(Rect16& out) const
{
    // Unlike recordedRect, a file missing from its collection falls through to its own record
    // here. A picture rectangle of all zeros is still reported as found.
    if (collection_) {
        const int id = file_.fileId();
        std::optional<PictureCollection> entry
            = id < 0 ? std::nullopt : collection_->properties().collectionEntry(id, 0);
        if (entry) {
            const PictureCollection::Rect& p = entry->rect2();
            out = Rect16(p.left, p.top, p.right, p.bottom);
            return true;
        }
    }
    if (!file_.record())
        return false;
    out = file_.values().pictureRect();
    return true;
}

std::int32_t CatalogueViewerFile::collectionId() const
{
    return collection_ ? collection_->fileId() : -1;
}

bool CatalogueViewerFile::relatedForClosing(const ViewerFile& other) const
{
    // The cast gives null for another kind of ViewerFile, which is then unrelated. The volumes are
    // compared as well because an id only identifies a collection within its volume, and the test
    // for 0 or more keeps two collections with the same negative id from matching.
    const auto* that = dynamic_cast<const CatalogueViewerFile*>(&other);
    return that && collection_ && that->collection_ && collection_->fileId() >= 0
        && collection_->fileId() == that->collection_->fileId()
        && collection_->volume() == that->collection_->volume();
}

} // namespace quarn
