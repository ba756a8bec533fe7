// The verdict on a picture file whose thumbnail is made: read whole, or why not, in the words an
// import tells (empty, not a picture, a picture of a kind not read named by its kind, a kind not
// read, too large, damaged), and the sentence a window shows for it.
#include "catalogue/media_type.h"
#include "core/files/memory_data_stream.h"
#include "media/readers/dib_image.h"
#include "media/readers/picture_check.h"
#include "media/readers/picture_readers.h"
#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace testing_support;
using Bytes = std::vector<std::uint8_t>;

Bytes textBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes firstPart(const Bytes& bytes, size_t n)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

// A PCX header of one plane of 2 bits per pixel (the four-colour kind), 8 x 8, with its rows.
Bytes fourColourPcx()
{
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = 2;
    b[8] = 7;
    b[10] = 7;
    b[65] = 1;
    b[66] = 2;
    for (int i = 0; i < 16; ++i)
        b.push_back(0x1b);
    return b;
}

// A bitmap whose pixels are run-length coded (compression 1), 4 x 4 at 8 bits.
Bytes runLengthBitmap()
{
    Bytes b = readBytes(dataPath("bmp_8bit.bmp"));
    b[30] = 1;
    return b;
}

// The start of a lossy WebP picture, and of an AVIF one (its "ftyp" box).
Bytes webpBytes()
{
    Bytes b = textBytes("RIFF");
    b.insert(b.end(), { 0x40, 0, 0, 0 });
    const Bytes rest = textBytes("WEBPVP8 ");
    b.insert(b.end(), rest.begin(), rest.end());
    b.resize(200, 0x5a);
    return b;
}

Bytes avifBytes()
{
    Bytes b = { 0, 0, 0, 0x18 };
    const Bytes brands = textBytes(std::string("ftypavif\0\0\0\0mif1miaf", 20));
    b.insert(b.end(), brands.begin(), brands.end());
    b.resize(200, 0x11);
    return b;
}

TEST(PictureCheck, EveryPictureThatCannotBeReadWholeIsToldWhy)
{
    const Bytes jpeg = readBytes(dataPath("jpeg_baseline.jpg"));
    const Bytes png = readBytes(dataPath("png_rgb8.png"));
    // 20000 x 15000 pixels at 32 bits claimed by a bitmap header.
    Bytes huge(54 + 16, 0);
    huge[0] = 'B';
    huge[1] = 'M';
    huge[14] = 40;
    huge[18] = 20000 & 0xFF;
    huge[19] = 20000 >> 8;
    huge[22] = 15000 & 0xFF;
    huge[23] = 15000 >> 8;
    huge[26] = 1;
    huge[28] = 32;
    const struct {
        const char* what;
        Bytes bytes;
        int type;
        AddProblem verdict;
    } cases[] = {
        { "a whole picture", jpeg, MediaType::kJpeg, AddProblem::kNone },
        { "no bytes", {}, MediaType::kJpeg, AddProblem::kEmpty },
        { "text named as a picture", textBytes("Shopping: bread, apples, tea.\n"), MediaType::kJpeg,
            AddProblem::kNotAPicture },
        { "text named as a bitmap", textBytes("Call the garage.\n"), MediaType::kDib,
            AddProblem::kNotAPicture },
        { "a kind its reader does not take", fourColourPcx(), MediaType::kPcx, AddProblem::kKindNotRead },
        { "a run-length bitmap", runLengthBitmap(), MediaType::kDib, AddProblem::kKindNotRead },
        { "a type without a reader", textBytes("PICT"), 7, AddProblem::kKindNotRead },
        // Named by its kind from its bytes, whatever its name says.
        { "a WebP named as a JPEG", webpBytes(), MediaType::kJpeg, AddProblem::kWebP },
        { "an AVIF named as a PNG", avifBytes(), MediaType::kPng, AddProblem::kAvif },
        { "a WebP of a type without a reader", webpBytes(), 7, AddProblem::kWebP },
        { "half a picture", firstPart(jpeg, jpeg.size() / 2), MediaType::kJpeg, AddProblem::kDamaged },
        { "a header and nothing after it", firstPart(png, 40), MediaType::kPng, AddProblem::kDamaged },
        { "a picture without a header of its own, broken", textBytes("no targa here"), MediaType::kTga,
            AddProblem::kDamaged },
        { "a picture too large", huge, MediaType::kDib, AddProblem::kTooLarge },
        { "a file of another kind", textBytes("plain text"), MediaType::kText, AddProblem::kNone },
    };
    for (const auto& c : cases) {
        MemoryDataStream in(c.bytes);
        PictureFailure failure;
        std::unique_ptr<DibImage> picture = readPictureOfType(&in, c.type, 24, nullptr, &failure);
        EXPECT_EQ(judgePicture(&in, c.type, picture.get(), failure), c.verdict) << c.what;
        EXPECT_FALSE(in.isOpen()) << c.what;
    }
}

TEST(PictureCheck, AReadThatSaysNothingAboutThePictureGivesNoVerdict)
{
    for (PictureError error : { PictureError::kMissing, PictureError::kStopped })
        EXPECT_EQ(
            judgePicture(nullptr, MediaType::kJpeg, nullptr, PictureFailure::Of(error)), AddProblem::kNone);
}

TEST(PictureCheck, AWindowSaysWhatTheVerdictSaysAndElseWhatTheReaderSaid)
{
    const PictureFailure unreadable = PictureFailure::Of(PictureError::kUnreadable);
    const struct {
        AddProblem verdict;
        PictureFailure failure;
        const char* sentence;
    } cases[] = {
        { AddProblem::kEmpty, unreadable, "The picture could not be read: the file is empty." },
        { AddProblem::kNotAPicture, unreadable,
            "The picture could not be read: the file is not a picture of its type." },
        { AddProblem::kDamaged, unreadable, "The picture could not be read: the file is damaged." },
        { AddProblem::kWebP, unreadable, "The file is a WebP picture, a kind Quarn does not read." },
        { AddProblem::kAvif, unreadable, "The file is an AVIF picture, a kind Quarn does not read." },
        { AddProblem::kKindNotRead, PictureFailure::Of(PictureError::kKindNotRead),
            "The picture is of a kind that is not read." },
        // No verdict (the file could not be opened): the reader's own words.
        { AddProblem::kNone, unreadable,
            "The picture could not be read: the file is damaged or not a picture of its type." },
        { AddProblem::kNone, PictureFailure::Of(PictureError::kMissing),
            "The picture's file is missing or cannot be opened." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(unreadPictureSentence(c.verdict, c.failure), c.sentence) << static_cast<int>(c.verdict);
}

} // namespace
} // namespace quarn
