// The memory of the picture windows' scaled copies is kept for the next copy: a copy made after
// one was let go is made in its memory, two copies alive at once never share memory, and only
// the largest blocks up to the limits are kept.
#include "media/ui/kept_image_memory.h"

#include "media/readers/bitmap_headers.h"

#include <gtest/gtest.h>

#include <QImage>

#include <utility>
#include <vector>

namespace quarn {
namespace {

class KeptImageMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { KeptImageMemory::Release(); }
    void TearDown() override { KeptImageMemory::Release(); }
};

TEST_F(KeptImageMemoryTest, ACopyMadeAfterOneWasLetGoIsMadeInItsMemory)
{
    QImage first = KeptImageMemory::Make(QSize(640, 360), QImage::Format_RGB32);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(640, 360));
    EXPECT_EQ(first.format(), QImage::Format_RGB32);
    const uchar* memory = first.constBits();
    first.fill(Qt::red);
    EXPECT_EQ(KeptImageMemory::KeptBytes(), 0u);
    first = QImage();
    EXPECT_EQ(KeptImageMemory::KeptBytes(), std::size_t { 640 } * 360 * 4);

    // The same size, and a smaller one, are made in it; the copy writes its own pixels.
    for (const QSize size : { QSize(640, 360), QSize(300, 200) }) {
        QImage again = KeptImageMemory::Make(size, QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(again.isNull());
        EXPECT_EQ(again.constBits(), memory);
        EXPECT_EQ(again.size(), size);
        EXPECT_EQ(KeptImageMemory::KeptBytes(), 0u);
        again.fill(Qt::blue);
        EXPECT_EQ(again.pixel(size.width() - 1, size.height() - 1), qRgb(0, 0, 255));
    }
}

TEST_F(KeptImageMemoryTest, CopiesAliveAtOnceNeverShareMemory)
{
    QImage one = KeptImageMemory::Make(QSize(200, 100), QImage::Format_RGB32);
    one = QImage();
    QImage two = KeptImageMemory::Make(QSize(200, 100), QImage::Format_RGB32);
    QImage three = KeptImageMemory::Make(QSize(200, 100), QImage::Format_RGB32);
    // A copy larger than any kept block has memory of its own too.
    QImage larger = KeptImageMemory::Make(QSize(400, 100), QImage::Format_RGB32);
    ASSERT_FALSE(two.isNull());
    ASSERT_FALSE(three.isNull());
    ASSERT_FALSE(larger.isNull());
    EXPECT_NE(two.constBits(), three.constBits());
    two.fill(Qt::red);
    three.fill(Qt::green);
    larger.fill(Qt::blue);
    EXPECT_EQ(two.pixel(199, 99), qRgb(255, 0, 0));
    EXPECT_EQ(three.pixel(199, 99), qRgb(0, 255, 0));
}

TEST_F(KeptImageMemoryTest, OnlyTheLargestBlocksUpToTheLimitsAreKept)
{
    // One block more than are kept, each larger than the one before.
    std::vector<QImage> copies;
    std::size_t largest = 0;
    for (int i = 1; i <= KeptImageMemory::kMostBlocks + 1; ++i) {
        copies.push_back(KeptImageMemory::Make(QSize(100 * i, 100), QImage::Format_RGB32));
        ASSERT_FALSE(copies.back().isNull());
        if (i > 1)
            largest += std::size_t { 100 } * i * 100 * 4;
    }
    copies.clear();
    EXPECT_EQ(KeptImageMemory::KeptBytes(), largest);

    // A block above the bytes kept in all is not kept, and takes none of the others' places.
    const int side = 4200; // 4200 x 4200 x 4 bytes: over 64 MB
    ASSERT_GT(std::size_t { side } * side * 4, KeptImageMemory::kMostBytes);
    QImage huge = KeptImageMemory::Make(QSize(side, side), QImage::Format_RGB32);
    ASSERT_FALSE(huge.isNull());
    huge = QImage();
    EXPECT_EQ(KeptImageMemory::KeptBytes(), largest);

    // What is not a 32-bit copy of some size is not made.
    EXPECT_TRUE(KeptImageMemory::Make(QSize(0, 10), QImage::Format_RGB32).isNull());
    EXPECT_TRUE(KeptImageMemory::Make(QSize(10, 10), QImage::Format_Indexed8).isNull());
}

// A block made ready before any copy is kept once however often it is asked for, and the next
// copy of that size, or a smaller one, is made in it.
TEST_F(KeptImageMemoryTest, APreparedBlockIsKeptOnceAndTakenByTheNextCopy)
{
    const QSize screen(1920, 1080);
    KeptImageMemory::Prepare(screen);
    KeptImageMemory::Prepare(screen);
    EXPECT_EQ(KeptImageMemory::KeptBytes(), std::size_t { 1920 } * 1080 * 4);
    QImage copy = KeptImageMemory::Make(QSize(1620, 1080), QImage::Format_RGB32);
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(KeptImageMemory::KeptBytes(), 0u);
    // A copy made with no block kept has memory of its own, never a buffer kept for pictures.
    copy = QImage();
    KeptImageMemory::Release();
    releaseSparePixels();
    prepareSparePixels(std::int64_t { 1920 } * 1080 * 4 * 3);
    const std::int64_t forPictures = sparePixelBytes();
    copy = KeptImageMemory::Make(QSize(1620, 1080), QImage::Format_RGB32);
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(sparePixelBytes(), forPictures);
    releaseSparePixels();
    // Nothing is made for an empty size.
    copy = QImage();
    KeptImageMemory::Release();
    KeptImageMemory::Prepare(QSize(0, 1080));
    EXPECT_EQ(KeptImageMemory::KeptBytes(), 0u);
}

} // namespace
} // namespace quarn
