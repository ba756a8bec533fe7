// Category file lists: the files of a choice of categories, gathered under one hold of the
// volume lock and handed back as file handles a window may keep and show (the handles copy what
// they show; opening one's data later takes the locks it needs itself).
//
// Threads: any thread that may use the volume; every function takes the volume lock itself.
#pragma once

#include "catalogue/file_item.h"

#include <vector>

namespace quarn {

class IdSet;
class Volume;

// The files of the ticked categories in a match mode (FileQuery's kAny, kAll, kExactly), in
// storage order.
[[nodiscard]] std::vector<FileItem> FilesOfSelection(Volume& volume, const IdSet& ticked, int mode);

// Every file of the volume, in storage order.
[[nodiscard]] std::vector<FileItem> AllFiles(Volume& volume);

// The files listed under any of the categories, in storage order; with sub, also those listed
// under a category below one of them. None for no categories.
[[nodiscard]] std::vector<FileItem> FilesInCategories(
    Volume& volume, const std::vector<int>& categories, bool sub);

} // namespace quarn
