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

#include <typeinfo>

namespace quarn {

class VolumeStoreAccess {
public:
    static VolumeStore& of(Volume& volume) { return volume; }
    static const VolumeStore& of(const Volume& volume) { return volume; }
    // The volume a store lies under; null for a store of its own (a Volume is never derived
    // from, so the store's dynamic type tells).
    static CategoryTable* categoryTable(Volume& volume) { return volume.categoryTable(); }
    static Volume* volumeOf(VolumeStore& store)
    {
        return typeid(store) == typeid(Volume) ? static_cast<Volume*>(&store) : nullptr;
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
inline Volume* volumeOf(VolumeStore& store)
{
    return VolumeStoreAccess::volumeOf(store);
}

} // namespace quarn
