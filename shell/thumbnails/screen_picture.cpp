/*
 * Both entry points bring a QImage to a pixel layout that a device-independent bitmap shares, then
 * bottomUp copies its rows in reverse order into a padded buffer and builds the DibImage from it.
 * pictureFromWindow gets its image by grabbing the widget, while pictureFromBitmap chooses the
 * depth from the image's format.
 */
#include "shell/thumbnails/screen_picture.h"

#include "media/readers/dib_image.h"
#include "platform/qt/ui_thread.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quarn {

namespace {

// Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, 16 bytes.
int rowBytes(int width, int bits)
{
    return ((bits == 15 ? 16 : bits) * width + 31) / 32 * 4;
}

// The image's rows bottom-up, each padded to 4 bytes; the image's own rows may be longer.
std::unique_ptr<DibImage> bottomUp(const QImage& image, int bits, const RgbQuad* colours)
{
    const int width = image.width(), height = image.height();
    const int stride = rowBytes(width, bits);
    if (width < 1 || height < 1 || stride < 1)
        return std::make_unique<DibImage>();
    std::vector<std::uint8_t> rows(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    // The shorter of the two strides is copied, so neither the source row nor the target row is
    // overrun; bytes not copied stay zero.
    const size_t used
        = std::min<size_t>(static_cast<size_t>(stride), static_cast<size_t>(image.bytesPerLine()));
    for (int y = 0; y < height; ++y)
        std::memcpy(rows.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(stride),
            image.constScanLine(y), used);
    return std::make_unique<DibImage>(rows.data(), width, height, bits, colours);
}

} // namespace

std::unique_ptr<DibImage> pictureFromWindow(QWidget* window)
{
    AssertOnUiThread();
    if (window == nullptr || window->isMinimized() || window->width() < 1 || window->height() < 1)
        return std::make_unique<DibImage>();
    // BGR888 has the byte order of 24-bit bitmap rows: blue, green, red.
    const QImage client = window->grab(window->rect()).toImage().convertToFormat(QImage::Format_BGR888);
    if (client.isNull())
        return std::make_unique<DibImage>();
    return bottomUp(client, 24, nullptr);
}

std::unique_ptr<DibImage> pictureFromBitmap(const QImage& bitmap)
{
    if (bitmap.isNull())
        return std::make_unique<DibImage>();
    switch (bitmap.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8: {
        // Bitmap rows keep the leftmost pixel in the highest bit, so the opposite bit order is
        // converted first.
        const QImage image = bitmap.format() == QImage::Format_MonoLSB
            ? bitmap.convertToFormat(QImage::Format_Mono)
            : bitmap;
        const int bits = image.format() == QImage::Format_Indexed8 ? 8 : 1;
        RgbQuad colours[256] = {};
        const QList<QRgb> table = image.colorTable();
        // A short colour table leaves the remaining entries black; a long one is cut at 2 or 256
        // entries.
        for (int i = 0; i < std::min<int>(static_cast<int>(table.size()), 1 << bits); ++i)
            colours[i] = RgbQuad { static_cast<std::uint8_t>(qBlue(table[i])),
                static_cast<std::uint8_t>(qGreen(table[i])), static_cast<std::uint8_t>(qRed(table[i])), 0 };
        return bottomUp(image, bits, colours);
    }
    case QImage::Format_RGB555:
        return bottomUp(bitmap, 16, nullptr);
    case QImage::Format_RGB16:
        // RGB16 is 5-6-5, so green loses its lowest bit here.
        return bottomUp(bitmap.convertToFormat(QImage::Format_RGB555), 16, nullptr);
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
        return bottomUp(bitmap.convertToFormat(QImage::Format_BGR888), 24, nullptr);
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return bottomUp(bitmap, 32, nullptr);
    default:
        return bottomUp(bitmap.convertToFormat(QImage::Format_RGB32), 32, nullptr);
    }
}

} // namespace quarn
