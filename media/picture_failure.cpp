#include "media/picture_failure.h"

#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/media_type.h"
#include "media/bitmap_headers.h"
#include "media/dib_image.h"
#include "media/picture_readers.h"

#include <memory>

namespace quarn {

namespace {

// Pictures are shown at 24 bits per pixel.
constexpr int kDisplayBits = 24;

bool overCap(int width, int height)
{
    return width > 0 && height > 0 && dibImageBytes(width, height, kDisplayBits) > kMaxPixelBytes;
}

// The reader of a media type, as the viewers read pictures.
PictureReadFunction readerOfType(int type)
{
    const PictureReaderTable& readers = mediaPictureReaders();
    switch (type) {
    case MediaType::kJpeg:
        return readers.jpeg;
    case MediaType::kDib:
        return readers.bmp;
    case MediaType::kGif:
        return readers.gif;
    case MediaType::kTiff:
        return readers.tiff;
    case MediaType::kPng:
        return readers.png;
    case MediaType::kPcx:
        return readers.pcx;
    case MediaType::kTga:
        return readers.tga;
    default:
        return nullptr;
    }
}

} // namespace

std::string PictureProblemText(const PictureProblem& problem, const std::string& fileName)
{
    std::string words;
    switch (problem.reason) {
    case PictureFailure::None:
        return {};
    case PictureFailure::TooLarge:
        words = "This picture is too large to show";
        if (problem.width > 0 && problem.height > 0)
            words
                += " (" + std::to_string(problem.width) + " x " + std::to_string(problem.height) + " pixels)";
        words += ".";
        break;
    case PictureFailure::Damaged:
        words = "This picture is damaged and cannot be shown.";
        break;
    case PictureFailure::Missing:
        words = "The file of this picture cannot be found.";
        break;
    }
    return fileName.empty() ? words : fileName + "\n" + words;
}

PictureProblem JudgePictureFailure(FileItem& file)
{
    PictureProblem problem;
    {
        FileItemStream stream(&file);
        if (!stream.open()) {
            problem.reason = PictureFailure::Missing;
            return problem;
        }
        stream.close();
    }
    // The size the reader found in the picture's header before it gave up (a picture too
    // large for memory keeps its size), else the size the catalogue recorded when it made the
    // thumbnail by a reduced decode.
    int width = 0, height = 0;
    if (PictureReadFunction read = readerOfType(file.fileType())) {
        FileItemStream stream(&file);
        const std::unique_ptr<DibImage> attempt(read(&stream, kDisplayBits, nullptr));
        if (attempt != nullptr) {
            width = attempt->width();
            height = attempt->height();
        }
        stream.close();
    }
    if (!overCap(width, height)) {
        width = file.pixelWidth();
        height = file.pixelHeight();
    }
    problem.reason = overCap(width, height) ? PictureFailure::TooLarge : PictureFailure::Damaged;
    if (problem.reason == PictureFailure::TooLarge) {
        problem.width = width;
        problem.height = height;
    }
    return problem;
}

} // namespace quarn
