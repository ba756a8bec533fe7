#include "shell/thumbnails/engine/thumbnail_engine.h"

#include "catalogue/media_type.h"
#include "core/files/file_data_stream.h"
#include "media/readers/bitmap_headers.h"
#include "media/readers/decode_budget.h"
#include "media/readers/dib_image.h"
#include "media/thumbnails/thumbnail_maker.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quarn {
namespace {

// A drawn cell that remembers its job.
class FakeCell : public CellImage {
public:
    explicit FakeCell(int index)
        : index(index)
    { }
    int index;
};

// Draws a FakeCell, optionally slowly, and counts what it drew.
class FakePainter : public JobPainter {
public:
    explicit FakePainter(std::atomic<int>* drawn = nullptr, int delayMicroseconds = 0)
        : drawn_(drawn)
        , delay_(delayMicroseconds)
    { }
    std::unique_ptr<CellImage> drawJob(const ThumbnailRequest&, const ThumbnailJob& job) override
    {
        if (delay_ > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(delay_));
        if (drawn_)
            ++*drawn_;
        return std::make_unique<FakeCell>(job.index);
    }

private:
    std::atomic<int>* drawn_;
    int delay_;
};

std::unique_ptr<ThumbnailRequest> makeRequest(
    int jobs, std::int32_t id, MessageTarget* window, std::shared_ptr<CellInbox> inbox, int firstIndex = 0)
{
    auto request = std::make_unique<ThumbnailRequest>();
    for (int i = 0; i < jobs; ++i)
        request->addJob(firstIndex + i, static_cast<std::uint64_t>(firstIndex + i + 1), 2, FileItem(),
            "/pictures/" + std::to_string(i) + ".jpg");
    request->window = window;
    request->inbox = std::move(inbox);
    request->sizeX = request->sizeY = 64;
    request->border = request->border2 = 5;
    request->requestId = id;
    return request;
}

std::vector<Message> drain(QueueMessageTarget& target)
{
    std::vector<Message> out;
    Message m;
    while (target.take(m, 0))
        out.push_back(m);
    return out;
}

// ---------------------------------------------------------------------------------------------
// The state machine, stepped on one thread.

class EngineStateTest : public ::testing::Test {
protected:
    void SetUp() override { state.begin(); }

    ThumbnailEngineState state;
    QueueMessageTarget window;
    std::shared_ptr<CellInbox> inbox = std::make_shared<CellInbox>();
    FakePainter painter;

    // One whole worker turn without waiting; answers the index drawn, -1 for none.
    int turn()
    {
        const ThumbnailEngineState::Take take = state.takeTurn();
        if (!take.job)
            return -1;
        const int index = take.job->index;
        return state.drawTaken(take, painter) ? index : -1;
    }
};

TEST_F(EngineStateTest, AQueuedRequestLightsBothAndDrawsEveryJobOnceThenReportsTheEnd)
{
    state.queue(makeRequest(3, 7, &window, inbox));
    EXPECT_TRUE(state.lights().isSet(ThumbnailLights::kProcess));
    EXPECT_TRUE(state.lights().isSet(ThumbnailLights::kPause));
    EXPECT_EQ(state.remaining(), 3);

    EXPECT_EQ(turn(), 0);
    EXPECT_EQ(turn(), 1);
    EXPECT_EQ(turn(), 2);
    EXPECT_EQ(state.remaining(), 0);
    EXPECT_EQ(turn(), -1); // the end is reported
    EXPECT_FALSE(state.lights().isSet(ThumbnailLights::kProcess));

    const std::vector<Message> posted = drain(window);
    ASSERT_EQ(posted.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(posted[i].id, TNM_ITEMDONE);
        EXPECT_EQ(posted[i].wParam, static_cast<WParam>(i));
        EXPECT_EQ(posted[i].lParam, 7);
    }
    EXPECT_EQ(posted[3].id, TNM_ALLDONE);
    EXPECT_EQ(posted[3].wParam, 0u);
    EXPECT_EQ(posted[3].lParam, 7);

    // The cells wait in the inbox, tagged with the request and their item.
    FinishedCell cell;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(inbox->take(cell));
        EXPECT_EQ(cell.requestId, 7);
        EXPECT_EQ(cell.index, i);
        EXPECT_EQ(cell.entryKey, static_cast<std::uint64_t>(i + 1));
        ASSERT_NE(cell.image, nullptr);
        EXPECT_EQ(static_cast<FakeCell&>(*cell.image).index, i);
    }
    EXPECT_FALSE(inbox->take(cell));
}

TEST_F(EngineStateTest, AnEmptyRequestIsAnsweredWithTheEndAlone)
{
    state.queue(makeRequest(0, 3, &window, inbox));
    EXPECT_EQ(turn(), -1);
    const std::vector<Message> posted = drain(window);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, TNM_ALLDONE);
    EXPECT_EQ(posted[0].lParam, 3);
    EXPECT_FALSE(state.lights().isSet(ThumbnailLights::kProcess));
}

TEST_F(EngineStateTest, QueueWithoutARequestDropsTheCurrentOneAndLeavesTheEngineIdle)
{
    state.queue(makeRequest(4, 1, &window, inbox));
    const std::uint32_t before = state.generation();
    state.handle(Message { TNM_QUEUE, 0, 0 });
    EXPECT_FALSE(state.hasRequest());
    EXPECT_EQ(state.remaining(), 0);
    EXPECT_NE(state.generation(), before);
    EXPECT_EQ(turn(), -1);
    EXPECT_FALSE(state.lights().isSet(ThumbnailLights::kProcess));
    EXPECT_EQ(window.size(), 0u); // no end reported without a request
}

// A job taken before a pause is drawn only after the pause ends; when the request is replaced
// or cancelled first, it is never drawn or posted.
TEST_F(EngineStateTest, AJobTakenBeforeAPauseWaitsAndDiesWithItsRequest)
{
    struct Case {
        const char* name;
        Message afterPause;
        bool drawn;
    };
    const Case cases[] = {
        { "resume", { TNM_PAUSE, 0, 0 }, true },
        { "resume at", { TNM_RESUMEAT, static_cast<WParam>(-1), 0 }, true },
        { "cancel", { TNM_CANCEL, 0, 0 }, false },
        { "new request", { TNM_QUEUE, 0, 0 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.clear();
        state.queue(makeRequest(2, 11, &window, inbox));
        const ThumbnailEngineState::Take take = state.takeTurn();
        ASSERT_NE(take.job, nullptr);
        state.handle(Message { TNM_PAUSE, 1, 0 });
        EXPECT_FALSE(state.lights().isSet(ThumbnailLights::kPause));

        Message next = c.afterPause;
        std::unique_ptr<ThumbnailRequest> replacement;
        if (next.id == TNM_QUEUE) {
            replacement = makeRequest(1, 12, &window, inbox);
            next.wParam = reinterpret_cast<WParam>(replacement.release());
        }
        state.handle(next);
        EXPECT_TRUE(state.lights().isSet(ThumbnailLights::kPause) || next.id == TNM_CANCEL);
        EXPECT_EQ(state.drawTaken(take, painter), c.drawn);
        const std::vector<Message> posted = drain(window);
        if (c.drawn) {
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].id, TNM_ITEMDONE);
            EXPECT_EQ(posted[0].lParam, 11);
        } else {
            EXPECT_TRUE(posted.empty());
        }
        state.cancel();
        FinishedCell cell;
        while (inbox->take(cell)) { }
    }
}

TEST_F(EngineStateTest, CancelDarkensBothLightsAndDropsTheRequest)
{
    state.queue(makeRequest(5, 2, &window, inbox));
    state.handle(Message { TNM_CANCEL, 0, 0 });
    EXPECT_FALSE(state.lights().isSet(ThumbnailLights::kProcess));
    EXPECT_FALSE(state.lights().isSet(ThumbnailLights::kPause));
    EXPECT_FALSE(state.hasRequest());
    EXPECT_EQ(state.remaining(), 0);
}

TEST_F(EngineStateTest, ResumeAtMovesTheCursorOrRestartsAtTheHead)
{
    struct Case {
        std::intptr_t n;
        int firstDrawn;
    };
    // In range: that job; out of range (the count, -1, far past): the first job.
    const Case cases[] = { { 3, 3 }, { 0, 0 }, { 5, 0 }, { -1, 0 }, { 99, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        state.queue(makeRequest(5, 4, &window, inbox));
        EXPECT_EQ(turn(), 0);
        EXPECT_EQ(turn(), 1);
        state.handle(Message { TNM_PAUSE, 1, 0 });
        state.handle(Message { TNM_RESUMEAT, static_cast<WParam>(c.n), 0 });
        EXPECT_TRUE(state.lights().isSet(ThumbnailLights::kPause));
        // Jobs already drawn are passed over on the walk round the ring.
        const int first = turn();
        EXPECT_EQ(first, c.firstDrawn < 2 ? -1 : c.firstDrawn);
        std::map<int, int> drawn;
        for (int i = 0; i < 12 && state.remaining() > 0; ++i) {
            const int index = turn();
            if (index >= 0)
                ++drawn[index];
        }
        if (first >= 0)
            ++drawn[first];
        EXPECT_EQ(state.remaining(), 0);
        EXPECT_EQ(drawn, (std::map<int, int> { { 2, 1 }, { 3, 1 }, { 4, 1 } }));
        state.cancel();
    }
    window.clear();
}

TEST_F(EngineStateTest, ResumeAtWithoutARequestOnlyEndsThePause)
{
    state.handle(Message { TNM_PAUSE, 1, 0 });
    state.handle(Message { TNM_RESUMEAT, 2, 0 });
    EXPECT_TRUE(state.lights().isSet(ThumbnailLights::kPause));
    EXPECT_FALSE(state.hasRequest());
}

TEST_F(EngineStateTest, TheEndWakesTheWorkersAndDropsTheRequest)
{
    state.queue(makeRequest(3, 9, &window, inbox));
    const ThumbnailEngineState::Take take = state.takeTurn();
    state.end();
    EXPECT_FALSE(state.running());
    EXPECT_TRUE(state.lights().isSet(ThumbnailLights::kProcess));
    EXPECT_TRUE(state.lights().isSet(ThumbnailLights::kPause));
    EXPECT_FALSE(state.drawTaken(take, painter));
    EXPECT_EQ(window.size(), 0u);
}

// At the end a worker may reset the process light after the other worker was woken; the end must
// still release every waiter.
TEST_F(EngineStateTest, AfterTheEndNoWaitHoldsEvenWhenALightIsResetAgain)
{
    state.end();
    state.lights().reset(ThumbnailLights::kProcess);
    state.lights().reset(ThumbnailLights::kPause);
    state.lights().waitBoth(); // returns at once
    state.lights().waitPause();
    EXPECT_EQ(turn(), -1);
    // A new start waits again.
    state.begin();
    EXPECT_TRUE(state.running());
}

// ---------------------------------------------------------------------------------------------
// The threads.

// Waits for messages until an TNM_ALLDONE of the request arrives; a generous bound turns a hang
// into a failure.
std::vector<Message> collectUntilDone(QueueMessageTarget& window, std::int32_t id)
{
    std::vector<Message> out;
    Message m;
    for (int i = 0; i < 100000; ++i) {
        if (!window.take(m, 50))
            continue;
        out.push_back(m);
        if (m.id == TNM_ALLDONE && m.lParam == id)
            break;
    }
    return out;
}

TEST(ThumbnailEngineThreads, EveryJobIsPostedExactlyOnceAndThenTheEnd)
{
    std::atomic<int> drawn { 0 };
    // The window outlives the engine that posts to it.
    QueueMessageTarget window;
    CMRQThumbnailEngine engine([&] { return std::make_unique<FakePainter>(&drawn, 300); });
    ASSERT_TRUE(engine.start());
    auto inbox = std::make_shared<CellInbox>();
    ASSERT_TRUE(engine.queueRequest(makeRequest(40, 21, &window, inbox, 100)));

    const std::vector<Message> posted = collectUntilDone(window, 21);
    std::map<WParam, int> done;
    for (const Message& m : posted) {
        EXPECT_EQ(m.lParam, 21);
        if (m.id == TNM_ITEMDONE)
            ++done[m.wParam];
    }
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().id, TNM_ALLDONE);
    ASSERT_EQ(done.size(), 40u);
    for (const auto& [index, times] : done) {
        EXPECT_GE(index, 100u);
        EXPECT_LT(index, 140u);
        EXPECT_EQ(times, 1) << index;
    }
    EXPECT_EQ(inbox->size(), 40u);
    EXPECT_EQ(drawn.load(), 40);
    engine.stop();
    EXPECT_FALSE(engine.isRunning());
}

TEST(ThumbnailEngineThreads, NothingOfACancelledRequestIsPostedOnceTheCancelIsHandled)
{
    std::atomic<int> drawn { 0 };
    // The window outlives the engine that posts to it.
    QueueMessageTarget window;
    CMRQThumbnailEngine engine([&] { return std::make_unique<FakePainter>(&drawn, 2000); });
    ASSERT_TRUE(engine.start());
    auto inbox = std::make_shared<CellInbox>();
    ASSERT_TRUE(engine.queueRequest(makeRequest(200, 1, &window, inbox)));

    // Let a few cells through, then cancel and wait until the engine has handled it.
    Message m;
    std::vector<Message> before;
    while (before.size() < 3 && window.take(m, 5000))
        before.push_back(m);
    engine.send(TNM_CANCEL, 0, 0);
    std::vector<Message> beforeCancel = drain(window);
    beforeCancel.insert(beforeCancel.begin(), before.begin(), before.end());
    const size_t cellsOfFirst = inbox->size();
    EXPECT_EQ(cellsOfFirst, beforeCancel.size());
    EXPECT_LT(cellsOfFirst, 200u);

    // A second request runs to its end; nothing of the first shows up meanwhile.
    ASSERT_TRUE(engine.queueRequest(makeRequest(5, 2, &window, inbox)));
    const std::vector<Message> after = collectUntilDone(window, 2);
    int second = 0;
    for (const Message& msg : after) {
        EXPECT_EQ(msg.lParam, 2);
        second += msg.id == TNM_ITEMDONE ? 1 : 0;
    }
    EXPECT_EQ(second, 5);
    EXPECT_EQ(inbox->size(), cellsOfFirst + 5);
    engine.stop();
}

TEST(ThumbnailEngineThreads, APausedEngineDrawsTheRestAfterTheResumeEachOnce)
{
    // The window outlives the engine that posts to it.
    QueueMessageTarget window;
    CMRQThumbnailEngine engine([] { return std::make_unique<FakePainter>(nullptr, 500); });
    ASSERT_TRUE(engine.start());
    auto inbox = std::make_shared<CellInbox>();
    ASSERT_TRUE(engine.queueRequest(makeRequest(30, 5, &window, inbox)));
    engine.send(TNM_PAUSE, 1, 0);
    EXPECT_FALSE(engine.state().lights().isSet(ThumbnailLights::kPause));
    engine.send(TNM_RESUMEAT, 10, 0);
    std::map<WParam, int> done;
    for (const Message& m : collectUntilDone(window, 5))
        if (m.id == TNM_ITEMDONE)
            ++done[m.wParam];
    EXPECT_EQ(done.size(), 30u);
    for (const auto& [index, times] : done)
        EXPECT_EQ(times, 1) << index;
}

TEST(ThumbnailEngineThreads, QuitFreesTheRequestsItHoldsAndRefusesLaterOnes)
{
    // The window outlives the engine that posts to it.
    QueueMessageTarget window;
    CMRQThumbnailEngine engine([] { return std::make_unique<FakePainter>(nullptr, 1000); });
    ASSERT_TRUE(engine.start());
    auto inbox = std::make_shared<CellInbox>();
    engine.send(TNM_PAUSE, 1, 0);
    ASSERT_TRUE(engine.queueRequest(makeRequest(50, 1, &window, inbox)));
    ASSERT_TRUE(engine.queueRequest(makeRequest(50, 2, &window, inbox)));
    engine.stop();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_FALSE(engine.state().hasRequest());
    // Refused requests are freed by queueRequest and send (the sanitizer run sees leaks).
    EXPECT_FALSE(engine.queueRequest(makeRequest(3, 3, &window, inbox)));
    engine.send(TNM_QUEUE, reinterpret_cast<WParam>(makeRequest(3, 4, &window, inbox).release()), 0);
    EXPECT_FALSE(engine.post(TNM_CANCEL, 0, 0));
    engine.stop();
}

TEST(ThumbnailEngineThreads, AWorkerWithoutAPainterLeavesTheOtherToWork)
{
    std::atomic<int> made { 0 };
    // The window outlives the engine that posts to it.
    QueueMessageTarget window;
    CMRQThumbnailEngine engine([&]() -> std::unique_ptr<JobPainter> {
        if (made++ == 0)
            return nullptr;
        return std::make_unique<FakePainter>();
    });
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(engine.queueRequest(makeRequest(10, 8, &window, std::make_shared<CellInbox>())));
    int done = 0;
    for (const Message& m : collectUntilDone(window, 8))
        done += m.id == TNM_ITEMDONE ? 1 : 0;
    EXPECT_EQ(done, 10);
}

// A request may post through its inbox, which stops passing posts on once its window detaches.
TEST(ThumbnailEngineThreads, AnInboxStopsPassingPostsOnOnceItsWindowDetaches)
{
    QueueMessageTarget window;
    auto inbox = std::make_shared<CellInbox>();
    inbox->attach(&window);
    CMRQThumbnailEngine engine([] { return std::make_unique<FakePainter>(nullptr, 200); });
    ASSERT_TRUE(engine.start());
    auto request = makeRequest(6, 31, inbox.get(), inbox);
    ASSERT_TRUE(engine.queueRequest(std::move(request)));
    int done = 0;
    for (const Message& m : collectUntilDone(window, 31))
        done += m.id == TNM_ITEMDONE ? 1 : 0;
    EXPECT_EQ(done, 6);
    inbox->attach(nullptr);
    EXPECT_FALSE(inbox->post(TNM_ALLDONE, 0, 31));
    engine.send(TNM_RESUMEAT, 0, 0);
    engine.stop();
}

// ---------------------------------------------------------------------------------------------
// Workers on every core, drawing side by side, each cell under a bound.

TEST(ThumbnailEngineThreads, WorkersFollowTheMachinesCores)
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    EXPECT_EQ(ThumbnailEngineSettings {}.workerCount(), std::max(2, cores));
    EXPECT_EQ((ThumbnailEngineSettings { .workers = 3 }).workerCount(), 3);
    EXPECT_EQ(ThumbnailEngineSettings {}.decodeLimit, std::chrono::milliseconds(15000));

    CMRQThumbnailEngine engine([] { return std::make_unique<FakePainter>(); }, { .workers = 5 });
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(engine.workerCount(), 5);
    engine.stop();
}

// Holds the cell of a blocking request (id kGateId and up) until the gate opens, whatever its
// stop flag says, so the engine thread waits in a cancel while later messages queue up behind
// it; counts the cells it was asked to draw for each request.
class GatedPainter : public JobPainter {
public:
    static constexpr std::int32_t kGateId = 1000;

    GatedPainter(std::atomic<bool>& open, std::atomic<int>& held, std::mutex& mutex,
        std::map<std::int32_t, int>& asked)
        : open_(open)
        , held_(held)
        , mutex_(mutex)
        , asked_(asked)
    { }
    std::unique_ptr<CellImage> drawJob(const ThumbnailRequest& request, const ThumbnailJob& job) override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++asked_[request.requestId];
        }
        if (request.requestId >= kGateId) {
            ++held_;
            while (!open_.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --held_;
        }
        return std::make_unique<FakeCell>(job.index);
    }

private:
    std::atomic<bool>& open_;
    std::atomic<int>& held_;
    std::mutex& mutex_;
    std::map<std::int32_t, int>& asked_;
};

// Pages shown one after another faster than the engine takes them: the requests that a later
// one replaces while they still wait in the queue are never started (no cell of theirs is drawn),
// and the newest is drawn whole.
TEST(ThumbnailEngineThreads, ARequestReplacedWhileItWaitsIsNeverDrawn)
{
    std::atomic<bool> open { false };
    std::atomic<int> held { 0 };
    std::mutex mutex;
    std::map<std::int32_t, int> asked;
    QueueMessageTarget window;
    CMRQThumbnailEngine engine(
        [&] { return std::make_unique<GatedPainter>(open, held, mutex, asked); }, { .workers = 4 });
    ASSERT_TRUE(engine.start());
    auto inbox = std::make_shared<CellInbox>();
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        const std::int32_t gate = GatedPainter::kGateId + round;
        const std::int32_t stale = 10 * round + 1;
        const std::int32_t newest = 10 * round + 5;
        open = false;
        ASSERT_TRUE(engine.queueRequest(makeRequest(1, gate, &window, inbox)));
        while (held.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The engine thread waits in this cancel for the held cell; what follows queues behind it.
        ASSERT_TRUE(engine.post(TNM_CANCEL, 0, 0));
        ASSERT_TRUE(engine.queueRequest(makeRequest(50, stale, &window, inbox)));
        ASSERT_TRUE(engine.post(TNM_RESUMEAT, 3, 0));
        ASSERT_TRUE(engine.queueRequest(makeRequest(50, stale + 1, &window, inbox)));
        ASSERT_TRUE(engine.queueRequest(makeRequest(6, newest, &window, inbox, 200)));
        open = true;
        int done = 0;
        for (const Message& m : collectUntilDone(window, newest)) {
            EXPECT_TRUE(m.lParam != stale && m.lParam != stale + 1) << "round " << round;
            done += m.id == TNM_ITEMDONE && m.lParam == newest ? 1 : 0;
        }
        EXPECT_EQ(done, 6) << "round " << round;
        const std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(asked[stale], 0) << "round " << round;
        EXPECT_EQ(asked[stale + 1], 0) << "round " << round;
        EXPECT_EQ(asked[newest], 6) << "round " << round;
    }
    engine.stop();
}

// Each painter waits (at most a few seconds) until another is drawing at the same time: cells
// drawn one at a time would never meet.
class MeetingPainter : public JobPainter {
public:
    MeetingPainter(std::atomic<int>& inside, std::atomic<int>& met)
        : inside_(inside)
        , met_(met)
    { }
    std::unique_ptr<CellImage> drawJob(const ThumbnailRequest&, const ThumbnailJob& job) override
    {
        ++inside_;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (inside_.load() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (inside_.load() >= 2)
            ++met_;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --inside_;
        return std::make_unique<FakeCell>(job.index);
    }

private:
    std::atomic<int>& inside_;
    std::atomic<int>& met_;
};

TEST(ThumbnailEngineThreads, CellsAreDrawnSideBySide)
{
    std::atomic<int> inside { 0 }, met { 0 };
    QueueMessageTarget window;
    CMRQThumbnailEngine engine(
        [&] { return std::make_unique<MeetingPainter>(inside, met); }, { .workers = 4 });
    ASSERT_TRUE(engine.start());
    auto inbox = std::make_shared<CellInbox>();
    ASSERT_TRUE(engine.queueRequest(makeRequest(8, 3, &window, inbox)));
    int done = 0;
    for (const Message& m : collectUntilDone(window, 3))
        done += m.id == TNM_ITEMDONE ? 1 : 0;
    EXPECT_EQ(done, 8);
    EXPECT_GE(met.load(), 2);
    engine.stop();
}

// A painter whose picture never ends unless its budget stops it; counts the drawings in hand
// and the stops it saw.
class EndlessPainter : public JobPainter {
public:
    EndlessPainter(std::atomic<int>& inside, std::atomic<int>& stops)
        : inside_(inside)
        , stops_(stops)
    { }
    std::unique_ptr<CellImage> drawJob(const ThumbnailRequest&, const ThumbnailJob& job) override
    {
        ++inside_;
        while (!DecodeBudget::ShouldStop())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++stops_;
        --inside_;
        return std::make_unique<FakeCell>(-job.index - 1);
    }

private:
    std::atomic<int>& inside_;
    std::atomic<int>& stops_;
};

// Without a time limit a cell is still stopped when its request is dropped or the engine quits,
// and the cancel returns only once the drawings of the dropped request have ended: nothing of it
// (its files, their volume) is used afterwards.
TEST(ThumbnailEngineThreads, ADroppedRequestOrTheEngineQuittingStopsTheDecodesInHand)
{
    std::atomic<int> inside { 0 }, stops { 0 };
    QueueMessageTarget window;
    CMRQThumbnailEngine engine(
        [&] { return std::make_unique<EndlessPainter>(inside, stops); }, { .workers = 2, .decodeLimit = {} });
    ASSERT_TRUE(engine.start());
    auto inbox = std::make_shared<CellInbox>();
    ASSERT_TRUE(engine.queueRequest(makeRequest(2, 1, &window, inbox)));
    while (inside.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine.send(TNM_CANCEL, 0, 0);
    EXPECT_EQ(inside.load(), 0) << "the cancel waited for the drawing in hand";
    EXPECT_GE(stops.load(), 1);
    // A second request: its cells are taken and stopped by the engine's end.
    ASSERT_TRUE(engine.queueRequest(makeRequest(2, 2, &window, inbox)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    engine.stop();
    EXPECT_GE(stops.load(), 1);
    EXPECT_EQ(inbox->size(), 0u) << "no cell of a dropped request is handed on";
}

// A picture that would take long to decode: a TIFF of 32768 x 32768 grey pixels (1 GiB, the
// largest a picture may be) whose 2048 strips all point at one small block of compressed zeros.
std::vector<std::uint8_t> slowTiff()
{
    constexpr std::uint32_t kSide = 32768, kRows = 16, kStrips = kSide / kRows;
    std::vector<std::uint8_t> zeros(static_cast<size_t>(kSide) * kRows, 0);
    uLongf packedSize = compressBound(static_cast<uLong>(zeros.size()));
    std::vector<std::uint8_t> packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, zeros.data(), static_cast<uLong>(zeros.size()), 9), Z_OK);
    packed.resize(packedSize);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const std::uint32_t offsetsAt = 8 + 2 + 12 * 9 + 4, countsAt = offsetsAt + 4 * kStrips;
    const std::uint32_t dataAt = countsAt + 4 * kStrips;
    const Entry entries[] = { { 256, 4, 1, kSide }, { 257, 4, 1, kSide }, { 258, 3, 1, 8 }, { 259, 3, 1, 8 },
        { 262, 3, 1, 1 }, { 273, 4, kStrips, offsetsAt }, { 277, 3, 1, 1 }, { 278, 4, 1, kRows },
        { 279, 4, kStrips, countsAt } };
    std::vector<std::uint8_t> b(dataAt);
    b[0] = b[1] = 'I';
    b[2] = 42;
    storeLe32(&b[4], 8);
    storeLe16(&b[8], 9);
    for (size_t i = 0; i < 9; ++i) {
        std::uint8_t* e = &b[10 + 12 * i];
        storeLe16(e, entries[i].tag);
        storeLe16(e + 2, entries[i].type);
        storeLe32(e + 4, entries[i].count);
        if (entries[i].type == 3)
            storeLe16(e + 8, static_cast<std::uint16_t>(entries[i].value));
        else
            storeLe32(e + 8, entries[i].value);
    }
    for (std::uint32_t k = 0; k < kStrips; ++k) {
        storeLe32(&b[offsetsAt + 4 * k], dataAt);
        storeLe32(&b[countsAt + 4 * k], static_cast<std::uint32_t>(packed.size()));
    }
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}

// Draws a cell the way the engine's painter does: the file's picture decoded for a thumbnail.
// The cell's index is negative when the picture could not be read. Only the slow pictures are
// decoded under the engine's budget; the others get a budget of their own without a limit, so
// that a machine slowed down by sanitizers or by other work cannot make them run out of the
// test's short limit.
class DecodingPainter : public JobPainter {
public:
    std::unique_ptr<CellImage> drawJob(const ThumbnailRequest& request, const ThumbnailJob& job) override
    {
        std::optional<DecodeBudgetScope> unlimited;
        if (std::filesystem::path(job.path).filename() != "slow.tif")
            unlimited.emplace(std::chrono::milliseconds(0));
        FileDataStream in(job.path);
        std::unique_ptr<DibImage> picture
            = decodeForThumbnail(&in, fileTypeFromExtension(job.path.c_str()), request.sizeX, request.sizeX);
        return std::make_unique<FakeCell>(picture ? job.index : -job.index - 1);
    }
};

TEST(ThumbnailEngineThreads, APictureThatTakesTooLongIsShownUnreadableAndThePageCompletes)
{
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "slow-page";
    std::filesystem::create_directories(folder);
    const std::filesystem::path slow = folder / "slow.tif";
    {
        const std::vector<std::uint8_t> bytes = slowTiff();
        std::ofstream(slow, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::filesystem::path media = std::filesystem::path(QUARN_SOURCE_DIR) / "media" / "tests" / "data";
    const std::vector<std::string> files
        = { (media / "png_rgb8.png").string(), slow.string(), (media / "jpeg_baseline.jpg").string(),
              (media / "gif_colours8.gif").string(), slow.string(), (media / "bmp_24bit.bmp").string() };

    QueueMessageTarget window;
    CMRQThumbnailEngine engine([] { return std::make_unique<DecodingPainter>(); },
        { .workers = 2, .decodeLimit = std::chrono::milliseconds(100) });
    ASSERT_TRUE(engine.start());
    auto inbox = std::make_shared<CellInbox>();
    auto request = std::make_unique<ThumbnailRequest>();
    for (size_t i = 0; i < files.size(); ++i)
        request->addJob(static_cast<int>(i), i + 1, 0, FileItem(), files[i]);
    request->window = &window;
    request->inbox = inbox;
    request->sizeX = request->sizeY = 64;
    request->requestId = 17;
    ASSERT_TRUE(engine.queueRequest(std::move(request)));

    const std::vector<Message> posted = collectUntilDone(window, 17);
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().id, TNM_ALLDONE);
    std::map<int, bool> readable;
    FinishedCell cell;
    while (inbox->take(cell)) {
        ASSERT_NE(cell.image, nullptr);
        const int index = static_cast<FakeCell&>(*cell.image).index;
        readable[cell.index] = index >= 0;
    }
    EXPECT_EQ(readable,
        (std::map<int, bool> {
            { 0, true }, { 1, false }, { 2, true }, { 3, true }, { 4, false }, { 5, true } }));
    engine.stop();
}

} // namespace
} // namespace quarn
