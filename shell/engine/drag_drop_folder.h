// The working folder of drag and drop: files dragged out of the volume are written to
// "<program folder>/dragdrop" so that other programs can take them as plain files, and the
// folder is emptied when the program ends.
//
// Threads: any thread; nothing is shared.
#pragma once

#include <string>

namespace quarn {

// "<programFolder>/dragdrop".
std::string DragDropFolder(const std::string& programFolder);

// Deletes the regular files directly inside "<programFolder>/dragdrop". Symbolic links are never
// followed: a folder that is itself a link is left alone, links inside it are not deleted and
// not followed, and subfolders are not entered. Answers the number of files deleted.
int EmptyDragDropFolder(const std::string& programFolder);

} // namespace quarn
