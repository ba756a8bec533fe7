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
// False when no category of that id is in use, the name is empty, or another category under the
// same parent already has the name (nothing changed).
[[nodiscard]] bool RenameCategory(Volume& volume, int categoryId, const char* name);

// The id of the category under the parent that has the name as the volume's lookups compare
// names (letter case ignored, cut to the stored length), or -1 when none has it. Two siblings
// whose names differ only in case would be one category to every lookup, so a new or renamed
// category must not take a name this answers for.
[[nodiscard]] int SiblingCategoryNamed(Volume& volume, int parent, const char* name);

// Remembers the categories' branches as open or closed; ids that are no category in use are
// passed over. The number of categories whose remembered state changed.
[[nodiscard]] int RememberCategoriesExpanded(Volume& volume, const std::vector<int>& ids, bool expanded);

} // namespace quarn
