// The read a double click's first click starts: the second click takes the picture read for its
// file and room (waiting for the read under way), and nothing else; a read let go is stopped where
// it is, not read to its end.
#include "media/readers/decode_budget.h"
#include "media/readers/dib_image.h"
#include "media/ui/open_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quarn {
namespace {

using namespace std::chrono_literals;

// Reads that stand in for photos: "slow" runs until its read is stopped (or a long while passes,
// which fails the test), "late" takes a moment, any other file is read at once.
class FakeReads {
public:
    OpenAhead::Read read()
    {
        return [this](const FileItem& file, int, int, PictureFailure*) -> std::unique_ptr<DibImage> {
            ++reads;
            if (file.recordText() == "late")
                std::this_thread::sleep_for(50ms);
            if (file.recordText() == "slow") {
                slowStarted = true;
                const auto giveUp = std::chrono::steady_clock::now() + 10s;
                while (!DecodeBudget::ShouldStop() && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(1ms);
                slowStopped = DecodeBudget::ShouldStop();
                slowEnded = true;
            }
            auto picture = std::make_unique<DibImage>();
            made = picture.get();
            return picture;
        };
    }
    static bool waitFor(const std::atomic<bool>& flag)
    {
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (!flag && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
        return flag;
    }

    std::atomic<int> reads { 0 };
    std::atomic<const DibImage*> made { nullptr };
    std::atomic<bool> slowStarted { false };
    std::atomic<bool> slowStopped { false };
    std::atomic<bool> slowEnded { false };
};

TEST(OpenAhead, TheSecondClickTakesThePictureReadForItsFileAndRoom)
{
    FakeReads reads;
    OpenAhead ahead(reads.read());
    ahead.Request(FileItem(nullptr, "late"), "late", 1920, 1080);
    // Asked again (the release of the second click): not read twice.
    ahead.Request(FileItem(nullptr, "late"), "late", 1920, 1080);
    EXPECT_TRUE(ahead.pending());
    std::unique_ptr<DibImage> picture;
    PictureFailure failure;
    ASSERT_TRUE(ahead.Take("late", 1920, 1080, picture, failure)) << "the read under way is waited for";
    EXPECT_EQ(picture.get(), reads.made.load());
    EXPECT_EQ(reads.reads.load(), 1);
    EXPECT_FALSE(ahead.pending());
    std::unique_ptr<DibImage> again;
    EXPECT_FALSE(ahead.Take("late", 1920, 1080, again, failure)) << "a picture is taken once";
}

TEST(OpenAhead, AnotherFileOrRoomIsNotTakenAndStopsTheRead)
{
    for (const bool otherRoom : { false, true }) {
        SCOPED_TRACE(otherRoom);
        FakeReads reads;
        OpenAhead ahead(reads.read());
        ahead.Request(FileItem(nullptr, "slow"), "slow", 1920, 1080);
        ASSERT_TRUE(FakeReads::waitFor(reads.slowStarted));
        std::unique_ptr<DibImage> picture;
        PictureFailure failure;
        EXPECT_FALSE(otherRoom ? ahead.Take("slow", 800, 600, picture, failure)
                               : ahead.Take("quick", 1920, 1080, picture, failure));
        EXPECT_EQ(picture, nullptr);
        ASSERT_TRUE(FakeReads::waitFor(reads.slowEnded));
        EXPECT_TRUE(reads.slowStopped) << "the read nobody takes was cut short";
    }
}

TEST(OpenAhead, ADropStopsTheReadWithoutWaitingAndLeavesNothingToTake)
{
    FakeReads reads;
    OpenAhead ahead(reads.read());
    ahead.Request(FileItem(nullptr, "slow"), "slow", 1920, 1080);
    ASSERT_TRUE(FakeReads::waitFor(reads.slowStarted));
    ahead.Drop();
    EXPECT_FALSE(ahead.pending());
    ASSERT_TRUE(FakeReads::waitFor(reads.slowEnded));
    EXPECT_TRUE(reads.slowStopped);
    std::unique_ptr<DibImage> picture;
    PictureFailure failure;
    EXPECT_FALSE(ahead.Take("slow", 1920, 1080, picture, failure));
    EXPECT_EQ(picture, nullptr);
}

} // namespace
} // namespace quarn
