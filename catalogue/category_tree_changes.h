// What a window showing the category tree asks of the volume's category manager, answered with
// values and ids: the changes of the tree logged since the window last followed them, the kind of
// a category, whether a category is a fixed root, and the import flag that lets an import make
// path and sequence categories. The window never holds the manager itself; each answer is taken
// under the volume lock, and a volume without a category manager answers "nothing" (no changes,
// no kind, no fixed root).
//
// Threads: any thread that may use the volume; every function takes the volume lock itself.
#pragma once

#include <optional>
#include <vector>

namespace quarn {

class Volume;

// One change of the category tree: a category added or deleted, or the whole tree to be built
// again (more changes came than the log keeps).
struct CategoryTreeChange {
    enum class Kind { kAdded, kDeleted, kRebuildAll };
    Kind kind = Kind::kRebuildAll;
    int categoryId = -1;
};

// The changes logged since they were last taken, oldest first; the log is left empty.
[[nodiscard]] std::vector<CategoryTreeChange> TakeCategoryTreeChanges(Volume& volume);

// The kind of the category (CategoryKind: the root, an index kind ...; 0 for none); nothing when
// the volume has no category manager.
[[nodiscard]] std::optional<int> CategoryKindOf(Volume& volume, int categoryId);

// Whether the category is the root of a kind, which the volume never erases.
[[nodiscard]] bool IsFixedCategory(Volume& volume, int categoryId);

// Sets whether an import makes the path and sequence categories of what it adds.
void SetCategoryImportFlag(Volume& volume, bool on);
// The same, answering the setting it replaced (false without a category manager), so that an
// import can set it for its own run and put the old one back.
[[nodiscard]] bool ExchangeCategoryImportFlag(Volume& volume, bool on);

} // namespace quarn
