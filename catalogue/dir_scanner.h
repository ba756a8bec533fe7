// DirScanner: walks a folder, or its whole tree, entry by entry, with a choice of entry kinds
// (files, folders or both) and an extension filter. The shell's folder commands, the
// numbered download folders and the favourites import walk folders with it.
//
// Walk order: the entries of each folder in byte order of their names; with recursion a
// folder is entered where it is met and reported after its own contents. "." and ".." are
// never reported.
//
// Symbolic links are never followed into folders: a link that leads to a regular file is
// reported as a file; a link to a folder, a dangling link and a link loop are skipped. Only
// regular files and folders are reported (pipes, sockets and devices are skipped, so that
// nobody reading the reported files can block on them). While files are walked, the skipped
// entries that pass the filter and are neither folders nor links to one (pipes, sockets,
// devices, dangling links, link loops) are kept in passedOver(), so that a caller adding the
// files of a tree can tell which it left out.
//
// Errors: a folder that cannot be opened (no access, vanished meanwhile) counts as empty, an
// entry that vanished between listing and reaching it is skipped; each such case is kept in
// errors() with its path and the system's reason, traced, and the walk goes on.
//
// Texts returned (names and paths) stay valid until the next call that moves the scanner.
// Threads: a plain object with no lock of its own (one thread uses a scanner at a time).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quarn {

class DirScanner {
public:
    // Option codes of setOption.
    static constexpr int kRecursionOff = 0;
    static constexpr int kRecursionOn = 1;
    static constexpr int kFilesOnly = 2;
    static constexpr int kDirectoriesOnly = 3;
    static constexpr int kFilesAndDirectories = 4;
    static constexpr int kSetFilter = 5;
    static constexpr int kClearFilter = 6;

    // Deeper folders are not entered (each is kept as an error); a bind mount can make a
    // folder contain itself.
    static constexpr int kMaxDepth = 256;
    // Only this many characters of a filter text are read.
    static constexpr std::size_t kMaxFilterText = 255;

    struct ScanError {
        std::string path;
        int error; // errno value
        // The system's text for the error.
        std::string text() const;
    };

    // Sets the options and starts the walk at once (see first). A null or empty start
    // folder, ".", or "./" means the current folder; a relative one is taken from the
    // current folder. A null filter means every extension.
    DirScanner(
        const char* startFolder = nullptr, const char* extensionFilter = nullptr, bool recursive = false);
    ~DirScanner();
    DirScanner(const DirScanner&) = delete;
    DirScanner& operator=(const DirScanner&) = delete;

    // Ends the walk and forgets the start folder and the filter.
    void close();
    // Restarts the walk at the given folder (null keeps the previous start folder) and moves
    // to the first entry; answers its name, or null when there is none. Clears errors().
    const char* first(const char* folder = nullptr);
    // Moves to the next entry; its name, or null at the end of the walk.
    const char* next();
    bool hasCurrent() const { return hasCurrent_; }
    // The reported entry's name, or null when there is none.
    const char* currentName() const;
    // The folder holding the reported entry (no closing "/"), or null when there is none.
    const char* currentFolder() const;
    // The reported entry's full path: its folder, "/" and its name; null when there is none.
    const char* currentPath() const;
    bool currentIsFolder() const { return hasCurrent_ && currentIsFolder_; }
    // 1 for the codes 0..6 (kSetFilter takes the filter from value), 0 for any other code,
    // which changes nothing. Options take effect from the next entry on.
    int setOption(int code, const char* value = nullptr);
    const std::string& startFolder() const { return start_; }
    // The folders and entries that could not be read during the current walk.
    const std::vector<ScanError>& errors() const { return errors_; }
    // The entries of the current walk that are not regular files (see above); error is 0, or
    // why a link could not be followed (ELOOP, ENOENT).
    const std::vector<ScanError>& passedOver() const { return passedOver_; }

    // The extensions a filter text names: the text is split at any of
    // ",:; \t\n|+&-_\\/'", and of each token the part after its last "." is kept.
    static std::vector<std::string> parseFilter(const char* text);

private:
    struct Level {
        std::string folder; // full path of the folder
        std::string name; // its name in the parent (empty for the start folder)
        std::vector<std::string> names; // its entries, sorted
        std::size_t next = 0;
        bool vanished = false;
    };

    bool passes(const std::string& name) const;
    void enter(const std::string& folder, const std::string& name);
    void report(const std::string& folder, const std::string& name, bool isFolder);
    void addError(const std::string& path, int error);
    const char* advance();

    bool recursive_ = false;
    bool directoriesOnly_ = false;
    bool filesAndDirectories_ = false;
    std::string start_;
    std::vector<std::string> filter_;
    std::vector<Level> stack_;
    bool hasCurrent_ = false;
    bool currentIsFolder_ = false;
    std::string currentFolder_;
    std::string currentName_;
    std::string currentPath_;
    std::vector<ScanError> errors_;
    std::vector<ScanError> passedOver_;
};

} // namespace quarn
