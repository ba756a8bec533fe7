// One downloaded file, created inside a download folder and nowhere else.
//
// Names that come from outside (the last segment of an address, a host name) are reduced to
// plain names first: valid UTF-8, no separators, no control characters, no leading dot, at most
// 200 bytes. A name taken from an address is decoded from its percent escapes once before that. The folder
// must be an absolute path; it is created when missing. Sub-folders below it are entered one by one without
// following symbolic links, and the file itself is created new (never through a link, never over an existing
// file): when the name is taken, the first free name with a number from 2 to 9999 before its extension is
// used ("photo2.jpg"). Where the file system allows it, the bytes go into a file without a name in the
// folder that takes its name only when it is finished (the first name still free from the one path() gave
// on): a program killed meanwhile leaves no piece of a file behind; elsewhere the file has its name from the
// start.
//
// Blocks of zeros of a page or more are not written but skipped, so that a file that is mostly
// zeros takes little room on disk (its size is the same).
//
// The object owns its file and the handle of the folder that holds it; destruction closes
// both and leaves the file in place. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class DownloadFile {
public:
    static constexpr size_t kMaxNameBytes = 200;
    static constexpr int kMaxNumberedName = 9999;

    DownloadFile() = default;
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // The plain-name form of a text from outside; empty when nothing usable is left.
    static std::string PlainName(std::string_view text);
    // The plain name of the last segment of an address as it stands on the wire: the segment's
    // percent escapes decoded once, then made a plain name ("a%2Fb%00c" becomes "a_b_c").
    static std::string NameFromAddress(std::string_view address);
    // The text with every byte that is not part of a valid UTF-8 sequence read as a Latin-1
    // character, so that the result is valid UTF-8.
    static std::string ValidUtf8(std::string_view text);
    // The text after the last '/' or '\' (all of it when there is none).
    static std::string_view LastSegment(std::string_view text);

    // Creates the file named name in folder/subFolders...; false when the folder is not
    // absolute, a part cannot be made or entered (a symbolic link is refused), the name is
    // not usable or no free name is left. A file already open is closed first.
    bool create(const std::string& folder, const std::vector<std::string>& subFolders, std::string_view name);
    bool isOpen() const { return fd_ >= 0; }
    // Writes all the bytes; the count written (less than length on a write error).
    size_t write(const void* data, size_t length);
    // Empties the file and starts writing at its beginning again.
    bool restart();
    // Closes the file at the size written, under its name (the folder stays open, so that
    // remove() still works); false when that could not be done.
    bool finish();
    void close();
    // Closes and deletes the file (through its folder, never through a link).
    bool remove();
    // The full path of the file created last (empty before); until finish() the name it is to
    // have, which finish() may still number when another file took it meanwhile.
    const std::string& path() const { return path_; }
    // Where that file would lie under its own name (the name asked for): path() itself, unless
    // that name was taken and the file took a numbered one.
    const std::string& namedPath() const { return namedPath_; }
    uint64_t written() const { return written_; }
    // Why the last create() failed: the folder or file it could not make or enter (below the
    // download folder, with its subfolders) and the system's reason, as
    // "<path> (<reason>)"; empty after a create() that succeeded.
    const std::string& createFailure() const { return createFailure_; }

private:
    // Notes why create() failed (the path it stopped at, errno's words) and answers false.
    bool failCreate(const std::string& where);
    void closeFolder();
    // The name with a number (1: the name itself).
    std::string numberedName(int number) const;
    // A file without a name takes the first free name from number_ on; false when none is left.
    bool giveName();

    int fd_ = -1;
    int folderFd_ = -1;
    std::string name_;
    std::string path_;
    std::string namedPath_;
    std::string folderPath_;
    std::string plain_;
    std::string stem_;
    std::string ext_;
    bool unnamed_ = false; // the bytes have no name yet
    int number_ = 1; // the number of the name chosen
    uint64_t written_ = 0;
    bool holeAtEnd_ = false; // the last block was skipped: the size is set on finishing
    std::string createFailure_;
};

} // namespace quarn
