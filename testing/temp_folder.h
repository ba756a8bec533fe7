// A private folder for one test: made afresh under the system's temporary folder and removed
// whole when the object goes, also where the test locked some of its folders. Tests use it for
// trees another user must reach (the private HOME is the owner's alone), so its mode is the
// caller's choice; a folder whose mode lets others in is made under /tmp when the temporary
// folder itself is closed to them.
//
// Ownership: the object owns the folder and everything in it.
// Threads: one thread at a time.
#pragma once

#include <filesystem>
#include <string>

namespace quarn::test {

class TempFolder {
public:
    // A new empty folder named "<prefix>-XXXXXX" with the given mode; valid() tells whether it
    // could be made.
    explicit TempFolder(
        const std::string& prefix, std::filesystem::perms mode = std::filesystem::perms::owner_all);
    // Removes the folder and its contents, giving the owner back every folder inside first.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool valid() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder.
    std::string at(const std::string& relative) const { return (path_ / relative).string(); }

private:
    std::filesystem::path path_;
};

// Removes a tree whose folders may have been locked: each folder is opened to its owner before
// its entries are read. Errors are passed over.
void removeLockedTree(const std::filesystem::path& root);

// The test program's private folder (made by its entry point, testing/test_main.cpp), which goes
// when the program ends, however it ends.
void setPrivateRoot(const std::filesystem::path& root);
// Names a folder a test made outside the private folder (one another user must reach, under
// /tmp) for removal when the program ends, should it not end cleanly enough to remove it itself.
// Nothing happens outside a test program's entry point.
void removeAtEnd(const std::filesystem::path& path);

} // namespace quarn::test
