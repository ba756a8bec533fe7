// LeftCatTreeState: what the category page (LeftCat) keeps of its tree across rebuilds and
// sessions: the ticked and open categories and the caret, read from the tree and given back to
// it, and kept per volume in the profile's sections LeftCat::kCheckedSection and kCaretSection.
//
// Ownership: a member of its LeftCat, over the page's tree, nodes and services; it lives exactly
// as long as the page. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <string>
#include <vector>

class QTreeWidgetItem;

namespace quarn {

class LeftCat;

class LeftCatTreeState {
    UiThreadOnly uiThread_;

public:
    explicit LeftCatTreeState(LeftCat& page)
        : page_(page)
    { }
    LeftCatTreeState(const LeftCatTreeState&) = delete;
    LeftCatTreeState& operator=(const LeftCatTreeState&) = delete;

    // The ticked and open categories and the caret of the tree, by category id; a ticked
    // category and the caret also by name, so that an id a new category took over meanwhile
    // gets nothing back.
    struct KeptCategory {
        int id = -1;
        std::string name; // empty: any name
    };
    struct TreeState {
        std::vector<KeptCategory> checked;
        std::vector<int> expanded;
        KeptCategory current;
    };
    TreeState currentTreeState() const;
    // Ticks and caret again; the open branches too when expansion is set. Whether anything was
    // ticked.
    bool restoreTreeState(const TreeState& state, bool expansion);
    // What the profile kept for the volume at the path, and keeping the tree's state there.
    TreeState storedTreeState(const std::string& volumePath) const;
    void storeTreeState();
    // The volume closed: what was kept for it is written again at the next store.
    void forgetStored() { storedFor_.clear(); }

private:
    QTreeWidgetItem* keptItem(const KeptCategory& kept) const;

    LeftCat& page_;
    // What was last kept in the profile, and for which volume.
    std::string storedChecked_;
    int storedCaret_ = -1;
    std::string storedFor_;
};

} // namespace quarn
