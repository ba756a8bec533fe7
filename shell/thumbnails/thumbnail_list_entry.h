// ThumbnailListEntry: one file of a thumbnail list; ThumbnailEntryBlocks: the storage the list's
// entries are made in.
//
// Entries live in blocks and never move (pointers to them stay valid while they are in the list;
// the list keeps its order as pointers). A block is one huge page of memory (2 MiB, aligned to
// it), so that the first fill of a large list takes a few page faults rather than one per 4 KiB;
// a block's storage is taken at once and kept when the entries are destroyed, so filling the list
// again allocates nothing per entry.
//
// Ownership: a ThumbnailListCtrl owns its ThumbnailEntryBlocks, which own every entry made in
// them. Threads: the blocks are the user-interface thread's only (checked: UiThreadOnly), and every
// entry is made and ended by them; an entry has no lock of its own and is reached through its list.
#pragma once

#include "catalogue/file_item.h"
#include "platform/qt/ui_thread.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class Volume;

// One file of the list. A catalogued file is kept as its volume, record and record page alone
// (what a list of 100,000 files needs at hand); file() makes the handle when it is asked for. A
// handle that is more than that (no volume or record: a path, a path id or cached picture
// values) is kept whole beside the entry.
struct ThumbnailListEntry {
    // The entry's file: a new handle on every call (empty for a file outside the volume).
    FileItem file() const;
    void setFile(const FileItem& file);
    // The file's volume record (null for a file outside the volume or one not catalogued).
    FileRecord* record() const { return other_ != nullptr ? other_->record() : record_; }

    std::string path; // a file outside the volume; empty for a catalogued file
    int imageIndex = 0; // in the cell list; 0 the placeholder
    int smallIcon = -1; // -1 until the details are filled
    std::string name; // at most 128 characters
    std::uint64_t sequence = 0;
    int typeId = 0;
    std::uint32_t size = 0;
    std::uint32_t time = 0; // creation (catalogued) or modification (disk file), seconds since 1970
    int width = 0, height = 0, depth = 0; // catalogued pictures only
    std::shared_ptr<const void> shellItem; // the folder tree's data of the file, freed with it

private:
    Volume* volume_ = nullptr;
    FileRecord* record_ = nullptr;
    RecordPage* page_ = nullptr;
    std::unique_ptr<FileItem> other_;
};

class ThumbnailEntryBlocks {
    UiThreadOnly uiThread_;

public:
    ThumbnailEntryBlocks() = default;
    ThumbnailEntryBlocks(const ThumbnailEntryBlocks&) = delete;
    ThumbnailEntryBlocks& operator=(const ThumbnailEntryBlocks&) = delete;
    ~ThumbnailEntryBlocks() { destroyEntries(); }

    // A new entry, made in the next free slot of the blocks. Its place in the list is up to the
    // caller; a removed entry's slot is emptied and stays unused until destroyEntries.
    ThumbnailListEntry& newEntry();
    // Destroys every entry made so far; the blocks' storage stays for the next fill.
    void destroyEntries();

private:
    static constexpr size_t kEntryBlockBytes = size_t(2) << 20;
    static constexpr size_t kEntryBlock = kEntryBlockBytes / sizeof(ThumbnailListEntry);
    struct EntryStorageFree {
        void operator()(ThumbnailListEntry* storage) const;
    };
    // Blocks before blockInUse_ are full; blockUsed_ slots of blockInUse_ hold entries.
    std::vector<std::unique_ptr<ThumbnailListEntry, EntryStorageFree>> entryBlocks_;
    size_t blockInUse_ = 0;
    size_t blockUsed_ = 0;
};

} // namespace quarn
