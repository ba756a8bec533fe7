// The pull source's request engine: queued reads are completed by its worker thread and
// handed back in order; a read that runs past the end is cut to it and succeeds; a short
// read in the middle of the stream fails; a flush hands back every waiting request and
// refuses new ones until it ends; synchronous reads see the same bytes.
#include "core/files/memory_data_stream.h"
#include "media/playback/async_source_filter.h"
#include "media/playback/base_filter.h"
#include "media/playback/media_sample.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace quarn {
namespace {

// Gives each offset a predictable value that does not simply repeat every 256 bytes: the i / 251
// term shifts the pattern. Offsets 0, 4096 and 8192 hold 0, 16 and 32, so a block read from the
// wrong request's position does not compare equal.
std::vector<std::uint8_t> counting(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// A stream that claims more bytes than it holds: reads stop short in the middle.
class ShortStream : public MemoryDataStream {
public:
    using MemoryDataStream::MemoryDataStream;
    // With 3000 bytes held this reports 8000, so a range of 2000 to 4000 lies inside the reported
    // length although only 1000 bytes of it can be read.
    std::int64_t size() override { return MemoryDataStream::size() + 5000; }
};

// The adapter and the filter are built on raw pointers, so the members are declared in dependency
// order and destroyed in reverse: the stream and its bytes outlive both.
class PullSource : public testing::Test {
protected:
    void SetUp() override
    {
        data_ = counting(10000);
        stream_ = std::make_unique<MemoryDataStream>(data_);
        stream_->open();
        adapter_ = std::make_unique<AsyncStream>(stream_.get());
        filter_.reset(new AsyncSourceFilter(adapter_.get(), MediaTypeFromFileType(12)));
        // Four buffers are enough for the tests here, which have at most three requests
        // outstanding.
        AllocatorProperties wanted { 4, 4096, 0, 0 };
        BaseAllocator* allocator = nullptr;
        ASSERT_EQ(pin()->RequestAllocator(nullptr, &wanted, &allocator), S_OK);
        allocator_.reset(allocator);
        // Gives up the reference that RequestAllocator returned; allocator_ keeps the allocator
        // alive from here on.
        allocator->Release();
        AllocatorProperties got;
        allocator_->GetProperties(&got);
        EXPECT_EQ(got.alignment, 1); // 0 is replaced by the stream's alignment
        ASSERT_EQ(allocator_->Commit(), S_OK);
    }
    void TearDown() override
    {
        // Runs while the filter, adapter and stream still exist; the filter then goes before the
        // objects it reads through.
        allocator_->Decommit();
        filter_.reset();
    }

    AsyncOutputPin* pin() { return filter_->outputPin(); }

    // The sample's times carry byte positions, one second per byte: position 8192 with length 4096
    // becomes 8192 s to 12288 s. The caller owns the returned reference and must release it,
    // either directly or after the sample has come back from WaitForNext.
    MediaSample* sampleFor(std::int64_t position, std::int64_t length)
    {
        MediaSample* s = nullptr;
        EXPECT_EQ(allocator_->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
        const ReferenceTime from = position * kUnitsPerSecond;
        const ReferenceTime to = (position + length) * kUnitsPerSecond;
        s->SetTime(&from, &to);
        return s;
    }

    std::vector<std::uint8_t> data_;
    std::unique_ptr<MemoryDataStream> stream_;
    std::unique_ptr<AsyncStream> adapter_;
    CountedRef<AsyncSourceFilter> filter_;
    CountedRef<BaseAllocator> allocator_;
};

TEST_F(PullSource, QueuedReadsComeBackInOrderAndTheLastIsCutAtTheEnd)
{
    std::int64_t total = 0, available = 0;
    ASSERT_EQ(pin()->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 10000);
    const std::int64_t starts[] = { 0, 4096, 8192 };
    for (std::int64_t start : starts)
        ASSERT_EQ(pin()->Request(sampleFor(start, 4096), static_cast<std::uintptr_t>(start)), S_OK);
    for (std::int64_t start : starts) {
        MediaSample* s = nullptr;
        std::uintptr_t user = 0;
        EXPECT_EQ(pin()->WaitForNext(5000, &s, &user), S_OK);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(user, static_cast<std::uintptr_t>(start));
        // The first two reads are full; the third has 10000 - 8192 = 1808 bytes left.
        const std::int64_t expected = std::min<std::int64_t>(4096, 10000 - start);
        EXPECT_EQ(s->GetActualDataLength(), expected);
        std::uint8_t* p = nullptr;
        s->GetPointer(&p);
        EXPECT_TRUE(std::equal(p, p + expected, data_.begin() + start));
        ReferenceTime from = 0, to = 0;
        s->GetTime(&from, &to);
        EXPECT_EQ(to, (start + expected) * kUnitsPerSecond); // the stop was cut to the end
        s->Release();
    }
    MediaSample* none = nullptr;
    std::uintptr_t user = 0;
    // With nothing queued and no flush under way, a zero wait reports a timeout, not the wrong
    // state that a flush gives.
    EXPECT_EQ(pin()->WaitForNext(0, &none, &user), VFW_E_TIMEOUT);

    std::vector<std::uint8_t> direct(300);
    EXPECT_EQ(pin()->SyncRead(700, 300, direct.data()), S_OK);
    EXPECT_TRUE(std::equal(direct.begin(), direct.end(), data_.begin() + 700));
    // 9000 + 4096 passes the end at 10000, so the synchronous path must cut the read to 1000 bytes
    // as well.
    MediaSample* s = sampleFor(9000, 4096);
    EXPECT_EQ(pin()->SyncReadAligned(s), S_OK);
    EXPECT_EQ(s->GetActualDataLength(), 1000);
    s->Release();
}

TEST_F(PullSource, AFlushHandsBackWaitingRequestsAndRefusesNewOnes)
{
    ASSERT_EQ(pin()->BeginFlush(), S_OK);
    MediaSample* refused = sampleFor(0, 100);
    EXPECT_EQ(pin()->Request(refused, 1), VFW_E_WRONG_STATE);
    // A refused request is not queued and will not come back from WaitForNext, so the caller still
    // has to release it.
    refused->Release();
    MediaSample* none = nullptr;
    std::uintptr_t user = 0;
    EXPECT_EQ(pin()->WaitForNext(1000, &none, &user), VFW_E_WRONG_STATE);
    EXPECT_EQ(none, nullptr);
    ASSERT_EQ(pin()->EndFlush(), S_OK);

    // Requests queued before a flush come back (read or not) and then the flush answers.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(pin()->Request(sampleFor(i * 1000, 1000), 10 + i), S_OK);
    ASSERT_EQ(pin()->BeginFlush(), S_OK);
    int back = 0;
    for (;;) {
        MediaSample* s = nullptr;
        // The worker may have read some, all or none of the three when the flush begins, so the
        // result is checked only once no sample comes back.
        const HRESULT hr = pin()->WaitForNext(1000, &s, &user);
        if (s == nullptr) {
            EXPECT_EQ(hr, VFW_E_WRONG_STATE);
            break;
        }
        ++back;
        s->Release();
    }
    EXPECT_EQ(back, 3);
    pin()->EndFlush();
    // Shows that EndFlush lets requests in again and that the worker still serves them.
    ASSERT_EQ(pin()->Request(sampleFor(0, 10), 1), S_OK);
    MediaSample* s = nullptr;
    EXPECT_EQ(pin()->WaitForNext(5000, &s, &user), S_OK);
    ASSERT_NE(s, nullptr);
    s->Release();
}

TEST(PullSourceShortRead, AShortReadInsideTheStreamFails)
{
    ShortStream stream(counting(3000));
    stream.open();
    AsyncStream adapter(&stream);
    CountedRef<AsyncSourceFilter> filter(new AsyncSourceFilter(&adapter, MediaTypeFromFileType(25)));
    AllocatorProperties wanted { 1, 4096, 1, 0 };
    BaseAllocator* allocator = nullptr;
    ASSERT_EQ(filter->outputPin()->RequestAllocator(nullptr, &wanted, &allocator), S_OK);
    allocator->Commit();
    MediaSample* s = nullptr;
    allocator->GetBuffer(&s, nullptr, nullptr, 0);
    const ReferenceTime from = 2000 * kUnitsPerSecond, to = 4000 * kUnitsPerSecond;
    s->SetTime(&from, &to);
    // Queueing succeeds because the range fits the reported size; the failure appears only when
    // the read is collected.
    ASSERT_EQ(filter->outputPin()->Request(s, 0), S_OK);
    MediaSample* back = nullptr;
    std::uintptr_t user = 0;
    EXPECT_EQ(filter->outputPin()->WaitForNext(5000, &back, &user), E_FAIL);
    // The sample is handed back even on failure, holding the 3000 - 2000 = 1000 bytes that were
    // read, so it must still be released.
    ASSERT_EQ(back, s);
    EXPECT_EQ(back->GetActualDataLength(), 1000);
    back->Release();
    allocator->Decommit();
    // This test holds the allocator by a plain pointer, so it drops the reference from
    // RequestAllocator itself.
    allocator->Release();
}

} // namespace
} // namespace quarn
