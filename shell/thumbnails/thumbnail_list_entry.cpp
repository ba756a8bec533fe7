#include "shell/thumbnails/thumbnail_list_entry.h"

#include <memory>
#include <new>
#include <sys/mman.h>

namespace quarn {

FileItem ThumbnailListEntry::file() const
{
    if (other_ != nullptr)
        return *other_;
    if (record_ == nullptr)
        return FileItem();
    return FileItem(volume_, record_, page_);
}

void ThumbnailListEntry::setFile(const FileItem& file)
{
    // With its volume and record a handle answers from the record alone (its path text, path
    // id and cached picture values are not read), so those three make the same handle again.
    if (file.volume() != nullptr && file.record() != nullptr) {
        volume_ = file.volume();
        record_ = file.record();
        page_ = file.entryBlock();
        other_.reset();
        return;
    }
    volume_ = nullptr;
    record_ = nullptr;
    page_ = nullptr;
    other_ = std::make_unique<FileItem>(file);
}

void ThumbnailEntryBlocks::EntryStorageFree::operator()(ThumbnailListEntry* storage) const
{
    ::operator delete(static_cast<void*>(storage), std::align_val_t(kEntryBlockBytes));
}

ThumbnailListEntry& ThumbnailEntryBlocks::newEntry()
{
    if (blockUsed_ == kEntryBlock) {
        ++blockInUse_;
        blockUsed_ = 0;
    }
    if (blockInUse_ == entryBlocks_.size()) {
        void* storage = ::operator new(kEntryBlockBytes, std::align_val_t(kEntryBlockBytes));
        // Advice only: as a huge page, paged in at once (a page fault per 4 KiB costs more than
        // the entries' own making); without that support the block is paged in as usual.
        ::madvise(storage, kEntryBlockBytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
        ::madvise(storage, kEntryBlockBytes, MADV_POPULATE_WRITE);
#endif
        entryBlocks_.emplace_back(static_cast<ThumbnailListEntry*>(storage));
    }
    return *std::construct_at(entryBlocks_[blockInUse_].get() + blockUsed_++);
}

void ThumbnailEntryBlocks::destroyEntries()
{
    for (size_t b = 0; b < entryBlocks_.size() && b <= blockInUse_; ++b)
        std::destroy_n(entryBlocks_[b].get(), b < blockInUse_ ? kEntryBlock : blockUsed_);
    blockInUse_ = 0;
    blockUsed_ = 0;
}

} // namespace quarn
