// The store under a volume, for the engines that work on its tables under its lock (the
// catalogue's own parts, the picture, news, web and security engines, the shell's toolkit-free
// workers). Only those libraries link quarn_catalogue_store, and they link it privately: no
// user-interface library sees this header, so a window or dialog cannot take the store's lock or
// walk its tables; it asks the volume (catalogue/volume.h) and is answered with values and ids.
//
// The reference lives as long as the volume. Which thread may use what is the store's rule
// (core/store/volume_store.h): take lock() before a table is touched.
#pragma once

#include "catalogue/volume.h"
#include "core/store/volume_store.h"
#include "core/threads/recursive_lock.h"

namespace quarn {

class VolumeStoreAccess {
public:
    static VolumeStore& of(Volume& volume) { return volume.store_; }
    static const VolumeStore& of(const Volume& volume) { return volume.store_; }
    static CategoryTable* categoryTable(Volume& volume) { return volume.categoryTable(); }
    static FileNameFolds& fileNameFolds(Volume& volume) { return volume.fileNameFolds_; }
    // The volume a store lies under; null for a store of its own (only a volume's store is of
    // the volume's store type).
    static Volume* volumeOf(VolumeStore& store)
    {
        auto* held = dynamic_cast<Volume::Store*>(&store);
        return held != nullptr ? &held->volume() : nullptr;
    }
};

inline VolumeStore& storeOf(Volume& volume)
{
    return VolumeStoreAccess::of(volume);
}
inline const VolumeStore& storeOf(const Volume& volume)
{
    return VolumeStoreAccess::of(volume);
}
// Null for no volume.
inline VolumeStore* storeOf(Volume* volume)
{
    return volume ? &VolumeStoreAccess::of(*volume) : nullptr;
}
// The volume's category table (null while not loaded); used under the store's lock.
inline CategoryTable* categoryTableOf(Volume& volume)
{
    return VolumeStoreAccess::categoryTable(volume);
}
// The folded file names kept for keyword searches (catalogue/file_name_folds.h); used under the
// store's lock, living as long as the volume.
inline FileNameFolds& fileNameFoldsOf(Volume& volume)
{
    return VolumeStoreAccess::fileNameFolds(volume);
}
inline Volume* volumeOf(VolumeStore& store)
{
    return VolumeStoreAccess::volumeOf(store);
}

// One of the volume's tables with the store's volume lock held while the handle lives: read in
// one statement (heldCategoriesOf(volume)->findExact(...)) or over a block with the handle kept
// in a local. The table must outlive the handle; the handle belongs to the thread that made it.
template <class Table> class HeldTable {
public:
    HeldTable(RecursiveLock& lock, Table& table)
        : hold_(lock)
        , table_(table)
    { }
    Table* operator->() const { return &table_; }
    Table& operator*() const { return table_; }

private:
    RecursiveLockGuard hold_;
    Table& table_;
};
using HeldCategories = HeldTable<CategoryTable>;
using HeldAliases = HeldTable<CategoryAliasTable>;

// The volume's category table under its lock; the volume is loaded.
inline HeldCategories heldCategoriesOf(Volume& volume)
{
    return HeldCategories(storeOf(volume).lock(), *categoryTableOf(volume));
}

} // namespace quarn
