// Reviewing downloads in the file view: files that the news reader and the web scanner bring in
// land in the download categories (the subtree of the volume's "Downloads" category). Accepting
// one files it out of the download area (its download categories are dropped, which moves a
// linked file from the download folder to the accepted folder of its download category);
// rejecting one removes it from the volume with its records.
//
// A run works through the chosen files in order with a progress state: it shows each file's name,
// steps the progress, and stops early when the user cancels; it answers which files it handled,
// so that only those leave the list.
//
// Ownership: the files refer to the open volume, which must stay open during the run. Threads: the
// files are plain values with no lock of their own, used by the one thread that runs the review (the
// file view runs it on the user-interface thread); the volume takes its own locks, and the progress
// state may show its window on another thread.
#pragma once

#include "catalogue/file_item.h"

#include <string>
#include <vector>

namespace quarn {

class ProgressState;

enum class DownloadReview { Accept, Reject };

// Whether a catalogued file is a download (one of its categories lies under "Downloads").
bool IsDownloadFile(const FileItem& file);
// Drops the file's download categories; false when it was not a download.
[[nodiscard]] bool AcceptDownloadFile(FileItem& file);
// Removes the file from the volume; false when it could not be removed.
[[nodiscard]] bool RejectDownloadFile(FileItem& file);

struct ReviewedFile {
    int listIndex = -1; // where the file stands in the caller's list
    FileItem file;
};

// Accepts or rejects each file in order, naming it as the progress text and stepping the
// progress after it; the list indexes of the files handled, in order (a file that could not be
// handled is left out). Stops before the next file
// once the progress reports that the user cancelled.
std::vector<int> RunDownloadReview(
    DownloadReview action, std::vector<ReviewedFile>& files, ProgressState& progress);

} // namespace quarn
