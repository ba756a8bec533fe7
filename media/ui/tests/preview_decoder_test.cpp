// The preview's reads on their worker: only the newest request's picture is handed on; a read for a
// request that was replaced, dropped or outlived by the decoder is stopped where it is, not read to
// its end.
#include "media/readers/decode_budget.h"
#include "media/readers/dib_image.h"
#include "media/ui/preview_decoder.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quarn {
namespace {

using namespace std::chrono_literals;

// Reads that stand in for photos: "slow" runs until its read is stopped (or a long while passes,
// which fails the test), any other file is read at once.
class FakeReads {
public:
    PreviewDecoder::Read read()
    {
        return [this](const FileItem& file, int, int, PictureFailure*) -> std::unique_ptr<DibImage> {
            if (file.recordText() != "slow")
                return std::make_unique<DibImage>();
            slowStarted = true;
            const auto giveUp = std::chrono::steady_clock::now() + 10s;
            while (!DecodeBudget::ShouldStop() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(1ms);
            slowStopped = DecodeBudget::ShouldStop();
            slowEnded = true;
            return std::make_unique<DibImage>();
        };
    }
    PreviewDecoder::Done done()
    {
        return [this](std::uint64_t serial, std::unique_ptr<DibImage>, PictureFailure) {
            std::lock_guard lock(mutex);
            handed.push_back(serial);
            changed.notify_all();
        };
    }
    bool waitForHanded(size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return handed.size() >= count; });
    }
    static bool waitFor(const std::atomic<bool>& flag)
    {
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (!flag && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
        return flag;
    }

    std::atomic<bool> slowStarted { false };
    std::atomic<bool> slowStopped { false };
    std::atomic<bool> slowEnded { false };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint64_t> handed;
};

TEST(PreviewDecoder, OnlyTheNewestRequestIsHandedOnAndAnOlderReadIsStopped)
{
    // What happens to the slow read under way before the quick request comes.
    enum class Then { kNewRequest, kDropThenNewRequest };
    for (const Then then : { Then::kNewRequest, Then::kDropThenNewRequest }) {
        SCOPED_TRACE(static_cast<int>(then));
        FakeReads reads;
        PreviewDecoder decoder(reads.done(), reads.read());
        const std::uint64_t slow = decoder.Request(FileItem(nullptr, "slow"), 800, 600);
        ASSERT_TRUE(FakeReads::waitFor(reads.slowStarted));
        if (then == Then::kDropThenNewRequest) {
            decoder.Drop();
            ASSERT_TRUE(FakeReads::waitFor(reads.slowEnded)) << "a drop stops the read under way";
        }
        const std::uint64_t quick = decoder.Request(FileItem(nullptr, "quick"), 800, 600);
        EXPECT_NE(quick, slow);
        EXPECT_EQ(decoder.Latest(), quick);
        ASSERT_TRUE(reads.waitForHanded(1));
        ASSERT_TRUE(FakeReads::waitFor(reads.slowEnded));
        EXPECT_TRUE(reads.slowStopped) << "the old read was cut short";
        std::lock_guard lock(reads.mutex);
        EXPECT_EQ(reads.handed, std::vector<std::uint64_t> { quick });
    }
}

TEST(PreviewDecoder, GoingAwayStopsTheReadUnderWay)
{
    FakeReads reads;
    {
        PreviewDecoder decoder(reads.done(), reads.read());
        decoder.Request(FileItem(nullptr, "slow"), 800, 600);
        ASSERT_TRUE(FakeReads::waitFor(reads.slowStarted));
    }
    EXPECT_TRUE(reads.slowEnded);
    EXPECT_TRUE(reads.slowStopped);
    EXPECT_TRUE(reads.handed.empty());
}

// The serials are the owner's alone: a request from another thread stops the program where
// assertions are on, before it races the owner's count.
TEST(PreviewDecoder, ARequestFromAnotherThreadStopsTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    FakeReads reads;
    PreviewDecoder decoder(reads.done(), reads.read());
    for (const bool drop : { false, true }) {
        EXPECT_DEATH(
            {
                std::thread other([&] {
                    if (drop)
                        decoder.Drop();
                    else
                        decoder.Request(FileItem(nullptr, "quick"), 800, 600);
                });
                other.join();
            },
            "isCurrent")
            << (drop ? "Drop" : "Request");
    }
}

} // namespace
} // namespace quarn
