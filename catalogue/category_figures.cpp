#include "catalogue/category_figures.h"

#include "catalogue/catman.h"
#include "catalogue/file_item.h"
#include "catalogue/file_query.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/threads/recursive_lock.h"

namespace quarn {

FileFigures CountFiles(Volume& volume, int categoryId, bool withSubcategories)
{
    FileFigures figures;
    RecursiveLockGuard guard(volume.lock());
    FileQuery query(volume);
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
        if (typeClass >= 0 && typeClass < static_cast<int>(figures.byClass.size()))
            ++figures.byClass[static_cast<size_t>(typeClass)];
        figures.bytes += static_cast<double>(item.fileSize());
    }
    return figures;
}

CategoryFigures FiguresOfCategory(Volume& volume, int categoryId)
{
    CategoryFigures figures;
    {
        RecursiveLockGuard guard(volume.lock());
        if (CategoryTable* table = volume.categoryTable()) {
            if (const CategoryRecord* record = table->get(categoryId))
                figures.name = record->name;
            for (int i = 0; i < table->slotCount(); ++i) {
                const CategoryRecord* record = table->slotRecord(i);
                figures.descendants
                    += record != nullptr && record->inUse() && table->hasAncestor(record, categoryId);
            }
        }
        if (auto* manager = dynamic_cast<CATMAN*>(volume.categoryManager()))
            figures.kind = manager->categoryKind(categoryId);
    }
    figures.own = CountFiles(volume, categoryId, false);
    figures.all = CountFiles(volume, categoryId, true);
    return figures;
}

} // namespace quarn
