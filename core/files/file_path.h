// A path and its parts. Split() divides the path into drive, folder, file name and
// extension the way the C runtime's path splitter does: the folder keeps its closing "/",
// the extension starts at the name's last "." and keeps it. On this system paths have no
// drive, so the drive part is always empty.
// A value type; one thread at a time.
#pragma once

#include <string>

namespace quarn {

class FilePath {
public:
    // Keeps a copy of the path (a null path counts as empty).
    explicit FilePath(const char* path);
    virtual ~FilePath() = default;

    // Fills the parts and returns drive and folder joined: the folder of the path, ending
    // in "/" (empty for a bare name).
    std::string Split();
    // Whether the path names an existing entry (one trailing "/" is ignored).
    bool Exists() const;

    const std::string& path() const { return path_; }
    // The parts of the last Split().
    const std::string& drive() const { return drive_; }
    const std::string& dir() const { return dir_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& ext() const { return ext_; }

private:
    std::string path_;
    std::string drive_;
    std::string dir_;
    std::string fileName_;
    std::string ext_;
};

} // namespace quarn
