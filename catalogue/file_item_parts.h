// What the files of FileItem (file_item*.cpp) share and no one else uses.
//
// Threads: as FileItem (a plain value: no lock of its own).
#pragma once

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "catalogue/volume_categories.h"

#include <string>
#include <sys/stat.h>

namespace quarn::file_item_parts {

// Runs a change of the values the index categories read (name, path, dates, annotation): the
// file leaves its index and directory categories with its old values and is filed again under
// the new ones.
template <typename Change> auto reindexAround(Volume* volume, FileItem& item, Change change)
{
    VolumeCategories* manager = volume ? volume->categoryManager() : nullptr;
    if (manager)
        manager->removeIndexCategories(item);
    auto result = change();
    if (manager)
        manager->addIndexCategories(item);
    return result;
}

// A regular file (never a folder, device or pipe) at a path; st receives its status.
inline bool statRegular(const std::string& path, struct stat& st)
{
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace quarn::file_item_parts
