// The worker behind the "Securing Progress" dialog: runs one job on its thread and forwards the
// job's progress to the dialog as posted WM_COMMAND messages (command id in wParam, value in
// lParam; the ids are named in security/security_messages.h):
//   5170  Step         the new position
//   5171  SetPosition  the new position
//   5172  SetTotal     the new total (the dialog scales a total above 65535 to its bar)
//   2     Finish       0: the job has ended by itself; the dialog closes as on Cancel
// Progress is posted only while the cancel flag is clear and the dialog window exists.
//
// The dialog uses it so: SetJob, Run (which returns when the dialog has closed), destroy.
// Run takes the lock, starts the job and shows the dialog; the job blocks in its first progress
// call until the dialog is ready (OnDialogReady releases the lock), so no progress reaches a
// dialog that does not exist yet. The dialog's Cancel button and the posted IDCANCEL go to
// OnCancel. Without a dialog (RunModal not overridden) Run simply waits for the job.
//
// The message target is not owned and must outlive this worker. OnDialogReady, OnCancel,
// OnDialogGone and Run are called on the thread that made the worker (the user-interface thread),
// which each of them and the destructor assert (platform/owner_thread.h).
#pragma once

#include "platform/message_target.h"
#include "platform/owner_thread.h"
#include "security/security_messages.h"
#include "security/worker_thread.h"

#include <functional>

namespace quarn {

class SecuringProgress : public WorkerThread {
public:
    // Waiting for a cancelled job: at most this many rounds of (pump messages, wait 1 ms).
    static constexpr int kMaxEndWaits = 60000;
    static constexpr int kMessagesPerWait = 50;

    static constexpr const char* kCancelQuestion = "Are you sure you wish to cancel this operation?";
    static constexpr const char* kCancelCaption = "Security Cancellation";

    struct Range {
        int32_t total;
        int32_t position;
    };

    explicit SecuringProgress(MessageTarget* dialog);
    ~SecuringProgress() override;

    void Finish() override;
    void Run() override;
    void SetTotal(int32_t total) override;
    void SetPosition(int32_t position) override;
    void Step() override;

    // The dialog is initialised: progress may be posted from now on. Returns the bar's range
    // and position to show, and releases the lock that Run took.
    Range OnDialogReady();
    // The dialog's cancel handling. While the job runs, holds it (Pause) and asks `confirm`
    // (the Yes/No question above); on Yes cancels it, then waits for the job thread to end,
    // calling `pump` (may be empty) with kMessagesPerWait before each wait of 1 ms, at most
    // kMaxEndWaits times. When the job has already ended, asks nothing. Returns true when the
    // dialog is to close with IDCANCEL.
    bool OnCancel(const std::function<bool()>& confirm, const std::function<void(int)>& pump);
    // The dialog window is going away: nothing more is posted to it.
    void OnDialogGone();

protected:
    // Shows the dialog modally and returns when it has closed; called by Run with the lock
    // held and the job started. The form without a dialog calls OnDialogReady and waits for
    // the job to end.
    virtual void RunModal();

private:
    void post(WParam command, int32_t value);

    MessageTarget* dialog_;
    bool windowReady_ GUARDED_BY(lock_) = false;
    OwnerThread owner_;
    bool lockHeldForDialog_ GUARDED_BY(owner_) = false;
};

} // namespace quarn
