#include "media/readers/gif_image.h"

#include "catalogue/media_type.h"
#include "core/files/data_stream.h"
#include "media/readers/decode_budget.h"
#include "media/readers/decode_hints.h"
#include "media/readers/picture_type_seek.h"

#include <algorithm>
#include <cstring>

namespace quarn {

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kStackSize = 8192;
constexpr int kMaxImageSide = 4096;

// Values of lzwRead besides pixel values.
constexpr int kEndOfImage = -2;
constexpr int kBadData = -3;

} // namespace

GifImage::GifImage(DataStream* stream)
{
    int quality = DecodeHints::GetQuality();
    GifDecoder decoder(stream);
    decoder.Fill(this, quality < 0 || quality > 1);
    delayMilliseconds_ = decoder.delay() * 10;
    // A decode stopped by its budget is no picture, whatever it painted so far.
    if (decoder.stopped()) {
        clear();
        setValid(false);
        setFailure(PictureFailure::Of(PictureError::kStopped));
    } else if (!isValid() && !failure().failed()) {
        setFailure(PictureFailure::Of(PictureError::kUnreadable));
    }
}

GifImage::~GifImage() = default;

GifDecoder::GifDecoder(DataStream* stream)
    : stream_(stream)
    , reader_(stream)
    , prefix_(new std::uint16_t[kMaxCodes]())
    , suffix_(new std::uint8_t[kMaxCodes]())
    , stack_(new std::uint8_t[kStackSize]())
{ }

GifDecoder::~GifDecoder() = default;

int GifDecoder::Fill(DibImage* picture, bool allFrames)
{
    if (picture == nullptr || stream_ == nullptr)
        return 1;
    first_ = picture;
    allFrames_ = allFrames;
    stream_->open();
    seekToPictureType(MediaType::kGif, stream_);
    start_ = stream_->tell();
    const std::int64_t size = stream_->size();
    if (start_ >= 0 && size > start_) {
        const std::int64_t backed = std::max(
            kAnimationBytesFloor, std::min(size - start_, kMaxAnimationBytes) * kAnimationBytesPerFileByte);
        animationLimit_ = std::min(kMaxAnimationBytes, backed);
    }
    readFile();
    stream_->close();
    return 1;
}

bool GifDecoder::readFile()
{
    std::uint8_t header[7];
    if (reader_.read(header, 6) != 6
        || (std::memcmp(header, "GIF87a", 6) != 0 && std::memcmp(header, "GIF89a", 6) != 0))
        return false;
    if (reader_.read(header, 7) != 7)
        return false;
    screenWidth_ = loadLe16(header);
    screenHeight_ = loadLe16(header + 2);
    globalCount_ = 2 << (header[4] & 7);
    colourResolution_ = ((header[4] >> 3) & 14) + 1;
    background_ = header[5];
    aspectByte_ = header[6];
    if (header[4] & 0x80) {
        for (int i = 0; i < globalCount_; ++i) {
            std::uint8_t rgb[3];
            if (reader_.read(rgb, 3) != 3)
                return false;
            global_[0][i] = rgb[0];
            global_[1][i] = rgb[1];
            global_[2][i] = rgb[2];
        }
    } else {
        background_ = 255;
    }
    if (background_ == 255 && globalCount_ < 255) {
        global_[0][globalCount_] = global_[1][globalCount_] = global_[2][globalCount_] = 200;
        background_ = globalCount_;
        ++globalCount_;
    }

    if (!measuring_ && screenBeyondReach() && !measureReach())
        return false;

    bool result = false;
    for (;;) {
        std::uint8_t c;
        if (reader_.read(&c, 1) != 1 || c == ';')
            return result;
        if (c == '!') {
            if (!readExtension())
                return false;
        } else if (c == ',') {
            if (DecodeBudget::ShouldStop()) {
                stopped_ = true;
                return false;
            }
            result = readImage();
            if (!result || !allFrames_)
                return result;
        }
        // Any other byte is skipped.
    }
}

bool GifDecoder::screenBeyondReach() const
{
    return screenWidth_ > 2 * kMaxImageSide || screenHeight_ > 2 * kMaxImageSide;
}

bool GifDecoder::measureReach()
{
    // A second decoder walks the file from its header as this one will, images and all, but
    // paints nothing; then the stream goes back to where this decoder's buffered bytes end.
    const std::int64_t resume = stream_->tell();
    if (start_ < 0 || resume < 0 || stream_->seek(start_) != start_)
        return true; // the file cannot be walked twice: the canvas is what images can reach
    GifDecoder probe(stream_);
    probe.allFrames_ = allFrames_;
    probe.measuring_ = true;
    probe.readFile();
    if (probe.stopped_)
        stopped_ = true;
    reachWidth_ = probe.reachWidth_;
    reachHeight_ = probe.reachHeight_;
    return !stopped_ && stream_->seek(resume) == resume;
}

bool GifDecoder::readExtension()
{
    std::uint8_t label;
    if (reader_.read(&label, 1) != 1)
        return false;
    std::uint8_t block[256];
    if (label == 0xF9) {
        int n = getDataBlock(block);
        if (n >= 4) {
            disposal_ = (block[0] >> 2) & 7;
            userInput_ = (block[0] >> 1) & 1;
            delay_ = block[1] + 256 * block[2];
            if (block[0] & 1)
                transparent_ = block[3];
        }
        if (n > 0)
            skipDataBlocks();
    } else if (label == 0xFF) {
        int n = getDataBlock(block);
        if (n >= 8 && std::memcmp(block, "NETSCAPE", 8) == 0 && delay_ < 0)
            delay_ = 10;
        if (n > 0)
            skipDataBlocks();
    } else {
        skipDataBlocks();
    }
    return true;
}

bool GifDecoder::readImage()
{
    ++imageCount_;
    std::uint8_t d[9];
    if (reader_.read(d, 9) != 9)
        return false;
    int left = loadLe16(d), top = loadLe16(d + 2), width = loadLe16(d + 4), height = loadLe16(d + 6);
    bool hasLocal = (d[8] & 0x80) != 0;
    int localCount = 2 << (d[8] & 7);
    bool interlaced = (d[8] & 0x40) != 0;

    std::unique_ptr<DibImage> newFrame;
    DibImage* frame = first_;
    if (allFrames_ && imageCount_ > 1 && !measuring_) {
        newFrame = std::make_unique<DibImage>();
        frame = newFrame.get();
    }
    if (!measuring_) {
        current_ = frame;
        frame->setFrameDelay(delay_ * 10);
    }
    if (left > kMaxImageSide || top > kMaxImageSide || width > kMaxImageSide || height > kMaxImageSide
        || width < 1 || height < 1)
        return false;

    std::uint8_t local[3][256] = {};
    if (hasLocal) {
        for (int i = 0; i < localCount; ++i) {
            std::uint8_t rgb[3];
            if (reader_.read(rgb, 3) != 3)
                return false;
            local[0][i] = rgb[0];
            local[1][i] = rgb[1];
            local[2][i] = rgb[2];
        }
    }
    if (measuring_) {
        reachWidth_ = std::max(reachWidth_, left + width);
        reachHeight_ = std::max(reachHeight_, top + height);
        return decodePixels(nullptr, left, top, width, height, interlaced, false);
    }
    if (!prepareCanvas(
            frame, width, height, hasLocal ? local : global_, hasLocal ? localCount : globalCount_))
        return false;
    // The frame joins the animation only once its pixels exist.
    if (newFrame)
        first_->addFrame(newFrame.release());
    bool read = decodePixels(frame, left, top, width, height, interlaced, true);
    previous_ = frame;
    return read;
}

bool GifDecoder::prepareCanvas(
    DibImage* frame, int width, int height, const std::uint8_t (*table)[256], int count)
{
    // No image lies further out than kMaxImageSide from the canvas corner and is wider or
    // taller than it, so a logical screen larger than both together holds nothing but its
    // background there: the canvas stops where the file's images reach (a 246-byte file
    // claimed a 39881 x 11485 screen, 458 MB to fill), or, when they could not be walked
    // first, where images can reach.
    int canvasWidth = std::min(screenWidth_, 2 * kMaxImageSide);
    int canvasHeight = std::min(screenHeight_, 2 * kMaxImageSide);
    if (screenWidth_ > 2 * kMaxImageSide && reachWidth_ > 0)
        canvasWidth = std::min(canvasWidth, reachWidth_);
    if (screenHeight_ > 2 * kMaxImageSide && reachHeight_ > 0)
        canvasHeight = std::min(canvasHeight, reachHeight_);
    int disposal = disposal_;
    if (width > canvasWidth) {
        canvasWidth = std::max(canvasWidth, width);
        canvasHeight = std::max(canvasHeight, height);
        disposal = 2;
    } else if (height > canvasHeight) {
        canvasHeight = height;
    }
    std::int64_t bytes = dibImageBytes(canvasWidth, canvasHeight, 8);
    if (canvasWidth < 1 || canvasHeight < 1)
        return false;
    if (bytes > kMaxPixelBytes) {
        if (frame == first_)
            first_->setFailure(PictureFailure::TooLarge(canvasWidth, canvasHeight, 8));
        return false;
    }
    if (frameBytes_ + bytes > (frame == first_ ? kMaxAnimationBytes : animationLimit_))
        return false;

    RgbQuad colours[256] = {};
    int n = std::min(count, 256);
    for (int i = 0; i < n; ++i)
        colours[i] = RgbQuad { table[2][i], table[1][i], table[0][i], 0 };
    frame->create(canvasWidth, canvasHeight, 8, colours, n);
    if (!frame->isValid() || frame->pixels() == nullptr) {
        if (frame == first_)
            first_->setFailure(frame->failure());
        return false;
    }
    // The canvas shows through where the image leaves the transparent index: whoever shows the
    // frame lays it on what is behind.
    if (transparent_ >= 0 && transparent_ < n)
        frame->transparency().setTransparentIndex(transparent_);
    frameBytes_ += bytes;

    // The new canvas is zeroed already (its pages are only touched when painted), so a fill
    // with index 0 costs nothing.
    auto fillFrom = [&](std::int64_t offset, int index) {
        if (index != 0 && offset < bytes)
            std::memset(frame->pixels() + offset, index, static_cast<size_t>(bytes - offset));
    };
    auto fill = [&](int index) { fillFrom(0, index); };
    // Copies another frame's pixels; what the copy does not cover gets the index.
    auto copyOver = [&](const DibImage* source, int index) {
        std::int64_t copied = 0;
        if (source != nullptr && source != frame && source->pixels() != nullptr) {
            std::int64_t sourceBytes = dibImageBytes(source->width(), source->height(), source->bitCount());
            copied = std::min(bytes, sourceBytes);
            std::memcpy(frame->pixels(), source->pixels(), static_cast<size_t>(copied));
        }
        fillFrom(copied, index);
    };
    auto copyFrom = [&](const DibImage* source) { copyOver(source, 0); };
    int backgroundFill = background_ < 256 ? background_ : 0;
    int transparentOrBackground
        = (transparent_ >= 0 && transparent_ < globalCount_) ? transparent_ : backgroundFill;
    switch (disposal) {
    case -1:
        fill(transparentOrBackground);
        break;
    case 0:
        if (frame == first_) {
            fill(transparentOrBackground);
        } else {
            copyOver(previous_, backgroundFill);
        }
        break;
    case 1:
        copyFrom(previous_);
        break;
    case 2:
        fill(backgroundFill);
        break;
    case 3:
        copyOver(first_, backgroundFill);
        break;
    case 4:
        copyFrom(previous_ != nullptr ? previous_ : first_);
        break;
    default:
        break;
    }
    return true;
}

bool GifDecoder::decodePixels(
    DibImage* frame, int left, int top, int width, int height, bool interlaced, bool store)
{
    std::uint8_t codeSize;
    if (reader_.read(&codeSize, 1) != 1 || !lzwInit(codeSize))
        return false;
    // A walk that only measures (store false) has no frame.
    const int canvasWidth = store ? frame->width() : 0;
    const int canvasHeight = store ? frame->height() : 0;
    const int stride = store ? frame->stride() : 0;
    std::uint8_t* pixels = store ? frame->pixels() : nullptr;

    static const int kPassStart[4] = { 0, 4, 2, 1 };
    static const int kPassStep[4] = { 8, 8, 4, 2 };
    int x = 0, y = 0, pass = 0;
    bool complete = false;
    int v;
    while ((v = lzwRead()) >= 0) {
        if (store) {
            int row = top + y;
            if (row >= canvasHeight)
                return false;
            int column = left + x;
            if (v != transparent_ && column < canvasWidth)
                pixels[static_cast<std::int64_t>(stride) * (canvasHeight - row - 1) + column]
                    = static_cast<std::uint8_t>(v);
        }
        if (++x < width)
            continue;
        x = 0;
        if (DecodeBudget::ShouldStop()) {
            stopped_ = true;
            return false;
        }
        if (interlaced) {
            y += kPassStep[pass];
            while (y >= height && !complete) {
                if (++pass >= 4)
                    complete = true;
                else
                    y = kPassStart[pass];
            }
        } else if (++y >= height) {
            complete = true;
        }
        if (complete)
            break;
    }
    // The rest of the image's data (its end code) is passed over up to the empty block.
    if (complete && !done_)
        skipDataBlocks();
    return true;
}

int GifDecoder::getDataBlock(std::uint8_t* buffer)
{
    std::uint8_t count;
    if (reader_.read(&count, 1) != 1)
        return -1;
    zeroDataBlock_ = count == 0;
    if (count > 0 && reader_.read(buffer, count) != count)
        return -1;
    return count;
}

void GifDecoder::skipDataBlocks()
{
    std::uint8_t block[256];
    while (getDataBlock(block) > 0) { }
}

int GifDecoder::getCode(int size)
{
    if (curBit_ + size > lastBit_) {
        if (done_)
            return -1;
        bits_[0] = bits_[lastByte_ - 2];
        bits_[1] = bits_[lastByte_ - 1];
        int count = getDataBlock(bits_ + 2);
        if (count <= 0) {
            done_ = true;
            count = 0;
        }
        lastByte_ = 2 + count;
        curBit_ = (curBit_ - lastBit_) + 16;
        lastBit_ = lastByte_ * 8;
        if (curBit_ + size > lastBit_)
            return -1;
    }
    int code = 0;
    for (int i = curBit_, j = 0; j < size; ++i, ++j)
        code |= ((bits_[i / 8] >> (i % 8)) & 1) << j;
    curBit_ += size;
    return code;
}

bool GifDecoder::lzwInit(int minimumCodeSize)
{
    // Pixel values are at most 8 bits; larger code sizes are not GIF data.
    if (minimumCodeSize < 1 || minimumCodeSize > 8)
        return false;
    minimumCodeSize_ = minimumCodeSize;
    clearCode_ = 1 << minimumCodeSize;
    endCode_ = clearCode_ + 1;
    curBit_ = 0;
    lastBit_ = 0;
    lastByte_ = 2;
    done_ = false;
    zeroDataBlock_ = false;
    bits_[0] = bits_[1] = 0;
    // A new image may have another code size: the whole table starts afresh once per image.
    for (int i = 0; i < kMaxCodes; ++i) {
        prefix_[i] = 0;
        suffix_[i] = i < clearCode_ ? static_cast<std::uint8_t>(i) : 0;
    }
    nextCode_ = 0;
    lzwReset();
    fresh_ = true;
    return true;
}

void GifDecoder::lzwReset()
{
    // A clear code needs only the entries added since the last clear put back: those below
    // the clear code never change, and no entry past the next free code was written since.
    // Files that clear after every few codes are common (encoders that do not compress), so
    // a clear must cost what the table used, not 4096 entries.
    for (int i = clearCode_; i < nextCode_ && i < kMaxCodes; ++i) {
        prefix_[i] = 0;
        suffix_[i] = 0;
    }
    codeSize_ = minimumCodeSize_ + 1;
    nextCode_ = clearCode_ + 2;
    codeLimit_ = 2 * clearCode_;
    stackSize_ = 0;
}

int GifDecoder::lzwRead()
{
    // The first code after a start or a clear code is a pixel value of its own.
    auto firstAfterClear = [this]() {
        int code;
        do {
            code = getCode(codeSize_);
        } while (code == clearCode_);
        if (code < 0)
            return code;
        if (code == endCode_) {
            if (!zeroDataBlock_)
                skipDataBlocks();
            return kEndOfImage;
        }
        if (code > endCode_)
            return kBadData;
        firstCode_ = oldCode_ = code;
        return code;
    };
    if (fresh_) {
        fresh_ = false;
        return firstAfterClear();
    }
    if (stackSize_ > 0)
        return stack_[--stackSize_];

    int code;
    while ((code = getCode(codeSize_)) >= 0) {
        if (code == clearCode_) {
            lzwReset();
            return firstAfterClear();
        }
        if (code == endCode_) {
            if (!zeroDataBlock_)
                skipDataBlocks();
            return kEndOfImage;
        }
        int incoming = code;
        if (code >= nextCode_) {
            stack_[stackSize_++] = static_cast<std::uint8_t>(firstCode_);
            code = oldCode_;
        }
        while (code >= clearCode_) {
            if (stackSize_ >= kStackSize - 1)
                return kBadData;
            stack_[stackSize_++] = suffix_[code];
            if (prefix_[code] == code) {
                code = 0;
                break;
            }
            code = prefix_[code];
        }
        firstCode_ = suffix_[code];
        stack_[stackSize_++] = static_cast<std::uint8_t>(firstCode_);
        if (nextCode_ < kMaxCodes) {
            prefix_[nextCode_] = static_cast<std::uint16_t>(oldCode_);
            suffix_[nextCode_] = static_cast<std::uint8_t>(firstCode_);
            ++nextCode_;
            if (nextCode_ >= codeLimit_ && codeLimit_ < kMaxCodes) {
                codeLimit_ *= 2;
                ++codeSize_;
            }
        }
        oldCode_ = incoming;
        if (stackSize_ > 0)
            return stack_[--stackSize_];
    }
    return code;
}

} // namespace quarn
