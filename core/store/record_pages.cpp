/*
 * Works on two kinds of page body directly in the caller's bytes: fixed-size records behind a free
 * count and a bit map, and texts behind a table of heap offsets. Nothing is remembered between
 * calls, so a body has to be filled by init or read from storage before the other functions make
 * sense of it. Adding and freeing keep the counts at the front in step with the map or the
 * offsets. The whole-page checks compare the two, and mending rebuilds the counts from the map or
 * from the texts that still check out.
 */
#include "core/store/record_pages.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quarn {

namespace SlottedPage {

void init(uint8_t* body, const SlottedLayout& layout, const uint8_t* newRecord)
{
    // Clears the free map and the tail behind the last record. With 126 records of 16 bytes from
    // offset 20, bytes 2036 to 2039 belong to no record and stay zero.
    std::memset(body, 0, kPageBodyBytes);
    putU32(body, layout.slots);
    for (uint32_t i = 0; i < layout.slots; ++i)
        std::memcpy(body + layout.recordsAt + i * layout.recordSize, newRecord, layout.recordSize);
}

uint32_t freeCount(const uint8_t* body)
{
    return getU32(body);
}

bool inUse(const uint8_t* body, const SlottedLayout& layout, int i)
{
    if (i < 0 || static_cast<uint32_t>(i) >= layout.slots)
        return false;
    // The map follows the 4-byte count, one word for 32 slots. Slot 37 is bit 5 of the word at
    // byte 8.
    const uint32_t word = getU32(body + 4 + 4 * (static_cast<uint32_t>(i) / 32));
    return (word >> (i % 32)) & 1u;
}

// The map is not consulted, so a free slot's record can be reached too; release and mend need that
// to reset it.
uint8_t* recordAt(uint8_t* body, const SlottedLayout& layout, int i)
{
    if (i < 0 || static_cast<uint32_t>(i) >= layout.slots)
        return nullptr;
    return body + layout.recordsAt + static_cast<uint32_t>(i) * layout.recordSize;
}

const uint8_t* recordAt(const uint8_t* body, const SlottedLayout& layout, int i)
{
    // The cast only borrows the address arithmetic; nothing is written and the result is const
    // again.
    return recordAt(const_cast<uint8_t*>(body), layout, i);
}

// The record's bytes are left alone, because init, release and mend have already put the new value
// into free slots.
int take(uint8_t* body, const SlottedLayout& layout)
{
    const uint32_t free = freeCount(body);
    if (free == 0)
        return -1;
    for (uint32_t i = 0; i < layout.slots; ++i) {
        uint8_t* wordAt = body + 4 + 4 * (i / 32);
        const uint32_t word = getU32(wordAt);
        if (((word >> (i % 32)) & 1u) == 0) {
            putU32(wordAt, word | (1u << (i % 32)));
            putU32(body, free - 1);
            return static_cast<int>(i);
        }
    }
    // Reached when the count promises room but the map is full. The page is unchanged, and the
    // caller can treat the mismatch as damage.
    return -1;
}

bool release(uint8_t* body, const SlottedLayout& layout, int i, const uint8_t* newRecord)
{
    // Also stops a slot from being freed twice, which would raise the free count twice for one
    // cleared bit.
    if (!inUse(body, layout, i))
        return false;
    uint8_t* wordAt = body + 4 + 4 * (static_cast<uint32_t>(i) / 32);
    putU32(wordAt, getU32(wordAt) & ~(1u << (i % 32)));
    std::memcpy(recordAt(body, layout, i), newRecord, layout.recordSize);
    // A damaged count never grows past the number of slots.
    putU32(body, std::min(freeCount(body) + 1, layout.slots));
    return true;
}

bool isWhole(const uint8_t* body, const SlottedLayout& layout)
{
    uint32_t used = 0;
    for (uint32_t w = 0; w < layout.mapWords; ++w) {
        uint32_t word = getU32(body + 4 + 4 * w);
        const uint32_t first = 32 * w;
        // The last map word can reach past the last slot. With 84 slots, word 2 starts at slot 64,
        // so 20 bits are valid and bits 20 to 31 must be clear.
        if (first + 32 > layout.slots) {
            const uint32_t valid = layout.slots > first ? layout.slots - first : 0;
            if (valid < 32 && (word >> valid) != 0)
                return false;
        }
        used += static_cast<uint32_t>(std::popcount(word));
    }
    // The first comparison keeps the unsigned subtraction from wrapping.
    return used <= layout.slots && freeCount(body) == layout.slots - used;
}

void mend(uint8_t* body, const SlottedLayout& layout, const uint8_t* newRecord)
{
    uint32_t used = 0;
    for (uint32_t w = 0; w < layout.mapWords; ++w) {
        uint32_t word = getU32(body + 4 + 4 * w);
        const uint32_t first = 32 * w;
        const uint32_t valid = layout.slots > first ? std::min<uint32_t>(layout.slots - first, 32) : 0;
        // Keeps the valid low bits: 20 valid bits give the mask 0x000FFFFF. Zero valid bits are
        // handled apart, since a shift by 32 is undefined.
        if (valid < 32)
            word &= valid == 0 ? 0u : (0xFFFFFFFFu >> (32 - valid));
        putU32(body + 4 + 4 * w, word);
        used += static_cast<uint32_t>(std::popcount(word));
    }
    putU32(body, layout.slots - used);
    // Records in use keep their bytes as they are, since the map says nothing about their content.
    for (uint32_t i = 0; i < layout.slots; ++i)
        if (!inUse(body, layout, static_cast<int>(i)))
            std::memcpy(recordAt(body, layout, static_cast<int>(i)), newRecord, layout.recordSize);
}

} // namespace SlottedPage

namespace TextPage {

namespace {

// There is no range check here; callers pass 0 to 99. The offsets start behind the two 16-bit
// counts, so slot 7's lies at byte 18.
int16_t offsetOf(const uint8_t* body, int i)
{
    return getI16(body + 4 + 2 * i);
}

void setOffset(uint8_t* body, int i, int16_t offset)
{
    putI16(body + 4 + 2 * i, offset);
}

} // namespace

void init(uint8_t* body)
{
    std::memset(body, 0, kPageBodyBytes);
    putU16(body, static_cast<uint16_t>(kHeapBytes));
    putU16(body + 2, 0);
    // Zero cannot mark an unused slot, because it is the valid offset of the heap's first text.
    for (int i = 0; i < kTexts; ++i)
        setOffset(body, i, -1);
}

uint32_t freeBytes(const uint8_t* body)
{
    return getU16(body);
}

int textCount(const uint8_t* body)
{
    return getU16(body + 2);
}

uint32_t hasRoom(const uint8_t* body)
{
    // The limit keeps a damaged count from promising more than the heap's size. The figure
    // includes the byte a text's terminator takes.
    return textCount(body) < kTexts ? std::min(freeBytes(body), kHeapBytes) : 0;
}

bool inUse(const uint8_t* body, int i)
{
    if (i < 0 || i >= kTexts)
        return false;
    const int16_t off = offsetOf(body, i);
    return off >= 0 && static_cast<uint32_t>(off) < kHeapBytes;
}

// The view points into the body, so it holds only until the heap is changed or packed.
std::string_view textAt(const uint8_t* body, int i)
{
    if (!inUse(body, i))
        return {};
    const auto off = static_cast<uint32_t>(offsetOf(body, i));
    const char* start = reinterpret_cast<const char*>(body + kHeapAt + off);
    const size_t room = kHeapBytes - off;
    const void* nul = std::memchr(start, 0, room);
    return { start, nul ? static_cast<size_t>(static_cast<const char*>(nul) - start) : room };
}

int add(uint8_t* body, std::string_view bytes)
{
    if (textCount(body) >= kTexts)
        return -1;
    const uint32_t free = std::min(freeBytes(body), kHeapBytes);
    const uint32_t need = static_cast<uint32_t>(bytes.size()) + 1;
    // The size test covers lengths that the 32-bit cast above would cut short.
    if (bytes.size() >= kHeapBytes || need > free)
        return -1;
    int slot = -1;
    for (int i = 0; i < kTexts; ++i) {
        // Takes a slot with a negative offset. One whose offset lies past the heap still counts as
        // taken here, although inUse denies it.
        if (offsetOf(body, i) < 0) {
            slot = i;
            break;
        }
    }
    if (slot < 0)
        return -1;
    // Texts are packed from the start, so the free bytes are the heap's tail. On a new page a
    // 5-byte text goes to 0 and leaves 1830 free, which puts the next one at 1836 - 1830 = 6.
    const uint32_t at = kHeapBytes - free;
    std::memcpy(body + kHeapAt + at, bytes.data(), bytes.size());
    body[kHeapAt + at + bytes.size()] = 0;
    setOffset(body, slot, static_cast<int16_t>(at));
    putU16(body, static_cast<uint16_t>(free - need));
    putU16(body + 2, static_cast<uint16_t>(textCount(body) + 1));
    return slot;
}

bool remove(uint8_t* body, int i)
{
    // Looks at the raw offset instead of inUse, so a slot pointing past the heap can be freed as
    // well.
    if (i < 0 || i >= kTexts || offsetOf(body, i) < 0)
        return false;
    setOffset(body, i, -1);
    // Pack the remaining texts to the heap's start in slot order. The free count is recomputed
    // from what the heap really holds, so a damaged count heals instead of spreading.
    uint8_t heap[kHeapBytes] = {};
    uint32_t used = 0;
    int count = 0;
    for (int s = 0; s < kTexts; ++s) {
        if (!inUse(body, s)) {
            setOffset(body, s, -1);
            continue;
        }
        const std::string_view text = textAt(body, s);
        // Damaged offsets can overlap, so the copies may add up to more than the heap holds. A
        // text that no longer fits is dropped.
        if (used + text.size() + 1 > kHeapBytes) {
            setOffset(body, s, -1);
            continue;
        }
        // Packing goes through a separate buffer because slot order need not be heap order, and
        // moving in place could overwrite a text not yet copied. With "a", "bb" and "c" at 0, 2
        // and 5, removing "bb" moves "c" to 2 and leaves 1832 bytes free.
        std::memcpy(heap + used, text.data(), text.size());
        heap[used + text.size()] = 0;
        setOffset(body, s, static_cast<int16_t>(used));
        used += static_cast<uint32_t>(text.size()) + 1;
        ++count;
    }
    std::memcpy(body + kHeapAt, heap, kHeapBytes);
    putU16(body, static_cast<uint16_t>(kHeapBytes - used));
    putU16(body + 2, static_cast<uint16_t>(count));
    return true;
}

int find(const uint8_t* body, std::string_view text, uint32_t skip)
{
    for (int i = 0; i < kTexts; ++i) {
        if (!inUse(body, i))
            continue;
        std::string_view stored = textAt(body, i);
        // A shorter text cannot match, and removing more than its length from the view would be
        // undefined.
        if (stored.size() < skip)
            continue;
        stored.remove_prefix(skip);
        if (stored == text)
            return i;
    }
    return -1;
}

namespace {

// The slots whose texts pass the checks of isWhole (in `good`), and whether the page as a whole
// does.
bool checkTexts(const uint8_t* body, bool good[kTexts])
{
    const uint32_t free = freeBytes(body);
    bool whole = free <= kHeapBytes && textCount(body) <= kTexts;
    // When a count is out of range the whole heap is searched, so that mend can still find good
    // texts.
    const uint32_t heapUsed = whole ? kHeapBytes - free : kHeapBytes;
    const uint8_t* heap = body + kHeapAt;
    bool taken[kHeapBytes] = {};
    uint32_t sum = 0;
    int count = 0;
    for (int i = 0; i < kTexts; ++i) {
        good[i] = false;
        const int16_t off = offsetOf(body, i);
        if (off == -1)
            continue;
        const auto at = static_cast<uint32_t>(off);
        const void* nul = off >= 0 && at < heapUsed ? std::memchr(heap + at, 0, heapUsed - at) : nullptr;
        // A text starts at 0 or right behind a terminator. In a heap of "ab", NUL, "c", NUL,
        // offsets 0 and 3 pass while 1, 2 and 4 do not. A second slot with an offset already taken
        // fails; the first keeps it.
        if (nul == nullptr || (at > 0 && heap[at - 1] != 0) || taken[at]) {
            whole = false;
            continue;
        }
        taken[at] = true;
        good[i] = true;
        sum += static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - (heap + at)) + 1;
        ++count;
    }
    // The accepted texts cannot overlap, so a sum equal to the used bytes means there are no gaps.
    // For the heap above it is 3 + 2 = 5, with 1831 bytes free.
    return whole && count == textCount(body) && sum == heapUsed;
}

} // namespace

bool isWhole(const uint8_t* body)
{
    bool good[kTexts];
    return checkTexts(body, good);
}

void mend(uint8_t* body)
{
    bool good[kTexts];
    if (checkTexts(body, good))
        return;
    // Only the texts that check out are packed (remove's packing keeps the rest).
    const bool fullHeap = freeBytes(body) > kHeapBytes;
    for (int i = 0; i < kTexts; ++i)
        if (!good[i])
            setOffset(body, i, -1);
    if (fullHeap)
        putU16(body, 0);
    // The zeroed buffer supplies the terminators, so the loop copies just the texts' own bytes.
    uint8_t heap[kHeapBytes] = {};
    uint32_t used = 0;
    int count = 0;
    for (int s = 0; s < kTexts; ++s) {
        if (offsetOf(body, s) < 0)
            continue;
        const std::string_view text = textAt(body, s);
        if (used + text.size() + 1 > kHeapBytes) {
            setOffset(body, s, -1);
            continue;
        }
        std::memcpy(heap + used, text.data(), text.size());
        setOffset(body, s, static_cast<int16_t>(used));
        used += static_cast<uint32_t>(text.size()) + 1;
        ++count;
    }
    std::memcpy(body + kHeapAt, heap, kHeapBytes);
    putU16(body, static_cast<uint16_t>(kHeapBytes - used));
    putU16(body + 2, static_cast<uint16_t>(count));
}

bool overwrite(uint8_t* body, int i, std::string_view bytes)
{
    const std::string_view stored = textAt(body, i);
    // A free slot reads as an empty text, so without the inUse test an empty replacement would
    // seem to succeed there. Equal length means that no offset, count or terminator has to change.
    if (!inUse(body, i) || stored.size() != bytes.size())
        return false;
    std::memcpy(body + kHeapAt + static_cast<uint32_t>(offsetOf(body, i)), bytes.data(), bytes.size());
    return true;
}

} // namespace TextPage

} // namespace quarn
