// The category tree's nodes: one CatTreeNode per category shown in the category tree page, each
// registered in a NodeTable (one per process for the page; tests make their own). The page keeps
// a node in every tree item; the query request is built from the marked nodes.
//
// The table owns its nodes: a node is made with `new` and registers itself; it is deleted by the
// table's clear() or removeById(), or by deleting it directly (it then leaves its table, and no
// other node keeps it as parent).
//
// Threads: user-interface thread only (checked: OwnerThread): a table belongs to the thread that
// made it (the process-wide one is made by the page on the user-interface thread and never freed),
// and every operation on it, a node's making and deleting included, asserts so. The query worker
// never reads the table; it is handed a copy of what it needs with each request.
#pragma once

#include "core/containers/ptr_array.h"
#include "platform/owner_thread.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

class NodeTable;

class CatTreeNode {
public:
    static constexpr int kNameBytes = 51; // up to 50 characters and a terminating zero
    static constexpr int kNoParent = -1;
    static constexpr int kNoParentWide = -65536;

    // Empty name, no parent, no children, mark 0, category id -1, parent id -1; appended to the
    // table (the process-wide one by default).
    explicit CatTreeNode(NodeTable* table = nullptr);
    // The same, then name, category id and parent id set as by their setters.
    CatTreeNode(const char* name, int categoryId, int parentId, NodeTable* table = nullptr);
    ~CatTreeNode();
    CatTreeNode(const CatTreeNode&) = delete;
    CatTreeNode& operator=(const CatTreeNode&) = delete;

    const char* name() const { return name_; }
    // The first 50 bytes, cut before a character that would not fit whole; null or empty gives an
    // empty name.
    void setName(const char* text);
    CatTreeNode* parent() const { return parent_; }
    void setParent(CatTreeNode* parent) { parent_ = parent; }
    bool hasChildren() const { return hasChildren_ != 0; }
    void setHasChildren(bool on) { hasChildren_ = on ? 1 : 0; }
    // The page's tree item of the node.
    void* item() const { return item_; }
    void setItem(void* item) { item_ = item; }
    int32_t mark() const { return mark_; }
    void setMark(int32_t mark) { mark_ = mark; }
    int32_t categoryId() const { return categoryId_; }
    void setCategoryId(int32_t id) { categoryId_ = id; }
    int32_t parentId() const { return parentId_; }
    // Stores the id; for any id but -1 and -65536 the parent becomes the first node of the table
    // with that category id (and it gets the has-children flag), none when there is none; -1 and
    // -65536 leave the node without a parent.
    void setParentId(int32_t id);
    bool walked() const { return walked_; }
    void setWalked(bool on) { walked_ = on; }
    NodeTable* table() const { return table_; }

private:
    friend class NodeTable;

    char name_[kNameBytes] {};
    CatTreeNode* parent_ = nullptr;
    int32_t hasChildren_ = 0;
    void* item_ = nullptr;
    int32_t mark_ = 0;
    int32_t categoryId_ = -1;
    int32_t parentId_ = -1;
    bool walked_ = false;
    NodeTable* table_ = nullptr;
};

class NodeTable {
public:
    static constexpr int kInitialCapacity = 500;
    static constexpr int kGrowBy = 100;

    NodeTable();
    // Deletes the nodes still registered.
    ~NodeTable();
    NodeTable(const NodeTable&) = delete;
    NodeTable& operator=(const NodeTable&) = delete;

    // The process-wide table of the category tree page.
    static NodeTable& instance();

    int count() const;
    int capacity() const;
    // Null for an index below 0 or not below the count.
    CatTreeNode* at(int index) const;
    // The first node with the category id, or null.
    CatTreeNode* findById(int categoryId) const;
    // Deletes the first node with the category id; false when there is none.
    bool removeById(int categoryId);
    // Deletes every node.
    void clear();

    // Walks. resetWalk clears every walk flag and the list of returned ids, and seeds that list
    // (the parent ids whose children come first; -1 for the top level).
    void resetWalk(const std::vector<int32_t>& seedIds = { CatTreeNode::kNoParent });
    // The first node not yet returned by a walk (then marked returned); null when none is left.
    CatTreeNode* nextUnvisited();
    // The first node not yet returned whose parent id is among the ids returned so far (or
    // seeded); its id joins that list when it has children. Parents come before their
    // children. Null when none is left.
    CatTreeNode* nextInTreeOrder();

    // The category ids of the marked nodes, in table order.
    std::vector<int32_t> markedIds() const;

private:
    friend class CatTreeNode;

    void append(CatTreeNode* node);
    void forget(CatTreeNode* node);

    OwnerThread owner_;
    PtrArray<CatTreeNode> nodes_ GUARDED_BY(owner_) { kGrowBy, true };
    std::vector<int32_t> returned_ GUARDED_BY(owner_);
    bool clearing_ GUARDED_BY(owner_) = false;
};

} // namespace quarn
