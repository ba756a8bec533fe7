// CategoryChangeLog: the category manager's log of the changes of the category tree (categories
// added and deleted) that the tree view drains to follow them; more changes than it keeps become
// one "rebuild everything" entry.
//
// Ownership: a part of its CATMAN, made and destroyed with it and handed out by reference
// (manager.changes()); it keeps its entries in the manager and must not outlive it. An entry
// handed out stays valid until the next change is logged or taken.
//
// Threads: every call takes the manager's lock (logChange runs under it already and takes it
// again: it is re-entrant).
#pragma once

namespace quarn {

class CATMAN;

class CategoryChangeLog {
public:
    // Change log codes.
    static constexpr int kCategoryDeleted = 1;
    static constexpr int kCategoryAdded = 2;
    static constexpr int kRebuildAll = 4;
    // More changes than this before the tree drains the log become one rebuild entry.
    static constexpr int kMaxChanges = 50;

    struct Change {
        int code = 0;
        int categoryId = -1;
    };

    explicit CategoryChangeLog(CATMAN& manager)
        : manager_(manager)
    { }
    CategoryChangeLog(const CategoryChangeLog&) = delete;
    CategoryChangeLog& operator=(const CategoryChangeLog&) = delete;

    // Records a change (nothing before the manager is built).
    void logChange(int code, int id);
    // The oldest change not yet taken, null when none.
    const Change* changeLogHead() const;
    // Removes the oldest change and returns the next, null when none is left.
    const Change* popChange();
    int changeCount() const;

private:
    CATMAN& manager_;
};

} // namespace quarn
