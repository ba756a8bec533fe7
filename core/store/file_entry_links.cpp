/*
 * Implements singly linked lists of file entries that live in a FileEntryTable and are known by
 * the index of their head. Lookups share one walk, which checks each index before it follows it,
 * and differ only in the test they apply to an entry. New entries go in front, so a lookup meets
 * the newest first. The caller owns the head value and must store it again after addLink or
 * removeAll has changed it.
 */
#include "core/store/file_entry_links.h"

#include "core/store/record_tables.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace quarn {

namespace {

// Walks a list from its head, calling visit(index, entry) for each entry until visit returns
// true (the walk stops there: true). False at the end of the list or on damage (reported).
template <typename Visit> bool walk(int32_t head, FileEntryTable& table, Visit visit)
{
    // Holds the indexes already visited, which bounds the walk: in a list 5, 9, 5 the second 5
    // cannot be inserted and the walk ends as damaged. A negative index other than -1 is damage
    // too.
    std::unordered_set<int> seen;
    int index = head;
    while (index != -1) {
        if (index < 0 || !seen.insert(index).second) {
            table.reportDamage("file entry list " + std::to_string(head) + " loops or holds a bad index");
            return false;
        }
        if (!table.inUse(index)) {
            table.reportDamage("file entry list " + std::to_string(head) + " links to an unused entry "
                + std::to_string(index));
            return false;
        }
        const std::optional<FileEntry> entry = table.entryAt(index);
        if (!entry) {
            table.reportDamage("file entry " + std::to_string(index) + " cannot be read");
            return false;
        }
        if (visit(index, *entry))
            return true;
        index = entry->next;
    }
    return false;
}

// Lets a caller go through the matches one by one by passing the last index back as `after`. If
// `after` is not in the list, nothing is found.
template <typename Match>
std::optional<FileEntry> findFrom(int32_t head, int after, int& index, FileEntryTable& table, Match match)
{
    index = -1;
    std::optional<FileEntry> result;
    bool searching = after < 0;
    walk(head, table, [&](int i, const FileEntry& e) {
        if (searching && match(e)) {
            index = i;
            result = e;
            return true;
        }
        // Comes after the match test, so the entry `after` itself is not returned again. In the
        // list 7, 4, 2 with after = 4, entry 2 is the first one tested.
        if (i == after)
            searching = true;
        return false;
    });
    return result;
}

} // namespace

std::optional<FileEntry> addLink(int32_t& head, const FileEntry& entry, FileEntryTable& table, int* index)
{
    const int taken = table.addRecord();
    // An index above kMaxIndex is given back to the table at once and treated as if no entry could
    // be taken.
    if (taken < 0 || taken > FileEntryTable::kMaxIndex) {
        if (taken >= 0)
            table.removeRecord(taken);
        if (index)
            *index = -1;
        return std::nullopt;
    }
    FileEntry stored = entry;
    stored.next = head;
    // head is changed only after the entry is stored, so a failed write leaves the list as it was.
    if (!table.putEntry(taken, stored)) {
        table.removeRecord(taken);
        if (index)
            *index = -1;
        return std::nullopt;
    }
    head = taken;
    if (index)
        *index = taken;
    return stored;
}

std::optional<FileEntry> findLink(int32_t head, int type, int after, int& index, FileEntryTable& table)
{
    return findFrom(head, after, index, table, [type](const FileEntry& e) { return e.type() == type; });
}

std::optional<FileEntry> findLinkValue(
    int32_t head, int type, uint32_t value, int after, int& index, FileEntryTable& table)
{
    // The value is masked to 24 bits before the comparison: 0x05000012 finds an entry whose low
    // bits are 0x12.
    return findFrom(head, after, index, table,
        [type, value](const FileEntry& e) { return e.type() == type && e.low24() == (value & 0xFFFFFFu); });
}

std::optional<FileEntry> nextLink(int32_t head, int current, int& index, FileEntryTable& table)
{
    // Accepts whatever entry follows, so the walk stops right behind `current`.
    return findFrom(head, current, index, table, [](const FileEntry&) { return true; });
}

std::optional<FileEntry> findPrevious(int32_t head, int entryIndex, int& index, FileEntryTable& table)
{
    index = -1;
    std::optional<FileEntry> result;
    walk(head, table, [&](int i, const FileEntry& e) {
        // Without the test for -1, a search for -1 would match the last entry, whose next is -1.
        // In the list 7, 4, 2 the entry before 2 is 4, and the head 7 has none.
        if (e.next == entryIndex && entryIndex != -1) {
            index = i;
            result = e;
            return true;
        }
        return false;
    });
    return result;
}

bool removeAll(
    int32_t& head, FileEntryTable& table, const std::function<void(int, const FileEntry&)>& release)
{
    std::vector<std::pair<int, FileEntry>> entries;
    bool damaged = false;
    int index = head;
    std::unordered_set<int> seen;
    // Collect the whole list first, so a damaged one is left untouched.
    while (index != -1) {
        if (index < 0 || !seen.insert(index).second || !table.inUse(index)) {
            damaged = true;
            break;
        }
        const std::optional<FileEntry> entry = table.entryAt(index);
        if (!entry) {
            damaged = true;
            break;
        }
        entries.emplace_back(index, *entry);
        index = entry->next;
    }
    if (damaged) {
        table.reportDamage("file entry list " + std::to_string(head) + " is damaged; nothing removed");
        return false;
    }
    // Works from the copies collected above, so the order does not depend on next fields of
    // entries already removed. release runs while its entry is still in use in the table.
    for (const auto& [i, entry] : entries) {
        if (release)
            release(i, entry);
        table.removeRecord(i);
    }
    head = -1;
    return true;
}

} // namespace quarn
