// A journey cut short (an assertion that aborts it, a crash, the kill at a time-out) takes what
// it started with it: its X server, the program (run as the ordinary user when the tests run as
// the superuser) and its window manager end with it, and none is left to disturb the tests run
// after it. A process of the test's own holds a whole session (the program shown, openbox
// managing the screen) and is ended by a signal; its children, found and watched from outside
// by their process ids in /proc, must all be gone.
#include "app/tests/user/child_process.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quarn::user {
namespace {

// One process as /proc tells it; the start time tells it apart from a later one given its id.
struct Process {
    pid_t pid = -1;
    std::string name;
    char state = '?';
    pid_t parent = -1;
    unsigned long long started = 0;
    uid_t user = static_cast<uid_t>(-1);
};

std::optional<Process> processOf(pid_t pid)
{
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream stat(folder + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // "pid (name) state parent ...": the name may hold spaces and parentheses, so the fields are
    // counted from the last ')'. The start time is the 22nd field.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    Process p;
    p.pid = pid;
    p.name = line.substr(open + 1, close - open - 1);
    std::istringstream fields(line.substr(close + 1));
    std::string skip;
    fields >> p.state >> p.parent;
    for (int field = 5; field < 22; ++field)
        fields >> skip;
    fields >> p.started;
    if (!fields)
        return std::nullopt;
    std::ifstream status(folder + "/status");
    while (std::getline(status, line))
        if (line.rfind("Uid:", 0) == 0)
            p.user = static_cast<uid_t>(std::strtoul(line.c_str() + 4, nullptr, 10));
    return p;
}

std::vector<Process> childrenOf(pid_t parent)
{
    std::vector<Process> children;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty()
            || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::optional<Process> p = processOf(static_cast<pid_t>(std::stol(name)));
        if (p && p->parent == parent)
            children.push_back(*p);
    }
    return children;
}

// Still running: the same process (same start time) and not merely waiting to be reaped.
bool stillRuns(const Process& p)
{
    const std::optional<Process> now = processOf(p.pid);
    return now && now->started == p.started && now->state != 'Z' && now->state != 'X';
}

// What the holder reports once its session stands: "ready <session folder>".
std::optional<std::string> readLine(int fd, std::chrono::seconds timeout)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait { fd, POLLIN, 0 };
        if (poll(&wait, 1, 200) <= 0)
            continue;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
    return std::nullopt;
}

// The holder: a session with the program shown and openbox managing the screen, kept until the
// process is ended from outside. It never returns.
[[noreturn]] void holdASession(int report)
{
    // An abort leaves no core file behind.
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    // Never destroyed: the process ends only by the signal.
    UserSession user;
    user.markSetUp();
    const bool started = user.start();
    const WindowManager manager(user);
    const std::string line = started && manager.running()
        ? "ready " + user.home().parent_path().string() + "\n"
        : std::string("failed\n");
    [[maybe_unused]] const ssize_t written = write(report, line.data(), line.size());
    for (;;)
        pause();
}

TEST(CutShortJourneyUser, EverythingAJourneyStartedEndsWithItWhateverEndsIt)
{
    const struct {
        int signal;
        const char* as;
    } endings[] = {
        { SIGKILL, "killed, as a crash or the kill at a time-out ends it" },
        { SIGABRT, "aborted, as a failed assertion ends it" },
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.as);
        int reportEnds[2];
        ASSERT_EQ(pipe2(reportEnds, O_CLOEXEC), 0);
        const pid_t holder = fork();
        ASSERT_GE(holder, 0) << std::strerror(errno);
        if (holder == 0) {
            close(reportEnds[0]);
            holdASession(reportEnds[1]);
        }
        close(reportEnds[1]);
        const std::optional<std::string> report = readLine(reportEnds[0], std::chrono::seconds(90));
        close(reportEnds[0]);
        std::istringstream words(report.value_or(""));
        std::string ready, folder;
        words >> ready >> folder;
        const std::vector<Process> children = childrenOf(holder);

        ::kill(holder, ending.signal);
        int status = 0;
        ASSERT_EQ(waitpid(holder, &status, 0), holder);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << status;

        // Its children go: the X server, the program and openbox, each by its own id.
        std::vector<std::string> names;
        for (const Process& child : children)
            names.push_back(child.name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(ready, "ready") << "the session did not stand up";
        EXPECT_EQ(children.size(), 3u) << testing::PrintToString(names);
        for (const char* expected : { "Xvfb", "openbox" })
            EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
        if (geteuid() == 0) {
            EXPECT_EQ(std::count_if(children.begin(), children.end(),
                          [](const Process& p) { return p.user == kOrdinaryUser; }),
                1)
                << "the program does not run as the ordinary user";
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline
            && std::any_of(children.begin(), children.end(), stillRuns))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const Process& child : children) {
            EXPECT_FALSE(stillRuns(child)) << child.name << " (" << child.pid << ") outlived the journey";
            // This test itself leaves nothing behind, whatever it found.
            if (stillRuns(child))
                ::kill(child.pid, SIGKILL);
        }

        // The killed session's folders (the X server's own leftovers it reclaims itself).
        if (folder.rfind("/tmp/quarn-user-", 0) == 0)
            test::removeLockedTree(folder);
    }
}

} // namespace
} // namespace quarn::user
