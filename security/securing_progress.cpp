#include "security/securing_progress.h"

namespace quarn {

SecuringProgress::SecuringProgress(MessageTarget* dialog)
    : dialog_(dialog)
{ }

// Lets go the hold Run took for the dialog when the dialog never became ready.
SecuringProgress::~SecuringProgress()
{
    owner_.AssertOn();
    if (lockHeldForDialog_) {
        lockHeldForDialog_ = false;
        lock_.AssertHeld();
        Unlock();
    }
    StopAndJoin();
}

void SecuringProgress::post(WParam command, int32_t value)
{
    if (dialog_ != nullptr)
        dialog_->post(kWmCommand, command, toLParam(value));
}

void SecuringProgress::Finish()
{
    Lock();
    if (windowReady_)
        post(kIdCancel, 0);
    Unlock();
}

// Takes the lock that OnDialogReady, called while the dialog runs, lets go.
void SecuringProgress::Run() NO_THREAD_SAFETY_ANALYSIS // the checker cannot follow its hold to OnDialogReady
{
    owner_.AssertOn();
    Lock();
    lockHeldForDialog_ = true;
    if (!Start()) {
        lockHeldForDialog_ = false;
        Unlock();
        return;
    }
    RunModal();
    if (lockHeldForDialog_) {
        lockHeldForDialog_ = false;
        Unlock();
    }
}

void SecuringProgress::RunModal()
{
    OnDialogReady();
    WaitForEnd(-1);
    Join();
}

void SecuringProgress::SetTotal(int32_t total)
{
    WaitWhilePaused();
    Lock();
    total_ = total;
    if (!cancelFlag() && windowReady_)
        post(kCmdProgressTotal, total);
    Unlock();
}

void SecuringProgress::SetPosition(int32_t position)
{
    WaitWhilePaused();
    Lock();
    position_ = position;
    if (!cancelFlag() && windowReady_)
        post(kCmdProgressPosition, position);
    Unlock();
}

void SecuringProgress::Step()
{
    WaitWhilePaused();
    Lock();
    ++position_;
    if (!cancelFlag() && windowReady_)
        post(kCmdProgressStep, position_);
    Unlock();
}

// Lets go, besides its own hold, the hold Run took before the dialog was shown.
SecuringProgress::Range SecuringProgress::OnDialogReady()
{
    owner_.AssertOn();
    Lock();
    windowReady_ = true;
    const Range range { total_, position_ };
    Unlock();
    if (lockHeldForDialog_) {
        lockHeldForDialog_ = false;
        lock_.AssertHeld();
        Unlock();
    }
    return range;
}

bool SecuringProgress::OnCancel(const std::function<bool()>& confirm, const std::function<void(int)>& pump)
{
    owner_.AssertOn();
    bool close = false;
    Lock();
    if (running_) {
        // The job stays where it is while the question is on screen.
        Pause();
        if (!confirm || confirm()) {
            Cancel();
            close = true;
        }
        Resume();
    } else {
        close = true;
    }
    Unlock();

    if (close && IsRunning()) {
        for (int i = 0; i < kMaxEndWaits; ++i) {
            if (pump)
                pump(kMessagesPerWait);
            if (WaitForEnd(1))
                break;
        }
    }
    return close;
}

void SecuringProgress::OnDialogGone()
{
    owner_.AssertOn();
    Lock();
    windowReady_ = false;
    Unlock();
}

} // namespace quarn
