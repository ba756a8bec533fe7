// A list file written whole or not at all: the text goes to a new temporary file beside the
// target, which commit() flushes, syncs and renames over the target (and syncs the folder). A
// write that fails, or no commit, removes the temporary file and leaves the target as it was,
// so a reader finds either the previous list or the new one, never a piece of one.
//
// One NewsAtomicFile is used by one thread, for one write.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>

namespace quarn {

class NewsAtomicFile {
public:
    // mode: the permissions of the new file.
    explicit NewsAtomicFile(std::string path, mode_t mode = 0644);
    ~NewsAtomicFile();
    NewsAtomicFile(const NewsAtomicFile&) = delete;
    NewsAtomicFile& operator=(const NewsAtomicFile&) = delete;

    // Creates the temporary file (and the target's folders when asked); false when it cannot.
    // keepOld: the temporary file starts with the target's present text (writing appends).
    [[nodiscard]] bool open(bool createFolders, bool keepOld = false);
    // The stream to write to; null before a successful open.
    std::FILE* stream() const { return stream_; }
    // Puts the new file in place; false (the target untouched) when anything failed.
    [[nodiscard]] bool commit();
    const std::string& path() const { return path_; }

private:
    void discard();

    std::string path_;
    std::string temp_;
    mode_t mode_;
    std::FILE* stream_ = nullptr;
};

} // namespace quarn
