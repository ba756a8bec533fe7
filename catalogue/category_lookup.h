// One category of the open volume as the property dialogs name it: whether it is there, its name
// and its path of names from the top, and whether a file may be taken out of it by hand.
//
// Threads: any thread; each call takes the volume lock itself. The volume must stay open during a
// call; nothing returned refers into it.
#pragma once

#include <string>

namespace quarn {

class Volume;

// Whether the volume holds a category of this id.
[[nodiscard]] bool CategoryExists(Volume& volume, int categoryId);

// A category's name and its path of ancestor names from the top, joined by "/"; both empty and
// `found` false when the volume holds no such category.
struct CategoryLabel {
    bool found = false;
    std::string name;
    std::string path;
};
[[nodiscard]] CategoryLabel LabelOfCategory(Volume& volume, int categoryId);

// Whether a file's membership of a category may be taken away by the user: the root, the user's,
// the bookmarks' and the welcome categories may; the download categories keep their files by
// their own rule; every other category (index, folders, ...) is kept up by the program.
enum class CategoryRemoval {
    kAllowed,
    kDownload,
    kKept,
};
[[nodiscard]] CategoryRemoval RemovalFromCategory(Volume& volume, int categoryId);

} // namespace quarn
