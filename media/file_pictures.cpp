/*
 * Reads a file's picture through a FileItemStream, and keeps what is derived from it (size, depth,
 * thumbnail, picture state) and its colour adjustment in the volume. Thumbnail work funnels into
 * getImage: getThumbnail calls it when nothing is stored, refreshStaleThumbnail after dropping an
 * outdated one. getImage decodes, then keepThumbnail makes the thumbnail and storeThumbnail hands
 * it down to the file. Functions that write to the volume first check that the item has both a
 * volume and a record; without them a picture can still be decoded, but nothing is stored.
 */
#include "media/file_pictures.h"
#include "catalogue/store_access/volume_store_access.h"

#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/file_item_thumbnail.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/store/record_tables.h"
#include "core/threads/recursive_lock.h"
#include "media/readers/dib_image.h"
#include "media/readers/picture_check.h"
#include "media/readers/picture_readers.h"
#include "media/thumbnails/thumbnail.h"
#include "media/thumbnails/thumbnail_maker.h"

#include <algorithm>

namespace quarn {

namespace {

void setError(std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
}

} // namespace

std::unique_ptr<DibImage> readFilePicture(FileItem& item, int depth, PictureFailure* failure)
{
    FileItemStream stream(&item);
    return readPictureOfType(&stream, item.fileType(), depth, nullptr, failure);
}

std::string UnreadPictureText(FileItem& item, const PictureFailure& readerSaid, const std::string& fileName)
{
    if (!readerSaid.failed())
        return {};
    const PictureFailure failure = JudgePictureFailure(item, readerSaid);
    AddProblem verdict = AddProblem::kNone;
    // Only these two reasons are vague enough to need the file's bytes, which are judged through a
    // fresh stream. For the others the verdict stays kNone and the sentence rests on the failure
    // itself.
    if (failure.error == PictureError::kUnreadable || failure.error == PictureError::kNoReader) {
        FileItemStream stream(&item);
        verdict = judgePicture(&stream, item.fileType(), nullptr, failure);
    }
    const std::string why = unreadPictureSentence(verdict, failure);
    return fileName.empty() ? why : fileName + "\n" + why;
}

bool storeThumbnail(FileItem& item, const Thumbnail& thumbnail)
{
    if (thumbnail.bits() == nullptr || thumbnail.byteSize() > kMaxStoredThumbnailBytes)
        return false;
    // The two words describe the bits; getThumbnail reads them back as a PackedSize to learn the
    // sides, depth and byte count.
    const PackedSize packed = storedThumbnailInfo(thumbnail);
    const std::uint32_t info[2] = { packed.packed, packed.second };
    return item.values().storeThumbnail(info, thumbnail.bits());
}

bool keepThumbnail(FileItem& item, const DibImage& picture, int width, int height, Thumbnail* made)
{
    // Comes before the record check, so that a file without record gets its size too. The full
    // size is the one before any reduction by the decoder: a 4000 x 3000 picture decoded at an
    // eighth, 500 x 375, is noted as 4000 x 3000.
    item.values().setImageInfo(picture.fullWidth(), picture.fullHeight(), picture.bitCount());
    if (item.volume() == nullptr || item.record() == nullptr)
        return false;
    Thumbnail local;
    // Working directly in the caller's object spares a copy. It may be left filled when storing
    // fails, so getImage frees it in that case.
    Thumbnail& thumbnail = made != nullptr ? *made : local;
    return makeStoredThumbnail(picture, width, height, thumbnail) && storeThumbnail(item, thumbnail);
}

int getImage(FileItem& item, int width, int height, std::string* error, Thumbnail* made)
{
    // Both results are cleared first, so that no early return leaves a reason or thumbnail from a
    // former call.
    setError(error, {});
    if (made != nullptr)
        made->FreeBits();
    ThumbnailPicture read;
    {
        FileItemStream stream(&item);
        read = decodeAndJudgeForThumbnail(&stream, item.fileType(), width, height);
    }
    if (read.picture == nullptr) {
        // Why is kept with the file, so that its cell can say it; a read that says nothing
        // about the picture (a file out of reach, a stopped decode) leaves what was kept.
        if (read.verdict != AddProblem::kNone)
            item.values().setPictureState(read.verdict);
        setError(error, "The picture could not be read: " + item.recordText());
        return 0;
    }
    Volume* volume = item.volume();
    const bool catalogued = volume != nullptr && item.record() != nullptr;
    if (!keepThumbnail(item, *read.picture, width, height, made)) {
        if (made != nullptr)
            made->FreeBits();
        // keepThumbnail answers false for any file without record; its size has been noted by
        // then, which counts as success.
        if (!catalogued)
            return 1;
        setError(error, "The thumbnail could not be stored: " + item.recordText());
        return 0;
    }
    // A new thumbnail starts with a clear picture state; a picture cut short keeps its mark.
    item.values().setPictureState(read.verdict);
    // volume cannot be null here: keepThumbnail returns true only for an item with a volume and a
    // record.
    volume->flush(10);
    return 1;
}

bool getThumbnail(FileItem& item, int width, int height, Thumbnail& out)
{
    out.FreeBits();
    if (item.volume() == nullptr || item.record() == nullptr) {
        std::unique_ptr<DibImage> picture;
        {
            FileItemStream stream(&item);
            picture = decodeForThumbnail(&stream, item.fileType(), width, height);
        }
        return picture != nullptr && makeStoredThumbnail(*picture, width, height, out);
    }
    std::uint32_t info[2] = { 0, 0 };
    // The first read fetches the size words alone, so that a buffer of the right size can be
    // allocated for the second.
    item.values().readStoredThumbnail(nullptr, 0, info);
    PackedSize stored { info[0], info[1] };
    if (stored.low() == 0 || stored.high() == 0)
        // Made and stored now; what was made is what a read back would give.
        return getImage(item, width, height, nullptr, &out) == 1 && out.bits() != nullptr;
    // The order matters: out has a byte size to compare only after AllocateBits. Stored data
    // shorter than the buffer is refused, as it would leave the end of the picture unfilled.
    if (!out.AllocateBits(stored.low(), stored.high(), storedDepth(stored))
        || storedByteSize(stored) < out.byteSize()
        || !item.values().readStoredThumbnail(out.bits(), out.byteSize(), nullptr)) {
        out.FreeBits();
        return false;
    }
    return true;
}

bool refreshStaleThumbnail(FileItem& item)
{
    Volume* volume = item.volume();
    if (volume == nullptr || item.record() == nullptr)
        return false;
    // The value is the disk file's modification time, given when an outdated thumbnail was
    // dropped; none means there is nothing to remake.
    const std::optional<std::uint32_t> modified = item.values().dropStaleThumbnail();
    if (!modified)
        return false;
    // Made anew at the size every stored thumbnail of the volume is made at, so a picture
    // whose proportions changed still fills the box.
    int width = 0, height = 0;
    volume->options().thumbnailSize(&width, &height);
    std::string error;
    if (getImage(item, width, height, &error) != 1)
        DebugPrintf("%s\n", error.c_str());
    // Done even when getImage failed, which is merely logged, so that the same change of the file
    // is not taken up again on the next call.
    item.values().markThumbnailMade(*modified);
    return true;
}

std::optional<AdjustValues> colourValues(const FileItem& item)
{
    Volume* volume = item.volume();
    if (volume == nullptr || item.record() == nullptr)
        return std::nullopt;
    // Held from the property lookup to the record read, so that the record cannot be removed or
    // reused in between.
    RecursiveLockGuard guard(storeOf(*volume).lock());
    std::optional<FileEntry> entry = item.properties().property(FileItem::kAdjustment, 0);
    AdjustmentTable* table = storeOf(*volume).adjustmentTable();
    // The index is stored unsigned; a value above 0x7FFFFFFF would turn negative in the cast to
    // int below.
    if (!entry || table == nullptr || entry->value > 0x7FFFFFFF)
        return std::nullopt;
    const int index = static_cast<int>(entry->value);
    if (!table->inUse(index))
        return std::nullopt;
    std::optional<AdjustmentRecord> record = table->recordAt(index);
    if (!record)
        return std::nullopt;
    return AdjustValues::fromRecord(*record);
}

int setColourValues(FileItem& item, const AdjustValues& values)
{
    Volume* volume = item.volume();
    if (volume == nullptr || item.record() == nullptr)
        return 0;
    RecursiveLockGuard guard(storeOf(*volume).lock());
    AdjustmentTable* table = storeOf(*volume).adjustmentTable();
    if (table == nullptr)
        return 0;
    int entryIndex = -1;
    std::optional<FileEntry> entry = item.properties().property(FileItem::kAdjustment, 0, &entryIndex);
    // A live record is overwritten in place and the property stays as it is. The answer is 0
    // because no record was added, not because something failed.
    if (entry && entry->value <= 0x7FFFFFFF && table->inUse(static_cast<int>(entry->value))) {
        table->putRecord(static_cast<int>(entry->value), values.toRecord());
        return 0;
    }
    // The new record is filled before a property names it. Each failing step from here on gives it
    // back, so that no record stays in use without a file pointing to it.
    const int index = table->allocRecord();
    if (index < 0)
        return 0;
    if (!table->putRecord(index, values.toRecord())) {
        table->removeRecord(index);
        return 0;
    }
    if (entry) {
        // The property names a record that is gone: point it at the new one.
        FileEntry changed = *entry;
        changed.value = static_cast<std::uint32_t>(index);
        // entryIndex was set by the lookup above and tells which property entry to replace; adding
        // a second one would leave the outdated entry in place.
        if (!item.properties().markChanged(entryIndex, changed)) {
            table->removeRecord(index);
            return 0;
        }
    } else if (item.properties().addProperty(FileItem::kAdjustment, index) < 0) {
        table->removeRecord(index);
        return 0;
    }
    return 1;
}

} // namespace quarn
