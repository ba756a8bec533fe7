#include "security/ui/volume_password_job.h"

#include "catalogue/volume_security_ops.h"
#include "platform/qt/ui_thread.h"
#include "security/ui/securing_progress_dlg.h"
#include "security/worker_thread.h"

namespace quarn {

namespace {

struct PasswordJob {
    Volume* volume = nullptr;
    const char* text = nullptr; // null: remove the password
    bool ok = false;

    static int Run(void* argument, WorkerThread& worker)
    {
        auto* job = static_cast<PasswordJob*>(argument);
        job->ok = ChangeVolumePassword(*job->volume, job->text, worker);
        return job->ok ? 1 : 0;
    }
};

} // namespace

bool RunVolumePasswordJob(Volume& volume, const char* text, QWidget* parent)
{
    AssertOnUiThread();
    PasswordJob job;
    job.volume = &volume;
    job.text = text;
    {
        SecuringProgressDlg progress(parent);
        progress.SetJob(&PasswordJob::Run, &job);
        progress.Run();
        // The window may close before its job has ended (the program asked to end): the job is
        // joined when the window goes, and only then is its result read.
    }
    return job.ok;
}

} // namespace quarn
