/*
 * Checks how the first bytes of a file tell WebP, HEIC, AVIF and other HEIF pictures from
 * everything else, and which codes and words each kind gets. One table of byte samples is read
 * twice, from a buffer and through a stream, and both ways must give the same kind. The later
 * tests tie each kind to a problem code and back, and to the words shown for it. Input of no known
 * kind, empty input and a stream that does not open all give kNone.
 */
#include "catalogue/add_problem.h"
#include "catalogue/foreign_picture.h"
#include "core/files/memory_data_stream.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quarn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the characters without a closing zero. A literal would end at its first zero byte on the
// way into the string, so samples with zeros add them as Bytes.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// The left side is taken by value and grown, so the caller's own bytes stay as they were.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An "ftyp" box with its size, major brand, minor version 0 and the compatible brands.
Bytes ftyp(const std::string& major, const std::vector<std::string>& compatible)
{
    // 16 is four fields of 4 bytes: size, "ftyp", major brand and minor version. Two compatible
    // brands give 24. The size must fit one byte, so 59 brands (252) are the limit.
    const auto size = static_cast<std::uint8_t>(16 + 4 * compatible.size());
    // The box size is big-endian, so its low byte comes last.
    Bytes box = Bytes { 0, 0, 0, size } + text("ftyp" + major) + Bytes { 0, 0, 0, 0 };
    for (const std::string& brand : compatible)
        box = box + text(brand);
    return box;
}

struct KindCase {
    const char* label;
    Bytes bytes;
    ForeignPicture kind;
};

// GoogleTest finds this by the argument's type and prints the label for a failing case instead of
// the raw bytes of the struct.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.label;
}

class ForeignPictureKinds : public ::testing::TestWithParam<KindCase> { };

TEST_P(ForeignPictureKinds, AreToldFromTheFirstBytes)
{
    const KindCase& c = GetParam();
    EXPECT_EQ(foreignPictureOfBytes(c.bytes.data(), c.bytes.size()), c.kind);
    // The same bytes again, so a difference between the two ways of reading shows up as a failure
    // here.
    MemoryDataStream stream(c.bytes);
    EXPECT_EQ(foreignPictureOfStream(stream), c.kind) << "through a stream";
}

// Little-endian 0x1024, which is 4132, far more than the samples hold: the kind must be told
// without the whole file being there.
const Bytes kRiffSize = { 0x24, 0x10, 0, 0 };

// The specific brand wins over the general one: "mif1" with "heic" is HEIC, and "mif1" without a
// known codec is plain HEIF. The box size bounds the search: ftyp("isom", { "mp41" }) is 20 bytes
// long, so the "heic" at byte 20 does not count.
INSTANTIATE_TEST_SUITE_P(Bytes, ForeignPictureKinds,
    ::testing::Values(
        KindCase { "lossy WebP", text("RIFF") + kRiffSize + text("WEBPVP8 "), ForeignPicture::kWebP },
        KindCase { "lossless WebP", text("RIFF") + kRiffSize + text("WEBPVP8L"), ForeignPicture::kWebP },
        KindCase { "HEIC by its major brand", ftyp("heic", { "mif1", "heic" }), ForeignPicture::kHeic },
        KindCase { "HEIC sequence", ftyp("hevc", { "msf1" }), ForeignPicture::kHeic },
        KindCase {
            "HEIC among the compatible brands", ftyp("mif1", { "miaf", "heic" }), ForeignPicture::kHeic },
        KindCase {
            "AVIF by its major brand", ftyp("avif", { "mif1", "miaf", "MA1B" }), ForeignPicture::kAvif },
        KindCase {
            "AVIF among the compatible brands", ftyp("mif1", { "avif", "miaf" }), ForeignPicture::kAvif },
        KindCase { "AVIF sequence", ftyp("avis", {}), ForeignPicture::kAvif },
        KindCase { "HEIF of another codec", ftyp("mif1", { "miaf" }), ForeignPicture::kHeif },
        // Neither pictures nor the kinds above.
        KindCase { "a WAV sound", text("RIFF") + kRiffSize + text("WAVEfmt "), ForeignPicture::kNone },
        KindCase { "an AVI movie", text("RIFF") + kRiffSize + text("AVI LIST"), ForeignPicture::kNone },
        KindCase { "an MP4 movie", ftyp("isom", { "isom", "iso2", "avc1", "mp41" }), ForeignPicture::kNone },
        KindCase { "a QuickTime movie", ftyp("qt  ", { "qt  " }), ForeignPicture::kNone },
        KindCase {
            "a brand past the box's end", ftyp("isom", { "mp41" }) + text("heic"), ForeignPicture::kNone },
        KindCase { "an ftyp box too short", Bytes { 0, 0, 0, 8 } + text("ftypheic"), ForeignPicture::kNone },
        KindCase { "cut short", text("RIFF") + kRiffSize + text("WEB"), ForeignPicture::kNone },
        KindCase {
            "a JPEG", Bytes { 0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10 } + text("JFIF"), ForeignPicture::kNone },
        KindCase { "empty", Bytes {}, ForeignPicture::kNone }));

TEST(ForeignPictureWords, NameTheKindAndSayItIsNotRead)
{
    EXPECT_EQ(foreignPictureWords(ForeignPicture::kWebP), "a WebP picture, a kind Quarn does not read");
    EXPECT_EQ(foreignPictureWords(ForeignPicture::kHeic), "a HEIC picture, a kind Quarn does not read");
    EXPECT_EQ(foreignPictureWords(ForeignPicture::kAvif), "an AVIF picture, a kind Quarn does not read");
    EXPECT_EQ(foreignPictureWords(ForeignPicture::kNone), "");
}

// A file keeps the kind of its picture as its picture state, so its cell and the import say the
// same: each kind has a code of its own that reads back as the kind, in the import's words and
// in the few words of a cell's mark.
TEST(ForeignPictureWords, EachKindIsKeptWithTheFileByACodeOfItsOwn)
{
    // One row ties a kind to its code, the import's words and the cell's label; a new kind needs a
    // row here.
    const struct {
        ForeignPicture kind;
        AddProblem code;
        const char* words;
        const char* label;
    } cases[] = {
        { ForeignPicture::kWebP, AddProblem::kWebP, "a WebP picture, a kind Quarn does not read",
            "WebP: not read" },
        { ForeignPicture::kHeic, AddProblem::kHeic, "a HEIC picture, a kind Quarn does not read",
            "HEIC: not read" },
        { ForeignPicture::kAvif, AddProblem::kAvif, "an AVIF picture, a kind Quarn does not read",
            "AVIF: not read" },
        { ForeignPicture::kHeif, AddProblem::kHeif, "a HEIF picture, a kind Quarn does not read",
            "HEIF: not read" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foreignPictureProblem(c.kind), c.code) << c.label;
        EXPECT_EQ(foreignPictureOfProblem(c.code), c.kind) << c.label;
        // The picture state is kept as a plain number, so the code must survive the way through
        // int.
        EXPECT_EQ(pictureStateProblem(static_cast<int>(c.code)), c.code) << c.label;
        // Made a std::string so that the text is compared; two char pointers would be compared by
        // address.
        EXPECT_EQ(std::string(addProblemWords(c.code)), c.words);
        EXPECT_EQ(std::string(pictureProblemLabel(c.code)), c.label);
    }
    EXPECT_EQ(foreignPictureProblem(ForeignPicture::kNone), AddProblem::kNone);
    // The general code names no particular kind, so it leads back to kNone, though it has a label
    // of its own.
    EXPECT_EQ(foreignPictureOfProblem(AddProblem::kKindNotRead), ForeignPicture::kNone);
    EXPECT_EQ(std::string(pictureProblemLabel(AddProblem::kKindNotRead)), "Kind not read");
    EXPECT_EQ(std::string(pictureProblemLabel(AddProblem::kVolumeFull)), "")
        << "no mark for a file not added";
    EXPECT_EQ(foreignPictureSentence(ForeignPicture::kWebP),
        "The file is a WebP picture, a kind Quarn does not read.");
}

TEST(ForeignPictureStream, AStreamThatCannotBeOpenedShowsNothing)
{
    // Both ways to open are overridden to fail, so the answer must come without a single byte
    // read.
    struct Closed : DataStream {
        bool open(const char*) override { return false; }
        bool open() override { return false; }
    } stream;
    EXPECT_EQ(foreignPictureOfStream(stream), ForeignPicture::kNone);
}

} // namespace
} // namespace quarn
