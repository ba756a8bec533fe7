// Starting the programs a journey needs (its X server, the program under test, a window manager,
// the tools that act on the screen) so that they end with the test program however it ends: an
// assertion that aborts it, a crash, or the kill at a time-out. Each child is made to receive
// SIGKILL when the thread that started it ends (Linux's parent-death signal, set in the child
// right before it runs the program, after it has become the ordinary user, since a change of
// user clears it); a child whose starter had already gone by then ends at once. Nothing is left
// running to disturb the tests after it.
//
// Threads: start children from the thread that lives as long as they should (the test's own
// thread): the signal follows the ending of that thread, not of the whole process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quarn::user {

struct ChildProgram {
    // The program (a path, or a name looked up in this process's PATH) and its arguments.
    std::vector<std::string> arguments;
    // Its whole environment ("NAME=value"); this process's own when absent.
    std::optional<std::vector<std::string>> environment;
    // Its output and error output go to this file (none: this process's own).
    std::filesystem::path log;
    bool appendToLog = false;
    // A descriptor of this process given to the child as its descriptor 3 (-1: none).
    int descriptor3 = -1;
    // A process group of its own (so that it and what it starts can be signalled together).
    bool ownGroup = false;
    // Runs as the ordinary user when this process is the superuser.
    bool asOrdinaryUser = false;
    // Its working folder (none: this process's).
    std::filesystem::path folder;
};

// Starts the child; its process id, or -1 with the reason in `error` (the program not found or
// not runnable, the log not opened, the user not taken on). The caller waits for it (waitpid).
pid_t startChild(const ChildProgram& child, std::string& error);

// The ordinary user the program and its helpers run as when the tests run as the superuser.
inline constexpr uid_t kOrdinaryUser = 65534;
inline constexpr gid_t kOrdinaryGroup = 65534;

// Makes the calling process (a child just forked by the test, about to do a helper's work
// itself) receive SIGKILL when the thread that forked it ends; false when that thread has
// already gone (the child should then end at once). `starter` is the forking process's id,
// taken before the fork.
bool endWithStarter(pid_t starter);

} // namespace quarn::user
