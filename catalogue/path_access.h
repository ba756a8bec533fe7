// Why a catalogued file's disk file cannot be reached, and which disk it lives on.
//
// checkPathAccess walks a path and names the first obstacle: no path, a disk that is not the
// expected one, a folder that does not exist or may not be entered, a file that does not
// exist or may not be read. The player and the file-access error dialog show its text.
//
// Disks: this system has no drive letters. A path's disk is the file system holding it (the
// nearest existing folder above it when the path does not exist). Its serial number is taken
// from the file system's UUID: a FAT UUID ("1234-ABCD") is the serial itself, an NTFS UUID
// (16 hex digits) gives its low 32 bits, a longer UUID its first 32 bits; a file system
// without a UUID falls back on its device number. The mount table and the folder of disk
// links may be given (for tests); by default /proc/self/mountinfo and /dev/disk.
//
// Threads: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace quarn {

enum PathAccessStatus {
    kNoFilePath = 0,
    kInvalidDriveLetter = 1, // never given here: paths have no drive letters
    kNoDiskInDrive = 2,
    kWrongDiskInDrive = 3,
    kDirectoryMissing = 4,
    kFileMissing = 5,
    kDirectoryAccessDenied = 6,
    kFileAccessDenied = 7,
    kFileHasNoData = 8, // only a text here; the player reports it
    kAccessOk = 9,
};

// "No File Path" ... "Access OK"; "Unknown" for any other status.
const char* accessStatusText(int status);

// Checks the path and answers its status (PathAccessStatus). With an expected serial (not 0)
// the path's disk must carry it. text receives what the status is about: empty for no path,
// the first folder (with its closing "/") that is missing or may not be entered, else the
// whole path.
int checkPathAccess(std::string& text, const char* path, std::uint32_t expectedSerial);
// Only the status.
int pathAccessStatus(const char* path, std::uint32_t expectedSerial);
// The text of checkPathAccess with a closing "/" added when it has none (empty stays empty).
std::string existingPathPart(const char* path, std::uint32_t expectedSerial);

// The serial number of the path's disk, 0 when it cannot be read or the path is empty.
std::uint32_t volumeSerialOfPath(
    const char* path, const char* mountInfo = "/proc/self/mountinfo", const char* diskLinks = "/dev/disk");
// "<file system type> Volume:\"<label>\", Serialno:<serial as a signed number>" for the path's
// disk; empty when the disk cannot be read or the path is empty.
std::string formatVolumeLabel(
    const char* path, const char* mountInfo = "/proc/self/mountinfo", const char* diskLinks = "/dev/disk");

} // namespace quarn
