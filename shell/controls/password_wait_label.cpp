#include "shell/controls/password_wait_label.h"

#include <QPushButton>
#include <QTimer>

#include <chrono>

namespace quarn {

namespace {

// Often enough that the count shown never lags a second behind.
constexpr std::chrono::milliseconds kTick { 250 };

} // namespace

PasswordWaitLabel::PasswordWaitLabel(QPushButton* ok, QWidget* parent)
    : QLabel(parent)
    , ok_(ok)
{
    // The line has its room from the start, as wide and high as its longest text, so that the
    // dialog keeps its size and layout when the line comes and goes.
    setWordWrap(false);
    setText(QString::fromLatin1(kWaitText).arg(999));
    setMinimumSize(sizeHint());
    clear();
    ticker_ = new QTimer(this);
    ticker_->setInterval(kTick);
    connect(ticker_, &QTimer::timeout, this, [this] { tick(); });
}

void PasswordWaitLabel::start(int seconds)
{
    if (seconds <= 0)
        return;
    seconds_ = seconds;
    started_.start();
    ok_->setEnabled(false);
    ticker_->start();
    tick();
}

int PasswordWaitLabel::secondsLeft() const
{
    if (seconds_ <= 0)
        return 0;
    const qint64 leftMs = qint64(seconds_) * 1000 - started_.elapsed();
    // Rounded up: "1 second" until the very end, never "0 seconds".
    return leftMs <= 0 ? 0 : int((leftMs + 999) / 1000);
}

void PasswordWaitLabel::tick()
{
    const int left = secondsLeft();
    if (left <= 0) {
        end();
        return;
    }
    setText(left == 1 ? QString::fromLatin1(kWaitTextOne) : QString::fromLatin1(kWaitText).arg(left));
}

void PasswordWaitLabel::end()
{
    ticker_->stop();
    seconds_ = 0;
    ok_->setEnabled(true);
    clear();
}

} // namespace quarn
