#include "security/ui/volume_password_job.h"

#include "catalogue/volume.h"
#include "core/store/rekey_progress.h"
#include "core/threads/recursive_lock.h"
#include "security/ui/securing_progress_dlg.h"
#include "security/worker_thread.h"

namespace quarn {

namespace {

// The volume's re-enciphering reports to the securing worker.
class WorkerRekeyProgress : public RekeyProgress {
public:
    explicit WorkerRekeyProgress(WorkerThread& worker)
        : worker_(worker)
    { }
    void setRange(int steps) override { worker_.SetTotal(steps); }
    void step() override { worker_.Step(); }
    bool cancelled() override { return worker_.IsCancelled(); }

private:
    WorkerThread& worker_;
};

struct PasswordJob {
    Volume* volume = nullptr;
    const char* text = nullptr; // null: remove the password
    bool ok = false;

    static int Run(void* argument, WorkerThread& worker)
    {
        auto* job = static_cast<PasswordJob*>(argument);
        WorkerRekeyProgress progress(worker);
        RecursiveLockGuard hold(job->volume->lock());
        job->ok = job->volume->SetPassword(job->text, 0, &progress);
        return job->ok ? 1 : 0;
    }
};

} // namespace

bool RunVolumePasswordJob(Volume& volume, const char* text, QWidget* parent)
{
    PasswordJob job;
    job.volume = &volume;
    job.text = text;
    SecuringProgressDlg progress(parent);
    progress.SetJob(&PasswordJob::Run, &job);
    progress.Run();
    return job.ok;
}

} // namespace quarn
