// AccessLock: the main window's lock on the open volume. When the window is minimised by the idle
// countdown ("Password after inactivity") or, with the volume's "Enable Password on un-iconize"
// option (access mode bit 16), by any means, and the volume has a password, the window is locked:
// its panes are hidden, and so are the program's other windows that show the volume's files
// (picture viewers, players, the full screen); nothing of the volume shows again until the
// volume's password is typed when the window comes back. The password is asked again after a
// wrong one; Cancel runs Exit, so the program ends (asked again should the user choose to stay).
//
// Who asks the password is a seam: the security dialogs install the asker (the "Enter QUARN
// Password:" dialog); without one the lock cannot be opened and the program ends on the window's
// return. The typed password stays inside the asker; nothing here sees or keeps it.
//
// Ownership: owned by the main frame, which must outlive it; it keeps guarded pointers to the
// windows it hid. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QMainWindow;
class QTimer;

namespace quarn {

class FrameHost;

// Asks for the open volume's password over `parent`; true only when the right one was typed,
// false when the user cancelled.
using RestorePasswordAsker = std::function<bool(QWidget* parent)>;
void SetRestorePasswordAsker(RestorePasswordAsker asker);
const RestorePasswordAsker& GetRestorePasswordAsker();

class AccessLock {
    UiThreadOnly uiThread_;

public:
    // How long the window must stay restored before the password is asked.
    static constexpr int kSettleMs = 250;

    // `exitProgram` runs Exit and answers whether the program is ending (false when the user
    // chose to stay).
    AccessLock(QMainWindow& frame, FrameHost& host, std::function<bool()> exitProgram);
    ~AccessLock();
    AccessLock(const AccessLock&) = delete;
    AccessLock& operator=(const AccessLock&) = delete;

    // The window was minimised; `idle` when the idle countdown did it.
    void Minimised(bool idle);
    // The window came back from minimised: the password is asked (once control is back in the
    // event loop) when it is locked.
    void Restored();

    bool locked() const { return locked_; }
    // The password is being asked.
    bool asking() const { return asking_; }

private:
    // Whether minimising now locks: the volume has a password, and the idle countdown did it
    // or the volume asks for its password on every return.
    bool lockDue(bool idle) const;
    void Lock();
    void AskToUnlock();
    void Unlock();

    QMainWindow& frame_;
    FrameHost& host_;
    std::function<bool()> exitProgram_;
    std::vector<QPointer<QWidget>> hidden_;
    QTimer* settle_ = nullptr; // owned by the frame
    bool locked_ = false;
    bool asking_ = false;
};

} // namespace quarn
