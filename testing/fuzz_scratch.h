// A private folder for one run of a fuzz target: made in /dev/shm when that can be written (the
// stores sync on every save, which costs nothing in memory), else in the temporary folder, and
// removed with everything in it when the process ends. Header only, so the libFuzzer programs
// and the corpus driver of the test build take it alike.
//
// Only the fuzzing thread uses it. `path()` is empty when no folder could be made; the target
// decides whether it can go on without one.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace quarn::fuzzing {

class ScratchFolder {
public:
    // `prefix` names the folder ("quarn-volume-fuzz" makes quarn-volume-fuzz-XXXXXX).
    explicit ScratchFolder(const char* prefix)
    {
        std::error_code ec;
        const std::filesystem::path under = access("/dev/shm", W_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path(ec);
        std::string pattern = (under / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Removes what the last input left, keeping the folder.
    void empty() const
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ec))
            std::filesystem::remove_all(entry.path(), ec);
    }

private:
    std::filesystem::path path_;
};

} // namespace quarn::fuzzing
