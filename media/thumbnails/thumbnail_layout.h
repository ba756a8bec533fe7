// ThumbnailLayout: the list of layout records that describes a picture collection as it lies
// on the open picture viewers: for each viewer showing a catalogued file, the file, the
// viewer's client size, its window rectangle relative to its client origin, and the
// rectangle of the picture inside it. The volume's picture-collection store keeps these
// records as they are, 32 bytes each, little-endian.
//
// The viewers themselves belong to the user interface; it describes each open viewer with a
// ViewerPlacement. The records and the list are plain values with no lock of their own, and Build
// reads only what it is given, so any thread may build its own list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn {

// One stored layout record.
struct ThumbnailLayoutEntry {
    static constexpr std::size_t kSize = 4 + 4 + 4 + 2 + 2 + 8 + 8;
    std::int32_t fileId = -1;
    std::int32_t reserved1 = -1;
    std::int32_t reserved2 = 0;
    std::uint16_t clientWidth = 0;
    std::uint16_t clientHeight = 0;
    std::int16_t window[4] = {}; // left, top, right, bottom
    std::int16_t picture[4] = {}; // left, top, right, bottom

    void encode(std::uint8_t* bytes) const;
    void decode(const std::uint8_t* bytes);
};
static_assert(ThumbnailLayoutEntry::kSize == 32, "a layout record is 32 bytes");

// What an open picture viewer tells about itself, in screen coordinates.
struct ViewerPlacement {
    std::uintptr_t window = 0; // the viewer's window
    std::int32_t fileId = -1; // the catalogued file shown; -1 for a file on disk
    int clientWidth = 0;
    int clientHeight = 0;
    int clientLeft = 0; // the client area's origin on the screen
    int clientTop = 0;
    int windowLeft = 0; // the window's top-left corner on the screen
    int windowTop = 0;
    int picture[4] = {}; // the picture's rectangle in client coordinates
};

class ThumbnailLayout {
public:
    explicit ThumbnailLayout(int growBy = 8);

    // Empties the list; the memory is kept unless it holds more than five steps of records.
    void clear();
    void append(const ThumbnailLayoutEntry& entry);
    int count() const { return static_cast<int>(entries_.size()); }
    const ThumbnailLayoutEntry& entry(int i) const { return entries_.at(static_cast<size_t>(i)); }
    std::size_t capacity() const { return entries_.capacity(); }

    // Fills the list from the open viewers, in their order: every viewer showing a
    // catalogued file, or only the one of the given window when window is not 0. Answers
    // the number of records.
    static int Build(
        ThumbnailLayout& list, const std::vector<ViewerPlacement>& viewers, std::uintptr_t window);

private:
    std::size_t growBy_;
    std::vector<ThumbnailLayoutEntry> entries_;
};

} // namespace quarn
