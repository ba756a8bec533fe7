// Kept apart from the add itself: the add reaches the picture code only through here.
#include "shell/engine/added_thumbnail.h"

#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/threads/recursive_lock.h"
#include "media/file_pictures.h"
#include "media/readers/dib_image.h"
#include "media/thumbnails/thumbnail.h"
#include "media/thumbnails/thumbnail_maker.h"

#include <memory>
#include <optional>

namespace quarn {

namespace {

void toAdded(const Thumbnail& thumbnail, AddedThumbnail& out)
{
    out.width = thumbnail.width();
    out.height = thumbnail.height();
    out.rowBytes = thumbnail.rowBytes();
    out.bits.assign(thumbnail.bits(), thumbnail.bits() + thumbnail.byteSize());
}

} // namespace

bool StoreAddedThumbnail(
    FileItem& item, int side, AddedThumbnail& out, AddProblem* verdict, ForeignPicture* foreign)
{
    out = AddedThumbnail();
    if (verdict != nullptr)
        *verdict = AddProblem::kNone;
    if (foreign != nullptr)
        *foreign = ForeignPicture::kNone;
    Volume* volume = item.volume();
    int width = Volume::kDefaultThumbnailSide, height = Volume::kDefaultThumbnailSide;
    if (volume != nullptr)
        volume->options().thumbnailSize(&width, &height);
    // Decoded for the stored size, as the list's cells would decode it, so the stored thumbnail
    // is the very one they would have made.
    ThumbnailPicture read;
    const int type = item.fileType();
    {
        // A file kept inside the volume is read from the volume's own file, which the add writes
        // meanwhile: read under the volume's locks, taken in their order (the volume lock, then
        // its file lock). A linked file is a file of its own on disk, read side by side with the
        // others.
        const bool inVolume = !item.isLinked() && volume != nullptr;
        std::optional<RecursiveLockGuard> held;
        if (inVolume) {
            held.emplace(volume->lock());
            item.lockVolume();
        }
        {
            FileItemStream stream(&item);
            read = decodeAndJudgeForThumbnail(&stream, type, width, height);
        }
        const int typeClass = fileTypeClass(type);
        const bool played = typeClass == MediaType::kClassImage || typeClass == MediaType::kClassAudio
            || typeClass == MediaType::kClassMovie;
        if (foreign != nullptr && (read.verdict != AddProblem::kNone || !played)) {
            FileItemStream stream(&item);
            *foreign = foreignPictureOfStream(stream);
            if (*foreign != ForeignPicture::kNone && typeClass == MediaType::kClassImage)
                read.verdict = AddProblem::kKindNotRead;
        }
        if (inVolume)
            item.unlockVolume();
    }
    if (verdict != nullptr)
        *verdict = read.verdict;
    const std::unique_ptr<DibImage>& picture = read.picture;
    if (picture && volume != nullptr && item.record() != nullptr)
        // A thumbnail not stored is made again when next shown; a failed save of the volume is told
        // by its notice.
        (void)keepThumbnail(item, *picture, width, height);
    // After the store, which starts the record's picture state afresh.
    if (fileTypeClass(type) == MediaType::kClassImage)
        item.values().setPictureState(read.verdict);
    if (!picture)
        return false;
    if (side < 1)
        return false;
    Thumbnail shown;
    if (!makeStoredThumbnail(*picture, side, side, shown))
        return false;
    toAdded(shown, out);
    return true;
}

} // namespace quarn
