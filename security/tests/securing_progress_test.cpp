/*
 * Runs jobs on a worker and checks which commands reach the progress dialog, and in what order.
 * The dialog is a message queue: a job reports through its WorkerThread argument, the reports land
 * in the queue, and drain turns them into pairs once Run has returned. ScriptedProgress puts a
 * lambda where the modal loop would be, so a test can act as the dialog while the job runs. Events
 * hold the two sides at chosen points, so the order under test does not hang on timing. The
 * lifetime tests at the end leave Run aside and check who may start, pause, join and destroy a
 * worker.
 */
#include "core/threads/sync_event.h"
#include "platform/message_target.h"
#include "security/securing_progress.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace quarn {
namespace {

using Command = std::pair<uint32_t, intptr_t>; // (command id, value)

// Stops the first time take yields nothing, so call it after Run has returned; while a job is
// still reporting, the list could come out short.
std::vector<Command> drain(QueueMessageTarget& target)
{
    std::vector<Command> commands;
    Message m;
    while (target.take(m, 0)) {
        EXPECT_EQ(m.id, kWmCommand);
        // The id is the low 16 bits of wParam, but the value comes from lParam uncut, so a total
        // of 100000 arrives whole.
        commands.emplace_back(uint32_t(m.wParam & 0xFFFF), m.lParam);
    }
    return commands;
}

// A worker whose "dialog" is a function run in place of the modal loop.
class ScriptedProgress : public SecuringProgress {
public:
    ScriptedProgress(MessageTarget* target, std::function<void(ScriptedProgress&)> dialog)
        : SecuringProgress(target)
        , dialog_(std::move(dialog))
    { }
    // Joined here, not left to the base: once a base destructor runs, finishCalls and dialog_ are
    // gone, and a virtual call to Finish no longer reaches this override.
    ~ScriptedProgress() override { StopAndJoin(); }

    void Finish() override
    {
        // Counted before the base call, which posts kIdCancel, so the count is already up when the
        // dialog side sees that command.
        ++finishCalls;
        SecuringProgress::Finish();
    }

    // Atomic because the end of the job raises it while the test's thread may read it.
    std::atomic<int> finishCalls { 0 };

protected:
    // The script receives the worker itself, so it can make the calls a real dialog would:
    // OnDialogReady, OnCancel, OnDialogGone.
    void RunModal() override { dialog_(*this); }

private:
    std::function<void(ScriptedProgress&)> dialog_;
};

// Reports a total of `count`, then steps and polls; returns the number of steps done.
int countingJob(void* argument, WorkerThread& worker)
{
    // Read through the caller's pointer on the job's side, so the int must outlive the job.
    const int count = *static_cast<int*>(argument);
    worker.SetTotal(count);
    for (int i = 0; i < count; ++i) {
        worker.Step();
        // Polled after the step, so the step just reported is included: a cancel seen at i = 1
        // returns 2.
        if (worker.IsCancelled())
            return i + 1;
    }
    return count;
}

TEST(SecuringProgressProtocol, AJobThatEndsByItselfReportsAndClosesTheDialog)
{
    QueueMessageTarget dialog;
    int count = 3;
    SecuringProgress progress(&dialog);
    progress.SetJob(countingJob, &count);
    progress.Run();

    // A step sends the position it reached, not an increment, hence 1, 2, 3. The closing kIdCancel
    // comes after the last report.
    const std::vector<Command> expected = {
        { kCmdProgressTotal, 3 },
        { kCmdProgressStep, 1 },
        { kCmdProgressStep, 2 },
        { kCmdProgressStep, 3 },
        { kIdCancel, 0 },
    };
    EXPECT_EQ(drain(dialog), expected);
    EXPECT_EQ(progress.jobResult(), 3);
    EXPECT_FALSE(progress.IsRunning());
    EXPECT_EQ(progress.total(), 3);
    EXPECT_EQ(progress.position(), 3);

    // The IDCANCEL the job posted closes the dialog without a question.
    bool asked = false;
    // The lambda records the call and would also answer yes, so the true result alone proves
    // nothing; asked tells whether the question was put.
    EXPECT_TRUE(progress.OnCancel([&] { return asked = true; }, nullptr));
    EXPECT_FALSE(asked);
}

TEST(SecuringProgressProtocol, PositionGoesOutAsItsOwnCommand)
{
    QueueMessageTarget dialog;
    SecuringProgress progress(&dialog);
    progress.SetJob(
        [](void*, WorkerThread& worker) {
            worker.SetTotal(100000); // above the bar's 16 bits: sent whole, the dialog scales it
            worker.SetPosition(70000);
            // Steps count on from the position set last: 70000 becomes 70001.
            worker.Step();
            return 0;
        },
        nullptr);
    progress.Run();
    const std::vector<Command> expected = {
        { kCmdProgressTotal, 100000 },
        { kCmdProgressPosition, 70000 },
        { kCmdProgressStep, 70001 },
        { kIdCancel, 0 },
    };
    EXPECT_EQ(drain(dialog), expected);
}

TEST(SecuringProgressProtocol, NothingReachesTheDialogBeforeItIsReady)
{
    QueueMessageTarget dialog;
    SyncEvent aboutToReport;
    std::atomic<bool> dialogReady { false };
    std::atomic<bool> reportedBeforeReady { false };
    ScriptedProgress progress(&dialog, [&](ScriptedProgress& self) {
        ASSERT_TRUE(aboutToReport.Wait(-1));
        // Give a worker that does not wait for the dialog every chance to run ahead.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(dialog.size(), 0u);
        // Set before OnDialogReady, because that call lets the job go on. Set afterwards, the job
        // could read false here although it had waited as it should.
        dialogReady = true;
        const SecuringProgress::Range range = self.OnDialogReady();
        // The job's SetTotal(2) is still held back, so this is the range a worker starts with: 100
        // and 0.
        EXPECT_EQ(range.total, 100);
        EXPECT_EQ(range.position, 0);
        self.WaitForEnd(-1);
    });
    progress.SetJob(
        [&](void*, WorkerThread& worker) {
            aboutToReport.set();
            worker.SetTotal(2);
            // Reached once SetTotal has returned; a SetTotal that did not wait for the dialog
            // would get here during the script's 20 ms sleep and find the flag still false.
            reportedBeforeReady = !dialogReady;
            return 0;
        },
        nullptr);
    progress.Run();
    EXPECT_FALSE(reportedBeforeReady);
    const std::vector<Command> expected = { { kCmdProgressTotal, 2 }, { kIdCancel, 0 } };
    EXPECT_EQ(drain(dialog), expected);
}

// The job stops after its fifth step and is let go from inside the question, so the cancel falls
// between step 5 and step 6 on every run.
TEST(SecuringProgressProtocol, CancelStopsTheJobAndSilencesIt)
{
    QueueMessageTarget dialog;
    SyncEvent atFifth, go;
    int pumps = 0;
    ScriptedProgress progress(&dialog, [&](ScriptedProgress& self) {
        self.OnDialogReady();
        ASSERT_TRUE(atFifth.Wait(-1));
        const bool close = self.OnCancel(
            [&] {
                // The job is already paused when the question is put. Released by go, it gets no
                // further than IsCancelled, so no sixth step slips out before the answer.
                EXPECT_TRUE(self.IsPaused());
                go.set(); // the job goes on to its poll and waits there
                return true;
            },
            [&](int n) {
                EXPECT_EQ(n, SecuringProgress::kMessagesPerWait);
                ++pumps;
            });
        EXPECT_TRUE(close);
        // OnCancel has waited for the job: when it returns true, the job has ended.
        EXPECT_TRUE(self.HasEnded());
    });
    progress.SetJob(
        [&](void*, WorkerThread& worker) {
            worker.SetTotal(1000);
            for (int i = 1; i <= 1000; ++i) {
                worker.Step();
                if (i == 5) {
                    atFifth.set();
                    go.Wait(-1);
                }
                if (worker.IsCancelled())
                    return i;
            }
            return 1000;
        },
        nullptr);
    progress.Run();

    EXPECT_EQ(progress.jobResult(), 5);
    // A cancelled job skips Finish, which is why the expected list below has no kIdCancel at its
    // end.
    EXPECT_EQ(progress.finishCalls, 0);
    EXPECT_TRUE(progress.IsRunning()); // a cancelled job never clears its handle
    // The number of pumps depends on how long the job takes to stop, so just a lower bound is
    // checked.
    EXPECT_GE(pumps, 1);
    std::vector<Command> expected = { { kCmdProgressTotal, 1000 } };
    for (int i = 1; i <= 5; ++i)
        expected.emplace_back(kCmdProgressStep, i);
    EXPECT_EQ(drain(dialog), expected);

    // Reports after the cancel go nowhere.
    progress.Step();
    progress.SetTotal(7);
    EXPECT_EQ(dialog.size(), 0u);
}

TEST(SecuringProgressProtocol, AnsweringNoKeepsTheJobRunning)
{
    QueueMessageTarget dialog;
    SyncEvent atSecond, go;
    int questions = 0;
    ScriptedProgress progress(&dialog, [&](ScriptedProgress& self) {
        self.OnDialogReady();
        ASSERT_TRUE(atSecond.Wait(-1));
        // A no makes OnCancel return false and lifts the pause it put on the job for the question.
        EXPECT_FALSE(self.OnCancel(
            [&] {
                ++questions;
                go.set();
                return false;
            },
            nullptr));
        EXPECT_FALSE(self.IsPaused());
        self.WaitForEnd(-1);
        // The IDCANCEL posted by Finish closes without asking again.
        EXPECT_TRUE(self.OnCancel(
            [&] {
                ++questions;
                return true;
            },
            nullptr));
    });
    int count = 4;
    progress.SetJob(
        [&](void* argument, WorkerThread& worker) {
            const int n = *static_cast<int*>(argument);
            worker.SetTotal(n);
            for (int i = 1; i <= n; ++i) {
                worker.Step();
                if (i == 2) {
                    atSecond.set();
                    go.Wait(-1);
                }
                // A cancel would show in the result: -2 at the second step, against 4 for a full
                // run.
                if (worker.IsCancelled())
                    return -i;
            }
            return n;
        },
        &count);
    progress.Run();

    EXPECT_EQ(questions, 1);
    EXPECT_EQ(progress.jobResult(), 4);
    EXPECT_EQ(progress.finishCalls, 1);
    const std::vector<Command> got = drain(dialog);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), Command(kIdCancel, 0));
    // One total, four steps and the closing kIdCancel make six.
    EXPECT_EQ(got.size(), 6u);
}

TEST(SecuringProgressProtocol, NoDialogNoMessages)
{
    QueueMessageTarget dialog;
    int count = 2;
    ScriptedProgress progress(&dialog, [](ScriptedProgress& self) {
        self.OnDialogReady();
        self.OnDialogGone();
        self.WaitForEnd(-1);
    });
    progress.SetJob(countingJob, &count);
    progress.Run();
    EXPECT_EQ(dialog.size(), 0u);
    // Reports without a dialog are dropped, but the worker still counts them: both steps are in
    // the position.
    EXPECT_EQ(progress.position(), 2);
}

// The dialog's calls belong to the thread that made the worker: one from another thread stops the
// program where assertions are on, before it touches the hold that Run took for the dialog.
TEST(SecuringProgressProtocol, TheDialogsCallsFromAnotherThreadStopTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    SecuringProgress progress(nullptr);
    // The names tell the calls apart in a failure; the table is used twice, off the worker's
    // thread and then on it.
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "OnDialogReady", [&] { (void)progress.OnDialogReady(); } },
        { "OnCancel", [&] { (void)progress.OnCancel(nullptr, nullptr); } },
        { "OnDialogGone", [&] { progress.OnDialogGone(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);
    // On its own thread each is answered.
    for (const auto& c : calls)
        c.make();
}

// The thread that made a worker owns its job thread: setting the job, starting it or joining it
// from another thread stops the program where assertions are on; pausing and cancelling are any
// thread's.
TEST(WorkerThreadLifetime, OnlyTheThreadThatMadeTheWorkerStartsAndJoinsItsJob)
{
    QUARN_NEEDS_ASSERTIONS();
    QueueMessageTarget dialog;
    SecuringProgress progress(&dialog);
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "SetJob", [&] { progress.SetJob(countingJob, nullptr); } },
        { "Start", [&] { (void)progress.Start(); } },
        { "Join", [&] { progress.Join(); } },
        { "StopAndJoin", [&] { progress.StopAndJoin(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);
    std::thread other([&] {
        progress.Pause();
        progress.Resume();
        progress.Cancel();
    });
    other.join();
    // No job was ever started here: the cancel is kept by the worker itself, and joining the other
    // thread first makes sure it has been set.
    EXPECT_TRUE(progress.IsCancelled());
}

TEST(WorkerThreadLifetime, DestroyingAWorkerStopsAndJoinsItsJob)
{
    QueueMessageTarget dialog;
    // Declared outside the block, like the queue and the event, because the job uses them until
    // the worker's destructor has joined it.
    std::atomic<bool> jobLeft { false };
    SyncEvent started;
    {
        SecuringProgress progress(&dialog);
        // Start is used without Run, so the test takes the dialog's part and declares it ready
        // itself.
        progress.OnDialogReady();
        progress.SetJob(
            [&](void*, WorkerThread& worker) {
                started.set();
                // Nothing but a cancel ends this loop, so a destructor that joined without
                // cancelling would hang.
                while (!worker.IsCancelled())
                    worker.Step();
                jobLeft = true;
                return 0;
            },
            nullptr);
        ASSERT_TRUE(progress.Start());
        EXPECT_FALSE(progress.Start()); // one job per worker
        // Without this wait the worker could be destroyed before the job had begun, and jobLeft
        // would prove nothing.
        ASSERT_TRUE(started.Wait(-1));
    }
    EXPECT_TRUE(jobLeft);
}

TEST(WorkerThreadLifetime, PauseHoldsTheJobUntilResumed)
{
    QueueMessageTarget dialog;
    SyncEvent firstStep;
    SecuringProgress progress(&dialog);
    progress.OnDialogReady();
    progress.SetJob(
        [&](void*, WorkerThread& worker) {
            worker.Step();
            // Set after the first Step has returned, so while it is unset the job is held inside
            // that report or has not reached it.
            firstStep.set();
            for (int i = 0; i < 3; ++i)
                worker.Step();
            return 0;
        },
        nullptr);
    progress.Pause();
    ASSERT_TRUE(progress.Start());
    // Paused from the start: the job waits in its first report.
    EXPECT_FALSE(firstStep.Wait(20));
    EXPECT_FALSE(progress.HasEnded());
    progress.Resume();
    EXPECT_TRUE(progress.WaitForEnd(-1));
    EXPECT_TRUE(firstStep.isSet());
    // One step before the event and three after it.
    EXPECT_EQ(progress.position(), 4);
    progress.Join();
}

} // namespace
} // namespace quarn
