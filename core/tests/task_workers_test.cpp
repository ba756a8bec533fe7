/*
 * Checks how jobs posted to TaskWorkers run, deliver, stop and get dropped, and who may end the
 * workers. A job is posted together with a TaskGroup, runs on a worker thread with a TaskStop to
 * poll, and may hand its result to a second function. The group is the owner's handle: Wait()
 * returns once its jobs have ended, and Cancel() asks them to stop. HeldJob keeps a worker busy
 * for as long as a test needs, so that the other jobs are queued or running at a known moment.
 */
#include "core/threads/sync_event.h"
#include "core/threads/task_workers.h"
#include "testing/needs_assertions.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

namespace quarn {
namespace {

// A job that says it started, then spins until asked to stop or let go.
struct HeldJob {
    // The flags are shared between the test and the job's copies of the pointers, so they stay
    // valid whichever of them goes first.
    std::shared_ptr<SyncEvent> started = std::make_shared<SyncEvent>();
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> sawStop = std::make_shared<std::atomic<bool>>(false);

    TaskWorkers::Job job() const
    {
        return [started = started, release = release, sawStop = sawStop](const TaskStop& stop) {
            started->set();
            // release is looked at before the stop request, so a job that was let go ends without
            // setting sawStop. That flag therefore means the job ended because it was asked to.
            while (!release->load()) {
                if (stop.requested()) {
                    sawStop->store(true);
                    return;
                }
                std::this_thread::yield();
            }
        };
    }
};

TEST(TaskWorkers, JobRunsOnAWorkerAndDeliversItsResult)
{
    TaskWorkers workers(2);
    TaskGroup group;
    std::string delivered;
    std::thread::id ranOn;
    ASSERT_TRUE(workers.Post(
        group,
        [&ranOn](const TaskStop&) {
            ranOn = std::this_thread::get_id();
            return std::string("decoded");
        },
        [&delivered](std::string result) { delivered = std::move(result); }));
    // The results are plain variables filled in for the job, so they may be read only after
    // Wait().
    group.Wait();
    EXPECT_EQ(delivered, "decoded");
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(group.idle());
}

TEST(TaskWorkers, CancelStopsARunningJobAtItsNextCheckAndDeliversNothing)
{
    // With a single worker, the held job keeps the second one in the queue until the cancel.
    TaskWorkers workers(1);
    TaskGroup group;
    HeldJob held;
    ASSERT_TRUE(workers.Post(group, held.job()));
    ASSERT_TRUE(held.started->Wait(10000));
    bool delivered = false;
    std::atomic<bool> queuedRan { false };
    ASSERT_TRUE(workers.Post(
        group,
        [&queuedRan](const TaskStop&) {
            queuedRan = true;
            return 1;
        },
        [&delivered](int) { delivered = true; }));
    EXPECT_FALSE(group.idle());
    group.Cancel();
    group.Wait();
    EXPECT_TRUE(held.sawStop->load()) << "the running job returned because it was asked to stop";
    EXPECT_FALSE(queuedRan.load()) << "a job cancelled before it started never runs";
    EXPECT_FALSE(delivered);

    // Jobs posted after the cancel run as usual.
    int after = 0;
    // The job answers -1 if it sees a stop request, so 7 shows that the earlier cancel does not
    // carry over to new jobs of the same group.
    ASSERT_TRUE(workers.Post(
        group, [](const TaskStop& stop) { return stop.requested() ? -1 : 7; },
        [&after](int value) { after = value; }));
    group.Wait();
    EXPECT_EQ(after, 7);
}

TEST(TaskWorkers, OwnersCancelAndWaitLeavesOtherOwnersJobsRunning)
{
    // Two workers are needed: with one, the second held job could not start while the first is
    // spinning.
    TaskWorkers workers(2);
    TaskGroup mine, theirs;
    HeldJob myJob, theirJob;
    ASSERT_TRUE(workers.Post(mine, myJob.job()));
    ASSERT_TRUE(workers.Post(theirs, theirJob.job()));
    ASSERT_TRUE(myJob.started->Wait(10000));
    ASSERT_TRUE(theirJob.started->Wait(10000));

    mine.Cancel();
    mine.Wait();
    EXPECT_TRUE(mine.idle());
    EXPECT_TRUE(myJob.sawStop->load());
    EXPECT_FALSE(theirs.idle()) << "the other owner's job goes on";
    EXPECT_FALSE(theirJob.sawStop->load());

    theirJob.release->store(true);
    theirs.Wait();
    EXPECT_FALSE(theirJob.sawStop->load()) << "it ended by finishing its work";
}

TEST(TaskWorkers, GroupGoingAwayCancelsAndWaitsForItsJobs)
{
    TaskWorkers workers(1);
    HeldJob held;
    {
        // The job is not released, so only a stop request from the group's destructor can end it.
        // held is declared outside the block so that its flags can be read afterwards.
        TaskGroup group;
        ASSERT_TRUE(workers.Post(group, held.job()));
        ASSERT_TRUE(held.started->Wait(10000));
    }
    EXPECT_TRUE(held.sawStop->load()) << "the group's end waited for its job to stop";
}

TEST(TaskWorkers, ShutdownStopsRunningJobsDropsQueuedOnesAndRefusesLaterPosts)
{
    auto workers = std::make_unique<TaskWorkers>(1);
    TaskGroup group;
    HeldJob held;
    ASSERT_TRUE(workers->Post(group, held.job()));
    ASSERT_TRUE(held.started->Wait(10000));
    std::atomic<int> queuedRan { 0 };
    auto owned = std::make_shared<int>(0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(workers->Post(group, [&queuedRan, owned](const TaskStop&) { ++queuedRan; }));
    // One reference is the test's own, the other three belong to the queued jobs.
    EXPECT_EQ(owned.use_count(), 4);

    workers->Shutdown();
    EXPECT_TRUE(held.sawStop->load());
    EXPECT_EQ(queuedRan.load(), 0);
    EXPECT_EQ(owned.use_count(), 1) << "the dropped jobs let go of what they held";
    EXPECT_TRUE(group.idle()) << "the group sees its dropped jobs end";
    group.Wait();

    bool ran = false;
    // A refused post returns false and does not count towards the group, so waiting for it would
    // not block.
    EXPECT_FALSE(workers->Post(group, [&ran](const TaskStop&) { ran = true; }));
    EXPECT_TRUE(group.idle());
    workers->Shutdown(); // again: nothing left to do
    workers.reset(); // the group outlives the workers it posted to
    group.Cancel();
    group.Wait();
    EXPECT_FALSE(ran);
}

TEST(TaskWorkers, SharedAreTheInstalledWorkersWhileInstalled)
{
    TaskWorkers& process = TaskWorkers::Shared();
    TaskWorkers application(1);
    TaskWorkers* before = TaskWorkers::Install(&application);
    // Install() returns what was installed before, which is null here even though Shared() already
    // had workers to give. Installing null brings those back.
    EXPECT_EQ(before, nullptr);
    EXPECT_EQ(&TaskWorkers::Shared(), &application);
    EXPECT_EQ(TaskWorkers::Install(nullptr), &application);
    EXPECT_EQ(&TaskWorkers::Shared(), &process);

    TaskGroup group;
    int value = 0;
    ASSERT_TRUE(TaskWorkers::Shared().Post(
        group, [](const TaskStop&) { return 3; }, [&value](int v) { value = v; }));
    group.Wait();
    EXPECT_EQ(value, 3);
}

// The threads are joined by the thread that made them: Shutdown or the destructor from another
// thread stops the program where assertions are on. Installing the shared ones is any thread's.
TEST(TaskWorkers, OnlyTheThreadThatMadeTheWorkersJoinsThem)
{
    QUARN_NEEDS_ASSERTIONS();
    auto workers = std::make_unique<TaskWorkers>(1);
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "Shutdown", [&] { workers->Shutdown(); } },
        { "the destructor", [&] { workers.reset(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);

    TaskWorkers* before = nullptr;
    // The second thread may install but not join. Its result is read after join(), and the earlier
    // pointer is put back before the shutdown, so that Shared() does not hand out workers that
    // have ended.
    std::thread other([&] { before = TaskWorkers::Install(workers.get()); });
    other.join();
    EXPECT_EQ(TaskWorkers::Install(before), workers.get());
    workers->Shutdown();
}

} // namespace
} // namespace quarn
