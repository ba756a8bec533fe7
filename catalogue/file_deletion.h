// Deleting a catalogued file as the user's Delete does: its record leaves the volume and, for a
// linked file when the volume's deletion option says so (not "remove link only"), the file on
// disk is securely deleted first by the volume's wipe level and fill pattern.
//
// A linked file whose disk file cannot be deleted that way (other hard links to its contents,
// no right to write it, a read-only medium) keeps its record, so the catalogue never loses the
// entry of a file that is still on disk; the outcome says why, for a message.
//
// Threads: any thread; no lock of its own: the volume's operations take the volume lock themselves
// (it is recursive). The item must belong to an open volume.
#pragma once

#include <string>
#include <vector>

namespace quarn {

class FileItem;

struct FileDeletion {
    bool removed = false; // the record left the volume
    bool diskFileDeleted = false; // a linked file's disk file was wiped and deleted
    std::string failure; // why the file stays (empty when removed)
};

// Deletes the file from its volume as above.
[[nodiscard]] FileDeletion DeleteCataloguedFile(FileItem& file);

// The first half of the deletion, for callers that must let go of the file between the halves:
// securely deletes the disk file of a file for which DeletesDiskFile holds. Empty when the disk
// file is gone (or was gone already), else why it stays, naming the file.
[[nodiscard]] std::string WipeDiskFileOf(FileItem& file);

// Whether deleting this file also deletes a file on disk (a linked file of a volume whose
// deletion option asks for it).
[[nodiscard]] bool DeletesDiskFile(const FileItem& file);

// What deleting the files does on disk, in words for the question asked before (which names
// them first). One file: "The copy kept inside the volume goes with it; no file on disk is
// touched.", "Only its entry leaves the volume; the file on disk stays:\n<path>" or "The file
// on disk is deleted too:\n<path>". Several: one line for each kind among them, "2 of them
// are kept inside the volume: their copies go too.", "1 of them links to a file on disk, which
// stays.", "3 of them link to files on disk, which are deleted too.". Empty for no files.
[[nodiscard]] std::string DeletionOnDisk(const std::vector<FileItem>& files);

} // namespace quarn
