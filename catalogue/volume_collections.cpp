// Picture collections stored as catalogued items, and category files imported and exported.
#include "catalogue/volume_collections.h"

#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"

#include "catalogue/file_item.h"
#include "catalogue/volume_categories.h"
#include "core/debug_printf.h"
#include "core/store/category_table.h"
#include "core/store/file_record_links.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_flags.h"

#include <ctime>
#include <string>
#include <vector>

namespace quarn {
// ---------------------------------------------------------------------------------------------
// Picture collections

int VolumeCollections::collectionOwner(int firstViewers, int secondViewers)
{
    // Two or more viewers outrank a single one, and the larger count wins between two such owners:
    // (2,3) gives 2, while the tie (3,3) gives 1. (5,1) gives 1 because the second owner is below
    // two.
    const bool first = firstViewers >= 2;
    const bool second = secondViewers >= 2;
    if (first && second)
        return secondViewers > firstViewers ? 2 : 1;
    if (first)
        return 1;
    if (second)
        return 2;
    // Here neither side has two viewers. The second owner is tested first, so (1,1) gives 2, the
    // opposite of the tie above; (1,0) gives 1 and (0,0) gives 0.
    if (secondViewers >= 1)
        return 2;
    if (firstViewers >= 1)
        return 1;
    return 0;
}

int VolumeCollections::storeCollection(
    FileItem& out, const char* name, const std::vector<CollectionMember>& members, uint32_t extra)
{
    // Reset before the checks, so a caller that gets 0 back holds an empty handle and not an
    // earlier item.
    out = FileItem();
    RecursiveLockGuard guard(storeOf(volume_).lock());
    FileTable* files = storeOf(volume_).fileTable();
    CollectionTable* table = storeOf(volume_).collectionTable();
    if (!files || !table || members.empty() || !volume_.canWrite())
        return 0;
    const std::string title = name && *name ? name : "Collection";
    // A collection has no disk file: its path names it inside the volume.
    std::string path = "collection:" + title;
    // Numbering starts at 2: with "collection:Trip" taken, "collection:Trip.2" is tried, then
    // "collection:Trip.3". Only the path gets the number; the title set below stays "Trip".
    for (int n = 2; files->findByPath(path) && n < 100000; ++n)
        path = "collection:" + title + "." + std::to_string(n);
    RecordPage* page = nullptr;
    FileRecord* record = files->addPath(path, &page);
    if (!record)
        return 0;
    record->setTypeByte(kCollectionType);
    // One clock reading serves all three dates, so they are equal on a new item.
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    record->setCreated(now);
    record->setModified(now);
    record->setImported(now);
    record->setTitle(title.c_str());

    DebugPrintf("****** COLLECTION ******\n");
    DebugPrintf("\tnFiles = %d\n", static_cast<int>(members.size()));
    // The members are stored from last to first, each as its own table record linked to the item.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        const int index = table->allocRecord();
        if (index < 0)
            break;
        PictureCollection member;
        member.word0 = extra;
        member.id = it->fileId;
        member.setRect1(
            { it->windowRect.left, it->windowRect.top, it->windowRect.right, it->windowRect.bottom });
        member.setRect2(
            { it->pictureRect.left, it->pictureRect.top, it->pictureRect.right, it->pictureRect.bottom });
        static_cast<SlottedTable<PictureCollection>*>(table)->putRecord(index, member);
        if (!FileRecordLinks(*record).addLink(
                storeOf(volume_), FileEntry(static_cast<uint32_t>(index), FileItem::kCollection))) {
            // The member was written but the item has no link to it, so its record is taken out
            // again; otherwise nothing would lead to it.
            table->removeRecord(index);
            break;
        }
        DebugPrintf("\t\tFile Id = %d, win[(%d,%d)(%d,%d)], pix[(%d,%d)(%d,%d)]\n", it->fileId,
            it->windowRect.left, it->windowRect.top, it->windowRect.right, it->windowRect.bottom,
            it->pictureRect.left, it->pictureRect.top, it->pictureRect.right, it->pictureRect.bottom);
    }
    // Indexed only after the type, dates, title and member links are set, so the index sees the
    // finished record.
    volume_.indexFile(*record);
    volume_.flags().setTreeChanged(1);
    out = FileItem(&volume_, record, page);
    return 1;
}

int VolumeCollections::importCategoryFile(const char* path)
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    VolumeCategories* categories = volume_.categoryManager();
    if (!categories || !volume_.canWrite())
        return -1;
    const int result = categories->importCategoryFile(path);
    // This and the two steps after it run whatever the import answered, -1 included, before the
    // result is handed back.
    volume_.selection().dropCategoryIds();
    storeOf(volume_).files().rebuildPatternSet();
    volume_.flags().setTreeChanged(1);
    return result;
}

int VolumeCollections::exportCategoryFile(const char* path)
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    VolumeCategories* categories = volume_.categoryManager();
    // Unlike the import, this does not ask whether the volume can be written, so a read-only
    // volume can still export.
    return categories ? categories->exportCategoryFile(path) : -1;
}
} // namespace quarn
