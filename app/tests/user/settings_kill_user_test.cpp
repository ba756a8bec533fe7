// The settings written while the program is killed (SIGKILL, as a crash or the system ends it):
// the user changes a display option and presses OK again and again, and the program is killed at
// a random instant after OK, or just as a temporary file of the write appears in the settings
// folder (watched from outside). After every kill the settings file and its last good copy read
// whole from outside; at the next start the temporary files the killed write left are gone,
// while one that another running process is filling, and names that only look like them, stay.
//
// The number of kills is small in CI; run by hand with more:
//   QUARN_USER_SETTINGS_KILLS=24 user_settings_kill_user_test
#include "app/tests/user/child_process.h"
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "platform/registry.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <random>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quarn::user {
namespace {

using Clock = std::chrono::steady_clock;

const QString kSheet = QStringLiteral("Display Options");
// The displayed thumbnail size's slider on the Thumbnails page (its object name).
const QString kDisplayedSize = QStringLiteral("1010");
// What the slider's ends give the setting.
constexpr int kSmallest = 32;
constexpr int kLargest = 128;

int killCount()
{
    const char* text = std::getenv("QUARN_USER_SETTINGS_KILLS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 4;
}

// The names in the folder that a write of the atomic writer leaves while it runs.
std::vector<std::string> temporaryNames(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// A pid that no process has: a child that has ended and been reaped.
pid_t goneProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Reads a settings file as the engine does, on a copy elsewhere (so that nothing in the program's
// folder is touched by the reading): its thumbnail size, or why it does not read whole.
struct ReadBack {
    bool whole = false;
    int size = -1;
    std::string why;
};
ReadBack readCopy(const fs::path& file, const fs::path& scratch)
{
    ReadBack back;
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const fs::path copy = scratch / Registry::fileName(RegistryRoot::CurrentUser);
    std::error_code error;
    fs::copy_file(file, copy, error);
    if (error) {
        back.why = "cannot be copied: " + error.message();
        return back;
    }
    Registry store(copy);
    back.whole = store.loadStatus() == RegistryStatus::Ok;
    back.why = store.loadMessage();
    back.size = Profile(store).GetProfileInt("Settings", "ThumbnailSizeX", -1);
    return back;
}

class SettingsKillUser : public ::testing::Test {
protected:
    fs::path settingsFolder() const { return user_.configFolder() / "quarn"; }

    // Tools, Options, Display, the Thumbnails page, the displayed size's slider to one end: the
    // sheet is left open, ready for OK.
    bool setDisplayedSize(bool largest)
    {
        if (!user_.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
                QStringLiteral("#") + QString::number(res::kOptionsDisplay) }))
            return false;
        if (!user_.waitForWindow(kSheet))
            return false;
        const std::optional<Element> tab = user_.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("tab") && e.text == QLatin1String("Thumbnails");
            },
            "the Thumbnails tab");
        if (!tab)
            return false;
        user_.click(*tab);
        const std::optional<Element> slider = user_.waitForSteady(
            [](const Element& e) {
                return e.kind == QLatin1String("widget") && e.name == kDisplayedSize && !e.visible.isEmpty();
            },
            "the displayed size's slider");
        if (!slider)
            return false;
        user_.click(*slider);
        user_.press(largest ? QStringLiteral("End") : QStringLiteral("Home"));
        return user_
            .waitFor(
                [&](const Element& e) {
                    return e.kind == QLatin1String("widget") && e.name == kDisplayedSize
                        && e.value == (largest ? e.maximum : e.minimum);
                },
                "the slider at its end")
            .has_value();
    }

    bool startToMainWindow()
    {
        return user_.start() && user_.waitForWindow(QStringLiteral("default.vol")).has_value();
    }

    UserSession user_;
};

TEST_F(SettingsKillUser, AKilledSettingsWriteLeavesWholeFilesAndItsTemporaryFilesGoAtTheNextStart)
{
    WindowManager desktop(user_);
    user_.markSetUp();
    ASSERT_TRUE(makeVolume(user_, user_.defaultVolume(), { { "Shelf", { "a.bmp" } } }));
    const fs::path folder = settingsFolder();
    fs::create_directories(folder);
    {
        Registry store(folder / Registry::fileName(RegistryRoot::CurrentUser));
        Profile profile(store);
        ASSERT_TRUE(profile.WriteProfileInt("Settings", "ThumbnailSizeX", kSmallest));
        ASSERT_EQ(store.flush(), RegistryStatus::Ok);
    }

    // What killed writes of earlier runs left, what a second program still fills, and names
    // that only look like temporary files.
    const std::string gone = std::to_string(goneProcess());
    const pid_t starter = ::getpid();
    const pid_t other = ::fork();
    if (other == 0) {
        // Gone with the test, also when an assertion below ends it before the kill.
        if (!endWithStarter(starter))
            ::_exit(0);
        for (;;)
            ::pause();
    }
    ASSERT_GT(other, 0);
    const std::string live = std::to_string(other);
    const std::vector<std::string> leftovers { ".user.ini.tmp-" + gone + "-Ab3xYz",
        ".user.ini.bak.tmp-" + gone + "-Cd4eFg", ".news.ini.tmp-" + gone + "-Hi5jKl" };
    const std::vector<std::string> kept { ".user.ini.tmp-" + live + "-Mn6oPq",
        ".user.ini.tmp-" + gone + "-Ab3xY", "user.ini.tmp-" + gone + "-Ab3xYz",
        ".user.ini.tmp-" + gone + "-Ab3xYz.keep" };
    for (const std::string& name : leftovers)
        std::ofstream(folder / name) << "[half";
    for (const std::string& name : kept)
        std::ofstream(folder / name) << "mine";

    ASSERT_TRUE(startToMainWindow());
    for (const std::string& name : leftovers)
        EXPECT_FALSE(fs::exists(folder / name)) << name << " is left after the start";
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(folder / name)) << name << " was removed";
    ::kill(other, SIGKILL);
    int status = 0;
    ::waitpid(other, &status, 0);
    for (const std::string& name : kept)
        if (name.rfind(".user.ini.tmp-" + live, 0) != 0)
            fs::remove(folder / name);
    user_.kill();

    // The settings written with OK, the program killed during or after the write.
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    std::mt19937 random(20261217);
    std::uniform_real_distribution<double> afterOk(0, 0.6);
    std::uniform_int_distribution<int> microseconds(0, 300);
    const fs::path scratch = user_.outputFolder() / "read back";
    int left = 0;
    bool largest = true;
    for (int k = 0; k < killCount(); ++k) {
        SCOPED_TRACE("kill " + std::to_string(k + 1));
        ASSERT_TRUE(startToMainWindow());
        // Each start clears what the kill before left (and, the second program gone, its file).
        EXPECT_EQ(joined(temporaryNames(folder)), "") << "temporary files left after the start";
        ASSERT_TRUE(setDisplayedSize(largest));
        const int watch = ::inotify_add_watch(inotify, folder.c_str(), IN_CREATE);
        ASSERT_GE(watch, 0);
        std::string instant;
        if (k % 2 == 0) {
            // Just as the first or the second temporary file of the write shows: a watcher
            // beside the click kills the writer the temporary file names at once (the click
            // itself returns only after the program has taken it).
            const int wanted = 1 + k / 2 % 2;
            const int delay = microseconds(random);
            std::string seenName;
            std::thread watcher([&] {
                int seen = 0;
                const auto until = Clock::now() + 5s;
                while (seen < wanted && Clock::now() < until) {
                    pollfd p { inotify, POLLIN, 0 };
                    if (::poll(&p, 1, 20) <= 0)
                        continue;
                    alignas(inotify_event) char buffer[4096];
                    const ssize_t n = ::read(inotify, buffer, sizeof buffer);
                    for (ssize_t at = 0; at < n && seen < wanted;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                        const std::string name = event->len > 0 ? event->name : "";
                        const size_t mark = name.find(".tmp-");
                        if (mark != std::string::npos && ++seen == wanted) {
                            seenName = name;
                            std::this_thread::sleep_for(std::chrono::microseconds(delay));
                            const int pid = std::atoi(name.c_str() + mark + 5);
                            if (pid > 0)
                                ::kill(pid, SIGKILL);
                        }
                        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    }
                }
            });
            const bool clicked = user_.clickButton(kSheet, QStringLiteral("OK"));
            watcher.join();
            ASSERT_TRUE(clicked || !seenName.empty());
            instant = "temporary file " + std::to_string(wanted) + " (" + seenName + ") made, then "
                + std::to_string(delay) + " us";
        } else {
            ASSERT_TRUE(user_.clickButton(kSheet, QStringLiteral("OK")));
            const double at = afterOk(random);
            std::this_thread::sleep_for(std::chrono::duration<double>(at));
            instant = std::to_string(at) + " s after OK";
        }
        user_.kill();
        (void)::inotify_rm_watch(inotify, watch);
        // What the watch saw after the kill's moment is not for the next round.
        for (char drain[4096]; ::read(inotify, drain, sizeof drain) > 0;) { }
        SCOPED_TRACE("killed " + instant);
        const std::vector<std::string> after = temporaryNames(folder);
        left += after.empty() ? 0 : 1;
        std::printf("kill %d, %s: %s\n", k + 1, instant.c_str(),
            after.empty() ? "no temporary file left" : ("left " + joined(after)).c_str());

        // Checked from outside: each file reads whole, with the size before or after.
        const ReadBack settings = readCopy(folder / "user.ini", scratch);
        EXPECT_TRUE(settings.whole) << settings.why;
        EXPECT_TRUE(settings.size == kSmallest || settings.size == kLargest) << settings.size;
        if (fs::exists(folder / "user.ini.bak")) {
            const ReadBack backup = readCopy(folder / "user.ini.bak", scratch);
            EXPECT_TRUE(backup.whole) << "the last good copy: " << backup.why;
        }
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored))
            EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos)
                << entry.path().filename().string();
        if (settings.size == (largest ? kLargest : kSmallest))
            largest = !largest;
    }
    ::close(inotify);
    std::printf("killed %d times, %d of them during the write (temporary files left)\n", killCount(), left);

    // One whole round at the end: the start clears the last kill's files, and what OK sets is
    // what the file keeps.
    ASSERT_TRUE(startToMainWindow());
    EXPECT_EQ(joined(temporaryNames(folder)), "");
    ASSERT_TRUE(setDisplayedSize(largest));
    ASSERT_TRUE(user_.clickButton(kSheet, QStringLiteral("OK")));
    ASSERT_TRUE(
        user_.waitUntil([](const Screen& s) { return s.window(kSheet) == nullptr; }, "the sheet to close"));
    ASSERT_TRUE(
        user_.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_EQ(user_.waitForExit(), 0);
    EXPECT_EQ(user_.settingNumber("Settings", "ThumbnailSizeX"), largest ? kLargest : kSmallest);
    EXPECT_EQ(joined(temporaryNames(folder)), "");
}

} // namespace
} // namespace quarn::user
