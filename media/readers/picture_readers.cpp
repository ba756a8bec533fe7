/*
 * Wraps each picture class in a function of one common signature and offers them in two ways: as a
 * constant table for the catalogue's factory, and through readPictureOfType, which picks the
 * function itself. The table hands out raw pointers that its destroy entry deletes.
 * readPictureOfType takes ownership at once, drops a picture that is not valid and turns what went
 * wrong into one reason. Movies go their own way, through the stream's file item instead of its
 * bytes.
 */
#include "media/readers/picture_readers.h"

#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "core/files/data_stream.h"
#include "media/playback/media_play_object.h"
#include "media/readers/decode_budget.h"
#include "media/readers/gif_image.h"
#include "media/readers/jpeg_image.h"
#include "media/readers/pcx_image.h"
#include "media/readers/png_image.h"
#include "media/readers/tga_image.h"
#include "media/readers/tiff_image.h"

namespace quarn {

namespace {

// Here flags carries the depth readPictureOfType was asked for; zero or less means 24 bits.
DibImage* readJpeg(DataStream* stream, int flags, std::string* text)
{
    return new JpegImage(stream, flags > 0 ? flags : 24, text);
}

// DibImage is the base of the other picture classes and itself reads the BMP format. The unnamed
// parameters keep the signature the table needs.
DibImage* readBmp(DataStream* stream, int, std::string*)
{
    return new DibImage(stream);
}

DibImage* readGif(DataStream* stream, int, std::string*)
{
    return new GifImage(stream);
}

DibImage* readTiff(DataStream* stream, int, std::string*)
{
    return new TiffImage(stream);
}

DibImage* readPng(DataStream* stream, int, std::string*)
{
    return new PngImage(stream);
}

DibImage* readPcx(DataStream* stream, int, std::string*)
{
    return new PcxImage(stream);
}

DibImage* readTga(DataStream* stream, int, std::string*)
{
    return new TgaImage(stream);
}

// A movie's first frame, read through the catalogued file (or the file on disk) the stream is
// over; a stream over bytes alone has no movie to open.
std::unique_ptr<DibImage> movieFrame(DataStream* stream)
{
    FileItem* item = stream->item();
    stream->close();
    return item != nullptr ? VideoPlayObject::ProbeFrame(*item) : nullptr;
}

// Gives up ownership to fit the table's raw pointers: the caller must pass the frame to destroy.
DibImage* readMovieFrame(DataStream* stream, int, std::string*)
{
    return movieFrame(stream).release();
}

bool pictureIsValid(const DibImage* picture)
{
    return picture != nullptr && picture->isValid();
}

void destroy(DibImage* picture)
{
    delete picture;
}

// Filled once and const from then on, so threads can read it without a lock. The factory keeps its
// address, which stays good because the table has static storage.
const PictureReaderTable kTable = [] {
    PictureReaderTable t;
    t.jpeg = readJpeg;
    t.bmp = readBmp;
    t.gif = readGif;
    t.tiff = readTiff;
    t.png = readPng;
    t.pcx = readPcx;
    t.tga = readTga;
    t.movieFrame = readMovieFrame;
    t.isValid = pictureIsValid;
    t.destroy = destroy;
    return t;
}();

} // namespace

const PictureReaderTable& mediaPictureReaders()
{
    return kTable;
}

void registerMediaPictureReaders()
{
    registerPictureReaders(&kTable);
}

std::unique_ptr<DibImage> readPictureOfType(
    DataStream* stream, int type, int depth, std::string* text, PictureFailure* failure)
{
    PictureFailure why;
    // Every return goes through here, so failure is written on each path. It captures why by
    // reference: the reason must be set before the call.
    auto answer = [&](std::unique_ptr<DibImage> picture) {
        if (failure != nullptr)
            *failure = why;
        return picture;
    };
    // Cleared before anything can fail, so that a comment from an earlier picture does not survive
    // in the caller's string.
    if (text != nullptr)
        text->clear();
    if (stream == nullptr) {
        why = PictureFailure::Of(PictureError::kMissing);
        return answer(nullptr);
    }
    PictureReadFunction read = nullptr;
    switch (type) {
    case MediaType::kJpeg:
        read = readJpeg;
        break;
    case MediaType::kDib:
        read = readBmp;
        break;
    case MediaType::kGif:
        read = readGif;
        break;
    case MediaType::kTiff:
        read = readTiff;
        break;
    case MediaType::kPng:
        read = readPng;
        break;
    case MediaType::kPcx:
        read = readPcx;
        break;
    case MediaType::kTga:
        read = readTga;
        break;
    default:
        if (fileTypeClass(type) == MediaType::kClassMovie) {
            std::unique_ptr<DibImage> frame = movieFrame(stream);
            // A file item without a frame is a movie that could not be read. Without an item
            // nothing was tried, which counts as having no reader.
            why = PictureFailure::Of(frame != nullptr
                    ? PictureError::kNone
                    : (stream->item() != nullptr ? PictureError::kUnreadable : PictureError::kNoReader));
            return answer(std::move(frame));
        }
        break;
    }
    if (read == nullptr) {
        // Reached by types that are neither in the switch nor movies. The stream is closed here
        // too, in case the caller passed it open.
        why = PictureFailure::Of(PictureError::kNoReader);
        stream->close();
        return answer(nullptr);
    }
    // A file that is gone (or cannot be opened) is told apart from a damaged one. The reader
    // opens the stream again from its start.
    if (!stream->open()) {
        why = PictureFailure::Of(PictureError::kMissing);
        return answer(nullptr);
    }
    std::unique_ptr<DibImage> picture(read(stream, depth, text));
    stream->close();
    if (picture != nullptr && !picture->isValid()) {
        // Copied before reset() destroys the picture that holds it. kTooLarge stands even when the
        // time ran out, since it carries the size; kStopped replaces any other reason, and a
        // reader that gave none counts as kUnreadable.
        why = picture->failure();
        // A reader that gave up because its time ran out may have seen no other reason.
        if (DecodeBudget::Exhausted() && why.error != PictureError::kTooLarge)
            why = PictureFailure::Of(PictureError::kStopped);
        else if (!why.failed())
            why = PictureFailure::Of(PictureError::kUnreadable);
        // Callers get null instead of an invalid picture, so a null check is enough for them.
        picture.reset();
    } else if (picture == nullptr) {
        why = PictureFailure::Of(PictureError::kUnreadable);
    }
    return answer(std::move(picture));
}

} // namespace quarn
