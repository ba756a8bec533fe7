// Link lists of file entries: a catalogued file keeps its links (its data record, key,
// collection members, texts ...) as a singly linked list of FileEntry records in the
// FileEntryTable. The file's record holds the index of the first entry (-1: none), each entry
// the index of the next (-1: end); the top 8 bits of an entry's last word are its link type and
// the low 24 bits a value.
//
// Every walk is bounded: an entry seen twice (a loop), a next index whose record is not in use
// or cannot be had ends the walk, reports the table damaged and gives none. removeAll removes
// nothing from a damaged list.
//
// Threads: the caller holds the volume lock, which the FileEntryTable asserts at each entry the
// walk goes through (a table made alone, without its store's lock, has none to check). The table
// must outlive the call.
#pragma once

#include "core/store/volume_records.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace quarn {

class FileEntryTable;

// Takes a new entry holding `entry`, links it in front of the list and makes `head` its index.
// Returns the stored entry (its next the old head), none when no entry could be taken.
// `index` (optional) receives the new entry's index.
std::optional<FileEntry> addLink(
    int32_t& head, const FileEntry& entry, FileEntryTable& table, int* index = nullptr);

// The first entry of a type, from the head (after = -1) or from the entry after `after`;
// none and index -1 when there is none.
std::optional<FileEntry> findLink(int32_t head, int type, int after, int& index, FileEntryTable& table);
// As findLink, also requiring the low 24 bits of the entry's type word to equal `value`.
std::optional<FileEntry> findLinkValue(
    int32_t head, int type, uint32_t value, int after, int& index, FileEntryTable& table);
// The entry after `current`, or the first entry when current is -1.
std::optional<FileEntry> nextLink(int32_t head, int current, int& index, FileEntryTable& table);
// The entry whose next is `entryIndex`; none and -1 when the entry is the head or not listed.
std::optional<FileEntry> findPrevious(int32_t head, int entryIndex, int& index, FileEntryTable& table);

// Removes every entry of the list from the table (after handing each to `release`, which frees
// what the entry refers to) and sets head to -1. False (nothing removed) for a damaged list.
bool removeAll(int32_t& head, FileEntryTable& table,
    const std::function<void(int index, const FileEntry& entry)>& release = {});

} // namespace quarn
