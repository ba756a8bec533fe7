/*
 * Keeps a modal window up while a job runs, asking the job's poll function for a line of text on a
 * timer until it answers none. runWorkWindow polls once before a window exists, then builds the
 * dialog, whose constructor polls again, and enters its event loop, where the timer goes on
 * polling. Polling, closing and exec() share ended_, which turns true once and never goes back.
 */
#include "shell/frame/work_window.h"

#include "platform/qt/ui_thread.h"

#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quarn {
namespace {

class WorkDialog : public QDialog {
public:
    WorkDialog(QWidget* parent, const std::string& title, WorkPoll poll)
        : QDialog(parent)
        , poll_(std::move(poll))
    {
        setObjectName(QString::fromLatin1(work_window::kObjectName));
        setWindowTitle(QString::fromStdString(title));
        setWindowModality(Qt::ApplicationModal);
        // No close button: the job cannot be cut short.
        setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
            & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint));
        auto* bar = new QProgressBar(this);
        // Minimum and maximum both 0 make Qt show a busy bar.
        bar->setRange(0, 0);
        text_ = new QLabel(this);
        text_->setObjectName(QString::fromLatin1(work_window::kTextName));
        text_->setWordWrap(true);
        text_->setMinimumWidth(360);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(text_);
        layout->addWidget(bar);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { pollNow(); });
        timer->start(work_window::kPollMs);
        pollNow();
    }

    bool ended() const { return ended_; }

    void reject() override
    {
        // Escape and the window manager's close are refused while the job runs.
        if (ended_)
            QDialog::reject();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (ended_)
            event->accept();
        else
            event->ignore();
    }

private:
    void pollNow()
    {
        if (ended_)
            return;
        const std::optional<std::string> line = poll_();
        if (!line) {
            // Set before accept(), so that a close or reject that follows passes the guards above.
            ended_ = true;
            accept();
            return;
        }
        text_->setText(QString::fromStdString(*line));
    }

    WorkPoll poll_;
    QLabel* text_ = nullptr;
    bool ended_ = false;
};

} // namespace

void runWorkWindow(QWidget* parent, const std::string& title, const WorkPoll& poll)
{
    AssertOnUiThread();
    if (!poll())
        return;
    WorkDialog dialog(parent, title, poll);
    // The job may have ended between the first poll and the constructor's. exec() would then show
    // a window that no later poll ends, because pollNow returns early.
    if (!dialog.ended())
        dialog.exec();
}

} // namespace quarn
