// Kept apart from the add itself: the picture code's headers and the catalogue's volume header
// are not read together.
#include "shell/engine/added_thumbnail.h"

#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "media/dib_image.h"
#include "media/picture_check.h"
#include "media/thumbnail.h"
#include "media/thumbnail_maker.h"

#include <memory>

namespace quarn {

bool MakeAddedThumbnail(const FileItem& item, int side, AddedThumbnail& out, AddProblem* verdict)
{
    out = AddedThumbnail();
    if (verdict != nullptr)
        *verdict = AddProblem::kNone;
    if (side < 1)
        return false;
    FileItem reader(item);
    FileItemStream stream(&reader);
    const int type = reader.fileType();
    PictureFailure failure;
    reader.lockVolume();
    std::unique_ptr<DibImage> picture = decodeForThumbnail(&stream, type, side, side, &failure);
    if (verdict != nullptr)
        *verdict = judgePicture(&stream, type, picture.get(), failure);
    reader.unlockVolume();
    if (!picture)
        return false;
    Thumbnail thumbnail;
    if (!makeStoredThumbnail(*picture, side, side, thumbnail))
        return false;
    out.width = thumbnail.width();
    out.height = thumbnail.height();
    out.rowBytes = thumbnail.rowBytes();
    out.bits.assign(thumbnail.bits(), thumbnail.bits() + thumbnail.byteSize());
    return true;
}

} // namespace quarn
