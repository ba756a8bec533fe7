// FileNameFolds: the file names of a volume's path texts (the last part of each path, after its
// last '/' or '\\'), folded to lower case as FileQuery folds its keywords and kept side by side in
// one buffer. A keyword search over a large volume then reads every name from memory instead of
// page by page through the path table's small cache of pages (each page a read of the file).
//
// A name is read from the table the first time its path index is asked for and kept from then
// on; everything kept is dropped when the table asked is another one or its texts mark changed
// (TextTable::textsMark: a text was removed, so its index may name another text now). A damaged
// table is read directly, never kept.
//
// readAhead fills the names of a file table's files a few pages at a time, so that a worker can
// have them ready before the first search asks (the category query worker does, while idle
// after a volume opens).
//
// Ownership: a part of its Volume, made and destroyed with it; the views it hands out point into
// its buffer and stay valid until the next call. Threads: callers hold the volume's lock (as the
// users of FileQuery do), so it takes none itself; every call asserts the hold (its state is
// GUARDED_BY that lock, which clang proves).
#pragma once

#include "core/threads/recursive_lock.h"
#include "core/threads/thread_annotations.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class FileTable;
class TextTable;

class FileNameFolds {
public:
    // Over the volume's lock (VolumeStore::lock()), which must outlive it.
    explicit FileNameFolds(RecursiveLock& volumeLock)
        : lock_(volumeLock)
    { }
    FileNameFolds(const FileNameFolds&) = delete;
    FileNameFolds& operator=(const FileNameFolds&) = delete;

    // The folded file name of the path text at index; none when the table has no text there.
    [[nodiscard]] std::optional<std::string_view> name(TextTable& paths, int index);
    // Drops every name kept.
    void clear();
    // Reads and keeps the names of the files on at most `pages` pages of the file table from
    // page `from` on; returns the page to go on from, or -1 when the table's end is reached (or
    // the path table is damaged: its names are never kept).
    [[nodiscard]] int readAhead(FileTable& files, TextTable& paths, int from, int pages);
    // The names kept (read or found absent).
    [[nodiscard]] size_t kept() const
    {
        lock_.AssertHeld();
        return keptCount_;
    }

    // The last part of a path (after its last '/' or '\\').
    static std::string_view lastPart(std::string_view path);
    // Every byte as the C library lowers it, looked up rather than asked for each byte; the
    // keyword search folds its keywords with the same table.
    static const std::array<char, 256>& foldTable();

private:
    // Where a path index's name lies in text_: [begin, end); kUnread when not read yet, kNone
    // when the table had no text there.
    struct Span {
        uint32_t begin = kUnread;
        uint32_t end = 0;
    };
    static constexpr uint32_t kUnread = UINT32_MAX;
    static constexpr uint32_t kNone = UINT32_MAX - 1;

    void clearHeld() REQUIRES(lock_);
    std::optional<std::string_view> nameHeld(TextTable& paths, int index) REQUIRES(lock_);

    RecursiveLock& lock_;
    const TextTable* table_ GUARDED_BY(lock_) = nullptr;
    uint64_t mark_ GUARDED_BY(lock_) = 0;
    std::vector<Span> spans_ GUARDED_BY(lock_);
    std::string text_ GUARDED_BY(lock_);
    size_t keptCount_ GUARDED_BY(lock_) = 0;
};

} // namespace quarn
