// Category tree edits: what a window showing the category tree changes in the volume when the
// user renames a category or opens and closes its branches. Each edit is made under one hold of
// the volume lock; saving the volume (Volume::flush) is left to the caller, who tells the user
// when it fails.
//
// Threads: any thread that may use the volume; every function takes the volume lock itself.
#pragma once

#include <vector>

namespace quarn {

class Volume;

// Gives the category a new name (cut to the stored length) and keeps the name index in step.
// False when no category of that id is in use, or the name is empty (nothing changed).
[[nodiscard]] bool RenameCategory(Volume& volume, int categoryId, const char* name);

// Remembers the categories' branches as open or closed; ids that are no category in use are
// passed over. The number of categories whose remembered state changed.
[[nodiscard]] int RememberCategoriesExpanded(Volume& volume, const std::vector<int>& ids, bool expanded);

} // namespace quarn
