// ProgressState: what a long operation and its progress window share. The operation writes the
// range, the position, a line of text and the title; the window shows them and sets the cancel
// flag when the user presses Cancel or closes it. Every change nudges the window with the command
// message (kWmCommand, kProgressChangedCommand) so that it repaints from the state.
//
// The window itself belongs to the user interface: a ProgressWindowHost (one per process, set by
// the application) opens it on the user-interface thread, disables and re-enables the main window
// and pumps that thread's messages. The window binds itself to the state with BindWindow() once
// it exists and unbinds with WindowClosed() when it ends; until then notifications are silent. An
// operation usually runs on a worker thread while the window stays responsive on the user-interface
// thread; a setter called on the user-interface thread itself lets waiting messages through (user
// input dropped) so that the window still repaints.
//
// Setters answer true while the operation is not cancelled, so a caller stops as soon as one
// answers false. Cancellation is one-way.
//
// Ownership: the operation owns the state (often a local); the host and the bound window must not
// use it after Stop() has returned (Stop waits, at most 10 seconds, until the window has unbound).
// Threads: every operation may be called from any thread, Start() and Stop() included; all fields
// are guarded by the state's lock. The operation's owner is the one that usually calls those two.
#pragma once

#include "core/threads/recursive_lock.h"
#include "core/threads/thread_annotations.h"
#include "platform/message_target.h"
#include "shell/engine/shell_messages.h"

#include <condition_variable>
#include <cstdint>
#include <string>

namespace quarn {

class ProgressState;

// The user interface's side of progress windows. Implemented once by the application.
class ProgressWindowHost {
public:
    virtual ~ProgressWindowHost() = default;
    // Opens a progress window for the state (from any thread; the window comes up on the
    // user-interface thread and binds itself with ProgressState::BindWindow).
    virtual void OpenWindow(ProgressState& state) = 0;
    // Called by Stop: when the calling thread is the window's own, closes the state's window at
    // once and answers true (it has unbound on return); otherwise answers false and the state
    // posts IDCANCEL to the window and waits for it to unbind.
    virtual bool CloseWindowHere(ProgressState& state) = 0;
    // Disables the main window; true when there is one and it was disabled now.
    virtual bool DisableMainWindow() = 0;
    // Enables the main window again and makes it the active window.
    virtual void EnableMainWindow() = 0;
    // Lets the calling thread's waiting messages through, dropping user input, at most `limit`
    // of them (1,000,000 for 0 or less); nothing on a thread without a message loop.
    virtual void PumpMessages(int limit) = 0;
    // Called first by Stop: a window for the state that is still coming up must not bind any more
    // (the state may be gone soon after Stop returns).
    virtual void Forget(ProgressState& state) = 0;
};

// The process-wide host (none by default); returns the one set before.
ProgressWindowHost* SetProgressWindowHost(ProgressWindowHost* host);
ProgressWindowHost* GetProgressWindowHost();
// Lets waiting messages of the calling thread through through the host (nothing without one).
void PumpProgressMessages(int limit);

class ProgressState {
public:
    static constexpr int kTextBytes = 30; // at most 29 characters
    static constexpr int kTitleBytes = 50; // at most 49 characters
    static constexpr int32_t kDefaultRange = 100;
    // Stop waits for the window in steps of 250 ms, at most 40 times.
    static constexpr int kStopWaitStepMs = 250;
    static constexpr int kStopWaitSteps = 40;

    // Range 100, position 0, empty text, flags clear, no window; the title as SetTitle sets it.
    // host: the user interface to use; null takes the process-wide host at Start.
    explicit ProgressState(const char* title = nullptr, ProgressWindowHost* host = nullptr);
    // Stop.
    virtual ~ProgressState();
    ProgressState(const ProgressState&) = delete;
    ProgressState& operator=(const ProgressState&) = delete;

    // Disables the main window (remembered) and asks the host to open the window. Nothing
    // without a host, or when a window is open or opening already.
    void Start();
    // Sets cancelled, closes the window (waiting at most 10 s for it to go), and enables the
    // main window again when Start disabled it. A state never started returns at once.
    void Stop();

    bool SetRange(int32_t n);
    // Clamped to 0..range-1 (0 when the range is below 1).
    bool SetPos(int32_t n);
    bool Step();
    // The first 29 characters; null empties the text.
    bool SetText(const char* text);
    // The first 49 characters; null empties the title.
    bool SetTitle(const char* text);
    void Cancel();
    bool IsCancelled() const;

    int32_t GetRange() const;
    int32_t GetPos() const;
    // Copy at most size-1 characters and terminate; a null buffer or a size below 1 leaves the
    // buffer untouched. Both answer the buffer.
    char* GetText(char* buffer, int size) const;
    char* GetTitle(char* buffer, int size) const;
    std::string text() const;
    std::string title() const;

    // ---- the window's side ----
    // The window is up: notifications go to it from now on (kProgressChangedCommand, posted).
    void BindWindow(MessageTarget* window);
    // The window has ended (Cancel, close, or the IDCANCEL of Stop): sets cancelled, unbinds and
    // releases a waiting Stop.
    void WindowClosed();
    bool HasWindow() const;
    // Number of notifications posted to a window (for tests and traces).
    uint64_t notifications() const;
    // Coalesced notifications (off by default): at most one waits for the window at a time, so
    // an operation that changes the state thousands of times a second never floods the window's
    // queue, and a message posted to the window after them (the end) waits behind one at most.
    // The window calls NotificationTaken just before it reads the state; a change after that
    // notifies again.
    void SetCoalesced(bool on);
    void NotificationTaken();
    // A window beside the main window (off by default), for work that goes on by itself on a
    // worker while the user works on: Start leaves the main window enabled, and the window is
    // neither modal nor takes the focus when it comes up. Set before Start.
    void SetBeside(bool on);
    bool IsBeside() const;

protected:
    // The lock guarding every field; derived states guard their own fields with it too. Only
    // they get it: the window reads the state through the getters above, each a copy taken
    // under the lock.
    RecursiveLock& mutex() const RETURN_CAPABILITY(mutex_) { return mutex_; }
    // Posts kProgressChangedCommand to the bound window. Caller holds the lock (asserted).
    void NotifyLocked() REQUIRES(mutex_);
    // After a change, with the lock released: lets waiting messages through, answers whether the
    // operation goes on.
    bool AfterChange();
    ProgressWindowHost* host() const;
    // The bound window, or null. Caller holds the lock (asserted).
    MessageTarget* window() const REQUIRES(mutex_)
    {
        mutex_.AssertHeld();
        return window_;
    }

private:
    static void copyText(char* field, int bytes, const char* text);
    void setPosLocked(int32_t n) REQUIRES(mutex_);

    // Re-entrant by need: the bound window is told of changes (and of the end) with the lock
    // held, and a window on the same thread answers at once, reading the state or reporting
    // that it closed (WindowClosed), which takes the lock again.
    mutable RecursiveLock mutex_;
    std::condition_variable_any windowGone_;
    char text_[kTextBytes] GUARDED_BY(mutex_) {};
    char title_[kTitleBytes] GUARDED_BY(mutex_) {};
    bool cancelled_ GUARDED_BY(mutex_) = false;
    MessageTarget* window_ GUARDED_BY(mutex_) = nullptr;
    bool opening_ GUARDED_BY(mutex_) = false;
    int32_t range_ GUARDED_BY(mutex_) = kDefaultRange;
    int32_t position_ GUARDED_BY(mutex_) = 0;
    bool mainDisabled_ GUARDED_BY(mutex_) = false;
    ProgressWindowHost* host_ GUARDED_BY(mutex_) = nullptr; // as given; null: the process-wide host
    ProgressWindowHost* started_ GUARDED_BY(mutex_) = nullptr; // the host Start used
    uint64_t notifications_ GUARDED_BY(mutex_) = 0;
    bool coalesced_ GUARDED_BY(mutex_) = false;
    bool beside_ GUARDED_BY(mutex_) = false;
    bool pending_ GUARDED_BY(mutex_) = false; // a coalesced notification waits for the window
};

} // namespace quarn
