// Damaged and hostile pictures: every fixture cut short at many lengths and with bytes
// flipped at random (a fixed seed, so runs repeat), and every reader fed every other
// format. A reader must return, never crash or read past a buffer (run under the
// sanitizers), and what it calls valid must be a sound picture.
#include "core/files/memory_data_stream.h"
#include "media/readers/decode_hints.h"
#include "media/readers/gif_image.h"
#include "media/readers/jpeg_image.h"
#include "media/readers/pcx_image.h"
#include "media/readers/png_image.h"
#include "media/readers/tga_image.h"
#include "media/readers/tiff_image.h"
#include "picture_test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace quarn {
namespace {

using namespace testing_support;

// Every test here ends in decodeWith, which builds one picture class over a byte buffer and passes
// the result to expectSound. The parameterised test runs once per name from fixtureNames, and
// readerFor picks the reader that its cuts and flips go to; the remaining readers get the
// undamaged file. The last test needs no fixtures and gives the same random bytes to all readers.
// Refusing the data counts as a pass, so only a crash, a sanitizer report or an unsound "valid"
// picture fails.
enum class Reader { Bmp, Jpeg, Png, Gif, Pcx, Tga, Tiff };
const Reader kReaders[]
    = { Reader::Bmp, Reader::Jpeg, Reader::Png, Reader::Gif, Reader::Pcx, Reader::Tga, Reader::Tiff };

// The comparison is case-sensitive, and whatever is not listed falls to Bmp. A name without a dot
// is compared whole, because npos + 1 wraps to 0.
Reader readerFor(const std::string& name)
{
    std::string ext = name.substr(name.rfind('.') + 1);
    if (ext == "jpg")
        return Reader::Jpeg;
    if (ext == "png")
        return Reader::Png;
    if (ext == "gif")
        return Reader::Gif;
    if (ext == "pcx")
        return Reader::Pcx;
    if (ext == "tga")
        return Reader::Tga;
    if (ext == "tif")
        return Reader::Tiff;
    return Reader::Bmp;
}

// A failed ASSERT returns from this function only, so the caller goes on to its next input.
void expectSound(const DibImage& p, const std::string& what)
{
    if (!p.isValid())
        return;
    for (int f = 0; f < p.frameCount(); ++f) {
        const DibImage* frame = p.frame(f);
        ASSERT_NE(frame, nullptr) << what;
        ASSERT_GE(frame->width(), 1) << what;
        ASSERT_GE(frame->height(), 1) << what;
        ASSERT_NE(frame->pixels(), nullptr) << what;
        ASSERT_LE(dibImageBytes(frame->width(), frame->height(), frame->bitCount()), kMaxPixelBytes) << what;
        // Touch the first and the last byte: the buffer must be as large as the header says.
        volatile std::uint8_t first = frame->rowPointer(0)[0];
        // Indexing by stride reaches any padding after the last pixel too. Without volatile the
        // compiler could drop these unused reads, and the sanitizers would have nothing to check.
        volatile std::uint8_t last = frame->rowPointer(frame->height() - 1)[frame->stride() - 1];
        (void)first;
        (void)last;
    }
}

void decodeWith(Reader reader, const std::vector<std::uint8_t>& bytes, const std::string& what)
{
    // Declared before the picture, so the stream outlives the object built on its address.
    MemoryDataStream in(bytes);
    std::unique_ptr<DibImage> p;
    // A new Reader value needs a case here, or p stays null when it is dereferenced below.
    switch (reader) {
    case Reader::Bmp:
        p = std::make_unique<DibImage>(&in);
        break;
    case Reader::Jpeg:
        p = std::make_unique<JpegImage>(&in, 24, nullptr);
        break;
    case Reader::Png:
        p = std::make_unique<PngImage>(&in);
        break;
    case Reader::Gif:
        p = std::make_unique<GifImage>(&in);
        break;
    case Reader::Pcx:
        p = std::make_unique<PcxImage>(&in);
        break;
    case Reader::Tga:
        p = std::make_unique<TgaImage>(&in);
        break;
    case Reader::Tiff:
        p = std::make_unique<TiffImage>(&in);
        break;
    }
    expectSound(*p, what);
}

std::vector<std::string> fixtureNames()
{
    std::vector<std::string> names;
    // Only the last extension counts, so "x.gif.frame2.ref.pam" is skipped as a reference picture.
    for (const auto& entry : std::filesystem::directory_iterator(dataPath("")))
        if (entry.is_regular_file() && entry.path().extension() != ".pam"
            && entry.path().extension() != ".sh")
            names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting keeps the test order stable.
    std::sort(names.begin(), names.end());
    return names;
}

class HostileInput : public ::testing::TestWithParam<std::string> { };

TEST_P(HostileInput, TruncatedFlippedAndForeignDataIsSurvived)
{
    const std::string name = GetParam();
    const auto good = readBytes(dataPath(name));
    // An empty file would make the modulo by bytes.size() below divide by zero.
    ASSERT_FALSE(good.empty());
    const Reader own = readerFor(name);
    // Viewers decode every frame; thumbnails decode small.
    DecodeHintsScope hints(2, -1, -1);

    // Tries each length below 64, where headers lie, then fewer than 40 longer cuts: 4000 bytes
    // give 64, 165, 266 and so on, in steps of 101.
    for (size_t n = 0; n < good.size(); n += n < 64 ? 1 : good.size() / 40 + 1)
        decodeWith(own, std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(n)),
            name + " cut at " + std::to_string(n));

    std::mt19937 random(static_cast<unsigned>(std::hash<std::string> {}(name)));
    for (int round = 0; round < 150; ++round) {
        auto bytes = good;
        int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
            size_t at = random() % bytes.size();
            bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            // One flip in four becomes a whole random byte, so a value can change by more than a
            // single bit.
            if (random() % 4 == 0)
                bytes[at] = static_cast<std::uint8_t>(random());
        }
        decodeWith(own, bytes, name + " round " + std::to_string(round));
        // Rounds 0, 25, 50, 75, 100 and 125 repeat the decode with thumbnail hints.
        if (round % 25 == 0) {
            DecodeHintsScope thumbnail(0, 16, 16);
            decodeWith(own, bytes, name + " small, round " + std::to_string(round));
        }
    }

    for (Reader other : kReaders)
        if (other != own)
            decodeWith(other, good, name + " through another reader");
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique:
// "a.gif" becomes "a_gif".
INSTANTIATE_TEST_SUITE_P(Fixtures, HostileInput, ::testing::ValuesIn(fixtureNames()), [](const auto& info) {
    std::string n = info.param;
    for (char& c : n)
        if (c == '.')
            c = '_';
    return n;
});

TEST(HostileInput, RandomBytesThroughEveryReader)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> bytes(static_cast<size_t>(random() % 3000));
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        // Give each reader its own magic now and then so it gets past the first check.
        static const std::vector<std::vector<std::uint8_t>> magics
            = { { 0xFF, 0xD8, 0xFF }, { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A },
                  { 'G', 'I', 'F', '8', '9', 'a' }, { 10, 5, 1, 8 }, { 'I', 'I', 42, 0 }, { 'B', 'M' } };
        // The magics take turns: round 8 uses index 2, the GIF one.
        const auto& magic = magics[static_cast<size_t>(round) % magics.size()];
        // The buffer may be shorter than the magic, even empty, hence the second bound.
        for (size_t i = 0; i < magic.size() && i < bytes.size(); ++i)
            bytes[i] = magic[i];
        for (Reader reader : kReaders)
            decodeWith(reader, bytes, "random round " + std::to_string(round));
    }
}

} // namespace
} // namespace quarn
