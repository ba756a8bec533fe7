// ObjectList: a doubly linked list of object pointers, as the pull source keeps its waiting
// and finished read requests. Removed nodes go to a cache of at most 10 spare nodes, so a
// steady flow of requests allocates nothing. The list owns its nodes, never the objects.
//
// Positions are node handles, valid until their node is removed. Not thread-safe: the owner
// guards the list with its own lock.
#pragma once

#include <cstddef>

namespace quarn {

class ObjectList {
    struct Node {
        Node* previous = nullptr;
        Node* next = nullptr;
        void* object = nullptr;
    };

public:
    using Position = Node*;

    static constexpr int kCacheLimit = 10;

    ObjectList() = default;
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;
    ~ObjectList();

    int count() const { return count_; }
    bool empty() const { return count_ == 0; }
    int cachedNodes() const { return cacheCount_; }

    // Appends the object; its position, or none when no node could be had.
    Position addTail(void* object);
    // Appends every object of another list in order; false when a node could not be had.
    bool addTail(const ObjectList& other);
    // Removes the first node; its object, or none on an empty list.
    void* removeHead();
    // Unlinks the node and answers its object.
    void* removeAt(Position position);
    Position headPosition() const { return first_; }
    // The object at the position; the position moves on to the next node (none at the end).
    void* next(Position& position) const;
    void* get(Position position) const { return position ? position->object : nullptr; }
    // The first position holding the object, or none.
    Position find(const void* object) const;
    // Deletes every node without caching it.
    void removeAll();

private:
    Node* takeNode();
    void giveBack(Node* node);

    Node* first_ = nullptr;
    Node* last_ = nullptr;
    int count_ = 0;
    Node* cache_ = nullptr; // singly linked through next
    int cacheCount_ = 0;
};

// A typed view of the list for one kind of object.
template <class T> class TypedObjectList : public ObjectList {
public:
    Position addTail(T* object) { return ObjectList::addTail(static_cast<void*>(object)); }
    T* removeHead() { return static_cast<T*>(ObjectList::removeHead()); }
    T* removeAt(Position position) { return static_cast<T*>(ObjectList::removeAt(position)); }
    T* next(Position& position) const { return static_cast<T*>(ObjectList::next(position)); }
    T* get(Position position) const { return static_cast<T*>(ObjectList::get(position)); }
};

} // namespace quarn
