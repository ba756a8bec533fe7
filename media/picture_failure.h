// Why a picture could not be shown, and the words the picture windows show in its place (the
// viewer, and the preview pane through its viewer). The wording lives here alone, so that a
// finer reason from the readers only adds a case.
//
// JudgePictureFailure reads the failure as well as the reading functions tell today: a file
// whose data cannot be opened (a linked file gone from the disk) is missing; a picture whose
// size (left by its reader, which reads the header before it refuses, or recorded by the
// catalogue when the thumbnail was made by a reduced decode) needs more pixel memory than a
// picture in memory may have is too large; anything else is damaged.
//
// Threads: any thread, one FileItem per thread (FileItem's rule). The judge reads the file
// again: call it on the failure road only.
#pragma once

#include <string>

namespace quarn {

class FileItem;

enum class PictureFailure {
    None,
    TooLarge, // more pixels than a picture in memory may hold
    Damaged, // the data does not decode
    Missing, // the file (or its data) is not there
};

struct PictureProblem {
    PictureFailure reason = PictureFailure::None;
    int width = 0; // the picture's size when known (0 otherwise)
    int height = 0;
};

// The words shown where the picture would be: the file's name (when given) on the first line,
// then what went wrong. Empty for PictureFailure::None.
std::string PictureProblemText(const PictureProblem& problem, const std::string& fileName);

// Why the picture of a file that did not read could not be had (see the file's comment).
PictureProblem JudgePictureFailure(FileItem& file);

} // namespace quarn
