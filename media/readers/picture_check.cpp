/*
 * Turns a reader's answer into a verdict, cheapest evidence first. The media type, a picture that
 * was read and the failure's reason come before the file itself; only a kNoReader or kUnreadable
 * failure leads to its bytes. For kUnreadable the size, the foreign kinds and a header of the type
 * are then tried in that order. unreadPictureSentence words the verdict and falls back on the
 * failure where the verdict has no sentence of its own.
 */
#include "media/readers/picture_check.h"

#include "catalogue/foreign_picture.h"
#include "catalogue/media_type.h"
#include "core/files/data_stream.h"
#include "media/readers/dib_image.h"
#include "media/readers/picture_type_seek.h"

namespace quarn {

namespace {

// The types whose files begin with a header the sniffer knows.
bool hasKnownHeader(int type)
{
    switch (type) {
    case MediaType::kJpeg:
    case MediaType::kDib:
    case MediaType::kGif:
    case MediaType::kTiff:
    case MediaType::kPng:
    case MediaType::kPcx:
        return true;
    default:
        return false;
    }
}

// The code of a picture of a kind no reader here takes that the stream's bytes show; kNone for
// any other bytes.
AddProblem foreignProblemOf(DataStream& stream)
{
    return foreignPictureProblem(foreignPictureOfStream(stream));
}

} // namespace

AddProblem judgePicture(DataStream* stream, int type, const DibImage* picture, const PictureFailure& failure)
{
    if (fileTypeClass(type) != MediaType::kClassImage)
        return AddProblem::kNone;
    // A picture settles the verdict here, so failure counts only when picture is null.
    if (picture != nullptr)
        return picture->cutShort() ? AddProblem::kDamaged : AddProblem::kNone;
    switch (failure.error) {
    case PictureError::kNone:
    case PictureError::kMissing:
    case PictureError::kStopped:
        return AddProblem::kNone;
    case PictureError::kTooLarge:
        return AddProblem::kTooLarge;
    case PictureError::kNoReader:
        // A type without a reader may still hold a picture of a kind known by its bytes.
        if (stream != nullptr)
            if (const AddProblem foreign = foreignProblemOf(*stream); foreign != AddProblem::kNone)
                return foreign;
        return AddProblem::kKindNotRead;
    case PictureError::kKindNotRead:
        return AddProblem::kKindNotRead;
    case PictureError::kUnreadable:
        break;
    }
    if (stream == nullptr || !stream->open())
        return AddProblem::kDamaged;
    if (stream->size() == 0) {
        stream->close();
        return AddProblem::kEmpty;
    }
    stream->close();
    // Foreign kinds come before the header search: otherwise a WebP file named as a JPEG would be
    // called not a picture of its type.
    if (const AddProblem foreign = foreignProblemOf(*stream); foreign != AddProblem::kNone)
        return foreign;
    // A type outside hasKnownHeader, such as TGA, has no header to search for and stays kDamaged.
    // The stream is opened afresh because seekToPictureType searches from where it stands.
    if (!hasKnownHeader(type) || !stream->open())
        return AddProblem::kDamaged;
    const AddProblem verdict
        = seekToPictureType(type, stream) ? AddProblem::kDamaged : AddProblem::kNotAPicture;
    stream->close();
    return verdict;
}

std::string unreadPictureSentence(AddProblem verdict, const PictureFailure& failure)
{
    constexpr const char* kNotRead = "The picture could not be read: the file is ";
    switch (verdict) {
    case AddProblem::kEmpty:
        return std::string(kNotRead) + "empty.";
    case AddProblem::kNotAPicture:
        return std::string(kNotRead) + "not a picture of its type.";
    case AddProblem::kDamaged:
        return std::string(kNotRead) + "damaged.";
    default:
        // kNone, kTooLarge and kKindNotRead name no foreign kind, so their words come from the
        // failure.
        if (const ForeignPicture foreign = foreignPictureOfProblem(verdict); foreign != ForeignPicture::kNone)
            return foreignPictureSentence(foreign);
        return describePictureFailure(failure);
    }
}

} // namespace quarn
