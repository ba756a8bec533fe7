// A numbered table of reference-counted keyed elements, as the index building and the
// category manager use it: each distinct key (kind, text) becomes one element with a fixed
// index (indexes are never reused); adding it again raises its count, removing lowers it,
// and the element is dropped when the count reaches 0. Two chained hash maps with a prime
// bucket count find elements by key and by a user-given id.
//
// Used as a tree of folders: the kind of a key is the index of its parent element (below
// 0 for a top element) and its text one path component, so every element stands for a
// folder path.
//
// The table owns its elements; an element pointer stays valid until its key is removed
// for the last time or the table is destroyed. Hooks are called on the caller's thread and
// must not add to or remove from the table. Not synchronised: the owner guards it.
#pragma once

#include "core/containers/hash_key.h"
#include "core/containers/ptr_array.h"

#include <cstdint>
#include <forward_list>
#include <functional>
#include <string>
#include <vector>

namespace quarn {

// The first prime above n, found by trial division (2 for n of 0 or 1).
int FirstPrimeAbove(int n);

// Two bounds with a word each, kept beside a table.
struct IndexRange {
    int32_t first = 0;
    int32_t firstExtra = 0;
    int32_t last = 0;
    int32_t lastExtra = 0;
    // Selector 0 sets the first bound and its extra word, 1 the last; returns the value.
    int32_t set(int selector, int32_t value, int32_t extra);
};

class PrimeHashTable {
public:
    // Called with an element and its index when it is added, and when it is dropped.
    using ElementHook = std::function<void(HashKey& element, int index)>;
    // Called when a key map node is freed, with the node's own copy of the key.
    using KeyRelease = std::function<void(HashKey& key)>;
    // Called when an id map node is freed.
    using IdRelease = std::function<void(int id, int index)>;

    // Both maps get the first prime above bucketsAbove as their bucket count (701).
    explicit PrimeHashTable(int bucketsAbove = 700);
    ~PrimeHashTable();
    PrimeHashTable(const PrimeHashTable&) = delete;
    PrimeHashTable& operator=(const PrimeHashTable&) = delete;

    void setAddHook(ElementHook hook) { onAdd_ = std::move(hook); }
    void setRemoveHook(ElementHook hook) { onRemove_ = std::move(hook); }
    void setKeyRelease(KeyRelease release) { keyRelease_ = std::move(release); }
    void setIdRelease(IdRelease release) { idRelease_ = std::move(release); }

    // The element index of the key: an existing element's count goes up by 1, otherwise a
    // new element with count 1 takes the next index and the add hook is called.
    int add(int32_t kind, const char* text);
    // Lowers the key's count and returns what is left (the element is dropped at 0, after
    // the remove hook); -1 when the key is absent.
    int remove(int32_t kind, const char* text);
    // The index of the key, or -1.
    int find(int32_t kind, const char* text) const;

    // The id map: ties a user's id to an element index (a new node goes first in its bucket).
    void mapId(int id, int index);
    // Unties the first node of the id; false when there is none.
    bool unmapId(int id);
    bool contains(int id) const;
    // The element whose index the id map holds for the id, or null.
    HashKey* elementById(int id) const;

    // The element at an index, null outside 0 to size - 1 and for a dropped element.
    HashKey* at(int index) const;
    // Indexes handed out so far (dropped elements included).
    int size() const { return elements_.count(); }
    int bucketCount() const { return bucketCount_; }
    int keyCount() const { return keyCount_; }
    int idCount() const { return idCount_; }

    // The folder path of an element: the components from the top element down, each
    // followed by "/". The walk ends at a top element, at a parent index that holds no
    // element, and after as many steps as there are indexes (so a parent loop ends too).
    std::string fullPath(const HashKey* element) const;
    // True when the path is the element's folder or a folder directly below it; "/" and
    // "\" count as equal, and separators may follow the last component.
    bool isSelfOrChild(const HashKey* element, const char* path) const;

    IndexRange& range() { return range_; }

private:
    struct KeyNode {
        HashKey key;
        int index;
    };
    struct IdNode {
        int id;
        int index;
    };

    size_t bucketOf(int32_t value) const;
    const KeyNode* findNode(const HashKey& key) const;

    int bucketCount_;
    std::vector<std::forward_list<IdNode>> idMap_;
    int idCount_ = 0;
    GrowArray<HashKey*> elements_ { 50, true };
    std::vector<std::forward_list<KeyNode>> keyMap_;
    int keyCount_ = 0;
    ElementHook onAdd_;
    ElementHook onRemove_;
    KeyRelease keyRelease_;
    IdRelease idRelease_;
    IndexRange range_;
};

} // namespace quarn
