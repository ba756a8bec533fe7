// The progress window of long operations: ProgressDlg ("Progress": a bar with its percentage, a line of text
// and Cancel) shows a ProgressState and repaints from it on each kProgressChangedCommand; Cancel, closing it,
// or the IDCANCEL of ProgressState::Stop end it, which cancels the state.
//
// QtProgressHost is the user interface's ProgressWindowHost: it opens the dialogs on the
// user-interface thread (posting there when asked from another thread), disables and re-enables
// the main window, and lets waiting events through when an operation on the user-interface thread
// reports progress (the main window is disabled meanwhile, so its input is dropped).
//
// Ownership: the host owns the dialogs it opens (each deletes itself when it ends). The host must
// outlive every state started with it. Threads: ProgressDlg on the user-interface thread only (checked:
// UiThreadOnly); the host's operations from any thread, as ProgressWindowHost says.
#pragma once

#include "platform/qt/ui_thread.h"
#include "shell/controls/text_progress_ctrl.h"
#include "shell/engine/progress_state.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QLabel;

namespace quarn {

class QtMessageTarget;

class ProgressDlg : public QDialog {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 414;
    static constexpr int kBar = 1939;
    static constexpr int kText = 1940;

    // Binds itself to the state at once.
    explicit ProgressDlg(ProgressState& state, QWidget* parent = nullptr);
    // Unbinds (the state counts as cancelled from then on).
    ~ProgressDlg() override;

    // Range, position, text and (when it differs) the title again from the state.
    void Refresh();
    TextProgressCtrl* bar() const { return bar_; }
    QLabel* textLabel() const { return text_; }
    int refreshes() const { return refreshes_; }

protected:
    void done(int result) override;

private:
    LParam OnMessage(const Message& message);

    ProgressState* state_;
    std::unique_ptr<QtMessageTarget> target_;
    TextProgressCtrl* bar_ = nullptr;
    QLabel* text_ = nullptr;
    int refreshes_ = 0;
};

class QtProgressHost : public QObject, public ProgressWindowHost {
public:
    // mainWindow: the window Start disables (may answer null).
    explicit QtProgressHost(std::function<QWidget*()> mainWindow);
    ~QtProgressHost() override;

    void OpenWindow(ProgressState& state) override;
    bool CloseWindowHere(ProgressState& state) override;
    bool DisableMainWindow() override;
    void EnableMainWindow() override;
    void PumpMessages(int limit) override;
    void Forget(ProgressState& state) override;

    // The dialog open for a state (user-interface thread), null when none.
    ProgressDlg* dialogOf(const ProgressState& state) const;

private:
    bool onUiThread() const;
    void openHere(ProgressState* state);

    std::function<QWidget*()> mainWindow_;
    mutable std::mutex mutex_;
    std::map<const ProgressState*, QPointer<ProgressDlg>> dialogs_;
};

} // namespace quarn
