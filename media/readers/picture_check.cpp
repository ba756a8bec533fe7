#include "media/readers/picture_check.h"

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

} // namespace

AddProblem judgePicture(DataStream* stream, int type, const DibImage* picture, const PictureFailure& failure)
{
    if (fileTypeClass(type) != MediaType::kClassImage)
        return AddProblem::kNone;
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
    case PictureError::kKindNotRead:
        return AddProblem::kKindNotRead;
    case PictureError::kUnreadable:
        break;
    }
    if (stream == nullptr || !stream->open())
        return AddProblem::kDamaged;
    AddProblem verdict = AddProblem::kDamaged;
    if (stream->size() == 0)
        verdict = AddProblem::kEmpty;
    else if (hasKnownHeader(type) && !seekToPictureType(type, stream))
        verdict = AddProblem::kNotAPicture;
    stream->close();
    return verdict;
}

} // namespace quarn
