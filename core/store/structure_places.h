// StructurePlaces: where the tables of an open volume lie in its file: the header, every block
// of its chains (the paged tables' directories, the category, alias and 50-entry blocks, the
// file-record blocks) and every page a directory names. Blocks of these kinds never move and are
// never given back, so whatever else the volume hands out must lie apart from them.
//
// The set is made at every load of the tables (VolumePlaceCheck) and kept while they are loaded:
//   - the open holds the first blocks of every free list, the stored files' known blocks and the
//     tables' own blocks against it (volume_place_check.h);
//   - the allocator never hands out a block from a free list that meets a place of the set
//     (data_blocks.h): a free list bent into a table is damage, never a place to write;
//   - a page a table takes later is added when it is taken (it may come from a free list, so a
//     bent link could lead there afterwards). Chained blocks taken later go at the end of the
//     file, where no free block can lie, and are not added.
//
// Places are ordered by where they start; places that meet each other (a damaged file) are kept
// as they are and still answer `meets` for every stretch they cover.
//
// Threads: none of its own. The store's file lock is held around every use (the allocator's
// rule), and the volume lock around making it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

struct StructurePlace {
    uint32_t from = 0;
    uint32_t to = 0; // one past the last byte
    uint16_t owner = 0; // index of the owner's name (StructurePlaces::ownerName)
    int32_t number = 0; // the block's number along its chain, or the page's number
};

class StructurePlaces {
public:
    // Empties the set (its owners' names too).
    void clear();
    bool empty() const { return places_.empty(); }
    size_t size() const { return places_.size(); }

    // The index under which places of an owner are added; the same name gives the same index.
    // A "%" in the name stands for the place's number ("file-record block %", "page % of the
    // file entries", "the header").
    uint16_t owner(const std::string& name);
    const std::string& ownerName(uint16_t owner) const { return owners_.at(owner); }

    // Adds a place of `bytes` at `from`, in any order; sort() must follow before it is asked.
    void add(uint32_t from, uint32_t bytes, uint16_t owner, int32_t number)
    {
        places_.push_back({ from, from + bytes, owner, number });
    }
    void sort();
    // Adds a place to a sorted set, keeping it sorted (for a page taken after the load).
    void insert(uint32_t from, uint32_t bytes, uint16_t owner, int32_t number);

    // A place that the stretch [from, from + bytes) meets, or null.
    const StructurePlace* meets(uint32_t from, uint32_t bytes) const;
    // Calls `met(earlier, later)` for each place that meets one that starts before it (the one
    // reaching furthest among those), in the order of the places.
    template <typename Met> void forEachOverlap(Met&& met) const
    {
        size_t furthest = 0;
        for (size_t i = 1; i < places_.size(); ++i) {
            if (places_[i].from < places_[furthest].to)
                met(places_[furthest], places_[i]);
            if (places_[i].to > places_[furthest].to)
                furthest = i;
        }
    }
    // The owner's name with the place's number for its "%": "page 12 of the file entries".
    std::string describe(const StructurePlace& place) const;

    // While the stored files' chains are not yet walked (a walk left to the background after
    // the open), a free block may still lie inside a file's chain: the allocator then takes new
    // blocks at the end of the file, never from a free list. Kept across clear().
    void holdFreeLists(bool held) { freeListsHeld_ = held; }
    bool freeListsHeld() const { return freeListsHeld_; }

private:
    bool freeListsHeld_ = false;
    std::vector<StructurePlace> places_;
    // runningEnd_[i]: the furthest end of places_[0..i].
    std::vector<uint32_t> runningEnd_;
    std::vector<std::string> owners_;
};

} // namespace quarn
