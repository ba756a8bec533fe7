#include "security/ui/securing_progress_dlg.h"

#include "platform/qt/ui_thread.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarn {

SecuringProgressDlg::SecuringProgressDlg(QWidget* parent)
    : QDialog(parent)
    , SecuringProgress(&target_)
    , target_([this](const Message& message) {
        AssertOnUiThread();
        return onMessage(message);
    })
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Securing Progress"));
    auto* layout = new QVBoxLayout(this);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QString::number(kProgressBar));
    bar_->setTextVisible(false);
    layout->addWidget(bar_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &SecuringProgressDlg::reject);
    layout->addWidget(buttons);
    setMinimumWidth(350);
}

SecuringProgressDlg::~SecuringProgressDlg()
{
    // Named here, before the job's own owner check in StopAndJoin could name the worker instead.
    uiThread_.AssertOn();
    // The job must not outlive the window it posts to.
    StopAndJoin();
    target_.close();
}

void SecuringProgressDlg::RunModal()
{
    uiThread_.AssertOn();
    // The window is ready before the job's first progress can reach it.
    const Range range = OnDialogReady();
    bar_->setRange(0, range.total);
    bar_->setValue(range.position);
    exec();
    // The window's loop ended while the job runs and nobody cancelled it: the program is ending
    // (asked to by the session or the system, its main loop quit under this window). The job
    // ends after the file it is working on and leaves word of where it stopped.
    if (IsRunning() && !cancelFlag())
        StopForProgramEnd();
}

void SecuringProgressDlg::reject()
{
    uiThread_.AssertOn();
    const bool close = OnCancel(
        [this] {
            return QMessageBox::question(this, QString::fromLatin1(kCancelCaption),
                       QString::fromLatin1(kCancelQuestion), QMessageBox::Yes | QMessageBox::No)
                == QMessageBox::Yes;
        },
        [](int) { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); });
    if (close) {
        OnDialogGone();
        QDialog::reject();
    }
}

LParam SecuringProgressDlg::onMessage(const Message& message)
{
    if (message.id != kWmCommand)
        return 0;
    const auto value = fromParam<int32_t>(message.lParam);
    switch (message.wParam) {
    case kCmdProgressStep:
    case kCmdProgressPosition:
        bar_->setValue(value);
        break;
    case kCmdProgressTotal:
        bar_->setRange(0, value);
        break;
    case kIdCancel:
        reject();
        break;
    default:
        break;
    }
    return 0;
}

} // namespace quarn
