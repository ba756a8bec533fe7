/*
 * Checks how a numeric file type is found from a name, from leading bytes and from both together,
 * and how type numbers map to names and classes. Sample headers are built once as byte vectors,
 * and table rows join them with filler to place a header at a chosen offset. Each row is written
 * to a real file for detectFile, and where the name permits, the same bytes go through scanHeader
 * from memory and must agree. The other tests call the lookups directly with edge values. HOME
 * must be set, since the files are created below it.
 */
#include "catalogue/media_type.h"
#include "core/files/memory_data_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// The left side is taken by value, so joining never changes the shared header constants.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The default 'A' starts no header that the walk recognises, so a sample placed behind filler is
// found at exactly the filler's length.
Bytes filler(std::size_t n, std::uint8_t byte = 'A')
{
    return Bytes(n, byte);
}

const Bytes kJpeg = { 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01 };
const Bytes kPng = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13 };
const Bytes kGif = text("GIF89a") + Bytes { 0x10, 0x00, 0x10, 0x00 };
const Bytes kBmp = text("BM") + Bytes { 0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0 };
const Bytes kTiff = text("II") + Bytes { 42, 0, 8, 0, 0, 0 };
const Bytes kPcx = { 0x0A, 0x05, 0x01, 0x08 };
const Bytes kWav = text("RIFF") + Bytes { 0x24, 0, 0, 0 } + text("WAVEfmt ");
// Shares its first eight bytes with kWav; only the text from byte 8 on tells the two apart.
const Bytes kAvi = text("RIFF") + Bytes { 0x24, 0, 0, 0 } + text("AVI LIST");

struct DetectCase {
    const char* label;
    const char* name;
    Bytes bytes;
    int type;
    std::int64_t offset;
};

// GoogleTest picks this up by argument lookup and shows the label instead of dumping the struct's
// bytes when a row fails.
void PrintTo(const DetectCase& c, std::ostream* os)
{
    *os << c.label;
}

class DetectFile : public ::testing::TestWithParam<DetectCase> {
protected:
    static fs::path folder()
    {
        const fs::path dir = fs::path(std::getenv("HOME")) / "detect";
        fs::create_directories(dir);
        return dir;
    }
};

TEST_P(DetectFile, FindsTheTypeByNameThenByTheFirstBytes)
{
    const DetectCase& c = GetParam();
    const fs::path path = folder() / c.name;
    {
        // Opening truncates a file left by an earlier run, and the enclosing block closes the
        // stream so that all bytes are on disk before detection reads them.
        std::ofstream out(path, std::ios::binary);
        out.write(
            reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    }
    // No row expects -1, so a match proves that detectFile stored an offset, even when it found no
    // header and reports 0.
    std::int64_t offset = -1;
    EXPECT_EQ(MediaType::detectFile(path.c_str(), nullptr, &offset), c.type);
    EXPECT_EQ(offset, c.offset);

    // The same walk over a stream gives the same answer for sniffable names.
    const int byName = fileTypeFromExtension(c.name);
    // Both conditions are needed: "secret.jpg.se!" still yields picture type 2 from its name, and
    // only its hidden state of 1 keeps it out of the stream check.
    if (MediaType::isReadablePictureType(byName) && hiddenStateOfPath(c.name) == 0) {
        MemoryDataStream stream(c.bytes);
        ASSERT_TRUE(stream.open());
        std::int64_t streamOffset = -1;
        const int sniffed = MediaType::scanHeader(stream, byName, &streamOffset);
        // scanHeader returns 0 when it recognises nothing, and the caller then falls back to the
        // name's type, as detectFile does by itself.
        EXPECT_EQ(sniffed != 0 ? sniffed : byName, c.type);
        EXPECT_EQ(streamOffset, c.offset);
    }
}

// The walk prefers the type the name promises and otherwise keeps the first header found. In
// "wrapped.gif" the MM at 0 would mean type 5, but the GIF at 64 wins; "other.png" holds no PNG,
// so the MM at 2 gives 5. In "stopped.jpg" the 0x80 at offset 10 ends the walk before the JPEG at
// 10 + 1 + 117 = 128, leaving the name's type and offset 0. Offset 4999 is the last one tried: a
// header at 5000 is not found.
INSTANTIATE_TEST_SUITE_P(Table, DetectFile,
    ::testing::Values(DetectCase { "jpeg", "photo.jpg", kJpeg + filler(100), 2, 0 },
        DetectCase { "upper case extension", "PHOTO.JPG", kJpeg, 2, 0 },
        DetectCase { "gif named jpg", "gif.jpg", kGif + filler(40), 4, 0 },
        DetectCase { "jpeg named gif", "jpeg.gif", kJpeg, 2, 0 },
        DetectCase { "png named jpeg", "png.jpeg", kPng, 6, 0 }, DetectCase { "png", "p.png", kPng, 6, 0 },
        DetectCase { "bmp named tif", "bmp.tif", kBmp, 3, 0 }, DetectCase { "tiff", "t.tiff", kTiff, 5, 0 },
        DetectCase { "pcx named bmp", "pcx.bmp", kPcx, 8, 0 }, DetectCase { "wav", "s.wav", kWav, 12, 0 },
        DetectCase { "avi named wav", "avi.wav", kAvi, 25, 0 },
        DetectCase { "jpeg behind a 128-byte header", "wrapped.jpg", filler(128) + kJpeg, 2, 128 },
        DetectCase {
            "expected type wins over the first found", "wrapped.gif", text("MM") + filler(62) + kGif, 4, 64 },
        DetectCase {
            "first found when the expected is missing", "other.png", text("AAMMAA") + filler(30), 5, 2 },
        DetectCase { "a high byte stops the walk", "stopped.jpg",
            filler(10) + Bytes { 0x80 } + filler(117) + kJpeg, 2, 0 },
        DetectCase { "header at the last offset", "late.gif", filler(4999) + kJpeg, 2, 4999 },
        DetectCase { "header past the limit", "toolate.gif", filler(5000) + kJpeg, 4, 0 },
        DetectCase { "empty file keeps its name's type", "empty.png", {}, 6, 0 },
        DetectCase { "text is not sniffed", "notes.txt", kJpeg, 29, 0 },
        DetectCase { "unknown extension is not sniffed", "blob.xyz", kPng, 1, 0 },
        DetectCase { "no extension", "README", kGif, 0, 0 },
        DetectCase { "enciphered name is not sniffed", "secret.jpg.se!", kGif, 2, 0 }));

TEST(DetectFileEdges, NullMissingAndSpecialFilesKeepTheirNameType)
{
    // Starts at a non-zero value to show that a null path still resets the offset.
    std::int64_t offset = 7;
    EXPECT_EQ(MediaType::detectFile(nullptr, nullptr, &offset), 0);
    EXPECT_EQ(offset, 0);
    const fs::path dir = fs::path(std::getenv("HOME")) / "detect-special";
    fs::create_directories(dir);
    EXPECT_EQ(MediaType::detectFile((dir / "missing.png").c_str()), 6);
    // A pipe named like a picture must not block the detection.
    const fs::path pipe = dir / "pipe.jpg";
    // mkfifo fails on an existing path, so this needs a HOME without a pipe.jpg from an earlier
    // run. Nothing opens the pipe for writing, so an ordinary blocking open for reading would wait
    // forever.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(MediaType::detectFile(pipe.c_str()), 2);
    // A folder named like a picture.
    fs::create_directories(dir / "folder.gif");
    EXPECT_EQ(MediaType::detectFile((dir / "folder.gif").c_str()), 4);
}

// Maps a few secured paths to clear names, whose extension then decides the type: "a1b2.sm!" leads
// to a .png and so to 6, "c3d4.SX!" to an .mp3 and so to 22.
class FakeNames : public SecuredNameLookup {
public:
    std::string clearNameOf(std::string_view securedPath) const override
    {
        if (securedPath.ends_with("a1b2.sm!"))
            return "/photos/holiday.png";
        if (securedPath.starts_with("c3d4."))
            return "song.mp3";
        // The clear name is itself a secured name that maps to the same answer again. Code that
        // kept resolving would never finish; the table expects 0.
        if (securedPath.ends_with("loop.sm!"))
            return "again/loop.sm!";
        return {};
    }
};

TEST(FileTypeFromExtension, ReadsTheLastComponentsExtension)
{
    const FakeNames names;
    // Without a lookup, "photo.jpg.se!" is typed by the .jpg beneath its secured extension, while
    // "photo.SE!" has nothing beneath and gives 0. A missing extension gives 0, an unknown one 1.
    // Dots in folder names do not count.
    const struct {
        const char* path;
        const SecuredNameLookup* names;
        int type;
    } cases[] = {
        { "a.JPG", nullptr, 2 },
        { "a.jpe", nullptr, 2 },
        { "archive.tgz", nullptr, 33 },
        { "noext", nullptr, 0 },
        { "odd.xyz", nullptr, 1 },
        { "/home/user/.local/share/README", nullptr, 0 },
        { "/my.folder/clip.MPG", nullptr, 23 },
        { "x.aifc", nullptr, 16 },
        { "x.sh", nullptr, 32 },
        { "x.vol", nullptr, 107 },
        { "x.pct", nullptr, 7 },
        { "x.rm", nullptr, 26 },
        { "photo.jpg.se!", nullptr, 2 },
        { "photo.SE!", nullptr, 0 },
        { "hidden.sm!", nullptr, 0 },
        { "dir/a1b2.sm!", &names, 6 },
        { "c3d4.SX!", &names, 22 },
        { "unknown.sm!", &names, 0 },
        { "loop.sm!", &names, 0 },
        { nullptr, nullptr, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileTypeFromExtension(c.path, c.names), c.type) << (c.path ? c.path : "(null)");
}

TEST(HiddenState, ComesFromTheSecuredExtension)
{
    EXPECT_EQ(hiddenStateOfPath("a.sm!"), 3);
    EXPECT_EQ(hiddenStateOfPath("a.SX!"), 2);
    EXPECT_EQ(hiddenStateOfPath("a.jpg.se!"), 1);
    EXPECT_EQ(hiddenStateOfPath("a.jpg"), 0);
    // The secured extension belongs to a folder here, and only the last component matters.
    EXPECT_EQ(hiddenStateOfPath("x.se!/plain"), 0);
    EXPECT_EQ(hiddenStateOfPath(nullptr), 0);
}

TEST(FileTypeNames, NamesAndLookupAgree)
{
    // "other" is returned for unnamed ids such as 7 and 25 as well as for 0, negative and too
    // large ones, so it cannot be turned back into an id.
    EXPECT_STREQ(fileTypeName(25), "other");
    EXPECT_STREQ(fileTypeName(0), "other");
    EXPECT_STREQ(fileTypeName(108), "other");
    EXPECT_STREQ(fileTypeName(-3), "other");
    EXPECT_STREQ(fileTypeName(7), "other");
    EXPECT_STREQ(fileTypeName(78), "WAVE");
    EXPECT_STREQ(fileTypeName(105), "SECAM L Analog Video");

    EXPECT_EQ(fileTypeFromName("WAVE"), 12);
    EXPECT_EQ(fileTypeFromName("AIFF"), 16);
    EXPECT_EQ(fileTypeFromName("PCM"), 77);
    EXPECT_EQ(fileTypeFromName("MPEG1 Audio"), 69);
    EXPECT_EQ(fileTypeFromName("JPEG picture"), 2);
    // Lookup wants the whole name in its exact case: "JPEG picture" gives 2, "jpeg" gives 0.
    EXPECT_EQ(fileTypeFromName("jpeg"), 0);
    EXPECT_EQ(fileTypeFromName("Nothing"), 0);
    EXPECT_EQ(fileTypeFromName(nullptr), 0);

    // Every named id is found again from its name, except the two that an earlier name
    // shadows.
    for (int id = 1; id <= MediaType::kLastId; ++id) {
        // Held as a std::string so that the comparison with "other" looks at the characters, not
        // at pointers.
        const std::string name = fileTypeName(id);
        if (name == "other")
            continue;
        // Id 78 is named "WAVE", and looking that name up stops at 12; id 80 ends at 16 in the
        // same way.
        const int expected = id == 78 ? 12 : id == 80 ? 16 : id;
        EXPECT_EQ(fileTypeFromName(name.c_str()), expected) << name;
    }
}

TEST(FileTypeClasses, ClassesNamesAndLookup)
{
    // The ids sit mostly at the edges where the class changes, such as 11 and 12 or 68, 69 and 70.
    // A new or moved id needs its neighbours checked here too.
    const struct {
        int id;
        int typeClass;
    } cases[] = { { 0, 0 }, { 1, 5 }, { 2, 1 }, { 11, 1 }, { 12, 2 }, { 22, 2 }, { 23, 3 }, { 26, 3 },
        { 27, 1 }, { 28, 1 }, { 29, 4 }, { 31, 4 }, { 32, 6 }, { 33, 5 }, { 34, 5 }, { 35, 3 }, { 63, 3 },
        { 64, 2 }, { 65, 2 }, { 66, 3 }, { 68, 3 }, { 69, 2 }, { 70, 3 }, { 75, 3 }, { 76, 2 }, { 80, 2 },
        { 81, 3 }, { 87, 3 }, { 88, 2 }, { 89, 3 }, { 105, 3 }, { 106, 5 }, { 107, 5 }, { 108, 0 },
        { -1, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(fileTypeClass(c.id), c.typeClass) << c.id;

    EXPECT_STREQ(fileTypeClassName(3), "Movie");
    EXPECT_STREQ(fileTypeClassName(6), "Executable");
    EXPECT_STREQ(fileTypeClassName(7), "Unknown");
    EXPECT_STREQ(fileTypeClassName(-1), "Unknown");
    EXPECT_EQ(fileTypeClassFromName("Images"), 1);
    EXPECT_EQ(fileTypeClassFromName("Text"), 4);
    // A failed class lookup gives 7, unlike the 0 of a failed type lookup. Neither another
    // spelling nor a leading part such as "Exec" matches.
    EXPECT_EQ(fileTypeClassFromName("image"), 7);
    EXPECT_EQ(fileTypeClassFromName("Exec"), 7);
    EXPECT_EQ(fileTypeClassFromName(nullptr), 7);
}

TEST(SniffHeader, NeedsEnoughBytesForEachSignature)
{
    // Lengths stop just short of a signature: three JPEG bytes give 0, four give 2. "AVI" is
    // complete at 11 bytes, but "WAVE" needs the twelfth.
    EXPECT_EQ(MediaType::SniffHeader(kJpeg.data(), 3), 0);
    EXPECT_EQ(MediaType::SniffHeader(kJpeg.data(), 4), 2);
    EXPECT_EQ(MediaType::SniffHeader(kGif.data(), 5), 0);
    EXPECT_EQ(MediaType::SniffHeader(kPng.data(), 7), 0);
    EXPECT_EQ(MediaType::SniffHeader(kWav.data(), 11), 0);
    EXPECT_EQ(MediaType::SniffHeader(kAvi.data(), 11), 25);
    EXPECT_EQ(MediaType::SniffHeader(kPcx.data(), 1), 0);
    // Begins like kPcx but differs in the second byte, so 0x0A alone must not count.
    const Bytes notPcx = { 0x0A, 0x01 };
    EXPECT_EQ(MediaType::SniffHeader(notPcx.data(), 2), 0);
    EXPECT_EQ(MediaType::SniffHeader(nullptr, 12), 0);
    // This is not the same question as the image class: 25 is the AVI sample's type and passes,
    // while 11 has class 1 and does not.
    EXPECT_TRUE(MediaType::isReadablePictureType(25));
    EXPECT_FALSE(MediaType::isReadablePictureType(11));
}

} // namespace
} // namespace quarn
