// Why a catalogued picture could not be shown, and the words shown in its place: a file gone
// from the disk is missing; a picture whose header (or the size the catalogue recorded with its
// thumbnail) asks for more pixel memory than a picture may have is too large; data that does
// not decode is damaged.
#include "catalogue/file_item.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "media/bitmap_headers.h"
#include "media/file_pictures.h"
#include "media/picture_failure.h"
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
        PictureProblem expected;
        const char* words;
    };
    const Case cases[] = {
        { "huge.bmp", bmpHeadersOnly(30000, 30000), nullptr, { PictureFailure::TooLarge, 30000, 30000 },
            "huge\nThis picture is too large to show (30000 x 30000 pixels)." },
        { "broken.jpg", brokenJpeg(), nullptr, { PictureFailure::Damaged, 0, 0 },
            "broken\nThis picture is damaged and cannot be shown." },
        // Its thumbnail was made by a reduced decode, which recorded its real size.
        { "recorded.jpg", brokenJpeg(),
            [](FileItem& f, const std::string&) { f.setImageInfo(20000, 15000, 24); },
            { PictureFailure::TooLarge, 20000, 15000 },
            "recorded\nThis picture is too large to show (20000 x 15000 pixels)." },
        { "gone.bmp", bmpHeadersOnly(8, 8), [](FileItem&, const std::string& path) { fs::remove(path); },
            { PictureFailure::Missing, 0, 0 }, "gone\nThe file of this picture cannot be found." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        writeFile(path, c.bytes);
        FileItem file;
        ASSERT_EQ(volume.addLinkByPath(file, path.c_str()), 1);
        if (c.after)
            c.after(file, path);
        EXPECT_EQ(readFilePicture(file, 24), nullptr);
        const PictureProblem problem = JudgePictureFailure(file);
        EXPECT_EQ(problem.reason, c.expected.reason);
        EXPECT_EQ(problem.width, c.expected.width);
        EXPECT_EQ(problem.height, c.expected.height);
        EXPECT_EQ(PictureProblemText(problem, file.name()), c.words);
    }
    EXPECT_EQ(PictureProblemText({}, "fine.jpg"), "");
    EXPECT_EQ(PictureProblemText({ PictureFailure::Damaged, 0, 0 }, ""),
        "This picture is damaged and cannot be shown.");
}

} // namespace
} // namespace quarn
