// Kept apart from the add itself: the add reaches the picture code only through here.
#include "shell/engine/added_thumbnail.h"
#include "catalogue/store_access/volume_store_access.h"

#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/files/memory_data_stream.h"
#include "core/threads/recursive_lock.h"
#include "media/file_pictures.h"
#include "media/readers/decode_room.h"
#include "media/readers/dib_image.h"
#include "media/thumbnails/thumbnail.h"
#include "media/thumbnails/thumbnail_maker.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quarn {

namespace {

void toAdded(const Thumbnail& thumbnail, AddedThumbnail& out)
{
    out.width = thumbnail.width();
    out.height = thumbnail.height();
    out.rowBytes = thumbnail.rowBytes();
    out.bits.assign(thumbnail.bits(), thumbnail.bits() + thumbnail.byteSize());
}

// Larger stored files are read through the item as before, never held whole in memory.
constexpr int64_t kMostHeld = int64_t { 256 } << 20;

// Fills `bytes` with those of a file kept inside the volume, whole; false when they are not
// exactly that many or could not all be read. The caller holds the volume's locks.
bool readStoredBytes(FileItem& item, std::vector<uint8_t>& bytes)
{
    FileItemStream stream(&item);
    if (!stream.open("rb") || stream.size() != static_cast<int64_t>(bytes.size()))
        return false;
    const int64_t size = static_cast<int64_t>(bytes.size());
    int64_t have = 0;
    while (have < size) {
        const int64_t n = stream.read(bytes.data() + have, size - have);
        if (n <= 0)
            return false;
        have += n;
    }
    return true;
}

// After the decode: the kind of picture no reader here takes that the file holds. A picture
// file's verdict names it already (the judgement looks at its bytes); a file of no picture, sound
// or movie type is looked at (through `again`) here.
void lookForForeign(const ThumbnailPicture& read, DataStream& again, int type, ForeignPicture* foreign)
{
    if (foreign == nullptr)
        return;
    const int typeClass = fileTypeClass(type);
    const bool played = typeClass == MediaType::kClassImage || typeClass == MediaType::kClassAudio
        || typeClass == MediaType::kClassMovie;
    *foreign = played ? foreignPictureOfProblem(read.verdict) : foreignPictureOfStream(again);
}

} // namespace

AddedThumbnailRoom::AddedThumbnailRoom()
    : decode_(std::make_unique<DecodeRoomScope>())
{ }

AddedThumbnailRoom::~AddedThumbnailRoom()
{
    owner_.AssertOn();
}

bool StoreAddedThumbnail(FileItem& item, int side, AddedThumbnail& out, AddProblem* verdict,
    ForeignPicture* foreign, AddedThumbnailRoom* room)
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
    const int type = item.fileType();
    ThumbnailPicture read;
    // A file kept inside the volume is read from the volume's own file, which the add writes
    // meanwhile: under the volume's locks, taken in their order (the volume lock, then its file
    // lock). Only the taking of its bytes is done under them; the decode, the long part, runs
    // after they are let go, so the add's files are decoded side by side and beside the copying
    // of the next ones. A linked file is a file of its own on disk, read side by side with the
    // others.
    const bool inVolume = !item.isLinked() && volume != nullptr;
    std::vector<uint8_t> ownRoom;
    std::vector<uint8_t>& bytes = room != nullptr ? room->bytes() : ownRoom;
    bool stored = false;
    if (inVolume) {
        // The room for the bytes is made (its pages touched) before the locks are taken, so that
        // only the copying of the bytes into it keeps the others waiting. A room kept from an
        // earlier file is used again as it is: only what it lacks is made.
        const int64_t size = item.dataSize();
        if (size > 0 && size <= kMostHeld) {
            bytes.resize(static_cast<size_t>(size));
            {
                RecursiveLockGuard held(storeOf(*volume).lock());
                item.lockVolume();
                stored = readStoredBytes(item, bytes);
                item.unlockVolume();
            }
        }
    }
    if (stored) {
        MemoryDataStream stream(std::move(bytes));
        read = decodeAndJudgeForThumbnail(&stream, type, width, height);
        lookForForeign(read, stream, type, foreign);
        bytes = stream.release();
    } else {
        // A linked file, or stored bytes that could not be taken whole: read through the item as
        // it is, so the verdict is the one its reading gives.
        std::optional<RecursiveLockGuard> held;
        if (inVolume) {
            held.emplace(storeOf(*volume).lock());
            item.lockVolume();
        }
        {
            FileItemStream stream(&item);
            read = decodeAndJudgeForThumbnail(&stream, type, width, height);
        }
        {
            FileItemStream again(&item);
            lookForForeign(read, again, type, foreign);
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
