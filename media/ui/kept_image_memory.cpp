#include "media/ui/kept_image_memory.h"

#include "media/readers/bitmap_headers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace quarn {

namespace {

struct Block {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

struct Keeper {
    std::mutex mutex;
    std::vector<Block> kept; // smallest first
};

Keeper& keeper()
{
    // Never destroyed: an image may give its block back while the program ends.
    static Keeper* k = new Keeper;
    return *k;
}

void keep(void* info)
{
    auto* block = static_cast<Block*>(info);
    // A block above the whole keep is not kept at the cost of the others.
    if (block->size > KeptImageMemory::kMostBytes) {
        std::free(block->bytes);
        delete block;
        return;
    }
    std::vector<std::uint8_t*> freed;
    {
        Keeper& k = keeper();
        std::lock_guard<std::mutex> lock(k.mutex);
        const auto at = std::lower_bound(k.kept.begin(), k.kept.end(), block->size,
            [](const Block& b, std::size_t size) { return b.size < size; });
        k.kept.insert(at, *block);
        std::size_t total = 0;
        for (const Block& b : k.kept)
            total += b.size;
        while (!k.kept.empty()
            && (static_cast<int>(k.kept.size()) > KeptImageMemory::kMostBlocks
                || total > KeptImageMemory::kMostBytes)) {
            total -= k.kept.front().size;
            freed.push_back(k.kept.front().bytes);
            k.kept.erase(k.kept.begin());
        }
    }
    for (std::uint8_t* bytes : freed)
        std::free(bytes);
    delete block;
}

} // namespace

QImage KeptImageMemory::Make(QSize size, QImage::Format format)
{
    if (size.isEmpty() || (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied))
        return QImage();
    const qsizetype bytesPerLine = static_cast<qsizetype>(size.width()) * 4;
    const std::size_t bytes
        = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(size.height());
    Block block;
    {
        Keeper& k = keeper();
        std::lock_guard<std::mutex> lock(k.mutex);
        const auto at = std::lower_bound(k.kept.begin(), k.kept.end(), bytes,
            [](const Block& b, std::size_t wanted) { return b.size < wanted; });
        if (at != k.kept.end()) {
            block = *at;
            k.kept.erase(at);
        }
    }
    if (block.bytes == nullptr) {
        // Memory of its own: a kept picture buffer would be larger than the block's size says,
        // and is kept for the pictures.
        PixelBuffer made = allocateOwnPixels(static_cast<std::int64_t>(bytes));
        if (!made)
            return QImage();
        block = Block { made.release(), bytes };
    }
    auto* lent = new Block(block);
    QImage image(lent->bytes, size.width(), size.height(), bytesPerLine, format, keep, lent);
    if (image.isNull())
        keep(lent);
    return image;
}

void KeptImageMemory::Prepare(QSize size)
{
    // Filled, every page of the block is the program's; the image going gives the block back.
    QImage image = Make(size, QImage::Format_RGB32);
    if (!image.isNull())
        image.fill(0);
}

std::size_t KeptImageMemory::KeptBytes()
{
    Keeper& k = keeper();
    std::lock_guard<std::mutex> lock(k.mutex);
    std::size_t total = 0;
    for (const Block& b : k.kept)
        total += b.size;
    return total;
}

void KeptImageMemory::Release()
{
    std::vector<Block> freed;
    {
        Keeper& k = keeper();
        std::lock_guard<std::mutex> lock(k.mutex);
        freed.swap(k.kept);
    }
    for (const Block& b : freed)
        std::free(b.bytes);
}

} // namespace quarn
