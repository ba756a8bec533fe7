// Circular doubly linked list whose positions are Pix handles (node pointers).
//
// The list object holds only a pointer to its first node (head). Head's prev is the last node
// and the last node's next is head; a one-node list points to itself both ways. Each list type
// decides how its nodes are made by overriding the three node operations (allocNode, freeNode,
// assignNode); HeapPixList below makes them with plain new and delete.
//
// Ownership: the list owns its nodes; a Pix stays valid until its node is removed or the list is
// cleared or destroyed. A derived list must call clear() in its own destructor, because the base
// destructor can no longer reach the derived freeNode.
// Not synchronised: the owner guards a list shared between threads.
#pragma once

#include "core/debug_printf.h"

namespace quarn {

struct PixNode {
    PixNode* prev = nullptr;
    PixNode* next = nullptr;
};

// A position in a PixList; null means no position.
using Pix = PixNode*;

template <typename T> class PixList {
public:
    // A node: the links, then the element.
    struct Node : PixNode {
        explicit Node(const T& value)
            : element(value)
        { }
        T element;
    };

    PixList() = default;
    PixList(const PixList&) = delete;
    PixList& operator=(const PixList&) = delete;
    virtual ~PixList() = default;

    // Links a new node holding a copy of element as the new last node (or as head of an empty
    // list) and returns its position.
    Pix append(const T& element)
    {
        Node* node = allocNode(element);
        if (head_ == nullptr) {
            node->prev = node;
            node->next = node;
            head_ = node;
        } else {
            Pix last = head_->prev;
            node->prev = last;
            node->next = head_;
            last->next = node;
            head_->prev = node;
        }
        return node;
    }

    // Removes and frees the node at pix (which must belong to this list). pix then moves to the
    // next node when direction >= 0 (null when the removed node was the last), or to the
    // previous node when direction < 0 (null when it was head). When head is removed its
    // successor becomes head. A null pix is reported ("null Pix") and removes nothing.
    // Returns true when a node was removed.
    bool remove(Pix& pix, int direction)
    {
        if (pix == nullptr) {
            DebugPrintf("null Pix\n");
            return false;
        }
        Pix node = pix;
        if (node->next == node) {
            head_ = nullptr;
            pix = nullptr;
        } else {
            if (direction >= 0)
                pix = node->next == head_ ? nullptr : node->next;
            else
                pix = node == head_ ? nullptr : node->prev;
            node->prev->next = node->next;
            node->next->prev = node->prev;
            if (node == head_)
                head_ = node->next;
        }
        freeNode(static_cast<Node*>(node));
        return true;
    }

    // Frees every node; the list is empty afterwards.
    void clear()
    {
        if (head_ == nullptr)
            return;
        Pix node = head_->next;
        while (node != head_) {
            Pix following = node->next;
            freeNode(static_cast<Node*>(node));
            node = following;
        }
        freeNode(static_cast<Node*>(head_));
        head_ = nullptr;
    }

    // Replaces this list's nodes by copies (made with allocNode) of other's elements, in order.
    void copyFrom(const PixList& other)
    {
        if (&other == this)
            return;
        clear();
        for (Pix p = other.head(); p != nullptr; p = other.next(p))
            append(other.at(p));
    }

    Pix head() const { return head_; }
    Pix last() const { return head_ ? head_->prev : nullptr; }
    // The position after pix, null after the last node.
    Pix next(Pix pix) const { return pix == nullptr || pix->next == head_ ? nullptr : pix->next; }
    // The position before pix, null before head.
    Pix prev(Pix pix) const { return pix == nullptr || pix == head_ ? nullptr : pix->prev; }
    bool isEmpty() const { return head_ == nullptr; }
    int count() const
    {
        int n = 0;
        for (Pix p = head_; p != nullptr; p = next(p))
            ++n;
        return n;
    }

    // The element at a valid (non-null) position of this list.
    T& at(Pix pix) { return static_cast<Node*>(pix)->element; }
    const T& at(Pix pix) const { return static_cast<const Node*>(pix)->element; }
    // Copies element into the node at a valid position.
    void assign(Pix pix, const T& element) { assignNode(static_cast<Node*>(pix), element); }

protected:
    virtual void freeNode(Node* node) = 0;
    virtual Node* allocNode(const T& element) = 0;
    virtual void assignNode(Node* node, const T& element) = 0;

private:
    Pix head_ = nullptr;
};

// A PixList whose nodes are plain heap allocations holding the element.
template <typename T> class HeapPixList : public PixList<T> {
    using Node = typename PixList<T>::Node;

public:
    HeapPixList() = default;
    HeapPixList(const HeapPixList& other)
        : PixList<T>()
    {
        this->copyFrom(other);
    }
    HeapPixList& operator=(const HeapPixList& other)
    {
        this->copyFrom(other);
        return *this;
    }
    ~HeapPixList() override { this->clear(); }

protected:
    void freeNode(Node* node) override { delete node; }
    Node* allocNode(const T& element) override { return new Node(element); }
    void assignNode(Node* node, const T& element) override { node->element = element; }
};

} // namespace quarn
