#include "shell/frame/access_lock.h"

#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/store/volume_store_password.h"
#include "security/security_options.h"
#include "shell/frame/frame_host.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QTimer>

#include <utility>

namespace quarn {

namespace {

RestorePasswordAsker& installedAsker()
{
    static RestorePasswordAsker asker;
    return asker;
}

} // namespace

void SetRestorePasswordAsker(RestorePasswordAsker asker)
{
    installedAsker() = std::move(asker);
}

const RestorePasswordAsker& GetRestorePasswordAsker()
{
    return installedAsker();
}

AccessLock::AccessLock(QMainWindow& frame, FrameHost& host, std::function<bool()> exitProgram)
    : frame_(frame)
    , host_(host)
    , exitProgram_(std::move(exitProgram))
{
    settle_ = new QTimer(&frame_);
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    QObject::connect(settle_, &QTimer::timeout, &frame_, [this] { AskToUnlock(); });
}

AccessLock::~AccessLock()
{
    delete settle_;
}

bool AccessLock::lockDue(bool idle) const
{
    const Volume* volume = host_.openVolume();
    if (volume == nullptr || !volume->password().HasPassword())
        return false;
    return idle || (volume->options().accessMode() & kAccessPasswordOnRestore) != 0;
}

void AccessLock::Minimised(bool idle)
{
    settle_->stop();
    if (!locked_ && lockDue(idle))
        Lock();
}

void AccessLock::Lock()
{
    DebugPrintf("access lock: the window is locked until the volume's password is given\n");
    locked_ = true;
    if (QWidget* panes = frame_.centralWidget())
        panes->hide();
    // The other windows that may show the volume's files go too. Dialogs stay: hiding one would
    // end it as Cancel does, and they are the main window's own (minimised with it).
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == &frame_ || !window->isVisible() || qobject_cast<QDialog*>(window) != nullptr
            || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
            continue;
        hidden_.emplace_back(window);
        window->hide();
    }
}

void AccessLock::Restored()
{
    if (!locked_ || asking_)
        return;
    DebugPrintf("access lock: the window came back; the password is asked once it has settled\n");
    // Asked once the window has settled: the window manager's report of a restore comes in
    // steps (minimised and back again on the way), and a dialog raised in between is taken
    // down with the window.
    settle_->start();
}

void AccessLock::AskToUnlock()
{
    if (!locked_ || asking_)
        return;
    if (frame_.isMinimized() || !frame_.isVisible()) {
        DebugPrintf("access lock: the window went again before it settled; asked when it is back\n");
        return;
    }
    DebugPrintf("access lock: the password is asked\n");
    asking_ = true;
    for (;;) {
        const RestorePasswordAsker& asker = GetRestorePasswordAsker();
        if (asker && asker(&frame_))
            break;
        // Cancel: Exit, as the File menu runs it.
        if (exitProgram_ && exitProgram_()) {
            asking_ = false;
            return;
        }
        if (!asker) {
            // Nothing can open the lock: the window stays locked.
            asking_ = false;
            return;
        }
    }
    asking_ = false;
    Unlock();
}

void AccessLock::Unlock()
{
    DebugPrintf("access lock: the volume's password was given\n");
    locked_ = false;
    if (QWidget* panes = frame_.centralWidget())
        panes->show();
    for (const QPointer<QWidget>& window : std::exchange(hidden_, {}))
        if (window != nullptr)
            window->show();
}

} // namespace quarn
