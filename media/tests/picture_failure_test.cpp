// Why a catalogued picture could not be shown, and the words shown in its place: a file gone
// from the disk is missing; a picture whose header (or the size the catalogue recorded with its
// thumbnail) asks for more pixel memory than a picture may have is too large; data that does
// not decode is unreadable, and the words say what the file's bytes are (empty, not a picture of
// its type, a picture of a kind not read, damaged).
#include "catalogue/file_item.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "media/file_pictures.h"
#include "media/readers/bitmap_headers.h"
#include "media/readers/picture_failure.h"
#include "picture_test_support.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using catalogue_testing::Bytes;
using catalogue_testing::freshFolder;
using catalogue_testing::freshVolumePath;
using catalogue_testing::writeFile;

void putLe(Bytes& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The headers of a 24-bit BMP picture of the given size, without its pixels.
Bytes bmpHeadersOnly(int width, int height)
{
    Bytes b = { 'B', 'M' };
    putLe(b, 54, 4);
    putLe(b, 0, 4);
    putLe(b, 54, 4);
    putLe(b, 40, 4);
    putLe(b, static_cast<std::uint32_t>(width), 4);
    putLe(b, static_cast<std::uint32_t>(height), 4);
    putLe(b, 1, 2);
    putLe(b, 24, 2);
    for (int i = 0; i < 6; ++i)
        putLe(b, 0, 4);
    return b;
}

// A JPEG start marker followed by bytes that are no JPEG.
Bytes brokenJpeg()
{
    Bytes b = { 0xFF, 0xD8, 0xFF, 0xE0 };
    for (int i = 0; i < 400; ++i)
        b.push_back(static_cast<std::uint8_t>((i * 37) & 0xFF));
    return b;
}

TEST(PictureFailure, EachPictureThatCannotBeShownIsToldWhy)
{
    const std::string folder = freshFolder("picture-failure");
    Volume volume(freshVolumePath("picture-failure.vol"));
    ASSERT_TRUE(volume.loaded());

    struct Case {
        const char* name;
        Bytes bytes;
        std::function<void(FileItem&, const std::string&)> after; // what befalls the file
        PictureError expected;
        int width, height;
        const char* words; // the start of what is shown after the name's line
    };
    const Case cases[] = {
        { "huge.bmp", bmpHeadersOnly(30000, 30000), nullptr, PictureError::kTooLarge, 30000, 30000,
            "huge\nThe picture is too large to show: 30000 x 30000 pixels need 2700 MB" },
        { "broken.jpg", brokenJpeg(), nullptr, PictureError::kUnreadable, 0, 0,
            "broken\nThe picture could not be read: the file is damaged." },
        // Told from the file's own bytes, as its import and its cell tell it.
        { "empty.jpg", {}, nullptr, PictureError::kUnreadable, 0, 0,
            "empty\nThe picture could not be read: the file is empty." },
        { "disguised.jpg",
            Bytes { 'R', 'I', 'F', 'F', 0x40, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ' }, nullptr,
            PictureError::kUnreadable, 0, 0,
            "disguised\nThe file is a WebP picture, a kind Quarn does not read." },
        { "notes.jpg", Bytes { 'b', 'r', 'e', 'a', 'd', '\n' }, nullptr, PictureError::kUnreadable, 0, 0,
            "notes\nThe picture could not be read: the file is not a picture of its type." },
        // Its thumbnail was made by a reduced decode, which recorded its real size.
        { "recorded.jpg", brokenJpeg(),
            [](FileItem& f, const std::string&) { f.values().setImageInfo(30000, 20000, 24); },
            PictureError::kTooLarge, 30000, 20000,
            "recorded\nThe picture is too large to show: 30000 x 20000" },
        { "gone.bmp", bmpHeadersOnly(8, 8), [](FileItem&, const std::string& path) { fs::remove(path); },
            PictureError::kMissing, 0, 0, "gone\nThe picture's file is missing" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        writeFile(path, c.bytes);
        FileItem file;
        ASSERT_EQ(volume.addLinkByPath(file, path.c_str()), 1);
        if (c.after)
            c.after(file, path);
        PictureFailure readerSaid;
        EXPECT_EQ(readFilePicture(file, 24, &readerSaid), nullptr);
        const PictureFailure failure = JudgePictureFailure(file, readerSaid);
        EXPECT_EQ(failure.error, c.expected);
        EXPECT_EQ(failure.width, c.width);
        EXPECT_EQ(failure.height, c.height);
        EXPECT_EQ(UnreadPictureText(file, readerSaid, file.name()).rfind(c.words, 0), 0u)
            << UnreadPictureText(file, readerSaid, file.name());
    }
    EXPECT_EQ(PictureProblemText({}, "fine.jpg"), "");
    EXPECT_EQ(PictureProblemText(PictureFailure::Of(PictureError::kUnreadable), ""),
        describePictureFailure(PictureFailure::Of(PictureError::kUnreadable)));
}

} // namespace
} // namespace quarn
