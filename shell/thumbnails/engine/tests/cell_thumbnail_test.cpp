// The thumbnail service of the engine, with no window code anywhere: what a cell shows for each
// kind of file, a missing thumbnail made and stored with the file (the cache later cells read),
// and the engine's workers making the thumbnails of a page of catalogued pictures.
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "shell/engine/tests/engine_test_support.h"
#include "shell/thumbnails/engine/cell_thumbnail.h"
#include "shell/thumbnails/engine/thumbnail_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace engine_testing;

// The two info words of a file's stored thumbnail (both 0 without one).
PackedSize storedInfo(const FileItem& file)
{
    std::uint32_t info[2] = { 0, 0 };
    file.values().readStoredThumbnail(nullptr, 0, info);
    return PackedSize { info[0], info[1] };
}

class CellThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = freshFolder("cell-thumbnail-" + name);
        volume = std::make_unique<Volume>(freshVolumePath("cell-thumbnail-" + name + ".vol"));
        ASSERT_TRUE(volume->loaded());
    }
    void TearDown() override { setCellThumbnailFunction({}); }

    // A picture of width x height added to the volume (no thumbnail is stored by the add).
    FileItem addPicture(const std::string& name, int width, int height)
    {
        const std::string path = folder + "/" + name;
        writeBytes(path, bmpBytes(width, height, 7));
        FileItem file;
        EXPECT_EQ(volume->addFileByPath(file, path.c_str()), 1);
        return file;
    }

    std::string folder;
    std::unique_ptr<Volume> volume;
};

TEST_F(CellThumbnailTest, AMissingThumbnailIsMadeStoredAndThenReadFromTheFile)
{
    FileItem file = addPicture("wide.bmp", 120, 60);
    ASSERT_EQ(storedInfo(file).packed, 0u);
    DisplayThumbnail out;
    // The plain road shows nothing for a file without a stored thumbnail, and stores nothing.
    EXPECT_FALSE(defaultCellThumbnail(file, 48, 32, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(storedInfo(file).packed, 0u);

    // Made when missing: stored at the volume's thumbnail size (64 x 64, proportions kept) and
    // shown fitted to the cell at 16 bits.
    ASSERT_TRUE(cellThumbnailMadeWhenMissing(file, 48, 32, out));
    const PackedSize stored = storedInfo(file);
    EXPECT_EQ(stored.low(), 64);
    EXPECT_EQ(stored.high(), 32);
    EXPECT_EQ(out.bitsPerPixel, 16);
    EXPECT_EQ(out.width, 48);
    EXPECT_EQ(out.height, 24);

    // From now on the plain road reads it from the file.
    DisplayThumbnail again;
    ASSERT_TRUE(defaultCellThumbnail(file, 48, 32, again));
    EXPECT_EQ(again.width, out.width);
    EXPECT_EQ(again.height, out.height);
}

// The cell that makes a missing thumbnail shows the thumbnail it has in hand; every later cell
// reads the stored one back. Both must be the same picture, for pictures reduced by sampling and
// by averaging, wide and tall, into cells smaller and larger than the stored size.
TEST_F(CellThumbnailTest, AThumbnailJustMadeShowsAsItWillWhenReadBack)
{
    const struct {
        const char* name;
        int width, height, side;
    } cases[] = {
        { "wide.bmp", 120, 60, 48 },
        { "tall.bmp", 60, 120, 33 },
        { "square.bmp", 50, 50, 96 },
        { "large.bmp", 300, 200, 40 },
    };
    for (const auto& c : cases) {
        FileItem file = addPicture(c.name, c.width, c.height);
        DisplayThumbnail made;
        ASSERT_TRUE(cellThumbnailMadeWhenMissing(file, c.side, 32, made)) << c.name;
        DisplayThumbnail read;
        ASSERT_TRUE(defaultCellThumbnail(file, c.side, 32, read)) << c.name;
        ASSERT_EQ(made.width, read.width) << c.name;
        ASSERT_EQ(made.height, read.height) << c.name;
        ASSERT_EQ(made.stride, read.stride) << c.name;
        EXPECT_EQ(made.bitsPerPixel, read.bitsPerPixel) << c.name;
        const size_t bytes = static_cast<size_t>(made.stride) * static_cast<size_t>(made.height);
        EXPECT_TRUE(std::equal(made.pixels.get(), made.pixels.get() + bytes, read.pixels.get())) << c.name;
    }
}

TEST_F(CellThumbnailTest, WhatACellShowsFollowsTheKindOfFile)
{
    int asked = 0;
    setCellThumbnailFunction([&](FileItem& file, int side, int bitsPerPixel, DisplayThumbnail& out) {
        ++asked;
        return cellThumbnailMadeWhenMissing(file, side, bitsPerPixel, out);
    });
    FileItem picture = addPicture("tall.bmp", 30, 90);
    DisplayThumbnail out;
    EXPECT_TRUE(catalogueFileThumbnail(picture, 64, 32, out));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(out.height, 64);

    // A sound has no picture: the service is not asked.
    const std::string sound = folder + "/tune.wav";
    writeBytes(sound, { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E' });
    FileItem soundFile;
    ASSERT_EQ(volume->addFileByPath(soundFile, sound.c_str()), 1);
    EXPECT_FALSE(catalogueFileThumbnail(soundFile, 64, 32, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(asked, 1);

    // Files outside the volume: a picture gets one made in memory (nothing is stored anywhere),
    // a sound, a missing picture and no path at all get none.
    setCellThumbnailFunction({});
    const std::string loose = folder + "/loose.bmp";
    writeBytes(loose, bmpBytes(40, 20, 3));
    ASSERT_TRUE(pathFileThumbnail(loose, 0, 32, 32, out));
    EXPECT_EQ(out.width, 32);
    EXPECT_EQ(out.height, 16);
    EXPECT_FALSE(pathFileThumbnail(sound, 0, 32, 32, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(pathFileThumbnail(folder + "/gone.bmp", 0, 32, 32, out));
    EXPECT_FALSE(pathFileThumbnail("", 0, 32, 32, out));
}

// A painter that only asks the service, as a program without windows would: the cell it hands
// back carries the picture's size.
class ServiceOnlyCell : public CellImage {
public:
    ServiceOnlyCell(int width, int height)
        : width(width)
        , height(height)
    { }
    int width;
    int height;
};

class ServiceOnlyPainter : public JobPainter {
public:
    std::unique_ptr<CellImage> drawJob(const ThumbnailRequest& request, const ThumbnailJob& job) override
    {
        FileItem file = job.file;
        DisplayThumbnail picture;
        if (!catalogueFileThumbnail(file, request.sizeX, 32, picture))
            return nullptr;
        return std::make_unique<ServiceOnlyCell>(picture.width, picture.height);
    }
};

TEST_F(CellThumbnailTest, TheEngineMakesAndStoresThePagesThumbnailsWithoutWindows)
{
    std::vector<FileItem> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(addPicture("p" + std::to_string(i) + ".bmp", 40 + 20 * i, 30));
    setCellThumbnailFunction(cellThumbnailMadeWhenMissing);
    CMRQThumbnailEngine engine([] { return std::make_unique<ServiceOnlyPainter>(); });
    ASSERT_TRUE(engine.start());
    QueueMessageTarget window;
    auto inbox = std::make_shared<CellInbox>();
    auto request = std::make_unique<ThumbnailRequest>();
    for (int i = 0; i < 4; ++i)
        request->addJob(i, static_cast<std::uint64_t>(i + 1), files[static_cast<size_t>(i)].fileType(),
            files[static_cast<size_t>(i)], "");
    request->window = &window;
    request->inbox = inbox;
    request->sizeX = request->sizeY = 32;
    request->requestId = 9;
    ASSERT_TRUE(engine.queueRequest(std::move(request)));

    bool allDone = false;
    Message m;
    while (!allDone && window.take(m, 10000))
        allDone = m.id == TNM_ALLDONE && m.lParam == 9;
    engine.stop();
    ASSERT_TRUE(allDone);

    int cells = 0;
    FinishedCell cell;
    while (inbox->take(cell)) {
        ASSERT_NE(cell.image, nullptr);
        const auto& made = static_cast<const ServiceOnlyCell&>(*cell.image);
        EXPECT_EQ(made.width, 32);
        ++cells;
    }
    EXPECT_EQ(cells, 4);
    for (const FileItem& file : files)
        EXPECT_EQ(storedInfo(file).low(), 64) << file.name();
}

} // namespace
} // namespace quarn
