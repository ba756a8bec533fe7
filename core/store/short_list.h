// ShortList: the category list of one catalogued file, as stored in its file record: a count
// and at most 20 distinct 16-bit category ids, in the order they were added. A plain value;
// any thread may use its own copies.
//
// The set checks of file queries take the wanted ids as any set with count() and at(i) (an
// IdSet, or a ShortList) and, optionally, the category table: with a table a category below a
// wanted one counts as that one: the caller holds the volume lock while the table is used
// (asserted at each check's entry, for a table made with its store's lock).
//
// Stored form (42 bytes): the count byte, one reserved byte, then 20 little-endian ids (unused
// ones 0).
#pragma once

#include "core/little_endian.h"

#include <cstdint>

namespace quarn {

class CategoryTable;

class ShortList {
public:
    static constexpr int kMax = 20;
    static constexpr uint32_t kStoredSize = 42;

    void clear() { count_ = 0; }
    void reset() { count_ = 0; }
    int count() const { return count_; }

    // Appends an id that is not listed yet while fewer than 20 are held; 1 when added, else 0.
    int add(uint16_t id)
    {
        if (count_ >= kMax || find(id) >= 0)
            return 0;
        ids_[count_++] = id;
        return 1;
    }
    // Removes the entry at an index (the later ones move up); nothing outside the list.
    void removeAt(int i)
    {
        if (i < 0 || i >= count_ || i >= kMax)
            return;
        for (int k = i; k + 1 < count_ && k + 1 < kMax; ++k)
            ids_[k] = ids_[k + 1];
        --count_;
    }
    // Removes an id; true when it was listed.
    bool remove(uint16_t id)
    {
        const int i = find(id);
        removeAt(i);
        return i >= 0;
    }
    // The id at an index, -1 outside the list.
    int getAt(int i) const { return i >= 0 && i < count_ && i < kMax ? ids_[i] : -1; }
    // The index of an id, -1 when absent.
    int find(uint16_t id) const
    {
        for (int i = 0; i < count_; ++i)
            if (ids_[i] == id)
                return i;
        return -1;
    }
    void copy(const ShortList& other) { *this = other; }

    // True when an entry equals the id or (with a table) lies below it.
    bool containsUnder(int id, const CategoryTable* table) const;

    // Every wanted id is listed or (with a table) has a listed category below it; an empty
    // wanted set matches every list.
    template <typename Set> bool matchesAll(const Set& wanted, const CategoryTable* table = nullptr) const
    {
        for (int i = 0; i < wanted.count(); ++i)
            if (!containsUnder(wanted.at(i), table))
                return false;
        return true;
    }
    // Some wanted id is listed or (with a table) lies above a listed category; an empty wanted
    // set matches nothing.
    template <typename Set> bool matchesAny(const Set& wanted, const CategoryTable* table = nullptr) const
    {
        for (int i = 0; i < wanted.count(); ++i)
            if (containsUnder(wanted.at(i), table))
                return true;
        return false;
    }
    // The list holds exactly the wanted ids (same count, every wanted id listed).
    template <typename Set> bool matchesExactly(const Set& wanted) const
    {
        if (wanted.count() != count_)
            return false;
        for (int i = 0; i < wanted.count(); ++i) {
            const int id = wanted.at(i);
            if (id < 0 || id > 0xFFFF || find(static_cast<uint16_t>(id)) < 0)
                return false;
        }
        return true;
    }
    // The id at an index for the set checks (same as getAt).
    int at(int i) const { return getAt(i); }

    bool operator==(const ShortList& other) const
    {
        if (count_ != other.count_)
            return false;
        for (int i = 0; i < count_; ++i)
            if (ids_[i] != other.ids_[i])
                return false;
        return true;
    }

    // Stored form. decode keeps at most 20 ids and drops repeated ones, so a damaged count
    // never reaches past the list.
    void encode(uint8_t* p) const
    {
        p[0] = count_;
        p[1] = 0;
        for (int i = 0; i < kMax; ++i)
            putU16(p + 2 + 2 * i, i < count_ ? ids_[i] : 0);
    }
    static ShortList decode(const uint8_t* p)
    {
        ShortList l;
        const int n = p[0] < kMax ? p[0] : kMax;
        for (int i = 0; i < n; ++i)
            l.add(getU16(p + 2 + 2 * i));
        return l;
    }

private:
    uint8_t count_ = 0;
    uint16_t ids_[kMax] = {};
};

} // namespace quarn
