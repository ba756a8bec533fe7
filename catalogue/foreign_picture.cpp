/*
 * Tells a few picture formats apart by comparing four-character codes at fixed places in a file's
 * first 64 bytes, and turns the answer into words for the user. foreignPictureOfStream fills a
 * small buffer and hands it to foreignPictureOfBytes, which tries the RIFF form first and then
 * walks the brands of an ISO media box. The text functions build on foreignPictureName, so a new
 * kind needs its name there before it can be shown.
 */
#include "catalogue/foreign_picture.h"

#include "core/files/data_stream.h"

#include <array>
#include <cstring>
#include <string_view>

namespace quarn {

namespace {

// Enough for the RIFF header and an "ftyp" box with a dozen compatible brands.
constexpr std::size_t kLookedAt = 64;

// Checks no bounds: the caller makes sure that at + 4 bytes are there. The view points into the
// buffer and lasts only as long as it.
std::string_view fourAt(const std::uint8_t* bytes, std::size_t at)
{
    return { reinterpret_cast<const char*>(bytes) + at, 4 };
}

ForeignPicture heifOfBrand(std::string_view brand)
{
    static constexpr std::array<std::string_view, 2> kAvif = { "avif", "avis" };
    static constexpr std::array<std::string_view, 8> kHeic
        = { "heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs" };
    static constexpr std::array<std::string_view, 2> kHeif = { "mif1", "msf1" };
    for (std::string_view b : kAvif)
        if (brand == b)
            return ForeignPicture::kAvif;
    for (std::string_view b : kHeic)
        if (brand == b)
            return ForeignPicture::kHeic;
    for (std::string_view b : kHeif)
        if (brand == b)
            return ForeignPicture::kHeif;
    return ForeignPicture::kNone;
}

// An ISO media file begins with its "ftyp" box: a 32-bit big-endian size, "ftyp", the major
// brand, a minor version and the compatible brands up to the box's end. A picture kind named
// by the major brand wins; else the most telling compatible brand (a codec's over the plain
// HEIF brands).
ForeignPicture heifOf(const std::uint8_t* bytes, std::size_t count)
{
    if (count < 16 || fourAt(bytes, 4) != "ftyp")
        return ForeignPicture::kNone;
    const std::uint32_t boxSize = (std::uint32_t { bytes[0] } << 24) | (std::uint32_t { bytes[1] } << 16)
        | (std::uint32_t { bytes[2] } << 8) | bytes[3];
    // Sixteen bytes hold the size, the tag, the major brand and the minor version; a box that
    // claims less cannot hold them.
    if (boxSize < 16)
        return ForeignPicture::kNone;
    const ForeignPicture major = heifOfBrand(fourAt(bytes, 8));
    if (major == ForeignPicture::kAvif || major == ForeignPicture::kHeic)
        return major;
    ForeignPicture found = major;
    // The box size comes from the file and may exceed the bytes at hand, so the walk stops at the
    // nearer end: size 24 with 64 bytes read leaves the brands at 16 and 20.
    const std::size_t end = boxSize < count ? boxSize : count;
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        const ForeignPicture brand = heifOfBrand(fourAt(bytes, at));
        if (brand == ForeignPicture::kAvif || brand == ForeignPicture::kHeic)
            return brand;
        // No return here: with "mif1" before "heic" the later brand still decides.
        if (brand == ForeignPicture::kHeif)
            found = brand;
    }
    return found;
}

} // namespace

const char* foreignPictureName(ForeignPicture kind)
{
    switch (kind) {
    case ForeignPicture::kWebP:
        return "WebP";
    case ForeignPicture::kHeic:
        return "HEIC";
    case ForeignPicture::kAvif:
        return "AVIF";
    case ForeignPicture::kHeif:
        return "HEIF";
    case ForeignPicture::kNone:
        break;
    }
    return "";
}

ForeignPicture foreignPictureOfBytes(const std::uint8_t* bytes, std::size_t count)
{
    if (bytes == nullptr)
        return ForeignPicture::kNone;
    if (count >= 12 && fourAt(bytes, 0) == "RIFF" && fourAt(bytes, 8) == "WEBP")
        return ForeignPicture::kWebP;
    return heifOf(bytes, count);
}

ForeignPicture foreignPictureOfStream(DataStream& stream)
{
    if (!stream.open())
        return ForeignPicture::kNone;
    std::array<std::uint8_t, kLookedAt> bytes {};
    std::size_t have = 0;
    // A read may give fewer bytes than asked for, so it is repeated until the buffer is full or a
    // read gives nothing or fails.
    while (have < bytes.size()) {
        const std::int64_t n
            = stream.read(bytes.data() + have, static_cast<std::int64_t>(bytes.size() - have));
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    stream.close();
    return foreignPictureOfBytes(bytes.data(), have);
}

std::string foreignPictureWords(ForeignPicture kind)
{
    if (kind == ForeignPicture::kNone)
        return {};
    const std::string name = foreignPictureName(kind);
    const bool vowel = std::strchr("AEIOU", name.front()) != nullptr;
    return (vowel ? "an " : "a ") + name + " picture, a kind Quarn does not read";
}

std::string foreignPictureSentence(ForeignPicture kind)
{
    if (kind == ForeignPicture::kNone)
        return {};
    return "The file is " + foreignPictureWords(kind) + ".";
}

} // namespace quarn
