// The in-memory form of one block of a slot table (categories, category aliases): a map of
// used slots and a fixed number of fixed-size entries. The stored body is the map as
// little-endian 32-bit words (bit i of word i / 32 set while slot i is in use), then the
// entries one after another in their stored form (Entry::kSize bytes each, Entry::decode and
// Entry::encode). The block's links and cipher belong to the BlockChain that carries it.
//
// A plain value type; callers provide the locking of the table that owns it.
#pragma once

#include "core/little_endian.h"

#include <bit>
#include <cstdint>

namespace quarn {

template <class Entry, int Slots = 256> struct SlotBlock {
    static_assert(Slots > 0 && Slots % 32 == 0);
    static constexpr int kSlots = Slots;
    static constexpr int kUsedWords = Slots / 32;
    static constexpr uint32_t kUsedMapBytes = 4 * kUsedWords;
    static constexpr uint32_t kBodyBytes = kUsedMapBytes + Slots * Entry::kSize;

    uint32_t used[kUsedWords] {};
    Entry entries[Slots];

    bool isUsed(int slot) const { return (used[slot / 32] >> (slot % 32)) & 1u; }
    void setUsed(int slot, bool on)
    {
        const uint32_t bit = 1u << (slot % 32);
        used[slot / 32] = on ? used[slot / 32] | bit : used[slot / 32] & ~bit;
    }
    // The lowest free slot, -1 when all are taken.
    int freeSlot() const
    {
        for (int w = 0; w < kUsedWords; ++w)
            if (used[w] != 0xFFFFFFFFu)
                return w * 32 + std::countr_one(used[w]);
        return -1;
    }
    // Number of slots whose used bit is set.
    int usedCount() const
    {
        int n = 0;
        for (uint32_t word : used)
            n += std::popcount(word);
        return n;
    }
    // Whether the pointer is one of this block's entries.
    bool holds(const Entry* entry) const
    {
        const auto at = reinterpret_cast<uintptr_t>(entry);
        const auto first = reinterpret_cast<uintptr_t>(&entries[0]);
        return at >= first && at < first + sizeof entries;
    }

    // Reads the map and every entry from a stored body of kBodyBytes, as they stand (callers
    // check and mend the entries afterwards).
    void decode(const uint8_t* body)
    {
        for (int w = 0; w < kUsedWords; ++w)
            used[w] = getU32(body + 4 * w);
        for (int s = 0; s < Slots; ++s)
            entries[s] = Entry::decode(body + kUsedMapBytes + Entry::kSize * static_cast<uint32_t>(s));
    }
    // Writes the map and every entry into a body of kBodyBytes.
    void encode(uint8_t* body) const
    {
        for (int w = 0; w < kUsedWords; ++w)
            putU32(body + 4 * w, used[w]);
        for (int s = 0; s < Slots; ++s)
            entries[s].encode(body + kUsedMapBytes + Entry::kSize * static_cast<uint32_t>(s));
    }
};

} // namespace quarn
