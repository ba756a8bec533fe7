#include "shell/frame/progress_dlg.h"

#include "platform/qt/qt_message_target.h"
#include "platform/qt/ui_thread.h"
#include "shell/controls/text_progress_ctrl.h"
#include "shell/engine/shell_messages.h"
#include "shell/frame/screen_scale.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// ProgressDlg

ProgressDlg::ProgressDlg(ProgressState& state, QWidget* parent)
    : QDialog(parent)
    , state_(&state)
    , target_(std::make_unique<QtMessageTarget>([this](const Message& m) {
        AssertOnUiThread();
        return OnMessage(m);
    }))
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Progress"));
    bar_ = new TextProgressCtrl(this);
    bar_->setObjectName(QString::number(kBar));
    text_ = new QLabel(QStringLiteral("Text"), this);
    text_->setObjectName(QString::number(kText));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar_);
    auto* row = new QHBoxLayout;
    row->addWidget(text_, 1);
    row->addWidget(cancel);
    layout->addLayout(row);
    // 283 x 47 dialog units of the dialog font; the layout makes it larger when its texts
    // need it.
    resize(ScreenScale::FromDialogUnits(283, 47, font()).expandedTo(sizeHint()));
    Refresh();
    // At most one change waits in this window's queue: an operation that steps thousands of
    // times a second is shown at its latest state and never floods the queue its Cancel is in.
    state.SetCoalesced(true);
    state.BindWindow(target_.get());
}

ProgressDlg::~ProgressDlg()
{
    if (state_ != nullptr)
        state_->WindowClosed();
    target_->close();
}

void ProgressDlg::Refresh()
{
    if (state_ == nullptr)
        return;
    ++refreshes_;
    state_->NotificationTaken();
    const int32_t range = state_->GetRange();
    bar_->SetRange(0, std::max(range - 1, 0));
    bar_->SetPos(state_->GetPos());
    text_->setText(QString::fromUtf8(state_->text().c_str()));
    const QString title = QString::fromUtf8(state_->title().c_str());
    if (windowTitle().left(ProgressState::kTitleBytes - 1) != title)
        setWindowTitle(title);
}

LParam ProgressDlg::OnMessage(const Message& message)
{
    if (message.id != kWmCommand)
        return 0;
    if (message.wParam == kProgressChangedCommand)
        Refresh();
    else if (message.wParam == kIdCancel)
        reject();
    return 0;
}

void ProgressDlg::done(int result)
{
    // However the dialog ends, the operation is told at once.
    if (state_ != nullptr) {
        state_->WindowClosed();
        state_ = nullptr;
    }
    QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// QtProgressHost

QtProgressHost::QtProgressHost(std::function<QWidget*()> mainWindow)
    : mainWindow_(std::move(mainWindow))
{ }

QtProgressHost::~QtProgressHost()
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& [state, dialog] : dialogs_)
        delete dialog.data();
    dialogs_.clear();
}

bool QtProgressHost::onUiThread() const
{
    return QCoreApplication::instance() != nullptr
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void QtProgressHost::OpenWindow(ProgressState& state)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        dialogs_[&state] = nullptr; // coming up
    }
    if (onUiThread()) {
        openHere(&state);
        return;
    }
    ProgressState* pending = &state;
    QMetaObject::invokeMethod(
        this, [this, pending] { openHere(pending); }, Qt::QueuedConnection);
}

void QtProgressHost::openHere(ProgressState* state)
{
    AssertOnUiThread();
    // Under the lock: Forget cannot pass while the window binds, so a state whose Stop has begun
    // is never bound again.
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = dialogs_.find(state);
    if (it == dialogs_.end() || it->second != nullptr || state->IsCancelled())
        return;
    auto* dialog = new ProgressDlg(*state, mainWindow_ ? mainWindow_() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A window beside the main window lets the user go on working there meanwhile.
    const bool beside = state->IsBeside();
    dialog->setWindowModality(beside ? Qt::NonModal : Qt::ApplicationModal);
    dialog->setAttribute(Qt::WA_ShowWithoutActivating, beside);
    it->second = dialog;
    dialog->show();
}

bool QtProgressHost::CloseWindowHere(ProgressState& state)
{
    if (!onUiThread())
        return false;
    QPointer<ProgressDlg> dialog;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (auto it = dialogs_.find(&state); it != dialogs_.end())
            dialog = it->second;
    }
    if (dialog)
        dialog->reject();
    return !state.HasWindow();
}

void QtProgressHost::Forget(ProgressState& state)
{
    std::lock_guard<std::mutex> guard(mutex_);
    dialogs_.erase(&state);
}

ProgressDlg* QtProgressHost::dialogOf(const ProgressState& state) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = dialogs_.find(&state);
    return it != dialogs_.end() ? it->second.data() : nullptr;
}

bool QtProgressHost::DisableMainWindow()
{
    auto disable = [this] {
        AssertOnUiThread();
        QWidget* main = mainWindow_ ? mainWindow_() : nullptr;
        if (main == nullptr || !main->isEnabled())
            return false;
        main->setEnabled(false);
        return true;
    };
    if (onUiThread())
        return disable();
    QMetaObject::invokeMethod(this, disable, Qt::QueuedConnection);
    return true;
}

void QtProgressHost::EnableMainWindow()
{
    auto enable = [this] {
        AssertOnUiThread();
        if (QWidget* main = mainWindow_ ? mainWindow_() : nullptr) {
            main->setEnabled(true);
            main->activateWindow();
        }
    };
    if (onUiThread())
        enable();
    else
        QMetaObject::invokeMethod(this, enable, Qt::QueuedConnection);
}

void QtProgressHost::PumpMessages(int limit)
{
    if (!onUiThread())
        return; // a worker has no message loop of its own
    // The main window is disabled while the operation runs, so its input goes nowhere; the
    // progress window's Cancel still works.
    const int rounds = limit > 0 ? limit : 1;
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace quarn
