// "Securing Progress" (template 5006): the window every long security job runs behind. It is the
// Qt face of SecuringProgress: the job's progress arrives as posted commands on the window's
// message target, Cancel asks "Are you sure you wish to cancel this operation?" while the job is
// held, and the window closes by itself when the job has ended.
//
// Use: construct on the stack with a parent, SetJob, Run (returns when the window has closed),
// then read the job's results. Threads: user-interface thread only (checked: UiThreadOnly, and the
// progress's own owner-thread checks); the job runs on the worker's own and reaches the window only
// through posted messages.
#pragma once

#include "platform/qt/qt_message_target.h"
#include "platform/qt/ui_thread.h"
#include "security/securing_progress.h"

#include <QDialog>

class QProgressBar;

namespace quarn {

class SecuringProgressDlg : public QDialog, public SecuringProgress {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 5006;
    static constexpr int kProgressBar = 5160;

    explicit SecuringProgressDlg(QWidget* parent = nullptr);
    ~SecuringProgressDlg() override;

    QProgressBar* bar() const { return bar_; }
    void reject() override;

protected:
    void RunModal() override;

private:
    LParam onMessage(const Message& message);

    QtMessageTarget target_;
    QProgressBar* bar_ = nullptr;
};

} // namespace quarn
