/*
 * Forwards stream calls to one FileItem and remembers whether this stream opened its data. Without
 * an item, reads, writes and size give 0 and a seek gives -1.
 */
#include "catalogue/file_item_stream.h"

#include "catalogue/file_item.h"

#include <algorithm>
#include <cstring>

namespace quarn {

FileItemStream::~FileItemStream()
{
    // Data that was opened by someone else on the same item is left open.
    if (item_ && opened_)
        item_->closeData();
}

std::int64_t FileItemStream::read(void* buffer, std::int64_t count)
{
    return item_ ? item_->readData(buffer, count) : 0;
}

std::int64_t FileItemStream::write(const void* buffer, std::int64_t count)
{
    if (!item_ || !buffer || count <= 0)
        return 0;
    constexpr std::int64_t kPiece = 1 << 16;
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t n = std::min(kPiece, count - done);
        scratch_.resize(static_cast<size_t>(n));
        // The copy goes piece by piece to bound the scratch buffer: 150000 bytes are written as
        // 65536, 65536 and 18928.
        std::memcpy(
            scratch_.data(), static_cast<const unsigned char*>(buffer) + done, static_cast<size_t>(n));
        const std::int64_t written = item_->writeData(scratch_.data(), n);
        if (written <= 0)
            break;
        done += written;
        // Going on after a short write would leave a gap, so the count returned is always an
        // unbroken run from the start.
        if (written < n)
            break;
    }
    return done;
}

std::int64_t FileItemStream::seek(std::int64_t position)
{
    return item_ ? item_->seekData(position) : -1;
}

std::int64_t FileItemStream::size()
{
    return item_ ? item_->dataSize() : 0;
}

int FileItemStream::close()
{
    if (!item_)
        return 0;
    // Cleared before closing, so the destructor does not close again even if this close fails.
    opened_ = false;
    return item_->closeData() ? 1 : 0;
}

void FileItemStream::lock()
{
    if (item_)
        item_->lockVolume();
}

void FileItemStream::unlock()
{
    if (item_)
        item_->unlockVolume();
}

bool FileItemStream::open(const char* mode)
{
    if (!item_)
        return false;
    opened_ = item_->openData(mode);
    return opened_;
}

bool FileItemStream::open()
{
    return open("rb");
}

std::int64_t FileItemStream::tell()
{
    return item_ ? item_->tellData() : 0;
}

} // namespace quarn
