// The media library's picture readers as one table for the catalogue's reader factory
// (createPictureReader), and a direct reader by media type for media code itself.
//
// registerMediaPictureReaders() hands the table to the catalogue's factory, for code that reads
// through the factory (the tests that read pictures through catalogued files; the program itself
// reads through readPictureOfType); until then the factory makes no pictures. The factory keeps the table in
// an atomic pointer and the table is static, so any thread may register it or read through it, and a read
// under way ends with the table it began with. Pictures returned are owned by the caller.
#pragma once

#include "catalogue/picture_reader_factory.h"
#include "media/readers/picture_failure.h"

#include <memory>
#include <string>

namespace quarn {

class DataStream;
class DibImage;

// The table of the JPEG, BMP, GIF, TIFF, PNG, PCX and TGA readers and of a movie's first frame.
const PictureReaderTable& mediaPictureReaders();
// Registers the table with the catalogue's factory.
void registerMediaPictureReaders();

// Reads a picture of the media type from the stream (JPEG at the given depth, with its
// comment into text when given; a movie's first frame when the stream is over a file item);
// null for types without a reader and for pictures that could not be decoded. When failure is given it
// receives why (kNone with a picture): kNoReader, kMissing (the stream cannot be opened), kTooLarge (with the
// size), kStopped (the thread's DecodeBudget ran out) or kUnreadable. The stream is closed at the end; the
// caller keeps owning it.
std::unique_ptr<DibImage> readPictureOfType(
    DataStream* stream, int type, int depth, std::string* text, PictureFailure* failure = nullptr);

} // namespace quarn
