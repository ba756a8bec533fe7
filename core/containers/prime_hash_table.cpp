/*
 * Implements a reference-counted table in which two hash maps lead to elements through an array
 * index. A key or id picks its chain with bucketOf, the chain's node holds the index, and at()
 * turns that index into an element or null. add and remove keep the key map and the element array
 * in step, while the id map changes only through mapId and unmapId. fullPath follows kinds as
 * parent indexes through at(), and isSelfOrChild compares a given path with its result.
 */
#include "core/containers/prime_hash_table.h"

#include <cstdlib>

namespace quarn {

int FirstPrimeAbove(int n)
{
    for (int candidate = n < 1 ? 2 : n + 1;; ++candidate) {
        bool prime = candidate >= 2;
        // Dividing instead of squaring d keeps the test from overflowing. For 701, d stops after
        // 26, since 701 / 27 is 25.
        for (int d = 2; prime && d <= candidate / d; ++d)
            prime = candidate % d != 0;
        if (prime)
            return candidate;
    }
}

int32_t IndexRange::set(int selector, int32_t value, int32_t extra)
{
    if (selector == 0) {
        first = value;
        firstExtra = extra;
    } else if (selector == 1) {
        last = value;
        lastExtra = extra;
    }
    return value;
}

PrimeHashTable::PrimeHashTable(int bucketsAbove)
    : bucketCount_(FirstPrimeAbove(bucketsAbove))
    , idMap_(static_cast<size_t>(bucketCount_))
    , keyMap_(static_cast<size_t>(bucketCount_))
{ }

PrimeHashTable::~PrimeHashTable()
{
    // The release hooks run while the elements still exist; the remove hook is not called here.
    // Slots of dropped elements hold null, which delete ignores.
    for (auto& bucket : idMap_)
        for (auto& node : bucket)
            if (idRelease_)
                idRelease_(node.id, node.index);
    for (auto& bucket : keyMap_)
        for (auto& node : bucket)
            if (keyRelease_)
                keyRelease_(node.key);
    for (int i = 0; i < elements_.count(); ++i)
        delete elements_.at(i);
}

// Hashes and ids may be negative; the bucket is the remainder's magnitude.
size_t PrimeHashTable::bucketOf(int32_t value) const
{
    // With 701 buckets, -703 leaves -2 and lands in bucket 2, beside 2 and 703, so lookups must
    // still compare the whole key or id.
    return static_cast<size_t>(std::llabs(static_cast<long long>(value) % bucketCount_));
}

const PrimeHashTable::KeyNode* PrimeHashTable::findNode(const HashKey& key) const
{
    for (const auto& node : keyMap_[bucketOf(key.hash())])
        if (node.key.equals(key))
            return &node;
    return nullptr;
}

int PrimeHashTable::add(int32_t kind, const char* text)
{
    HashKey key(kind, text);
    if (const KeyNode* node = findNode(key)) {
        if (HashKey* element = at(node->index)) {
            element->setRefCount(element->refCount() + 1);
            return node->index;
        }
    }
    const int index = elements_.count();
    auto* element = new HashKey(key);
    element->setRefCount(1);
    elements_.set(index, element);
    // The bucket is chosen before the key is moved into the node (C++17 order). The element made
    // above has its own copy.
    keyMap_[bucketOf(key.hash())].push_front({ std::move(key), index });
    ++keyCount_;
    if (onAdd_)
        onAdd_(*element, index);
    return index;
}

int PrimeHashTable::remove(int32_t kind, const char* text)
{
    HashKey key(kind, text);
    auto& bucket = keyMap_[bucketOf(key.hash())];
    auto before = bucket.before_begin();
    // A singly linked list can only erase after a node, so "before" trails one step behind.
    for (auto it = bucket.begin(); it != bucket.end(); before = it++) {
        if (!it->key.equals(key))
            continue;
        const int index = it->index;
        HashKey* element = at(index);
        if (!element)
            return -1;
        const int left = element->refCount() - 1;
        element->setRefCount(left);
        if (left > 0)
            return left;
        // Both hooks run before anything is freed, so they still see a valid element, its count
        // already lowered, and the node's key.
        if (onRemove_)
            onRemove_(*element, index);
        if (keyRelease_)
            keyRelease_(it->key);
        bucket.erase_after(before);
        --keyCount_;
        delete element;
        // The slot is emptied, not closed up: shifting later elements would break the indexes kept
        // in both maps and in child kinds.
        elements_.set(index, nullptr);
        return left;
    }
    return -1;
}

int PrimeHashTable::find(int32_t kind, const char* text) const
{
    const KeyNode* node = findNode(HashKey(kind, text));
    return node && at(node->index) ? node->index : -1;
}

// Duplicate ids are kept. After mapId(7, 1) and mapId(7, 4), id 7 gives index 4; one unmapId(7)
// brings index 1 back.
void PrimeHashTable::mapId(int id, int index)
{
    idMap_[bucketOf(id)].push_front({ id, index });
    ++idCount_;
}

bool PrimeHashTable::unmapId(int id)
{
    auto& bucket = idMap_[bucketOf(id)];
    auto before = bucket.before_begin();
    for (auto it = bucket.begin(); it != bucket.end(); before = it++) {
        if (it->id != id)
            continue;
        if (idRelease_)
            idRelease_(it->id, it->index);
        bucket.erase_after(before);
        --idCount_;
        return true;
    }
    return false;
}

bool PrimeHashTable::contains(int id) const
{
    for (const auto& node : idMap_[bucketOf(id)])
        if (node.id == id)
            return true;
    return false;
}

// Null can also mean that the id is mapped but its element was dropped; contains still returns
// true then.
HashKey* PrimeHashTable::elementById(int id) const
{
    for (const auto& node : idMap_[bucketOf(id)])
        if (node.id == id)
            return at(node.index);
    return nullptr;
}

HashKey* PrimeHashTable::at(int index) const
{
    return index >= 0 && index < elements_.count() ? elements_.at(index) : nullptr;
}

std::string PrimeHashTable::fullPath(const HashKey* element) const
{
    std::vector<const HashKey*> chain;
    // A chain without a loop visits each index at most once, so the size test cuts only looping
    // parents.
    for (const HashKey* step = element; step && static_cast<int>(chain.size()) <= elements_.count();
         step = at(step->kind())) {
        chain.push_back(step);
        if (step->kind() < 0)
            break;
    }
    std::string path;
    // The chain was gathered from the element upwards, so it is read backwards: "b" under top
    // element "a" gives "a/b/".
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->text())
            path.append((*it)->text(), static_cast<size_t>((*it)->length()));
        path.push_back('/');
    }
    return path;
}

bool PrimeHashTable::isSelfOrChild(const HashKey* element, const char* path) const
{
    if (!element || !path)
        return false;
    auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    const std::string own = fullPath(element);
    size_t i = 0;
    for (; i < own.size(); ++i) {
        const char c = path[i];
        if (c == '\0')
            // The folder itself written without its closing separator.
            return i + 1 == own.size();
        if (c != own[i] && !(isSeparator(c) && isSeparator(own[i])))
            return false;
    }
    // For own path "a/b/", "a/b/c/" leaves "c/", one component, and matches; "a/b/c/d" stops at
    // "d" and does not.
    const char* rest = path + i;
    while (isSeparator(*rest))
        ++rest;
    while (*rest && !isSeparator(*rest))
        ++rest;
    while (isSeparator(*rest))
        ++rest;
    return *rest == '\0';
}

} // namespace quarn
