// Kill points for crash tests: a child process that ends itself with SIGKILL at the n-th
// operation that changes a volume or its journal on disk (through the volume I/O hook), which is
// what a kill from outside at that very moment would leave. A write at the kill point is torn:
// half of it lands, then the process dies.
//
// The schedule is seeded: QUARN_CRASH_POINTS sets how many points a test tries (its default when
// unset), QUARN_CRASH_SEED the seed (scripts/fuzz-crash.sh sets both for long runs).
#pragma once

#include "core/store/volume_io_hook.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarn::testing_support {

struct CrashPlan {
    static inline uint32_t killAt = 0; // 0: never
    static inline uint32_t seen = 0;
};

[[noreturn]] inline void dieNow()
{
    ::kill(::getpid(), SIGKILL);
    for (;;)
        ::pause();
}

inline uint32_t crashHook(VolumeIoEvent event, uint32_t bytes)
{
    if (event == VolumeIoEvent::TornWriteDone)
        dieNow();
    ++CrashPlan::seen;
    if (CrashPlan::killAt == 0 || CrashPlan::seen < CrashPlan::killAt)
        return bytes;
    if ((event == VolumeIoEvent::VolumeWrite || event == VolumeIoEvent::JournalWrite) && bytes > 1)
        return bytes / 2;
    dieNow();
}

// How a child ended.
struct ChildEnd {
    bool killed = false; // by the kill point
    int status = -1; // its exit status otherwise
    uint32_t operations = 0; // disk operations it counted (when it exited)
};

// Runs body in a child process killed at its killAt-th disk operation (0: never). The body
// returns the child's exit status; lines it wants the parent to see go to the file it is given
// (written unbuffered, so they survive the kill). The count of operations reaches the parent
// through the exit status file.
inline ChildEnd runChild(uint32_t killAt, const std::string& countFile, const std::function<int()>& body)
{
    ChildEnd end;
    const pid_t pid = ::fork();
    if (pid < 0)
        return end;
    if (pid == 0) {
        CrashPlan::killAt = killAt;
        CrashPlan::seen = 0;
        setVolumeIoHook(crashHook);
        const int status = body();
        setVolumeIoHook(nullptr);
        const std::string count = std::to_string(CrashPlan::seen);
        const int fd = ::open(countFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t w = ::write(fd, count.data(), count.size());
            ::close(fd);
        }
        ::_exit(status);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        end.killed = true;
        return end;
    }
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* in = std::fopen(countFile.c_str(), "r")) {
        unsigned long n = 0;
        if (std::fscanf(in, "%lu", &n) == 1)
            end.operations = static_cast<uint32_t>(n);
        std::fclose(in);
    }
    return end;
}

// Appends a line to a file with one unbuffered write (a child's report survives its kill).
inline void reportLine(const std::string& path, const std::string& line)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t w = ::write(fd, text.data(), text.size());
    ::close(fd);
}

inline std::vector<std::string> reportedLines(const std::string& path)
{
    std::vector<std::string> lines;
    if (FILE* in = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, in)) {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            lines.push_back(line);
        }
        std::fclose(in);
    }
    return lines;
}

// The number of kill points a test tries, and the seed of its schedule.
inline int crashPointCount(int byDefault)
{
    const char* text = std::getenv("QUARN_CRASH_POINTS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : byDefault;
}

inline uint32_t crashSeed(uint32_t byDefault)
{
    const char* text = std::getenv("QUARN_CRASH_SEED");
    return text && *text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : byDefault;
}

// `count` kill points drawn uniformly from 1..operations.
inline std::vector<uint32_t> crashSchedule(uint32_t seed, int count, uint32_t operations)
{
    std::vector<uint32_t> points;
    if (operations == 0)
        return points;
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> pick(1, operations);
    for (int i = 0; i < count; ++i)
        points.push_back(pick(random));
    return points;
}

} // namespace quarn::testing_support
