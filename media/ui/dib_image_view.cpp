/*
 * Presents a picture's rows as a QImage and paints parts of it scaled. The constructor picks a
 * QImage format from the bit depth and masks, and unpacks the rows into 32-bit pixels where none
 * fits. Neither way reorders rows, so paint consults bottomUp_ to turn the picture over.
 * paintScaled runs that same paint once per stripe, each with its own painter.
 */
#include "media/ui/dib_image_view.h"

#include "media/readers/bitmap_headers.h"
#include "media/readers/dib_image.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace quarn {

namespace {

QList<QRgb> colourTable(const DibImage& p, int entries)
{
    QList<QRgb> table;
    table.reserve(entries);
    for (int i = 0; i < entries; ++i) {
        const RgbQuad& q = p.colours()[i];
        table.push_back(qRgb(q.red, q.green, q.blue));
    }
    return table;
}

// The masks sit in the colour table slots, with blue as the lowest byte: an entry with green 0xF8
// and the rest 0 gives 0xF800.
std::uint32_t mask(const DibImage& p, int i)
{
    const RgbQuad& q = p.colours()[i];
    return static_cast<std::uint32_t>(q.blue) | (static_cast<std::uint32_t>(q.green) << 8)
        | (static_cast<std::uint32_t>(q.red) << 16) | (static_cast<std::uint32_t>(q.reserved) << 24);
}

// One channel of a bit-field pixel scaled to 0..255.
int channel(std::uint32_t pixel, std::uint32_t m)
{
    // An empty mask has no set bit for the loop below to stop at.
    if (m == 0)
        return 0;
    int shift = 0;
    while (((m >> shift) & 1) == 0)
        ++shift;
    // The shifted mask is also the largest value the channel can hold: mask 0x7E0 gives field 63,
    // so a value of 32 becomes 32 * 255 / 63 = 129.
    std::uint32_t field = m >> shift;
    std::uint32_t value = (pixel & m) >> shift;
    return static_cast<int>(value * 255 / field);
}

} // namespace

DibImageView::DibImageView(const DibImage& p)
{
    bottomUp_ = p.orientation() >= 0;
    const int w = p.width(), h = p.height(), bits = p.bitCount();
    const std::uint8_t* data = p.pixels();
    const qsizetype stride = p.stride();
    if (!data || w < 1 || h < 1 || stride < 1)
        return;

    auto wrap = [&](QImage::Format format) {
        image_ = QImage(data, w, h, stride, format);
        wraps_ = true;
    };
    const bool bitFields = p.compression() == kBiBitFields;
    // Cases that return are settled, with default leaving the view null; those that break go on to
    // the conversion below.
    switch (bits) {
    case 1:
        wrap(QImage::Format_Mono);
        image_.setColorTable(colourTable(p, 2));
        return;
    case 8: {
        wrap(QImage::Format_Indexed8);
        QList<QRgb> table = colourTable(p, 256);
        // An entry with zero alpha gives the indexed image an alpha channel, which flattened tests
        // for.
        if (p.transparency().transparentIndex() >= 0)
            table[p.transparency().transparentIndex()] = qRgba(0, 0, 0, 0);
        image_.setColorTable(table);
        return;
    }
    case 15:
    case 16:
        if (!bitFields || (mask(p, 0) == 0x7C00 && mask(p, 1) == 0x3E0 && mask(p, 2) == 0x1F)) {
            wrap(QImage::Format_RGB555);
            return;
        }
        if (p.is565() && mask(p, 0) == 0xF800 && mask(p, 2) == 0x1F) {
            wrap(QImage::Format_RGB16);
            return;
        }
        break;
    case 24:
        wrap(QImage::Format_BGR888);
        return;
    case 32:
        if (!bitFields || (mask(p, 0) == 0xFF0000 && mask(p, 1) == 0xFF00 && mask(p, 2) == 0xFF)) {
            // With an alpha channel the fourth byte is the opacity, and the painter lays the
            // picture on what is behind it.
            wrap(p.transparency().hasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            return;
        }
        break;
    case 4:
        break;
    default:
        return;
    }

    // Converted once: 4-bit pictures and unusual bit fields become 32-bit rows in the same
    // memory order.
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return;
    const QList<QRgb> table = bits == 4 ? colourTable(p, 16) : QList<QRgb>();
    const std::uint32_t rm = mask(p, 0), gm = mask(p, 1), bm = mask(p, 2);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = data + stride * y;
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (bits == 4) {
                // The high half of a byte is the left pixel: for byte 0xA3, even x takes 10 and
                // odd x takes 3.
                int index = (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
                dst[x] = table[index];
            } else {
                std::uint32_t v = bits == 32 ? loadLe32(row + 4 * x) : loadLe16(row + 2 * x);
                dst[x] = qRgb(channel(v, rm), channel(v, gm), channel(v, bm));
            }
        }
    }
    image_ = out;
    wraps_ = false;
}

QImage DibImageView::flattened(const QImage& image, const QColor& behind)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage out(image.size(), QImage::Format_RGB32);
    if (out.isNull())
        return out;
    // A new QImage has undefined pixels, so the colour must be laid before the picture is blended
    // over it.
    out.fill(behind);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

void DibImageView::paint(QPainter& painter, const QRect& target, const Rect16& source) const
{
    if (image_.isNull() || target.isEmpty())
        return;
    const int w = image_.width(), h = image_.height();
    // The source clipped into the picture.
    int sl = std::clamp<int>(source.left, 0, w - 1), st = std::clamp<int>(source.top, 0, h - 1);
    // Right and bottom are inclusive and never fall before sl and st, so at least one pixel is
    // drawn: columns 90 to 120 of a picture 100 wide become 90 to 99, sw 10.
    int sr = std::clamp<int>(source.right, sl, w - 1), sb = std::clamp<int>(source.bottom, st, h - 1);
    const int sw = sr - sl + 1, sh = sb - st + 1;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Picture rows count from the top, memory rows from the bottom: with h 100, picture rows 10 to
    // 29 lie in memory rows 70 to 89.
    if (bottomUp_) {
        // Memory row 0 is the picture's bottom: draw the rows upside down.
        QRect memory(sl, h - st - sh, sw, sh);
        painter.translate(target.left(), target.top() + target.height());
        painter.scale(1.0, -1.0);
        painter.drawImage(QRectF(0, 0, target.width(), target.height()), image_, QRectF(memory));
    } else {
        painter.drawImage(QRectF(target), image_, QRectF(sl, st, sw, sh));
    }
    painter.restore();
}

void DibImageView::paintScaled(QImage& into, const Rect16& source, int bands) const
{
    if (image_.isNull() || into.isNull())
        return;
    const int width = into.width(), height = into.height();
    bands = std::clamp(bands, 1, height);
    // The stripes write into `into`'s own rows: it is made its own before any thread starts.
    std::uint8_t* rows = into.bits();
    const qsizetype bytesPerLine = into.bytesPerLine();
    const QImage::Format format = into.format();
    const auto paintBand = [&](int band) {
        // Each stripe ends where the next begins: height 10 in 3 bands splits at rows 3 and 6. The
        // product is taken in 64 bits so that it cannot overflow.
        const int top = static_cast<int>(static_cast<std::int64_t>(height) * band / bands);
        const int bottom = static_cast<int>(static_cast<std::int64_t>(height) * (band + 1) / bands);
        if (bottom <= top)
            return;
        QImage stripe(rows + bytesPerLine * top, width, bottom - top, bytesPerLine, format);
        QPainter painter(&stripe);
        // The whole target, moved up so the stripe's rows fall on the stripe.
        painter.translate(0, -top);
        // The full target is passed, not the stripe's share, so that the scaling is the same in
        // every stripe.
        paint(painter, QRect(0, 0, width, height), source);
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(bands - 1));
    int onThisThread = 0;
    for (int band = 1; band < bands; ++band) {
        try {
            threads.emplace_back(paintBand, band);
        } catch (const std::system_error&) {
            // No thread to be had: the rest of the stripes are painted here.
            onThisThread = band;
            break;
        }
    }
    paintBand(0);
    // Zero means that no start failed. If band 2 of 4 could not start, one thread has band 1 and
    // this one paints 0, 2 and 3.
    if (onThisThread > 0)
        for (int band = onThisThread; band < bands; ++band)
            paintBand(band);
    // The threads use this call's locals by reference, so it must not return before they end.
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace quarn
