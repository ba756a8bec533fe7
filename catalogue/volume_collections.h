// VolumeCollections: picture collections stored as catalogued items of the volume, and the
// volume's category files imported and exported through its category manager.
//
// Ownership: a part of its Volume, made and destroyed with it and handed out by reference
// (volume.collections()); it must not outlive the volume. It keeps no state of its own.
//
// Threads: every call takes the volume lock (recursive).
#pragma once

#include "core/rect16.h"

#include <cstdint>
#include <vector>

namespace quarn {

class FileItem;
class Volume;

// One member of a picture collection to store: a file and the rectangles of its window and of
// its picture in that window.
struct CollectionMember {
    int fileId = -1;
    Rect16 windowRect;
    Rect16 pictureRect;
};

class VolumeCollections {
public:
    static constexpr int kCollectionType = 27;

    explicit VolumeCollections(Volume& volume)
        : volume_(volume)
    { }
    VolumeCollections(const VolumeCollections&) = delete;
    VolumeCollections& operator=(const VolumeCollections&) = delete;

    // Stores a picture collection as a new catalogued item of type 27 named name: one
    // collection record per member, linked to the item; extra is kept in the first word of each
    // member record. 1 with out bound to the new item; 0 when nothing was stored.
    int storeCollection(
        FileItem& out, const char* name, const std::vector<CollectionMember>& members, uint32_t extra);
    // Of two owners of picture viewers (by their viewer counts), the one whose windows make
    // the collection: 1 the first, 2 the second, 0 none.
    static int collectionOwner(int firstViewers, int secondViewers);
    // The category file at path read into (or written from) the category manager; -1 without a
    // manager (or, importing, on a volume that cannot be written).
    int importCategoryFile(const char* path);
    int exportCategoryFile(const char* path);

private:
    Volume& volume_;
};

} // namespace quarn
