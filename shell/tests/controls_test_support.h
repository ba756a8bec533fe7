// Helpers of the control toolkit's tests: the one QApplication, the message boxes recorded in
// place of being shown, and acting on the modal dialog a control opens.
#pragma once

#include "shell/controls/pane_prompts.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quarn::testing {

class ControlsEnvironment : public ::testing::Environment {
public:
    void TearDown() override { delete qApp; }
};

inline QApplication& ControlsApplication()
{
    if (qApp == nullptr) {
        static int argc = 1;
        static char name[] = "quarn-controls-test";
        static char* argv[] = { name, nullptr };
        new QApplication(argc, argv);
    }
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

template <typename Condition> bool WaitFor(Condition condition)
{
    for (int i = 0; i < 5000 && !condition(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// The message boxes of the controls, recorded.
class RecordedPrompts : public PanePrompts {
public:
    struct Shown {
        std::string title;
        std::string text;
        Icon icon;
    };
    RecordedPrompts() { previous_ = SetPanePrompts(this); }
    ~RecordedPrompts() override { SetPanePrompts(previous_); }
    void Message(const std::string& title, const std::string& text, Icon icon) override
    {
        shown.push_back({ title, text, icon });
    }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    std::vector<Shown> shown;

private:
    PanePrompts* previous_ = nullptr;
};

// Runs the action on the next modal dialog once it is up (polling, so that it also finds a dialog
// opened from inside another one's event loop).
inline void OnNextModal(std::function<void(QDialog&)> action, QWidget* notThis = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, notThis] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog == notThis || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        action(*dialog);
    });
    timer->start();
}

#ifdef QUARN_TEST_OUTPUT_DIR
// Where pictures for a person to look at go (build/test-output).
inline std::filesystem::path TestOutputFolder()
{
    const std::filesystem::path folder(QUARN_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(folder);
    return folder;
}
#endif

} // namespace quarn::testing
