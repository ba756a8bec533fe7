/*
 * Turns the placements of open viewers into fixed 32-byte records and converts those records to
 * and from little-endian bytes. Build clears the list, filters the viewers, moves their window
 * corner from screen to client coordinates and appends one record for each viewer kept. Values too
 * large for the 16-bit fields are clamped on the way in.
 */
#include "media/thumbnails/thumbnail_layout.h"

#include "media/readers/bitmap_headers.h"

#include <algorithm>

namespace quarn {

namespace {

std::int16_t to16(int v)
{
    // A plain cast would wrap, turning 40000 into -25536; clamping stores 32767.
    return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

} // namespace

// Needs room for kSize bytes. The loop fills two separate blocks, window at 16 to 23 and picture
// at 24 to 31; decode must use the same offsets.
void ThumbnailLayoutEntry::encode(std::uint8_t* b) const
{
    storeLe32(b, static_cast<std::uint32_t>(fileId));
    storeLe32(b + 4, static_cast<std::uint32_t>(reserved1));
    storeLe32(b + 8, static_cast<std::uint32_t>(reserved2));
    storeLe16(b + 12, clientWidth);
    storeLe16(b + 14, clientHeight);
    for (int i = 0; i < 4; ++i) {
        storeLe16(b + 16 + 2 * i, static_cast<std::uint16_t>(window[i]));
        storeLe16(b + 24 + 2 * i, static_cast<std::uint16_t>(picture[i]));
    }
}

void ThumbnailLayoutEntry::decode(const std::uint8_t* b)
{
    fileId = static_cast<std::int32_t>(loadLe32(b));
    reserved1 = static_cast<std::int32_t>(loadLe32(b + 4));
    reserved2 = static_cast<std::int32_t>(loadLe32(b + 8));
    clientWidth = loadLe16(b + 12);
    clientHeight = loadLe16(b + 14);
    for (int i = 0; i < 4; ++i) {
        window[i] = static_cast<std::int16_t>(loadLe16(b + 16 + 2 * i));
        picture[i] = static_cast<std::int16_t>(loadLe16(b + 24 + 2 * i));
    }
}

// A step below 1 becomes 1, since a negative one would turn into a huge size_t.
ThumbnailLayout::ThumbnailLayout(int growBy)
    : growBy_(static_cast<std::size_t>(growBy < 1 ? 1 : growBy))
{ }

void ThumbnailLayout::clear()
{
    entries_.clear();
    // With the default step of 8, memory for more than 40 records is given back.
    if (entries_.capacity() > 5 * growBy_)
        entries_.shrink_to_fit();
}

void ThumbnailLayout::append(const ThumbnailLayoutEntry& entry)
{
    if (entries_.size() == entries_.capacity())
        entries_.reserve(entries_.capacity() + growBy_);
    entries_.push_back(entry);
}

int ThumbnailLayout::Build(
    ThumbnailLayout& list, const std::vector<ViewerPlacement>& viewers, std::uintptr_t window)
{
    list.clear();
    for (const ViewerPlacement& v : viewers) {
        // A negative file id is skipped even when its window is the one asked for.
        if ((window != 0 && v.window != window) || v.fileId < 0)
            continue;
        ThumbnailLayoutEntry e;
        e.fileId = v.fileId;
        e.clientWidth = static_cast<std::uint16_t>(std::clamp(v.clientWidth, 0, 65535));
        e.clientHeight = static_cast<std::uint16_t>(std::clamp(v.clientHeight, 0, 65535));
        // A window at 100 whose client area starts at 108 gets left -8; with a client width of
        // 640, right becomes -8 + 640 + 1 = 633.
        const int left = v.windowLeft - v.clientLeft, top = v.windowTop - v.clientTop;
        e.window[0] = to16(left);
        e.window[1] = to16(top);
        e.window[2] = to16(left + v.clientWidth + 1);
        e.window[3] = to16(top + v.clientHeight + 1);
        for (int i = 0; i < 4; ++i)
            e.picture[i] = to16(v.picture[i]);
        list.append(e);
    }
    return list.count();
}

} // namespace quarn
