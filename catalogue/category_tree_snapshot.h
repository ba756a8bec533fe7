// Category tree snapshots: the volume's categories copied out under one hold of the volume lock,
// for a window that builds a tree or list of them on its own thread. A tree of thousands of
// categories is built from one snapshot, never by taking the lock per row; the rows are plain
// values that stay valid whatever happens to the volume afterwards.
//
// Threads: any thread that may use the volume; every function takes the volume lock itself
// (re-entrant: callers that already hold it may call too).
#pragma once

#include <string>
#include <vector>

namespace quarn {

class Volume;

// One category as a tree shows it.
struct CategoryRow {
    int id = -1;
    int parent = -1; // -1 for a top-level category
    bool expanded = false; // the user left its branch open
    std::string name;
};

// Every category in use, in the order of the table's slots.
[[nodiscard]] std::vector<CategoryRow> CategoryRowsInSlotOrder(Volume& volume);
// Every category in use, each after all of its ancestors (the volume's category id list, which
// this refills).
[[nodiscard]] std::vector<CategoryRow> CategoryRowsInTreeOrder(Volume& volume);

// The whole tree for a window that shows the volume's categories as they are now: the rows as
// CategoryRowsInTreeOrder gives them, taken together with the volume's tree-changed mark, so that
// no change made after the copy is taken as already shown.
[[nodiscard]] std::vector<CategoryRow> TakeWholeCategoryTree(Volume& volume);

// The rows of the given ids that are categories in use, in the order given.
[[nodiscard]] std::vector<CategoryRow> CategoryRowsOf(Volume& volume, const std::vector<int>& ids);

// True when the category lies strictly below the root category of the kind (false when the kind
// has no root or the volume is not loaded).
[[nodiscard]] bool CategoryLiesBelowKind(Volume& volume, int categoryId, int kind);

} // namespace quarn
