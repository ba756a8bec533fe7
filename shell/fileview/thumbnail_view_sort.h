// The sort commands of the file view's thumbnail lists: which key and direction each command
// sorts by, and the entries of the lists' sort menus. Private to the view's files
// (thumbnail_view*.cpp). Constants only; any thread.
#pragma once

#include "resources/resource_ids.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

namespace quarn::thumbnail_sort {

struct SortCommand {
    int id;
    int key;
    bool descending;
};

inline constexpr SortCommand kSortCommands[] = {
    { res::kSortNameAscending, ThumbnailListCtrl::kSortName, false },
    { res::kSortDateAscending, ThumbnailListCtrl::kSortDate, false },
    { res::kSortSizeAscending, ThumbnailListCtrl::kSortSize, false },
    { res::kSortTypeAscending, ThumbnailListCtrl::kSortType, false },
    { res::kSortNameDescending, ThumbnailListCtrl::kSortName, true },
    { res::kSortSizeDescending, ThumbnailListCtrl::kSortSize, true },
    { res::kSortTypeDescending, ThumbnailListCtrl::kSortType, true },
    { res::kSortDateDescending, ThumbnailListCtrl::kSortDate, true },
};

// The entries of the sort menus, in menu order.
struct SortMenuEntry {
    const char* text;
    int ascending;
    int descending;
};

inline constexpr SortMenuEntry kSortMenu[] = {
    { "&Name", res::kSortNameAscending, res::kSortNameDescending },
    { "&Date", res::kSortDateAscending, res::kSortDateDescending },
    { "&Size", res::kSortSizeAscending, res::kSortSizeDescending },
    { "&Type", res::kSortTypeAscending, res::kSortTypeDescending },
};

// The command's key and direction; null for an id that is no sort command.
inline const SortCommand* findSortCommand(int id)
{
    for (const SortCommand& command : kSortCommands)
        if (command.id == id)
            return &command;
    return nullptr;
}

} // namespace quarn::thumbnail_sort
