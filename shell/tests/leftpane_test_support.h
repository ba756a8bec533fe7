// Helpers of the category pane's and the adding of files' tests: answers in place of the panes'
// message boxes, pictures written as small BMP files, a program started on a fresh home with a
// user category "New Addition", a way to act on a modal dialog once it is up, and the folder for
// pictures a person looks at.
#pragma once

#include "catalogue/category_kind.h"
#include "catalogue/volume.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/pane_prompts.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/main_frame.h"
#include "shell/leftpane/left_cat.h"
#include "shell/tests/shell_test_support.h"

#include <QApplication>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn::testing {

inline fs::path outputFolder()
{
    const fs::path folder(QUARN_TEST_OUTPUT_DIR);
    fs::create_directories(folder);
    return folder;
}

// Records every message box and answers the questions from a script (No when it runs out).
class ScriptedPanePrompts : public PanePrompts {
public:
    ScriptedPanePrompts() { previous_ = SetPanePrompts(this); }
    ~ScriptedPanePrompts() override { SetPanePrompts(previous_); }
    void Message(const std::string& title, const std::string& text, Icon icon) override
    {
        messages.push_back({ title, text, icon });
    }
    bool AskYesNo(const std::string& title, const std::string& text) override
    {
        questions.push_back({ title, text, Icon::Question });
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    struct Box {
        std::string title;
        std::string text;
        Icon icon;
    };
    std::vector<Box> messages;
    std::vector<Box> questions;
    std::deque<bool> answers;

private:
    PanePrompts* previous_ = nullptr;
};

inline void putLe(std::vector<char>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// A width x height 24-bit BMP whose colours follow the seed.
inline void writeBmp(const fs::path& path, int width, int height, uint32_t seed)
{
    const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t image = row * static_cast<uint32_t>(height);
    std::vector<char> b = { 'B', 'M' };
    putLe(b, 54 + image, 4);
    putLe(b, 0, 4);
    putLe(b, 54, 4);
    putLe(b, 40, 4);
    putLe(b, static_cast<uint32_t>(width), 4);
    putLe(b, static_cast<uint32_t>(height), 4);
    putLe(b, 1, 2);
    putLe(b, 24, 2);
    for (int i = 0; i < 6; ++i)
        putLe(b, i == 1 ? image : 0, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            b.push_back(static_cast<char>(
                (seed * 53 + static_cast<uint32_t>(x) * 255 / static_cast<uint32_t>(width)) & 0xFF));
            b.push_back(static_cast<char>(
                (seed * 97 + static_cast<uint32_t>(y) * 255 / static_cast<uint32_t>(height)) & 0xFF));
            b.push_back(static_cast<char>((seed * 29 + 128) & 0xFF));
        }
        for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < row; ++pad)
            b.push_back(0);
    }
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

inline std::vector<std::string> writePictures(
    const fs::path& folder, int count, int width = 48, int height = 32)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const fs::path path = folder / ("picture" + std::to_string(i) + ".bmp");
        writeBmp(path, width, height, static_cast<uint32_t>(i));
        paths.push_back(path.string());
    }
    return paths;
}

// Hands each modal window that comes up to `step`, every few milliseconds for as long as it
// lives; each act runs from the event loop, as a user's click does. The step decides from the
// window (and what it already did to it) whether to act.
class ModalSteps {
public:
    explicit ModalSteps(std::function<void(QWidget*)> step)
        : step_(std::move(step))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* window = QApplication::activeModalWidget())
                step_(window);
        });
        timer_.start();
    }

private:
    std::function<void(QWidget*)> step_;
    QTimer timer_;
};

// Runs `act` on the first modal window of type T to come up (at most once), from a timer of the
// event loop that the modal window runs.
template <typename T> class WhenModal {
public:
    explicit WhenModal(std::function<void(T*)> act)
        : act_(std::move(act))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (done_)
                return;
            if (T* window = shownModal()) {
                done_ = true;
                timer_.stop();
                act_(window);
            }
        });
        timer_.start();
    }
    bool done() const { return done_; }

private:
    // The modal window of the type on the screen: the one in front, or one under a window it
    // opened itself as it showed (a progress window over it).
    static T* shownModal()
    {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget()))
            return window;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<T*>(widget);
                window != nullptr && window->isVisible() && window->isModal())
                return window;
        return nullptr;
    }

    std::function<void(T*)> act_;
    QTimer timer_;
    bool done_ = false;
};

// Puts HOME and the XDG folders back as they were (a fresh home points them at folders that go
// with it), so several tests can run in one process.
class EnvironmentKeeper {
public:
    EnvironmentKeeper()
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~EnvironmentKeeper()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }

private:
    static constexpr const char* kNames[]
        = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME" };
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The program started on a fresh home, its main window shown, with the user category "New
// Addition" under "Subject".
// Clicks the "Volume" tab of the left pane, as the user does to work with the volume (the program
// starts on the "Files " tab).
inline void clickVolumeTab(CMainFrame* frame)
{
    QTabBar* tabs = frame->leftPane()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(LeftCtrl::kCategoryPage).center());
    EXPECT_EQ(frame->leftPane()->currentIndex(), LeftCtrl::kCategoryPage);
}

class StartedProgram {
public:
    // The tab the journey begins on: the program starts on the "Files " tab; most journeys work
    // with the volume and first click the "Volume" tab, as the user does.
    enum class FirstTab { Volume, AsStarted };

    explicit StartedProgram(FirstTab firstTab = FirstTab::Volume)
        : start_(prompts_)
    {
        EXPECT_TRUE(start_.init());
        frame_ = start_.app().mainFrame();
        volume_ = start_.app().volume().get();
        subject_ = volume_->idArrayAt(CategoryKind::kUser);
        newAddition_ = volume_->addCategory("New Addition", subject_);
        frame_->categoryPage()->RebuildTree(true);
        frame_->resize(1000, 640);
        frame_->show();
        if (firstTab == FirstTab::Volume)
            clickVolumeTab(frame_);
    }
    ~StartedProgram() { start_.exit(); }

    CMainFrame* frame() const { return frame_; }
    LeftCat* page() const { return frame_->categoryPage(); }
    Volume* volume() const { return volume_; }
    CQelApp& app() { return start_.app(); }
    // What the program asks and tells the user (answers are scripted before a command runs).
    ScriptedPrompts& prompts() { return prompts_; }
    int subject() const { return subject_; }
    int newAddition() const { return newAddition_; }

    // Clicks an item's label, as the user chooses one category to look at.
    void clickLabel(QTreeWidgetItem* item)
    {
        CheckTreeWidget* tree = page()->tree();
        tree->scrollToItem(item);
        const QRect text = tree->visualItemRect(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(text.right() - 4, text.center().y()));
    }

private:
    EnvironmentKeeper environment_;
    FreshHome home_;
    ScriptedPrompts prompts_;
    Start start_;
    CMainFrame* frame_ = nullptr;
    Volume* volume_ = nullptr;
    int subject_ = -1;
    int newAddition_ = -1;
};

} // namespace quarn::testing
