// Helpers of the shell's tests: the one QApplication of a test program (made after the test main
// has moved HOME and the XDG folders, destroyed after the last test), a fresh home per test, the
// registries of a start, scripted answers in place of the modal dialogs, and an application
// object started as main() starts it.
#pragma once

#include "core/debug_printf.h"
#include "platform/registry.h"
#include "shell/app/qel_app.h"
#include "shell/app/user_prompts.h"
#include "shell/frame/main_frame.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quarn::testing {

namespace fs = std::filesystem;

// Deletes the test program's QApplication after the last test.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override { delete qApp; }
};

inline QApplication& TestApplication()
{
    if (qApp == nullptr) {
        static int argc = 1;
        static char name[] = "quarn-shell-test";
        static char* argv[] = { name, nullptr };
        new QApplication(argc, argv);
    }
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// Runs the event loop until the condition holds or a generous bound passes (a fault then fails
// the test instead of hanging it).
template <typename Condition> bool PumpUntil(Condition condition)
{
    // A condition met is the answer: it is not asked again (one with a step of its own, as an idle
    // call, may answer otherwise a moment later).
    for (int i = 0; i < 5000; ++i) {
        if (condition())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// A home of its own for one test: HOME and the XDG folders point into a new folder.
class FreshHome {
public:
    FreshHome()
    {
        const char* home = std::getenv("HOME");
        fs::path parent = home != nullptr ? fs::path(home).parent_path() : fs::temp_directory_path();
        std::string pattern = (parent / "start-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        for (const auto& [variable, folder] :
            { std::pair { "HOME", "home" }, { "XDG_CONFIG_HOME", "config" }, { "XDG_DATA_HOME", "data" },
                { "XDG_RUNTIME_DIR", "runtime" }, { "XDG_CACHE_HOME", "cache" } }) {
            fs::create_directories(root_ / folder);
            fs::permissions(root_ / folder, fs::perms::owner_all);
            const char* before = std::getenv(variable);
            before_.push_back(
                { variable, before != nullptr ? std::optional<std::string>(before) : std::nullopt });
            setenv(variable, (root_ / folder).c_str(), 1);
        }
    }
    // The variables go back to what they were before the folders go, so that a later home made in
    // the same test program starts beside the first one's parent, never inside a removed folder.
    ~FreshHome()
    {
        for (const auto& [variable, value] : before_) {
            if (value)
                setenv(variable, value->c_str(), 1);
            else
                unsetenv(variable);
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }
    fs::path installation() const { return root_ / "data" / "quarn"; }
    fs::path userFile() const
    {
        return Registry::settingsFolder() / Registry::fileName(RegistryRoot::CurrentUser);
    }
    fs::path machineFile() const
    {
        return Registry::settingsFolder() / Registry::fileName(RegistryRoot::LocalMachine);
    }

private:
    fs::path root_;
    std::vector<std::pair<const char*, std::optional<std::string>>> before_;
};

// Answers the application's questions from a script and records what it was told.
class ScriptedPrompts : public UserPrompts {
public:
    void message(MessageKind, const std::string& text) override { messages.push_back(text); }
    bool askYesNo(const std::string& text) override
    {
        questions.push_back(text);
        if (yesNo.empty())
            return false;
        bool answer = yesNo.front();
        yesNo.pop_front();
        return answer;
    }
    VolumeChoice chooseVolume(const std::string& problem, const fs::path&) override
    {
        problems.push_back(problem);
        if (choices.empty())
            return {};
        VolumeChoice choice = choices.front();
        choices.pop_front();
        return choice;
    }
    std::optional<SecretText> askPassword(const std::string&, bool again) override
    {
        passwordAsked.push_back(again);
        if (passwords.empty())
            return std::nullopt;
        SecretText text(passwords.front());
        passwords.pop_front();
        return text;
    }
    // Records the wait instead of waiting.
    void waitBeforeRetry(int seconds) override { waits.push_back(seconds); }

    bool askOkCancel(const std::string& text) override
    {
        okCancelQuestions.push_back(text);
        if (okCancel.empty())
            return false;
        bool answer = okCancel.front();
        okCancel.pop_front();
        return answer;
    }
    std::optional<fs::path> chooseFile(FileDialogKind, const std::string& title, const std::string&) override
    {
        fileDialogs.push_back(title);
        if (files.empty())
            return std::nullopt;
        fs::path path = files.front();
        files.pop_front();
        return path;
    }
    // A question with buttons of its own: the button named first in `buttons` is clicked (-1
    // when it is not offered); with none scripted, answered as a Yes/No question.
    int askChoice(MessageKind kind, const std::string& text, const std::vector<std::string>& offered,
        int yesButton) override
    {
        if (buttons.empty())
            return UserPrompts::askChoice(kind, text, offered, yesButton);
        questions.push_back(text);
        // What happens while the question is up, before it is answered.
        if (whileAsking)
            std::exchange(whileAsking, {})();
        const std::string label = buttons.front();
        buttons.pop_front();
        const auto at = std::find(offered.begin(), offered.end(), label);
        return at == offered.end() ? -1 : static_cast<int>(at - offered.begin());
    }

    // Runs once, while the next question with buttons of its own is up.
    std::function<void()> whileAsking;
    std::vector<std::string> messages;
    std::vector<int> waits;
    std::vector<std::string> questions;
    std::vector<std::string> okCancelQuestions;
    std::vector<std::string> fileDialogs;
    std::deque<bool> okCancel;
    std::deque<fs::path> files;
    std::vector<std::string> problems;
    std::vector<bool> passwordAsked;
    std::deque<bool> yesNo;
    std::deque<VolumeChoice> choices;
    std::deque<std::string> passwords;
    std::deque<std::string> buttons;
};

// One start of the program on the registries of the current home, as main() starts it.
class Start {
public:
    explicit Start(ScriptedPrompts& prompts, bool handOver = false)
        : machine_(Registry::settingsFolder() / Registry::fileName(RegistryRoot::LocalMachine))
        , user_(Registry::settingsFolder() / Registry::fileName(RegistryRoot::CurrentUser))
    {
        TestApplication();
        AppServices services;
        services.machine = &machine_;
        services.user = &user_;
        services.prompts = &prompts;
        services.environment = [](const char*) -> const char* { return nullptr; };
        services.trayIcon = false;
        services.hotKeys = false;
        services.handOver = handOver;
        app_ = std::make_unique<CQelApp>(std::move(services));
    }
    ~Start() { app_.reset(); }

    bool init(const std::vector<std::string>& arguments = {}) { return app_->InitInstance(arguments); }
    // The user closes the main window, then the program ends as main() ends it.
    void exit()
    {
        if (app_->mainFrame() != nullptr)
            app_->mainFrame()->close();
        app_->ExitInstance();
    }

    CQelApp& app() { return *app_; }
    Registry& user() { return user_; }
    Registry& machine() { return machine_; }

private:
    Registry machine_;
    Registry user_;
    std::unique_ptr<CQelApp> app_;
};

} // namespace quarn::testing
