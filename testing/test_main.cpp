// Entry point of every test program: before any test runs, HOME, the XDG folders and the temporary
// folders (TMPDIR, and GoogleTest's TEST_TMPDIR) point into a private folder of the program's own,
// so that no test reads or writes a user's own files and what a test leaves lands there. The
// folder goes when the program ends: at its normal end, and also when it does not end cleanly (a
// crash, an abort, a kill at a time-out), by a small watcher process started first, which then
// also removes the folders tests made outside it and named for removal (test::removeAtEnd).
#include "testing/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::filesystem::path makePrivateRoot()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "quarn-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
        return {};
    return tmpl;
}

// What the watcher runs once the test program has ended (its end of the pipe closed): the
// folders named for removal, then the private folder, each opened to its owner first (tests lock
// folders).
constexpr const char* kWatcherScript = "cat >/dev/null\n"
                                       "list=\"$1/.remove-at-end\"\n"
                                       "if [ -f \"$list\" ]; then\n"
                                       "  while IFS= read -r p; do\n"
                                       "    chmod -R u+rwx -- \"$p\" 2>/dev/null; rm -rf -- \"$p\"\n"
                                       "  done < \"$list\"\n"
                                       "fi\n"
                                       "chmod -R u+rwx -- \"$1\" 2>/dev/null; rm -rf -- \"$1\"\n";

// Starts the watcher of the private folder: a process of its own session (so that what ends the
// test program and its children does not end it), holding the reading end of a pipe whose
// writing end only this process holds (closed on exec, so that no program a test starts keeps
// it), with no other descriptor (so that nobody waits for its output).
void watchPrivateRoot(const std::filesystem::path& root)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t child = fork();
    if (child == 0) {
        if (fork() != 0)
            _exit(0);
        setsid();
        dup2(ends[0], 0);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, 1);
        dup2(null, 2);
        close_range(3, ~0U, 0);
        execl("/bin/sh", "sh", "-c", kWatcherScript, "quarn-test-watcher", root.c_str(),
            static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
    } else {
        close(ends[1]);
    }
    // ends[1] stays open until the process ends, however it ends.
}

class PrivateHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        root_ = makePrivateRoot();
        if (root_.empty())
            return;
        // A private folder kept on request is kept however the program ends.
        if (!std::getenv("QUARN_KEEP_TEST_HOME"))
            watchPrivateRoot(root_);
        quarn::test::setPrivateRoot(root_);
        const std::pair<const char*, const char*> dirs[] = {
            { "HOME", "home" },
            { "XDG_CONFIG_HOME", "config" },
            { "XDG_DATA_HOME", "data" },
            { "XDG_RUNTIME_DIR", "runtime" },
            { "XDG_CACHE_HOME", "cache" },
            { "TMPDIR", "tmp" },
            { "TEST_TMPDIR", "tmp" },
        };
        for (const auto& [var, sub] : dirs) {
            auto dir = root_ / sub;
            std::filesystem::create_directories(dir);
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
            setenv(var, dir.c_str(), 1);
        }
    }

    void TearDown() override
    {
        if (!root_.empty() && !std::getenv("QUARN_KEEP_TEST_HOME"))
            quarn::test::removeLockedTree(root_);
    }

private:
    std::filesystem::path root_;
};

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// GLib lets one block go on purpose: its table of names is made while the library loads, and once
// a program has named more than it holds (GStreamer's elements do, when a test plays sounds and
// movies and reads a frame) GLib moves the table to a bigger block and keeps the old one for
// readers that may still hold it, unreferenced. The leak checker is told so: blocks made while a
// library loads, and blocks GLib's own allocator handed out whose maker the quick stack walk cannot
// see past (GLib is built without frame pointers, so such a stack ends in g_malloc). Every block
// made by the tests' own code or by our code's allocations still counts.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\n"
           "leak:^g_malloc$\n";
}
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PrivateHome);
    return RUN_ALL_TESTS();
}
