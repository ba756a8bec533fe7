/*
 * Finds, stores and applies the colour adjustment of a catalogued file. The file's kAdjustment
 * property holds an index into its volume's adjustment table, where the ten-byte record lives.
 * Reading and writing both hold the store's lock from the index lookup through the table access.
 * AdjustFilePicture then builds the lookup tables from the record, or from neutral values when
 * only global settings apply.
 */
#include "media/colour/file_colour_values.h"
#include "catalogue/store_access/volume_store_access.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/store/record_tables.h"
#include "media/readers/dib_image.h"
#include "media/settings/colour_settings.h"

namespace quarn {

namespace {

bool catalogued(const FileItem& file)
{
    return file.volume() != nullptr && file.record() != nullptr;
}

// The adjustment-table index of the file's values; -1 when it has none.
int adjustmentIndex(const FileItem& file)
{
    if (!catalogued(file))
        return -1;
    // Both callers already hold the store lock here, so the index and the record it names are read
    // under one lock.
    std::optional<FileEntry> entry = file.properties().property(FileItem::kAdjustment, 0);
    return entry ? static_cast<int>(entry->value) : -1;
}

bool anyGlobalApplied()
{
    for (int i = 0; i < ColourSettings::kCount; ++i)
        if (ColourSettings::GetApply(i))
            return true;
    return false;
}

} // namespace

bool FileColourValues(const FileItem& file, AdjustValues& out)
{
    if (!catalogued(file))
        return false;
    Volume* volume = file.volume();
    RecursiveLockGuard guard(storeOf(*volume).lock());
    const int index = adjustmentIndex(file);
    AdjustmentTable* table = storeOf(*volume).adjustmentTable();
    // A property may name a record that is not in use; that counts as having no values. On every
    // false return out is left untouched, which AdjustFilePicture relies on.
    if (index < 0 || table == nullptr || !table->inUse(index))
        return false;
    std::optional<AdjustmentRecord> record = table->recordAt(index);
    if (!record)
        return false;
    out = AdjustValues::fromRecord(*record);
    return true;
}

bool SetFileColourValues(FileItem& file, const AdjustValues& values)
{
    if (!catalogued(file))
        return false;
    Volume* volume = file.volume();
    RecursiveLockGuard guard(storeOf(*volume).lock());
    AdjustmentTable* table = storeOf(*volume).adjustmentTable();
    if (table == nullptr)
        return false;
    int index = adjustmentIndex(file);
    // An existing record is overwritten in place, so the property keeps its index.
    if (index >= 0 && table->inUse(index))
        return table->putRecord(index, values.toRecord());
    // A property naming a free record is dropped before a new record is taken.
    if (index >= 0)
        // A property already gone is what is wanted here.
        (void)file.properties().removeProperty(FileItem::kAdjustment, 0);
    index = table->addRecord();
    if (index < 0)
        return false;
    // The record is filled before the property points to it. If either step fails, the new record
    // is released again so that it does not stay in use without an owner.
    if (!table->putRecord(index, values.toRecord())
        || file.properties().addProperty(FileItem::kAdjustment, index) < 0) {
        table->removeRecord(index);
        return false;
    }
    return true;
}

bool FileNeedsColourAdjust(const FileItem& file)
{
    AdjustValues values;
    // A stored record counts even when all its values are neutral.
    return FileColourValues(file, values) || anyGlobalApplied();
}

bool AdjustFilePicture(const FileItem& file, DibImage& picture)
{
    AdjustValues values;
    const bool own = FileColourValues(file, values);
    if (!own && !anyGlobalApplied())
        return false;
    // The copy must be saved before the colours change; if that fails, the picture is not
    // adjusted.
    if (!picture.isValid() || !picture.edits().saveCopy())
        return false;
    // Without a record, values still has its defaults (flags 3, all zero), which let the global
    // settings through. A record with flags 1 shuts them out, even if some are switched on.
    const ColourAdjust adjust(values);
    picture.edits().applyColourAdjust(adjust);
    return true;
}

} // namespace quarn
