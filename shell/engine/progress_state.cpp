/*
 * Carries progress from a long operation to a bound window, and cancelling back to the operation.
 * A setter writes its field under mutex_, posts one command message to the window, releases the
 * lock, lets waiting messages through and answers whether to go on. Start claims the opening and
 * hands the state to the host; BindWindow and WindowClosed switch the posts on and off. Stop
 * undoes Start: it closes the window or waits for it, then enables the main window. Calls into the
 * host are made outside the lock scopes here.
 */
#include "shell/engine/progress_state.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace quarn {

namespace {

// Not owned: whoever sets a host keeps it alive while states still use it.
std::atomic<ProgressWindowHost*> gHost { nullptr };

} // namespace

ProgressWindowHost* SetProgressWindowHost(ProgressWindowHost* host)
{
    return gHost.exchange(host);
}

ProgressWindowHost* GetProgressWindowHost()
{
    return gHost.load();
}

void PumpProgressMessages(int limit)
{
    if (ProgressWindowHost* host = GetProgressWindowHost())
        host->PumpMessages(limit);
}

ProgressState::ProgressState(const char* title, ProgressWindowHost* host)
    : host_(host)
{
    copyText(title_, kTitleBytes, title);
}

ProgressState::~ProgressState()
{
    // A derived state's own fields are already destroyed when this runs, so a window that reads
    // those must be stopped earlier.
    Stop();
}

void ProgressState::copyText(char* field, int bytes, const char* text)
{
    // Zeroing the field and copying at most bytes - 1 leaves the last byte zero, which ends a cut
    // text: of 35 characters a 30-byte field keeps 29.
    std::memset(field, 0, static_cast<size_t>(bytes));
    if (text != nullptr)
        std::strncpy(field, text, static_cast<size_t>(bytes - 1));
}

ProgressWindowHost* ProgressState::host() const
{
    RecursiveLockGuard guard(mutex_);
    // The host that opened the window stays in charge even when the process-wide one is replaced
    // meanwhile.
    if (started_ != nullptr)
        return started_;
    return host_ != nullptr ? host_ : GetProgressWindowHost();
}

void ProgressState::Start()
{
    ProgressWindowHost* host = nullptr;
    {
        RecursiveLockGuard guard(mutex_);
        host = host_ != nullptr ? host_ : GetProgressWindowHost();
        // opening_ covers the time between the request and BindWindow, when window_ is still null;
        // without it a second Start would ask for a second window.
        if (host == nullptr || window_ != nullptr || opening_)
            return;
        opening_ = true;
        started_ = host;
    }
    const bool disabled = !IsBeside() && host->DisableMainWindow();
    {
        RecursiveLockGuard guard(mutex_);
        // Or-ed, so a true from an earlier Start is not lost; stored before OpenWindow, so a Stop
        // after that finds it.
        mainDisabled_ = mainDisabled_ || disabled;
    }
    host->OpenWindow(*this);
}

void ProgressState::SetBeside(bool on)
{
    RecursiveLockGuard guard(mutex_);
    beside_ = on;
}

bool ProgressState::IsBeside() const
{
    RecursiveLockGuard guard(mutex_);
    return beside_;
}

void ProgressState::Stop()
{
    ProgressWindowHost* host = nullptr;
    MessageTarget* window = nullptr;
    bool enable = false;
    bool bound = false;
    {
        RecursiveLockGuard guard(mutex_);
        host = started_;
        bound = window_ != nullptr;
    }
    // A window on this very thread is closed at once, while the host still knows it (a host
    // that has forgotten it could not close it, and waiting here for this thread's own window
    // would only wait out the time limit).
    const bool closedHere = bound && host != nullptr && host->CloseWindowHere(*this);
    if (host != nullptr)
        host->Forget(*this);
    {
        RecursiveLockGuard guard(mutex_);
        cancelled_ = true;
        // Read afresh, since the window may have bound or closed after the first look.
        window = window_;
        if (window == nullptr)
            opening_ = false; // the host has forgotten a window still coming up
    }
    if (window != nullptr && !closedHere) {
        RecursiveLockGuard guard(mutex_);
        if (window_ != nullptr) {
            window_->post(kWmCommand, kIdCancel, 0);
            // The condition is tested here, not in a predicate: the wait lets the lock go and
            // takes it again, which the thread rules cannot see inside a lambda.
            const auto deadline = std::chrono::steady_clock::now()
                + std::chrono::milliseconds(kStopWaitStepMs * kStopWaitSteps);
            while (
                window_ != nullptr && windowGone_.wait_until(mutex_, deadline) != std::cv_status::timeout) { }
        }
    }
    {
        RecursiveLockGuard guard(mutex_);
        // Taken and cleared in one hold, so a second Stop, such as the destructor's, does not
        // enable the main window again.
        enable = mainDisabled_;
        mainDisabled_ = false;
    }
    if (enable && host != nullptr)
        host->EnableMainWindow();
}

void ProgressState::NotifyLocked()
{
    mutex_.AssertHeld();
    if (window_ == nullptr || (coalesced_ && pending_))
        return;
    // Set before the post: a window on this thread may answer inside post() and clear it through
    // NotificationTaken. Set afterwards, it would stay true with no message waiting and silence
    // later changes.
    pending_ = coalesced_;
    window_->post(kWmCommand, kProgressChangedCommand, 0);
    ++notifications_;
}

bool ProgressState::AfterChange()
{
    // A window beside the main window belongs to work that never holds the user-interface thread:
    // nothing waits there to be let through, and the user's input is never dropped.
    if (ProgressWindowHost* h = host(); h != nullptr && !IsBeside())
        h->PumpMessages(0);
    return !IsCancelled();
}

bool ProgressState::SetRange(int32_t n)
{
    {
        RecursiveLockGuard guard(mutex_);
        range_ = n;
        NotifyLocked();
    }
    return AfterChange();
}

bool ProgressState::SetPos(int32_t n)
{
    {
        RecursiveLockGuard guard(mutex_);
        setPosLocked(n);
    }
    return AfterChange();
}

void ProgressState::setPosLocked(int32_t n)
{
    mutex_.AssertHeld();
    // With range 100, 150 becomes 99; with range 0, 5 becomes -1 and the next line lifts it to 0.
    if (n >= range_)
        n = range_ - 1;
    position_ = std::max<int32_t>(n, 0);
    NotifyLocked();
}

bool ProgressState::Step()
{
    {
        // Reads and sets under one hold of the lock, so two steppers never lose a step.
        RecursiveLockGuard guard(mutex_);
        // The test keeps the addition from overflowing. At the end of the range the clamp undoes
        // the step (99 of 100 stays 99), yet the window is still notified.
        setPosLocked(position_ < INT32_MAX ? position_ + 1 : position_);
    }
    return AfterChange();
}

bool ProgressState::SetText(const char* text)
{
    {
        RecursiveLockGuard guard(mutex_);
        copyText(text_, kTextBytes, text);
        NotifyLocked();
    }
    return AfterChange();
}

bool ProgressState::SetTitle(const char* text)
{
    {
        RecursiveLockGuard guard(mutex_);
        copyText(title_, kTitleBytes, text);
        NotifyLocked();
    }
    return AfterChange();
}

void ProgressState::Cancel()
{
    RecursiveLockGuard guard(mutex_);
    cancelled_ = true;
}

bool ProgressState::IsCancelled() const
{
    RecursiveLockGuard guard(mutex_);
    return cancelled_;
}

int32_t ProgressState::GetRange() const
{
    RecursiveLockGuard guard(mutex_);
    return range_;
}

int32_t ProgressState::GetPos() const
{
    RecursiveLockGuard guard(mutex_);
    return position_;
}

char* ProgressState::GetText(char* buffer, int size) const
{
    if (buffer == nullptr || size < 1)
        return buffer;
    RecursiveLockGuard guard(mutex_);
    // strncpy fills the rest of the buffer with zeros, so size must not exceed the buffer's real
    // size.
    std::strncpy(buffer, text_, static_cast<size_t>(size - 1));
    buffer[size - 1] = '\0';
    return buffer;
}

char* ProgressState::GetTitle(char* buffer, int size) const
{
    if (buffer == nullptr || size < 1)
        return buffer;
    RecursiveLockGuard guard(mutex_);
    std::strncpy(buffer, title_, static_cast<size_t>(size - 1));
    buffer[size - 1] = '\0';
    return buffer;
}

std::string ProgressState::text() const
{
    RecursiveLockGuard guard(mutex_);
    return text_;
}

std::string ProgressState::title() const
{
    RecursiveLockGuard guard(mutex_);
    return title_;
}

void ProgressState::BindWindow(MessageTarget* window)
{
    RecursiveLockGuard guard(mutex_);
    opening_ = false;
    window_ = window;
    // A flag left from an earlier window would hold back the coalesced posts to this one.
    pending_ = false;
}

void ProgressState::WindowClosed()
{
    {
        RecursiveLockGuard guard(mutex_);
        cancelled_ = true;
        window_ = nullptr;
        opening_ = false;
    }
    windowGone_.notify_all();
}

bool ProgressState::HasWindow() const
{
    RecursiveLockGuard guard(mutex_);
    return window_ != nullptr;
}

uint64_t ProgressState::notifications() const
{
    RecursiveLockGuard guard(mutex_);
    return notifications_;
}

void ProgressState::SetCoalesced(bool on)
{
    RecursiveLockGuard guard(mutex_);
    coalesced_ = on;
    pending_ = false;
}

void ProgressState::NotificationTaken()
{
    RecursiveLockGuard guard(mutex_);
    // Cleared only after the window's read, it would swallow a change that falls between the two.
    pending_ = false;
}

} // namespace quarn
