/*
 * Keeps object pointers in doubly linked nodes and recycles the nodes through a small spare stack.
 * Appending draws a node from takeNode, and removal unlinks it and hands it to giveBack, so nodes
 * circulate between the list and the cache. A node is in one of the two at a time, and count_ and
 * cacheCount_ follow those moves.
 */
#include "media/playback/object_list.h"

#include <new>

namespace quarn {

ObjectList::~ObjectList()
{
    removeAll();
    while (cache_ != nullptr) {
        Node* node = cache_;
        cache_ = node->next;
        delete node;
    }
    cacheCount_ = 0;
}

ObjectList::Node* ObjectList::takeNode()
{
    if (cache_ != nullptr) {
        Node* node = cache_;
        cache_ = node->next;
        --cacheCount_;
        *node = Node {};
        return node;
    }
    // A failed allocation gives null here instead of throwing, which addTail passes on as an empty
    // position.
    return new (std::nothrow) Node;
}

void ObjectList::giveBack(Node* node)
{
    // Eleven removals in a row with an empty cache store ten nodes and delete the eleventh.
    if (cacheCount_ < kCacheLimit) {
        node->next = cache_;
        node->previous = nullptr;
        node->object = nullptr;
        cache_ = node;
        ++cacheCount_;
    } else {
        delete node;
    }
}

ObjectList::Position ObjectList::addTail(void* object)
{
    Node* node = takeNode();
    if (node == nullptr)
        return nullptr;
    node->object = object;
    node->previous = last_;
    if (last_ != nullptr)
        last_->next = node;
    else
        first_ = node;
    last_ = node;
    ++count_;
    return node;
}

bool ObjectList::addTail(const ObjectList& other)
{
    // On failure the objects appended so far stay in this list.
    for (Node* node = other.first_; node != nullptr; node = node->next)
        if (addTail(node->object) == nullptr)
            return false;
    return true;
}

void* ObjectList::removeHead()
{
    return first_ ? removeAt(first_) : nullptr;
}

void* ObjectList::removeAt(Position position)
{
    if (position == nullptr)
        return nullptr;
    if (position->previous != nullptr)
        position->previous->next = position->next;
    else
        first_ = position->next;
    if (position->next != nullptr)
        position->next->previous = position->previous;
    else
        last_ = position->previous;
    // Read before giveBack, which clears or deletes the node.
    void* object = position->object;
    --count_;
    giveBack(position);
    return object;
}

void* ObjectList::next(Position& position) const
{
    if (position == nullptr)
        return nullptr;
    void* object = position->object;
    // The position has already moved on, so a caller may remove the node just passed and continue.
    position = position->next;
    return object;
}

ObjectList::Position ObjectList::find(const void* object) const
{
    for (Node* node = first_; node != nullptr; node = node->next)
        if (node->object == object)
            return node;
    return nullptr;
}

void ObjectList::removeAll()
{
    while (first_ != nullptr) {
        Node* node = first_;
        first_ = node->next;
        delete node;
    }
    last_ = nullptr;
    count_ = 0;
}

} // namespace quarn
