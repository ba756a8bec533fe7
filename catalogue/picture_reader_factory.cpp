/*
 * Picks a reader function by media type from a table that another module registers, runs it on the
 * caller's stream and passes on only pictures that the table accepts as valid. The registered
 * table pointer is the sole shared state.
 */
#include "catalogue/picture_reader_factory.h"

#include "catalogue/media_type.h"
#include "core/files/data_stream.h"

#include <atomic>

namespace quarn {

namespace {

// Holds a borrowed pointer: replacing the table frees nothing, and the previous one goes back to
// the caller of registerPictureReaders.
std::atomic<const PictureReaderTable*> gReaders { nullptr };

PictureReadFunction readerFor(const PictureReaderTable& table, int type)
{
    switch (type) {
    case MediaType::kJpeg:
        return table.jpeg;
    case MediaType::kDib:
        return table.bmp;
    case MediaType::kGif:
        return table.gif;
    case MediaType::kTiff:
        return table.tiff;
    case MediaType::kPng:
        return table.png;
    case MediaType::kPcx:
        return table.pcx;
    case MediaType::kTga:
        return table.tga;
    default:
        return fileTypeClass(type) == MediaType::kClassMovie ? table.movieFrame : nullptr;
    }
}

} // namespace

const PictureReaderTable* registerPictureReaders(const PictureReaderTable* table)
{
    return gReaders.exchange(table);
}

// Must list the same types as the cases of readerFor. It does not look at the registered table, so
// true does not promise that a reader is present.
bool isPictureReaderType(int type)
{
    switch (type) {
    case MediaType::kJpeg:
    case MediaType::kDib:
    case MediaType::kGif:
    case MediaType::kTiff:
    case MediaType::kPng:
    case MediaType::kPcx:
    case MediaType::kTga:
        return true;
    default:
        return false;
    }
}

const PictureReaderTable* pictureReaders()
{
    return gReaders.load();
}

DibImage* createPictureReader(DataStream* stream, int type, int flags, std::string* text)
{
    if (text != nullptr)
        text->clear();
    if (stream == nullptr)
        return nullptr;
    DibImage* picture = nullptr;
    const PictureReaderTable* table = gReaders.load();
    if (table != nullptr) {
        if (PictureReadFunction read = readerFor(*table, type); read != nullptr) {
            // Only the JPEG reader takes the flags and the side text.
            picture = type == MediaType::kJpeg ? read(stream, flags, text) : read(stream, 0, nullptr);
        }
        // The check and the freeing use the table loaded above, so a picture rejected here goes
        // back to the module that made it even if another table is registered meanwhile.
        if (picture != nullptr && table->isValid != nullptr && !table->isValid(picture)) {
            if (table->destroy != nullptr)
                table->destroy(picture);
            picture = nullptr;
        }
    }
    stream->close();
    return picture;
}

void destroyPicture(DibImage* picture)
{
    const PictureReaderTable* table = gReaders.load();
    if (picture != nullptr && table != nullptr && table->destroy != nullptr)
        table->destroy(picture);
}

} // namespace quarn
