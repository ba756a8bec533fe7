// Plain helpers over the file system, shared by the catalogue (capture folders, albums,
// download folders), the slide show's clock and the news code (data files, caches).
//
// Paths are narrow texts with "/" separators. A null text is accepted wherever a path or
// text is taken and gives the documented "nothing" answer.
//
// Drives: this system has no drive letters. The "drive" of a path is the file system it
// lives on (its device number); its disk label is that file system's label, else its
// UUID. Folders are walked without following symbolic links: a link inside a tree is an
// entry of its own, never the folder it points at, and nothing here changes the process's
// current folder except RemoveDirectoryUp.
//
// Threads: fileNamePart and FormatFolderSize return text kept per thread that the
// thread's next call replaces; everything else may be called from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/types.h>

namespace quarn {

// A heap text owned by whoever holds it (null for none).
using HeapText = std::unique_ptr<char[]>;

namespace FileUtil {

// Units of hasFreeSpace.
enum SizeUnit { kBytes = 0, kKilobytes = 1, kMegabytes = 2, kGigabytes = 3 };

// Free bytes available to this process on the file system of the path (the nearest
// existing folder above it when the path does not exist yet); 0 when it cannot be read.
uint64_t freeDiskSpace(const char* path);
// True when freeDiskSpace(path) is strictly greater than amount shifted by the unit
// (0 bytes, 1 KB, 2 MB, 3 GB; any other unit counts bytes).
bool hasFreeSpace(const char* path, uint32_t amount, int unit);
// Creates one folder; true on success.
bool makeDir(const char* path);
// Creates every missing folder along the path: each text before a "/" (other than a
// leading one). The part after the last "/" is never created, so the path may name a
// file, or a folder when it ends in "/". False when a folder cannot be made or a part of
// the path exists and is not a folder; true for a null or empty path.
bool createPath(const char* path);
// Deletes files below a folder, recursing into subfolders (each removed once emptied when
// removeSubfolders is set; the folder itself stays).
// With onlyThatName, only files named exactly fileName are deleted (none without a name),
// whatever their age. Otherwise a file named fileName is spared, and the others are
// deleted when minAgeDays is 0 or their age in whole days is greater than minAgeDays.
// True only when every step succeeded: the folder and each subfolder could be opened,
// every chosen file was deleted and every emptied subfolder removed (a subfolder that
// still holds spared files is not a failure).
bool deleteTree(
    const char* folder, bool removeSubfolders, int minAgeDays, const char* fileName, bool onlyThatName);
// False for a null or empty path; true when an entry of that name exists (a symbolic link
// counts, wherever it points).
bool exists(const char* path);
// The text after the last "/" or "\" of the path (a news post may name its file either
// way), or null when the path is null or empty, has no separator or ends in one. The text
// stays valid until the thread's next call.
const char* fileNamePart(const char* path);
// Case-insensitive search of part in text. A null or empty part gives whether text is not
// null; a null or empty text (with a part) gives false.
bool containsNoCase(const char* text, const char* part);

// One file system of the mount table: its type ("ext4") and its mount source (a device
// path, or a name such as "tmpfs"), both unescaped.
struct MountEntry {
    std::string type;
    std::string source;
};
// Reads the entry of the file system with the device number from a mount table in the form
// of /proc/self/mountinfo; false when the table cannot be read or lists no such device.
bool findMount(dev_t device, const char* mountInfo, MountEntry& entry);

// True when both paths exist on the same file system.
bool sameDrive(const char* first, const char* second);
// The label of the file system holding the path, else its UUID, else "" (also when the
// path does not exist). The mount table and the folder of by-label and by-uuid links may
// be given (for tests); by default /proc/self/mountinfo and /dev/disk.
std::string diskLabel(
    const char* path, const char* mountInfo = "/proc/self/mountinfo", const char* diskLinks = "/dev/disk");

} // namespace FileUtil

// The calendar time in seconds since 1970, to the millisecond.
double GetTimeSeconds();
// Replaces the slot's text by a heap copy of text (none for a null text).
void SetStringCopy(HeapText& slot, const char* text);
// Replaces the slot's text by: the old text, the separator when the old text is not
// empty, then text.
void AppendWithSeparator(HeapText& slot, const char* text, const char* separator);
// The characters after the first occurrence of key in buffer, up to the next carriage
// return or the end of the text (at most 999), in a new 1000-byte heap text; null when the
// key does not occur.
HeapText ReadKeyValue(const char* key, const char* buffer);
// Deletes the file named by folder directly followed by name (folder alone when name is
// null or empty); true on success.
bool DeleteFileIn(const char* folder, const char* name);
// Removes a folder; when it is the current folder, first moves up out of it.
bool RemoveDirectoryUp(const char* folder);
// deleteTree without age or name filters.
bool DeleteDirectoryTree(const char* folder, bool removeSubfolders);
// Moves a file or folder; never replaces an existing target. A file moved to another file
// system is copied and the source deleted only after the copy is complete.
bool RenameFile(const char* from, const char* to);
// Opens a buffered stream in the given mode ("r", "w", "a", "wb" ...), first creating the
// folders along the path when asked; null on failure. The caller closes it with
// CloseDataFile.
std::FILE* OpenDataFile(const char* path, const char* mode, bool createFolders);
// Flushes and closes; false for a null stream or a failed write.
bool CloseDataFile(std::FILE* stream);
bool FileExistsAt(const char* path);
// Total bytes of the regular files below the folder, subfolders included; 0 when the
// folder cannot be opened.
uint64_t FolderSize(const char* folder);
// FolderSize as "1 byte", "N bytes", "N KB" or "N.NN MB". Valid until the thread's next call.
const char* FormatFolderSize(const char* folder);

} // namespace quarn
