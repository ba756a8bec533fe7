// The filter layer under the pull source: pins agree a media type as they connect, a pull
// source's pin completes a connection only for a reader that asked for its reader interface,
// the list keeps its spare nodes, and the memory allocator's buffers, commit and decommit
// (pending while samples are out) and samples' times and lengths.
#include "core/files/memory_data_stream.h"
#include "media/playback/async_source_filter.h"
#include "media/playback/base_filter.h"
#include "media/playback/media_sample.h"
#include "media/playback/object_list.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quarn {
namespace {

// A filter with one pin of either direction whose types are a fixed list; it accepts the
// types of a second list and can ask the pull source for its reader when it connects.
class TestPin : public BasePin {
public:
    TestPin(BaseFilter* filter, RecursiveLock& lock, PinDirection direction)
        : BasePin(filter, lock, "Test", direction)
    { }
    // The types mediaTypeAt() hands out, in this order; they are independent of accepted, so a pin
    // can offer types it would refuse.
    std::vector<MediaTypeHolder> offered;
    std::vector<MediaTypeHolder> accepted;
    // Logs what checkMediaType() was asked, refused types included, so a test can tell which types
    // a connection really tried. It grows across connections, so tests clear it before the one
    // they measure.
    std::vector<MediaTypeHolder> attempts;
    bool askReader = true;

    HRESULT checkMediaType(const MediaTypeHolder& type) override
    {
        attempts.push_back(type);
        for (const auto& a : accepted)
            if (a == type)
                return S_OK;
        // S_FALSE is a COM success code, so a refusal shows only when the result is compared with
        // S_OK.
        return S_FALSE;
    }
    HRESULT mediaTypeAt(int position, MediaTypeHolder* type) override
    {
        // The lower bound is needed before the cast below, which would turn a negative position
        // into a huge index.
        if (position < 0 || position >= static_cast<int>(offered.size()))
            return VFW_S_NO_MORE_ITEMS;
        *type = offered[static_cast<std::size_t>(position)];
        return S_OK;
    }
    HRESULT completeConnect(BasePin* pin) override
    {
        // The cast gives null when the other end is another TestPin, so plain pairs connect
        // without a reader. For a pull source's pin the call itself is what matters: without it
        // the source ends the connection with VFW_E_NO_TRANSPORT.
        if (auto* output = dynamic_cast<AsyncOutputPin*>(pin); output && askReader)
            output->QueryAsyncReader();
        return S_OK;
    }
};

class TestFilter : public BaseFilter {
public:
    explicit TestFilter(PinDirection direction)
        : BaseFilter(lock_)
        , pin(this, lock_, direction)
    { }
    int pinCount() override { return 1; }
    // Points into the filter itself and adds no reference, so the pointer is good only while the
    // filter lives.
    BasePin* pinAt(int n) override { return n == 0 ? &pin : nullptr; }
    // Declared before pin because members are constructed in declaration order and pin's
    // constructor is handed this lock; it is also destroyed after pin.
    RecursiveLock lock_;
    TestPin pin;
};

// Leaves the format type at its default, which is what makes the result a partial type for
// Connect().
MediaTypeHolder streamOf(MediaTypeCode subtype)
{
    MediaTypeHolder t;
    t.majortype = kMediaTypeStream;
    t.subtype = subtype;
    return t;
}

// Any set format type makes the type full; the tests only compare this code and never look for a
// format block behind it.
MediaTypeHolder full(MediaTypeCode subtype)
{
    MediaTypeHolder t = streamOf(subtype);
    t.formattype = FourCc('f', 'o', 'r', 'm');
    return t;
}

TEST(FilterConnection, AFullTypeIsTheOnlyOneTriedAndAPartialOneFiltersTheOffers)
{
    CountedRef<TestFilter> out(new TestFilter(PinDirection::Output));
    CountedRef<TestFilter> in(new TestFilter(PinDirection::Input));
    // AVI is offered first and WAVE second, so agreeing on WAVE further down cannot come from
    // simply taking the first offer.
    in->pin.offered = { full(kMediaSubtypeAvi), full(kMediaSubtypeWave) };
    in->pin.accepted = { full(kMediaSubtypeWave), full(kMediaSubtypeAvi) };
    out->pin.accepted = in->pin.accepted;

    // A full type: only it is attempted, and a refusal is final.
    EXPECT_EQ(out->pin.Connect(&in->pin, nullptr), S_OK);
    // Each end is disconnected separately, since one pin's Disconnect() does not stand in for the
    // other's.
    ASSERT_EQ(out->pin.Disconnect(), S_OK);
    in->pin.Disconnect();
    out->pin.attempts.clear();
    // Neither pin accepts this subtype, while both accept the two offered ones. A single attempt
    // below therefore shows that Connect() did not fall back on the offers.
    const MediaTypeHolder au = full(kMediaSubtypeAu);
    EXPECT_EQ(out->pin.Connect(&in->pin, &au), VFW_E_TYPE_NOT_ACCEPTED);
    ASSERT_EQ(out->pin.attempts.size(), 1u);
    EXPECT_EQ(out->pin.attempts[0], au);
    EXPECT_FALSE(out->pin.isConnected());

    // A partial type (no format type) filters the receiving pin's offers: the WAVE type only.
    out->pin.attempts.clear();
    const MediaTypeHolder partial = streamOf(kMediaSubtypeWave);
    ASSERT_EQ(out->pin.Connect(&in->pin, &partial), S_OK);
    // Two types are offered but one is attempted: the AVI offer is dropped for its subtype before
    // checkMediaType() is asked.
    ASSERT_EQ(out->pin.attempts.size(), 1u);
    EXPECT_EQ(out->pin.attempts[0].subtype, kMediaSubtypeWave);
    MediaTypeHolder agreed;
    EXPECT_EQ(in->pin.ConnectionMediaType(&agreed), S_OK);
    // The agreed type is the receiving pin's complete offer, format type included, not the partial
    // type passed to Connect().
    EXPECT_EQ(agreed, full(kMediaSubtypeWave));
    BasePin* other = nullptr;
    ASSERT_EQ(in->pin.ConnectedTo(&other), S_OK);
    EXPECT_EQ(other, &out->pin);
    // ConnectedTo() hands out a counted reference that the caller has to release.
    other->Release();
    // Connected pins hold each other's filters: both ends let go.
    EXPECT_EQ(out->pin.Disconnect(), S_OK);
    EXPECT_EQ(in->pin.Disconnect(), S_OK);
}

TEST(FilterConnection, DirectionStateAndDisconnectRules)
{
    CountedRef<TestFilter> a(new TestFilter(PinDirection::Output));
    CountedRef<TestFilter> b(new TestFilter(PinDirection::Output));
    CountedRef<TestFilter> in(new TestFilter(PinDirection::Input));
    in->pin.offered = { full(kMediaSubtypeAvi) };
    in->pin.accepted = in->pin.offered;
    a->pin.accepted = in->pin.offered;
    // Gives b an offer that a accepts, so the pair has a candidate type and the error expected
    // next is about the direction.
    b->pin.offered = in->pin.offered;
    EXPECT_EQ(a->pin.Connect(&b->pin, nullptr), VFW_E_INVALID_DIRECTION);
    // Disconnecting a pin that is not connected is no error; S_FALSE says there was nothing to do.
    EXPECT_EQ(a->pin.Disconnect(), S_FALSE);

    // Pausing is enough to block a connection: the filter has to be stopped, not merely not
    // running.
    ASSERT_EQ(a->Pause(), S_OK);
    EXPECT_EQ(a->pin.Connect(&in->pin, nullptr), VFW_E_NOT_STOPPED);
    ASSERT_EQ(a->Stop(), S_OK);
    ASSERT_EQ(a->pin.Connect(&in->pin, nullptr), S_OK);
    EXPECT_EQ(a->pin.Connect(&in->pin, nullptr), VFW_E_ALREADY_CONNECTED);
    ASSERT_EQ(a->Run(5), S_OK);
    // The refused call leaves the connection in place, which is why the same call returns S_OK
    // once the filter has stopped.
    EXPECT_EQ(a->pin.Disconnect(), VFW_E_NOT_STOPPED);
    FilterState state = FilterState::Stopped;
    a->GetState(&state);
    EXPECT_EQ(state, FilterState::Running);
    EXPECT_EQ(a->startTime(), 5);
    a->Stop();
    EXPECT_EQ(a->pin.Disconnect(), S_OK);
    in->pin.Disconnect();

    BasePin* found = nullptr;
    EXPECT_EQ(a->FindPin("Test", &found), S_OK);
    EXPECT_EQ(found, &a->pin);
    found->Release();
    // A failed search overwrites the result with null. Here found still held the address of the
    // pin released above, so a caller never keeps a stale pointer from an earlier search.
    EXPECT_EQ(a->FindPin("Output", &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
}

TEST(PullSourcePin, ConnectsOnlyAReaderThatAskedAndOffersOneType)
{
    MemoryDataStream data(std::vector<std::uint8_t>(1000, 7));
    data.open();
    // The stream and the filters below work through plain pointers. Locals are destroyed in
    // reverse order, so the references to the filters go before stream, and stream before data.
    AsyncStream stream(&data);
    const MediaTypeHolder wave = MediaTypeFromFileType(12);
    CountedRef<AsyncSourceFilter> source(new AsyncSourceFilter(&stream, wave));
    AsyncOutputPin* output = source->outputPin();
    EXPECT_EQ(output->name(), "Output");

    MediaTypeHolder type;
    EXPECT_EQ(output->mediaTypeAt(0, &type), S_OK);
    EXPECT_EQ(type, wave);
    // Running past the single type is the normal end of the enumeration, whereas a negative
    // position is a caller's error with its own code.
    EXPECT_EQ(output->mediaTypeAt(1, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(output->mediaTypeAt(-1, &type), E_INVALIDARG);
    EXPECT_EQ(output->QueryAccept(&wave), S_OK);
    EXPECT_EQ(output->QueryAccept(nullptr), E_POINTER);
    const MediaTypeHolder avi = MediaTypeFromFileType(25);
    EXPECT_EQ(output->QueryAccept(&avi), S_FALSE);

    CountedRef<TestFilter> reader(new TestFilter(PinDirection::Input));
    reader->pin.accepted = { wave };
    // The types still agree, so the failure below comes from the missing reader request alone.
    reader->pin.askReader = false;
    EXPECT_EQ(output->Connect(&reader->pin, nullptr), VFW_E_NO_TRANSPORT);
    // The failure comes after the types were agreed, so both ends have to be undone; the same two
    // pins can then connect on the second try.
    EXPECT_FALSE(output->isConnected());
    EXPECT_FALSE(reader->pin.isConnected());
    reader->pin.askReader = true;
    EXPECT_EQ(output->Connect(&reader->pin, nullptr), S_OK);
    output->Disconnect();
    reader->pin.Disconnect();

    // A source offering any subtype of a stream accepts every subtype.
    CountedRef<AsyncSourceFilter> any(new AsyncSourceFilter(&stream, MediaTypeFromFileType(1)));
    EXPECT_EQ(any->outputPin()->QueryAccept(&avi), S_OK);
    const MediaTypeHolder midi = MediaTypeFromFileType(18);
    // The open subtype does not loosen the major type: MIDI has a major type of its own and is
    // refused.
    EXPECT_EQ(any->outputPin()->QueryAccept(&midi), S_FALSE);
}

TEST(MediaTypes, TypeIdsMapToTheOfferedTypesAndBack)
{
    const MediaTypeHolder midi = MediaTypeFromFileType(18);
    EXPECT_EQ(midi.majortype, kMediaTypeMidi);
    EXPECT_EQ(midi.subtype, kGuidNull);
    const MediaTypeHolder plain = MediaTypeFromFileType(2); // a picture: no row
    EXPECT_EQ(plain.majortype, kMediaTypeStream);
    EXPECT_EQ(plain.subtype, kGuidNull);
    struct Row {
        int id;
        MediaTypeCode subtype;
        // The id the reverse lookup gives. Several ids share a subtype, so it can differ from id:
        // 78 becomes WAVE and comes back as 12, and 25 becomes AVI and comes back as 70.
        int back;
    };
    // The codes 'DVSD' and 'dvsd' differ only in case and still return to their own ids, 53 and
    // 81, so subtypes must be compared exactly.
    for (const Row& row : { Row { 12, kMediaSubtypeWave, 12 }, Row { 78, kMediaSubtypeWave, 12 },
             Row { 25, kMediaSubtypeAvi, 70 }, Row { 70, kMediaSubtypeAvi, 70 },
             Row { 24, kMediaSubtypeQtMovie, 71 }, Row { 38, FourCc('Y', 'U', 'Y', '2'), 38 },
             Row { 53, FourCc('D', 'V', 'S', 'D'), 53 }, Row { 81, FourCc('d', 'v', 's', 'd'), 81 },
             Row { 66, kMediaSubtypeMpeg1System, 66 }, Row { 105, kMediaSubtypeAnalogSecamL, 105 } }) {
        SCOPED_TRACE(row.id);
        const MediaTypeHolder t = MediaTypeFromFileType(row.id);
        EXPECT_EQ(t.subtype, row.subtype);
        EXPECT_EQ(FileTypeFromMediaType(t), row.back);
    }
    // A stream type without a subtype maps back to 0, so the id 2 it was made from is lost.
    EXPECT_EQ(FileTypeFromMediaType(plain), 0);
    EXPECT_EQ(FileTypeFromMediaType(midi), 18);
}

TEST(ObjectList, KeepsOrderAndAtMostTenSpareNodes)
{
    int objects[15] {};
    ObjectList list;
    for (int& o : objects)
        list.addTail(&o);
    ASSERT_EQ(list.count(), 15);
    EXPECT_EQ(list.find(&objects[3]) != nullptr, true);
    EXPECT_EQ(list.removeAt(list.find(&objects[3])), &objects[3]);
    auto pos = list.headPosition();
    // next() returns the object at the position passed in, so starting from the head position
    // yields the first object, not the second.
    EXPECT_EQ(list.next(pos), &objects[0]);
    // Null is the sign of an empty list, so a stored null pointer would end this loop early.
    while (list.removeHead() != nullptr) { }
    EXPECT_EQ(list.count(), 0);
    // Fifteen nodes were given up, one by removeAt() and fourteen by removeHead(), yet the spares
    // stop at the limit. The addTail() below then takes its node from them.
    EXPECT_EQ(list.cachedNodes(), ObjectList::kCacheLimit);
    EXPECT_EQ(list.removeHead(), nullptr);
    list.addTail(&objects[0]);
    EXPECT_EQ(list.cachedNodes(), ObjectList::kCacheLimit - 1);
}

// The memory allocator with 2 buffers, committed.
CountedRef<MemoryAllocator> committedAllocator(std::int32_t size = 100, std::int32_t alignment = 64)
{
    CountedRef<MemoryAllocator> a(new MemoryAllocator);
    AllocatorProperties request { 2, size, alignment, 0 }, actual;
    // EXPECT is used because a fatal ASSERT returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(a->SetProperties(request, &actual), S_OK);
    EXPECT_EQ(a->Commit(), S_OK);
    return a;
}

TEST(MemoryAllocator, SizesBuffersByTheAlignmentAndRefusesBadOnes)
{
    CountedRef<MemoryAllocator> a(new MemoryAllocator);
    AllocatorProperties actual;
    EXPECT_EQ(a->SetProperties(AllocatorProperties { 2, 100, 0, 0 }, &actual), VFW_E_BADALIGN);
    // A refused request reports default properties, not the values asked for.
    EXPECT_EQ(actual, AllocatorProperties {});
    ASSERT_EQ(a->SetProperties(AllocatorProperties { 2, 100, 64, 0 }, &actual), S_OK);
    // 100 bytes are rounded up to the next multiple of 64, which is 128; samples report this size
    // too.
    EXPECT_EQ(actual.bufferSize, 128);
    EXPECT_EQ(a->Commit(), S_OK);
    // The properties are fixed while committed, even for a request equal to the one in force.
    EXPECT_EQ(a->SetProperties(AllocatorProperties { 2, 100, 64, 0 }, &actual), VFW_E_ALREADY_COMMITTED);
    MediaSample* s = nullptr;
    ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->GetSize(), 128);
    std::uint8_t* p = nullptr;
    s->GetPointer(&p);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    s->Release();
    a->Decommit();
}

TEST(MemoryAllocator, DecommitWaitsForTheLastSampleAndCommitCancelsIt)
{
    CountedRef<MemoryAllocator> a = committedAllocator();
    MediaSample* first = nullptr;
    MediaSample* second = nullptr;
    ASSERT_EQ(a->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(a->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
    MediaSample* third = nullptr;
    // Both buffers are held by this thread, so without kNoWait the call would wait for a release
    // that cannot come.
    EXPECT_EQ(a->GetBuffer(&third, nullptr, nullptr, BaseAllocator::kNoWait), VFW_E_TIMEOUT);
    std::int32_t free = -1;
    a->GetFreeCount(&free);
    EXPECT_EQ(free, 0);

    EXPECT_EQ(a->Decommit(), S_OK);
    EXPECT_TRUE(a->decommitPending());
    EXPECT_EQ(a->Commit(), S_OK); // cancels the pending decommit, allocating nothing
    EXPECT_FALSE(a->decommitPending());
    EXPECT_TRUE(a->committed());

    ASSERT_EQ(a->Decommit(), S_OK);
    EXPECT_TRUE(a->decommitPending());
    // Once a decommit is pending, a request fails at once instead of waiting, even without
    // kNoWait.
    EXPECT_EQ(a->GetBuffer(&third, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    first->Release();
    EXPECT_TRUE(a->decommitPending());
    second->Release();
    EXPECT_FALSE(a->decommitPending());
    a->GetFreeCount(&free);
    EXPECT_EQ(free, 2);
    // The block is kept: committing again hands out the same buffers.
    ASSERT_EQ(a->Commit(), S_OK);
    MediaSample* again = nullptr;
    ASSERT_EQ(a->GetBuffer(&again, nullptr, nullptr, 0), S_OK);
    // Both samples were released, so first and second serve here only as addresses to compare.
    // Either may come back.
    EXPECT_TRUE(again == first || again == second);
    again->Release();
    a->Decommit();
}

TEST(MemoryAllocator, AWaitingGetBufferWakesWhenASampleComesBack)
{
    CountedRef<MemoryAllocator> a = committedAllocator();
    MediaSample* held[2] {};
    a->GetBuffer(&held[0], nullptr, nullptr, 0);
    a->GetBuffer(&held[1], nullptr, nullptr, 0);
    MediaSample* got = nullptr;
    // The result does not depend on whether the waiter or the release runs first: with held[0]
    // still out, held[1] is the only sample it can get. Reading got is sound only after join().
    std::thread waiter([&] { a->GetBuffer(&got, nullptr, nullptr, 0); });
    held[1]->Release();
    waiter.join();
    EXPECT_EQ(got, held[1]); // the last one back is the first one out
    got->Release();
    held[0]->Release();
    a->Decommit();
    EXPECT_FALSE(a->decommitPending());
}

TEST(MediaSample, TimesLengthsFlagsAndType)
{
    CountedRef<MemoryAllocator> a = committedAllocator();
    MediaSample* s = nullptr;
    ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    ReferenceTime start = 0, stop = 0;
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    const ReferenceTime at = 40;
    s->SetTime(&at, nullptr);
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    // Without a stop time the sample reports start plus one, 40 + 1 = 41, and a success code that
    // tells it from a real stop time.
    EXPECT_EQ(stop, 41);
    const ReferenceTime end = 90;
    s->SetTime(&at, &end);
    EXPECT_EQ(s->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 90);

    // The limit is the rounded size: 128 is the largest length here and 129 is refused. The
    // refusal leaves the length as it was, the whole buffer for this new sample.
    EXPECT_EQ(s->SetActualDataLength(s->GetSize() + 1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->GetActualDataLength(), s->GetSize());
    EXPECT_EQ(s->SetActualDataLength(10), S_OK);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    s->SetSyncPoint(true);
    EXPECT_EQ(s->IsSyncPoint(), S_OK);
    std::int64_t m0 = 0, m1 = 0;
    // Media times are kept apart from the times set above, so they are still unset here.
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
    const std::int64_t ms = 100, me = 150;
    s->SetMediaTime(&ms, &me);
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), S_OK);
    EXPECT_EQ(m1, 150);
    std::unique_ptr<MediaTypeHolder> type;
    EXPECT_EQ(s->GetMediaType(&type), S_FALSE);
    const MediaTypeHolder wave = MediaTypeFromFileType(12);
    s->SetMediaType(&wave);
    EXPECT_EQ(s->GetMediaType(&type), S_OK);
    EXPECT_EQ(*type, wave);
    // The last release forgets the flags and the type and returns the sample.
    s->Release();
    MediaSample* again = nullptr;
    ASSERT_EQ(a->GetBuffer(&again, nullptr, nullptr, 0), S_OK);
    // The allocator has two buffers, so getting this one again shows that the last sample returned
    // is handed out first, which lets the flags check look at the same sample.
    EXPECT_EQ(again, s);
    EXPECT_EQ(again->flags() & (MediaSample::kSyncPoint | MediaSample::kTypeChanged), 0u);
    again->Release();
    a->Decommit();
}

} // namespace
} // namespace quarn
