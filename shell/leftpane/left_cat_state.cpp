// LeftCatTreeState (shell/leftpane/left_cat_state.h): the ticks, open branches and caret of the
// category tree, kept across rebuilds and in the profile.
#include "shell/leftpane/left_cat_state.h"

#include "core/debug_printf.h"
#include "platform/registry.h"
#include "shell/controls/category_tree.h"
#include "shell/leftpane/left_cat.h"

#include <QTreeWidgetItem>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace quarn {

// Reads the ticks, open branches and caret off the tree by walking its rows with NextItem; null
// starts the walk and ends it. Rows without a node are skipped. The result holds ids and names but
// no row pointers, so it stays usable after the rows are rebuilt.
LeftCatTreeState::TreeState LeftCatTreeState::currentTreeState() const
{
    TreeState state;
    for (QTreeWidgetItem* item = page_.tree_->NextItem(nullptr); item != nullptr;
         item = page_.tree_->NextItem(item)) {
        CatTreeNode* node = page_.nodeOf(item);
        if (node == nullptr)
            continue;
        if (node->mark() != 0)
            state.checked.push_back({ node->categoryId(), node->name() });
        // Open branches beyond kMaxRemembered are left out without a word; ticks have no such
        // limit.
        if (item->isExpanded() && state.expanded.size() < static_cast<size_t>(LeftCat::kMaxRemembered))
            state.expanded.push_back(node->categoryId());
    }
    if (CatTreeNode* node = page_.nodeOf(page_.tree_->currentItem()))
        state.current = { node->categoryId(), node->name() };
    return state;
}

// Finds the row a remembered category still stands for. Id 5 kept as "Tax" yields null if category
// 5 is now "Travel"; kept with an empty name, as storedTreeState does, the id alone decides.
QTreeWidgetItem* LeftCatTreeState::keptItem(const KeptCategory& kept) const
{
    if (kept.id < 0)
        return nullptr;
    QTreeWidgetItem* item = page_.itemForCategory(kept.id);
    CatTreeNode* node = page_.nodeOf(item);
    if (node == nullptr || (!kept.name.empty() && kept.name != node->name()))
        return nullptr;
    return item;
}

bool LeftCatTreeState::restoreTreeState(const TreeState& state, bool expansion)
{
    bool ticked = false;
    for (const KeptCategory& kept : state.checked)
        if (QTreeWidgetItem* item = keptItem(kept)) {
            // Ticks are only added here; no row is unticked for being absent from the state.
            page_.setItemChecked(item, true);
            ticked = true;
        }
    if (expansion)
        for (int id : state.expanded)
            if (QTreeWidgetItem* item = page_.itemForCategory(id))
                page_.expandProgrammatically(item, true);
    if (QTreeWidgetItem* item = keptItem(state.current)) {
        // Signals are blocked so that slots on the tree do not take this for a move of the caret
        // by the user; NoUpdate leaves the selection alone.
        const QSignalBlocker block(page_.tree_);
        page_.tree_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
    return ticked;
}

LeftCatTreeState::TreeState LeftCatTreeState::storedTreeState(const std::string& volumePath) const
{
    TreeState state;
    if (page_.services_.profile == nullptr || volumePath.empty())
        return state;
    const std::string ids = page_.services_.profile->GetProfileString(LeftCat::kCheckedSection, volumePath);
    for (size_t at = 0; at < ids.size();) {
        size_t end = ids.find(',', at);
        if (end == std::string::npos)
            end = ids.size();
        int id = -1;
        const auto [stop, error] = std::from_chars(ids.data() + at, ids.data() + end, id);
        // Takes a piece only if it is a whole number from 0 to 65535: "12,x,70000,7" gives 12 and
        // 7, and the other two are logged and skipped.
        if (error == std::errc() && stop == ids.data() + end && id >= 0 && id <= UINT16_MAX)
            state.checked.push_back({ id, {} });
        else
            DebugPrintf("category tree: kept tick \"%s\" of %s ignored\n", ids.substr(at, end - at).c_str(),
                volumePath.c_str());
        at = end + 1;
    }
    state.current.id = page_.services_.profile->GetProfileInt(LeftCat::kCaretSection, volumePath, -1);
    return state;
}

void LeftCatTreeState::storeTreeState()
{
    if (page_.services_.profile == nullptr || page_.builtFor_ == nullptr || page_.builtForPath_.empty())
        return;
    std::vector<int32_t> marked = page_.nodes_->markedIds();
    // Sorted, the list compares equal to storedChecked_ whatever order markedIds gives: {7, 3} and
    // {3, 7} both become "3,7".
    std::sort(marked.begin(), marked.end());
    std::string ids;
    for (int32_t id : marked) {
        if (!ids.empty())
            ids += ',';
        ids += std::to_string(id);
    }
    CatTreeNode* node = page_.nodeOf(page_.tree_->currentItem());
    const int caret = node != nullptr ? node->categoryId() : -1;
    if (ids == storedChecked_ && caret == storedCaret_ && page_.builtForPath_ == storedFor_)
        return;
    if (!page_.services_.profile->WriteProfileString(LeftCat::kCheckedSection, page_.builtForPath_, ids)
        || !page_.services_.profile->WriteProfileInt(LeftCat::kCaretSection, page_.builtForPath_, caret)) {
        DebugPrintf("category tree: the ticks of %s were not kept\n", page_.builtForPath_.c_str());
        return;
    }
    // Remembered only once both writes succeeded; after a failure the old values stay, so the next
    // call tries again.
    storedChecked_ = ids;
    storedCaret_ = caret;
    storedFor_ = page_.builtForPath_;
}

} // namespace quarn
