// The picture-reader factory: turns the data of a file into a picture by the file's media
// type (JPEG, BMP, GIF, TIFF, PNG, PCX, TGA readers; a frame grabbed from a movie).
//
// The readers themselves live in the media library, which sits above the catalogue. So the
// media library registers a table of reader functions here at start-up, and the catalogue
// picks the entry by type without linking against the readers. Without a registered table
// the factory makes no pictures.
//
// Ownership: a picture returned is owned by the caller and must be freed with
// destroyPicture (the media library's destroy function). The table must stay valid while
// registered (a static table in the media library).
// Threads: any thread, each call with its own stream. The table is one atomic pointer: a call
// reads it once and finishes with the table it read (tables are static, so they stay valid), so
// registering may happen on any thread at any time. A picture is freed through the table
// registered when destroyPicture is called: swap tables only while no picture of the old one is
// alive (the program registers its one table at start; tests swap theirs between pictures).
#pragma once

#include <string>

namespace quarn {

class DataStream;
class DibImage;

// Reads a picture from an open-able stream. flags are the reader flags (the wanted colour
// depth); text, when given, receives the reader's side text (a JPEG comment). Answers the
// new picture, or null when nothing could be constructed. A constructed picture whose
// validity flag is clear is returned as it is; the factory checks it.
using PictureReadFunction = DibImage* (*)(DataStream* stream, int flags, std::string* text);

struct PictureReaderTable {
    PictureReadFunction jpeg = nullptr; // type 2
    PictureReadFunction bmp = nullptr; // type 3
    PictureReadFunction gif = nullptr; // type 4
    PictureReadFunction tiff = nullptr; // type 5
    PictureReadFunction png = nullptr; // type 6
    PictureReadFunction pcx = nullptr; // type 8
    PictureReadFunction tga = nullptr; // type 11
    // Opens a movie on the stream and takes its current frame (every type of the movie class).
    PictureReadFunction movieFrame = nullptr;
    // The picture's validity flag (without it every picture read counts as valid).
    bool (*isValid)(const DibImage* picture) = nullptr;
    // Frees a picture made by one of the functions above.
    void (*destroy)(DibImage* picture) = nullptr;
};

// Registers the table (null removes it). Returns the table registered before.
const PictureReaderTable* registerPictureReaders(const PictureReaderTable* table);
const PictureReaderTable* pictureReaders();
// Whether the table has a picture reader's slot for the media type: JPEG, BMP, GIF, TIFF, PNG,
// PCX and TGA (movie frames aside).
bool isPictureReaderType(int type);

// A new picture read from the stream by the media type, or null: for types without a reader,
// when no table is registered, or when the picture read is not valid (it is then freed here).
// text, when given, is cleared first and then handed to the JPEG reader. The stream is
// closed at the end in every case; the caller keeps owning it.
DibImage* createPictureReader(DataStream* stream, int type, int flags, std::string* text);

// Frees a picture made by the factory (nothing for null).
void destroyPicture(DibImage* picture);

} // namespace quarn
