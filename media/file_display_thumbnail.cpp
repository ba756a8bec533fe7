/*
 * Lets the display thumbnail code work on a catalogued file through the ThumbnailSource interface.
 * makeThumbnail puts an adapter around the item for the length of one call, and
 * makeDisplayThumbnail asks it for whatever it needs.
 */
#include "media/file_display_thumbnail.h"

#include "catalogue/file_item.h"
#include "media/file_pictures.h"

#include <algorithm>

namespace quarn {

namespace {

// Annotations longer than this are cut for the placeholder text.
constexpr int kMaxAnnotationBytes = 65536;

// The display thumbnail's view of a catalogued file.
class FileItemThumbnailSource : public ThumbnailSource {
public:
    explicit FileItemThumbnailSource(FileItem& item)
        : item_(item)
    { }
    void refreshStaleThumbnail() override { quarn::refreshStaleThumbnail(item_); }
    PackedSize storedThumbnailSize() override
    {
        // A null buffer of no capacity asks for the two size words alone; they stay zero when
        // nothing fills them in.
        std::uint32_t info[2] = { 0, 0 };
        item_.readStoredThumbnail(nullptr, 0, info);
        return PackedSize { info[0], info[1] };
    }
    bool readStoredThumbnail(std::uint8_t* buffer, std::uint32_t capacity) override
    {
        return item_.readStoredThumbnail(buffer, capacity, nullptr);
    }
    bool isBookmark() override { return item_.isBookmark(); }
    std::string annotation() override
    {
        // A length of zero or less must end here, since a negative one cast to size_t would be
        // huge. Afterwards the text is cut to the count really read, a negative count giving an
        // empty text.
        const int length = std::min(item_.annotationLength(), kMaxAnnotationBytes);
        if (length <= 0)
            return {};
        std::string text(static_cast<size_t>(length), '\0');
        text.resize(static_cast<size_t>(std::max(0, item_.readAnnotation(text.data(), length, 0))));
        return text;
    }

private:
    FileItem& item_;
};

} // namespace

void makeThumbnail(FileItem& item, DisplayThumbnail& out, int bitsPerPixel, int width, int height)
{
    FileItemThumbnailSource source(item);
    makeDisplayThumbnail(source, out, bitsPerPixel, width, height);
}

} // namespace quarn
