#include "media/ui/kept_image_memory.h"

#include "media/readers/bitmap_headers.h"
#include "media/readers/kept_blocks.h"

#include <cstdint>

namespace quarn {

namespace {

KeptBlocks& keeper()
{
    // Never destroyed: an image may give its block back while the program ends.
    static KeptBlocks* k = new KeptBlocks(KeptBlocks::Limits {
        .mostBlocks = KeptImageMemory::kMostBlocks,
        .mostBytes = static_cast<std::int64_t>(KeptImageMemory::kMostBytes),
    });
    return *k;
}

// Gives an image's block back when its last copy goes.
void keep(void* info)
{
    auto* block = static_cast<KeptBlocks::Block*>(info);
    keeper().Keep(*block);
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
    KeptBlocks::Block block = keeper().Take(static_cast<std::int64_t>(bytes));
    if (block.bytes == nullptr) {
        // Memory of its own: a buffer kept for the pictures stays theirs.
        PixelBuffer made = allocateOwnPixels(static_cast<std::int64_t>(bytes));
        if (!made)
            return QImage();
        block = { made.release(), static_cast<std::int64_t>(bytes) };
    }
    auto* lent = new KeptBlocks::Block(block);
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
    return static_cast<std::size_t>(keeper().Bytes());
}

void KeptImageMemory::Release()
{
    keeper().Clear();
}

} // namespace quarn
