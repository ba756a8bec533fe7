// FileItem's record values: its times, picture size and depth, marks, rectangles, picture state
// and stored thumbnail.
#include "catalogue/file_item.h"

#include "catalogue/file_item_parts.h"
#include "catalogue/file_item_thumbnail.h"

#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "catalogue/volume_categories.h"

#include <algorithm>
#include <sys/stat.h>

namespace quarn {

using file_item_parts::reindexAround;
using file_item_parts::statRegular;

namespace {

// Sets one of the record's times (`current` reads it, `set` writes it). A changed time moves the
// file between the date index categories of its volume: under the volume lock the file leaves
// them with the old time and is filed again under the new one.
void setRecordTime(Volume* volume, FileItem& item, FileRecord& record,
    uint32_t (FileRecord::*current)() const, void (FileRecord::*set)(uint32_t), uint32_t t)
{
    // Without a volume there are no index categories to leave, and an equal time leaves the file
    // where it is filed, so both cases write straight to the record.
    if (!volume || (record.*current)() == t) {
        (record.*set)(t);
        return;
    }
    RecursiveLockGuard guard(storeOf(*volume).lock());
    // The write is handed over as a callback so that it falls between leaving the old categories
    // and being filed again. Written earlier, the file would be looked for under its new time and
    // its old entry would stay.
    reindexAround(volume, item, [&] {
        (record.*set)(t);
        return true;
    });
}

} // namespace

uint32_t FileItemValues::fileTimeOfPath(bool) const
{
    struct stat st { };
    // The open file is asked first, as its handle still answers when the path has since been
    // renamed or removed. The path is the fallback when nothing is open or fstat fails.
    if (item_->data_.diskFile() != nullptr && fstat(fileno(item_->data_.diskFile()), &st) == 0)
        return static_cast<uint32_t>(st.st_mtime);
    return statRegular(item_->recordText(), st) ? static_cast<uint32_t>(st.st_mtime) : 0;
}

uint32_t FileItemValues::createdTime() const
{
    // Without a record, this and modifiedTime both answer the disk file's modification time.
    return item_->record_ ? item_->record_->created() : fileTimeOfPath(false);
}

uint32_t FileItemValues::modifiedTime() const
{
    return item_->record_ ? item_->record_->modified() : fileTimeOfPath(true);
}

uint32_t FileItemValues::importedTime() const
{
    return item_->record_ ? item_->record_->imported() : 0;
}

int FileItemValues::pixelWidth() const
{
    // The three picture values come from the record when there is one, otherwise from what
    // setImageInfo cached in the handle.
    return item_->record_ ? item_->record_->width() : item_->pixelWidth_;
}

int FileItemValues::pixelHeight() const
{
    return item_->record_ ? item_->record_->height() : item_->pixelHeight_;
}

int FileItemValues::bitsPerPixel() const
{
    return item_->record_ ? item_->record_->depth() : item_->bitsPerPixel_;
}

void FileItemValues::setImageInfo(int width, int height, int depth)
{
    if (item_->record_) {
        if (!item_->volume_) {
            item_->record_->setImageInfo(width, height, depth);
            return;
        }
        // The pixel index bins follow the size: the file leaves the bins of its old values and
        // is filed under the new ones.
        RecursiveLockGuard guard(storeOf(*item_->volume_).lock());
        // The new size is compared in clamped form: a width of 70000 counts as 65535, so setting
        // it again over a stored 65535 does not refile the file.
        const bool same = item_->record_->width() == std::clamp(width, 0, 0xFFFF)
            && item_->record_->height() == std::clamp(height, 0, 0xFFFF)
            && item_->record_->depth() == (depth & 0xFF);
        // A null manager means nothing to refile, because the values are equal or the volume has
        // no manager. The record is still written below.
        VolumeCategories* manager = same ? nullptr : item_->volume_->categoryManager();
        if (manager)
            manager->removeIndexCategories(*item_);
        // Must stay between the removal and the adding, since the bins are derived from the values
        // the record holds at that moment.
        item_->record_->setImageInfo(width, height, depth);
        if (manager)
            manager->addIndexCategories(*item_);
        return;
    }
    // The cached fields are 16 and 8 bits wide. Clamping keeps a value out of range from wrapping:
    // -5 becomes 0, 70000 becomes 65535 and a depth of 300 becomes 255.
    item_->pixelWidth_ = static_cast<uint16_t>(std::clamp(width, 0, 0xFFFF));
    item_->pixelHeight_ = static_cast<uint16_t>(std::clamp(height, 0, 0xFFFF));
    item_->bitsPerPixel_ = static_cast<uint8_t>(std::clamp(depth, 0, 0xFF));
}

bool FileItemValues::isBookmark() const
{
    return item_->record_ && item_->record_->flagBit24();
}

AddProblem FileItemValues::pictureState() const
{
    return item_->record_ ? pictureStateProblem(item_->record_->pictureState()) : AddProblem::kNone;
}

void FileItemValues::setPictureState(AddProblem problem)
{
    if (!item_->record_)
        return;
    // The optional lets the lock be taken only when there is a volume and still be held to the end
    // of the method, over both the comparison and the write.
    std::optional<RecursiveLockGuard> guard;
    if (item_->volume_)
        guard.emplace(storeOf(*item_->volume_).lock());
    // An unchanged state is not written again.
    if (item_->record_->pictureState() != static_cast<int>(problem))
        item_->record_->setPictureState(static_cast<int>(problem));
}

bool FileItemValues::isScreenDump() const
{
    return item_->record_ && item_->record_->flagBit25();
}

void FileItemValues::setBookmark(bool on)
{
    if (item_->record_)
        item_->record_->setFlagBit24(on);
}

void FileItemValues::setScreenDump(bool on)
{
    if (item_->record_)
        item_->record_->setFlagBit25(on);
}

Rect16 FileItemValues::windowRect() const
{
    // The window is the record's first rectangle and the picture its second; the setters below
    // must keep the same pairing.
    return item_->record_ ? item_->record_->rect1() : Rect16();
}

Rect16 FileItemValues::pictureRect() const
{
    return item_->record_ ? item_->record_->rect2() : Rect16();
}

void FileItemValues::setWindowRect(const Rect16& r)
{
    if (item_->record_)
        item_->record_->setRect1(r);
}

void FileItemValues::setPictureRect(const Rect16& r)
{
    if (item_->record_)
        item_->record_->setRect2(r);
}

void FileItemValues::setCreatedTime(uint32_t t)
{
    if (!item_->record_)
        return;
    // Getter and setter must name the same field, because setRecordTime compares through one and
    // writes through the other.
    setRecordTime(item_->volume_, *item_, *item_->record_, &FileRecord::created, &FileRecord::setCreated, t);
}

void FileItemValues::setModifiedTime(uint32_t t)
{
    if (!item_->record_)
        return;
    setRecordTime(
        item_->volume_, *item_, *item_->record_, &FileRecord::modified, &FileRecord::setModified, t);
}

bool FileItemValues::readStoredThumbnail(uint8_t* buffer, uint32_t size, uint32_t info[2]) const
{
    // The volume and the record are dereferenced below without a further test, so this check has
    // to come first, here and in the three methods that follow.
    if (!item_->recordReady())
        return false;
    return StoredThumbnail::read(*item_->volume_, *item_->record_, buffer, size, info);
}

bool FileItemValues::storeThumbnail(const uint32_t info[2], const uint8_t* bits)
{
    if (!item_->recordReady())
        return false;
    return StoredThumbnail::store(*item_->volume_, *item_->record_, info, bits);
}

std::optional<uint32_t> FileItemValues::dropStaleThumbnail()
{
    if (!item_->recordReady())
        return std::nullopt;
    // First step of renewing a thumbnail: the time answered here is kept by the caller while the
    // picture is made and stored, then passed to markThumbnailMade.
    return StoredThumbnail::dropIfStale(*item_->volume_, *item_->record_, item_->recordText());
}

// Takes the time from the caller instead of asking the disk again. If the disk file changes while
// its thumbnail is being made, the record then holds the older time and the next
// dropStaleThumbnail notices the difference.
void FileItemValues::markThumbnailMade(uint32_t modified)
{
    if (item_->recordReady())
        StoredThumbnail::markMade(*item_->volume_, *item_->record_, modified);
}

} // namespace quarn
