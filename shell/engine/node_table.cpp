/*
 * Keeps the nodes of a tree in one flat array and finds them by scanning it from the front. A
 * node's constructor adds it to its table and its destructor takes it out again, except in clear,
 * which cuts that tie first. A walk starts with resetWalk and goes on with nextUnvisited or
 * nextInTreeOrder; both use the same walked flags, so a table carries one walk at a time.
 */
#include "shell/engine/node_table.h"

#include <algorithm>
#include <cstring>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// CatTreeNode

CatTreeNode::CatTreeNode(NodeTable* table)
    : table_(table != nullptr ? table : &NodeTable::instance())
{
    table_->append(this);
}

CatTreeNode::CatTreeNode(const char* name, int categoryId, int parentId, NodeTable* table)
    : CatTreeNode(table)
{
    setName(name);
    setCategoryId(categoryId);
    // The parent must already be in the table, because the lookup happens once, in this call; a
    // parent made later is not linked by itself.
    setParentId(parentId);
}

CatTreeNode::~CatTreeNode()
{
    if (table_ != nullptr)
        table_->forget(this);
}

void CatTreeNode::setName(const char* text)
{
    std::memset(name_, 0, sizeof name_);
    if (text == nullptr)
        return;
    // A longer name is cut before the character that would not fit whole: half a character
    // would show as a broken sign and be stored so.
    size_t length = strnlen(text, kNameBytes);
    if (length >= kNameBytes) {
        // With 49 plain bytes and a two-byte character after them, length starts at 50, where the
        // character's second byte stands, and steps back to 49, so the name ends before it.
        length = kNameBytes - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(name_, text, length);
}

void CatTreeNode::setParentId(int32_t id)
{
    parentId_ = id;
    parent_ = nullptr;
    // -1 is also the category id of a node that has not been given one, so looking it up could
    // link to such a node.
    if (id == kNoParent || id == kNoParentWide || table_ == nullptr)
        return;
    if (CatTreeNode* parent = table_->findById(id); parent != nullptr && parent != this) {
        parent_ = parent;
        parent->setHasChildren(true);
    }
}

// ---------------------------------------------------------------------------------------------
// NodeTable

NodeTable::NodeTable()
{
    nodes_.setCount(kInitialCapacity);
    nodes_.clear();
}

NodeTable::~NodeTable()
{
    clear();
}

NodeTable& NodeTable::instance()
{
    // Never destroyed: its nodes are the page's, and no end of the process deletes them from a
    // thread other than the one that made them.
    static NodeTable* table = new NodeTable;
    return *table;
}

int NodeTable::count() const
{
    owner_.AssertOn();
    return nodes_.count();
}

int NodeTable::capacity() const
{
    owner_.AssertOn();
    return nodes_.capacity();
}

void NodeTable::append(CatTreeNode* node)
{
    owner_.AssertOn();
    nodes_.append(node);
}

void NodeTable::forget(CatTreeNode* node)
{
    owner_.AssertOn();
    if (clearing_)
        return;
    // Children lose their pointer here, else it would lead to freed memory; they keep their
    // parentId_.
    for (int i = 0; i < nodes_.count(); ++i) {
        CatTreeNode* other = nodes_.at(i);
        if (other != nullptr && other->parent_ == node)
            other->parent_ = nullptr;
    }
    for (int i = 0; i < nodes_.count(); ++i)
        if (nodes_.at(i) == node) {
            nodes_.removeAt(i);
            return;
        }
}

CatTreeNode* NodeTable::at(int index) const
{
    owner_.AssertOn();
    if (index < 0 || index >= nodes_.count())
        return nullptr;
    return nodes_.at(index);
}

CatTreeNode* NodeTable::findById(int categoryId) const
{
    owner_.AssertOn();
    for (int i = 0; i < nodes_.count(); ++i) {
        CatTreeNode* node = nodes_.at(i);
        if (node != nullptr && node->categoryId() == categoryId)
            return node;
    }
    return nullptr;
}

bool NodeTable::removeById(int categoryId)
{
    CatTreeNode* node = findById(categoryId);
    if (node == nullptr)
        return false;
    delete node; // leaves the table in its destructor
    return true;
}

void NodeTable::clear()
{
    owner_.AssertOn();
    clearing_ = true;
    for (int i = 0; i < nodes_.count(); ++i) {
        CatTreeNode* node = nodes_.at(i);
        // Without a table the node's destructor skips forget, so nodes_ keeps its entries while
        // this loop counts through them.
        if (node != nullptr)
            node->table_ = nullptr;
        delete node;
    }
    nodes_.clear();
    returned_.clear();
    clearing_ = false;
}

void NodeTable::resetWalk(const std::vector<int32_t>& seedIds)
{
    owner_.AssertOn();
    for (int i = 0; i < nodes_.count(); ++i)
        if (CatTreeNode* node = nodes_.at(i))
            node->setWalked(false);
    returned_ = seedIds;
}

CatTreeNode* NodeTable::nextUnvisited()
{
    owner_.AssertOn();
    for (int i = 0; i < nodes_.count(); ++i) {
        CatTreeNode* node = nodes_.at(i);
        if (node != nullptr && !node->walked()) {
            node->setWalked(true);
            return node;
        }
    }
    return nullptr;
}

CatTreeNode* NodeTable::nextInTreeOrder()
{
    owner_.AssertOn();
    // Scans from the front at each call, so a child standing before its parent is passed over now
    // and found later. With 7 (parent 3) before 3 (parent -1, has-children flag set) and the seed
    // -1, the calls give 3, then 7. Null can come while nodes are still unwalked: those whose
    // parent id never joined the list.
    for (int i = 0; i < nodes_.count(); ++i) {
        CatTreeNode* node = nodes_.at(i);
        if (node == nullptr || node->walked())
            continue;
        if (std::find(returned_.begin(), returned_.end(), node->parentId()) == returned_.end())
            continue;
        node->setWalked(true);
        if (node->hasChildren())
            returned_.push_back(node->categoryId());
        return node;
    }
    return nullptr;
}

std::vector<int32_t> NodeTable::markedIds() const
{
    owner_.AssertOn();
    std::vector<int32_t> ids;
    for (int i = 0; i < nodes_.count(); ++i) {
        CatTreeNode* node = nodes_.at(i);
        if (node != nullptr && node->mark() != 0)
            ids.push_back(node->categoryId());
    }
    return ids;
}

} // namespace quarn
