// The line a password dialog shows while its OK button is held back after wrong passwords
// (PasswordRetry): it says why, and how many seconds are left, counted down as they pass. When
// the wait is over OK comes back and the line is emptied. Its room is kept all the time, so the
// dialog neither grows nor shrinks when it shows. Without it the user sees only a grey OK.
//
// Ownership: a child of the dialog; the OK button it holds back is another child of the same
// dialog, so it lives as long as the label. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QElapsedTimer>
#include <QLabel>

class QPushButton;
class QTimer;

namespace quarn {

class PasswordWaitLabel : public QLabel {
    UiThreadOnly uiThread_;

public:
    // %1: the seconds left.
    static constexpr const char* kWaitText
        = "Too many incorrect passwords: OK can be pressed again in %1 seconds.";
    static constexpr const char* kWaitTextOne
        = "Too many incorrect passwords: OK can be pressed again in 1 second.";

    PasswordWaitLabel(QPushButton* ok, QWidget* parent);

    // Holds OK back for the seconds and shows the line (nothing for 0 or less).
    void start(int seconds);
    // Ends the wait at once: OK comes back and the line is emptied (tests; a timer does it otherwise).
    void end();
    bool waiting() const { return seconds_ > 0; }
    // The length of the present wait in seconds (0: none), and the seconds left of it.
    int seconds() const { return seconds_; }
    int secondsLeft() const;

private:
    void tick();

    QPushButton* ok_;
    QTimer* ticker_ = nullptr;
    QElapsedTimer started_;
    int seconds_ = 0;
};

} // namespace quarn
