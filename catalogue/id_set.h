// IdSet: a growable set of 16-bit ids (category ids, mostly) in the order they were added.
// Queries keep the wanted categories in two of them; the category manager keeps the marked
// categories of the current selection in one.
//
// The owner pointer only records who holds the set (the category manager or a query); the
// set never uses it. Not synchronised: its holder guards it.
#pragma once

#include "core/containers/ptr_array.h"

#include <cstdint>

namespace quarn {

class IdSet {
public:
    static constexpr std::uint16_t kGrowBy = 5;

    explicit IdSet(const void* owner = nullptr)
        : owner_(owner)
        , ids_(kGrowBy, true)
    { }

    const void* owner() const { return owner_; }
    int count() const { return ids_.count(); }
    int capacity() const { return ids_.capacity(); }
    bool empty() const { return ids_.empty(); }

    // Appends the id when it is not in the set yet; true when added.
    bool add(std::uint16_t id);
    // Removes the entry at index (nothing happens past the end); a negative index throws
    // ArrayIndexError.
    void removeAt(int index);
    // The id at index; an index at or past the count gives the index itself back. A
    // negative index throws ArrayIndexError.
    int at(int index) const;
    void clear() { ids_.clear(); }
    // Index of the id, -1 when absent.
    int indexOf(int id) const;
    // Removes the id (by value); true when it was there.
    bool remove(int id);
    // Replaces the content by the ids of a list (duplicates dropped, order kept).
    void assignFrom(const std::uint16_t* ids, int count);
    void assignFrom(const IdSet& other);
    bool contains(int id) const { return indexOf(id) >= 0; }

private:
    const void* owner_;
    GrowArray<std::uint16_t> ids_;
};

// Two 12-bit sizes (bits 0..11 and 12..23) and a top byte in one 32-bit word, plus a second
// 32-bit word. A stored picture's pixel width and height are kept this way, with the stored
// byte count in the second word. A plain value; whoever stores it writes both words
// little-endian.
struct PackedSize {
    std::uint32_t packed = 0;
    std::uint32_t second = 0;

    int low() const { return static_cast<int>(packed & 0xFFFu); }
    int high() const { return static_cast<int>((packed >> 12) & 0xFFFu); }
    int top() const { return static_cast<int>(packed >> 24); }
    void setLow(int value) { packed = (packed & ~0xFFFu) | (static_cast<std::uint32_t>(value) & 0xFFFu); }
    void setHigh(int value)
    {
        packed = (packed & ~(0xFFFu << 12)) | ((static_cast<std::uint32_t>(value) & 0xFFFu) << 12);
    }
    // Zeroes both 12-bit fields and the second word; the top byte stays.
    void clear()
    {
        packed &= 0xFF000000u;
        second = 0;
    }
    // The low field over the high field (width over height); 0 when the high field is 0.
    double aspectRatio() const { return high() == 0 ? 0.0 : static_cast<double>(low()) / high(); }
};

static_assert(sizeof(PackedSize) == 8, "two 32-bit words");

} // namespace quarn
