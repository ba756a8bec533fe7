// The inner layout of the 2040-byte record area of a page of a record table.
//
// Slotted pages (file entries, data records, keys, colour adjustments, picture collections):
// a u32 free count, a free map (bit i of word i / 32 set while slot i is in use), then the
// fixed-size records. Text pages: a u16 count of free heap bytes, a u16 text count, 100 i16
// heap offsets (-1 unused), then a 1836-byte heap of NUL-terminated texts packed from its start.
//
// All functions work on a page body held by the caller and never reach outside its 2040 bytes,
// whatever a damaged page holds. Pure functions; any thread, for bodies it owns.
#pragma once

#include "core/store/volume_records.h"

#include <cstdint>
#include <string_view>

namespace quarn {

constexpr uint32_t kPageBytes = 2048;
constexpr uint32_t kPageBodyBytes = 2040;

struct SlottedLayout {
    uint32_t recordSize;
    uint32_t slots;
    uint32_t mapWords;
    uint32_t recordsAt; // byte offset of record 0
};

constexpr bool layoutFits(const SlottedLayout& l)
{
    return l.recordsAt == 4 + 4 * l.mapWords && l.mapWords * 32 >= l.slots
        && l.recordsAt + l.slots * l.recordSize <= kPageBodyBytes;
}

constexpr SlottedLayout kEntryPageLayout { FileEntry::kSize, 126, 4, 20 };
constexpr SlottedLayout kDataPageLayout { DataRecord::kSize, 84, 3, 16 };
constexpr SlottedLayout kKeyPageLayout { KeyRecord::kSize, 84, 3, 16 };
constexpr SlottedLayout kAdjustmentPageLayout { AdjustmentRecord::kSize, 200, 7, 32 };
constexpr SlottedLayout kCollectionPageLayout { PictureCollection::kSize, 63, 2, 12 };

static_assert(FileEntry::kSize == 16 && DataRecord::kSize == 24 && KeyRecord::kSize == 24);
static_assert(AdjustmentRecord::kSize == 10 && PictureCollection::kSize == 32);
static_assert(layoutFits(kEntryPageLayout) && layoutFits(kDataPageLayout) && layoutFits(kKeyPageLayout));
static_assert(layoutFits(kAdjustmentPageLayout) && layoutFits(kCollectionPageLayout));

namespace SlottedPage {

// A new page: every slot free, every record holding the new value.
void init(uint8_t* body, const SlottedLayout& layout, const uint8_t* newRecord);
uint32_t freeCount(const uint8_t* body);
// Room of the page: its free count (0 when full).
inline uint32_t hasRoom(const uint8_t* body)
{
    return freeCount(body);
}
bool inUse(const uint8_t* body, const SlottedLayout& layout, int i);
// The record bytes of slot i; nullptr for an index outside the page.
uint8_t* recordAt(uint8_t* body, const SlottedLayout& layout, int i);
const uint8_t* recordAt(const uint8_t* body, const SlottedLayout& layout, int i);
// Takes the first free slot (lowest bit of the map) and returns its index; -1 when the free
// count is 0 or no clear bit exists.
int take(uint8_t* body, const SlottedLayout& layout);
// Frees a slot in use and resets its record to the new value; false when it was not in use.
bool release(uint8_t* body, const SlottedLayout& layout, int i, const uint8_t* newRecord);
// Whether the page holds what its layout promises: a free count that is the number of clear
// bits of the map, and no bit set past the last slot. A page of zeros, or one whose count or map
// was hit, is not whole.
bool isWhole(const uint8_t* body, const SlottedLayout& layout);
// Makes a page whole again, trusting its map: bits past the last slot cleared, the free count
// recounted, every free record reset to the new value.
void mend(uint8_t* body, const SlottedLayout& layout, const uint8_t* newRecord);

} // namespace SlottedPage

namespace TextPage {

constexpr int kTexts = 100;
constexpr uint32_t kHeapAt = 204;
constexpr uint32_t kHeapBytes = 1836;
static_assert(kHeapAt == 4 + 2 * kTexts && kHeapAt + kHeapBytes == kPageBodyBytes);

void init(uint8_t* body);
uint32_t freeBytes(const uint8_t* body);
int textCount(const uint8_t* body);
// Free heap bytes while fewer than 100 texts are held, else 0.
uint32_t hasRoom(const uint8_t* body);
bool inUse(const uint8_t* body, int i);
// The stored bytes of slot i (without the terminator); empty for a free slot or an index
// outside the page. A text running to the heap's end without a terminator ends there.
std::string_view textAt(const uint8_t* body, int i);
// Stores bytes (a terminator is added) in the first unused slot; -1 when no slot is free or
// the heap lacks len + 1 bytes.
int add(uint8_t* body, std::string_view bytes);
// Frees slot i and packs the remaining texts to the heap's start in slot order (slots keep
// their numbers). False when the slot was not in use.
bool remove(uint8_t* body, int i);
// The first slot (0 to 99) whose text, after skipping `skip` bytes, equals `text` exactly; -1.
int find(const uint8_t* body, std::string_view text, uint32_t skip);
// Replaces slot i's bytes by ones of the same length (a counter); false otherwise.
bool overwrite(uint8_t* body, int i, std::string_view bytes);
// Whether the page holds what its layout promises: every offset -1 or the start of a text (at the
// heap's start or just after another text's end) inside the used part of the heap, no offset
// twice, the text count the number of texts, and the free count the heap's bytes that no text
// holds. A page of zeros, or one whose count or an offset was hit, is not whole.
bool isWhole(const uint8_t* body);
// Makes a page whole again: the texts that fail the checks above are dropped, the rest packed
// to the heap's start (slots keep their numbers) and both counts set from what is left.
void mend(uint8_t* body);

} // namespace TextPage

} // namespace quarn
