/*
 * Gathers file and category counts for one category or for a whole volume. Both summaries rest on
 * CountFiles, which walks a file query and adds up number, type class and size; the category
 * figures come from a pass over the slots of the category table. The lock is taken anew for each
 * stage, so the parts of a summary can reflect different moments while other threads change the
 * volume.
 */
#include "catalogue/category_figures.h"

#include "catalogue/category_kind.h"
#include "catalogue/catman.h"
#include "catalogue/file_item.h"
#include "catalogue/file_query.h"
#include "catalogue/media_type.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/store/volume_file.h"
#include "core/threads/recursive_lock.h"

#include <filesystem>
#include <system_error>

namespace quarn {

FileFigures CountFiles(Volume& volume, int categoryId, bool withSubcategories)
{
    FileFigures figures;
    RecursiveLockGuard guard(storeOf(volume).lock());
    FileQuery query(volume);
    // A negative id sets no filter, so the query covers the volume's files; FiguresOfVolume relies
    // on this by passing -1.
    if (categoryId >= 0) {
        ShortList wanted;
        wanted.add(static_cast<uint16_t>(categoryId));
        query.setCategoryMatch(FileQuery::kAny);
        query.setIncludeSubcategories(withSubcategories);
        query.setCategories(wanted, nullptr, 0);
    }
    for (query.rewind(); query.record() != nullptr; query.next()) {
        const FileItem item = query.item();
        ++figures.total;
        const int typeClass = fileTypeClass(item.fileType());
        // A file whose class falls outside the array still counts in total and bytes, so the
        // classes may add up to less than total.
        if (typeClass >= 0 && typeClass < static_cast<int>(figures.byClass.size()))
            ++figures.byClass[static_cast<size_t>(typeClass)];
        figures.bytes += static_cast<double>(item.fileSize());
    }
    return figures;
}

// An id not in the table leaves the name empty. The id should not be negative, as both file counts
// would then cover the whole volume.
CategoryFigures FiguresOfCategory(Volume& volume, int categoryId)
{
    CategoryFigures figures;
    {
        RecursiveLockGuard guard(storeOf(volume).lock());
        if (CategoryTable* table = categoryTableOf(volume)) {
            if (const CategoryRecord* record = table->get(categoryId))
                figures.name = record->name;
            for (int i = 0; i < table->slotCount(); ++i) {
                const CategoryRecord* record = table->slotRecord(i);
                // The condition adds 1 or 0; the null and inUse tests come first because a slot
                // may hold no live category.
                figures.descendants
                    += record != nullptr && record->inUse() && table->hasAncestor(record, categoryId);
            }
        }
        // The cast gives null for a missing manager or one of another type, and kind then keeps
        // its default.
        if (auto* manager = dynamic_cast<CATMAN*>(volume.categoryManager()))
            figures.kind = manager->categoryKind(categoryId);
    }
    figures.own = CountFiles(volume, categoryId, false);
    figures.all = CountFiles(volume, categoryId, true);
    return figures;
}

VolumeFigures FiguresOfVolume(Volume& volume)
{
    VolumeFigures figures;
    {
        RecursiveLockGuard guard(storeOf(volume).lock());
        // n < 1: written out whatever the change count.
        (void)volume.flush(0);
    }
    std::error_code error;
    figures.volumeBytes = static_cast<double>(std::filesystem::file_size(volume.path(), error));
    // On failure file_size returns the largest uintmax_t, a huge positive number, so the error
    // code has to be tested as well as the value.
    if (error || figures.volumeBytes <= 0) {
        // The file cannot be examined: the size the store keeps.
        RecursiveLockGuard guard(storeOf(volume).lock());
        const uint32_t stored = storeOf(volume).file().size();
        figures.volumeBytes = stored == VolumeFile::kInvalidSize ? 0 : static_cast<double>(stored);
    }
    figures.files = CountFiles(volume, -1, false);
    // Held to the end, so the category groups and the version number are read under one lock.
    RecursiveLockGuard guard(storeOf(volume).lock());
    const int downloadRoot = volume.idArrayAt(CategoryKind::kDownloads);
    const int indexRoot = volume.idArrayAt(CategoryKind::kIndex);
    const int userRoot = volume.idArrayAt(CategoryKind::kUser);
    if (CategoryTable* table = categoryTableOf(volume))
        for (int i = 0; i < table->slotCount(); ++i) {
            const CategoryRecord* record = table->slotRecord(i);
            if (record == nullptr || !record->inUse())
                continue;
            ++figures.categories;
            // The first matching root wins, so each category lands in one group and the four
            // groups add up to categories: 10 with 3 download, 2 index and 4 user leave 1 other. A
            // negative root id means its group is passed over.
            if (downloadRoot >= 0 && table->hasAncestor(record, downloadRoot))
                ++figures.download;
            else if (indexRoot >= 0 && table->hasAncestor(record, indexRoot))
                ++figures.index;
            else if (userRoot >= 0 && table->hasAncestor(record, userRoot))
                ++figures.user;
            else
                ++figures.other;
        }
    figures.version = volume.versionNumber();
    return figures;
}

} // namespace quarn
