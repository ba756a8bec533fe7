#include "app/tests/user/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quarn::user {

namespace {

// What a child tells its starter through the report pipe when it could not run the program: the
// step that failed and its errno. Nothing comes through when the program runs (the pipe closes
// on exec).
enum class Step : int { kLog = 1, kDescriptor, kUser, kStarterGone, kFolder, kRun };

struct Report {
    Step step;
    int error;
};

const char* describe(Step step)
{
    switch (step) {
    case Step::kLog:
        return "its log could not be opened";
    case Step::kDescriptor:
        return "descriptor 3 could not be given";
    case Step::kUser:
        return "the ordinary user could not be taken on";
    case Step::kStarterGone:
        return "its starter had ended";
    case Step::kFolder:
        return "its folder could not be entered";
    case Step::kRun:
        return "it could not be run";
    }
    return "it could not be started";
}

// The program's path: as given when it names a folder, else the first runnable file of that name
// in this process's PATH. Empty when none.
std::string resolve(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= folders.size()) {
        const size_t end = std::min(folders.find(':', begin), folders.size());
        const std::string folder = end > begin ? folders.substr(begin, end - begin) : ".";
        const std::string candidate = folder + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return {};
}

// Only what may be called between fork and exec in a process with threads from here on.
[[noreturn]] void fail(int reportFd, Step step)
{
    const Report report { step, errno };
    [[maybe_unused]] const ssize_t written = write(reportFd, &report, sizeof report);
    _exit(127);
}

} // namespace

bool endWithStarter(pid_t starter)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return false;
    // The starter may have ended between the fork and the line above: the signal then never
    // comes, and the child has been handed to another parent.
    return getppid() == starter;
}

pid_t startChild(const ChildProgram& child, std::string& error)
{
    if (child.arguments.empty()) {
        error = "no program named";
        return -1;
    }
    // Everything the child needs is made before the fork: after it only plain system calls.
    const std::string program = resolve(child.arguments.front());
    if (program.empty()) {
        error = child.arguments.front() + " is not found in PATH";
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& a : child.arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (child.environment) {
        for (const std::string& e : *child.environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    char* const* const environment = child.environment ? envp.data() : environ;
    const bool dropUser = child.asOrdinaryUser && geteuid() == 0;
    const int logFlags = O_WRONLY | O_CREAT | O_CLOEXEC | (child.appendToLog ? O_APPEND : O_TRUNC);

    int reportEnds[2];
    if (pipe2(reportEnds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    const pid_t starter = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(reportEnds[0]);
        close(reportEnds[1]);
        return -1;
    }
    if (pid == 0) {
        const int report = reportEnds[1];
        if (child.ownGroup)
            setpgid(0, 0);
        if (child.descriptor3 >= 0) {
            // dup2 onto itself would keep a close-on-exec flag; the copy never has one.
            if (child.descriptor3 == 3) {
                if (fcntl(3, F_SETFD, 0) != 0)
                    fail(report, Step::kDescriptor);
            } else if (dup2(child.descriptor3, 3) != 3) {
                fail(report, Step::kDescriptor);
            }
        }
        if (!child.log.empty()) {
            const int out = open(child.log.c_str(), logFlags, 0644);
            if (out < 0 || dup2(out, 1) != 1 || dup2(out, 2) != 2)
                fail(report, Step::kLog);
        }
        if (dropUser
            && (setgroups(0, nullptr) != 0 || setgid(kOrdinaryGroup) != 0 || setuid(kOrdinaryUser) != 0))
            fail(report, Step::kUser);
        // After the change of user, which clears it.
        if (!endWithStarter(starter))
            fail(report, Step::kStarterGone);
        if (!child.folder.empty() && chdir(child.folder.c_str()) != 0)
            fail(report, Step::kFolder);
        execve(program.c_str(), argv.data(), environment);
        fail(report, Step::kRun);
    }
    close(reportEnds[1]);
    Report report {};
    ssize_t got = 0;
    while ((got = read(reportEnds[0], &report, sizeof report)) < 0 && errno == EINTR) { }
    close(reportEnds[0]);
    if (got == static_cast<ssize_t>(sizeof report)) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        error = program + ": " + describe(report.step) + " (" + std::strerror(report.error) + ")";
        return -1;
    }
    return pid;
}

} // namespace quarn::user
