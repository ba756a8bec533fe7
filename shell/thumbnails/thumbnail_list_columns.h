// ThumbnailListColumns: what a thumbnail list shows of its entries and the order it keeps them
// in. It fills an entry's details (name, size, type, time, resolution, small icon) when a view
// first asks for them, answers the views' display roles and tool tips, writes the column texts,
// and sorts the entries by a column (a header click) or by a sort command's key.
//
// Ownership: a member of its ThumbnailListCtrl, over the list's entries and header; it lives
// exactly as long as the list. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

class ThumbnailListCtrl;
struct ThumbnailListEntry;

class ThumbnailListColumns {
    UiThreadOnly uiThread_;

public:
    explicit ThumbnailListColumns(ThumbnailListCtrl& list)
        : list_(list)
    { }
    ThumbnailListColumns(const ThumbnailListColumns&) = delete;
    ThumbnailListColumns& operator=(const ThumbnailListColumns&) = delete;

    // A header click: the column's direction flips (ascending first) and the entries sort by it.
    void sortByColumn(int column);
    // The sort commands: the entries sort by a key (ThumbnailListCtrl::kSortName, kSortSize,
    // kSortType, kSortDate, the columns of the same number) in the given direction, whatever the
    // column showed before.
    void SortItems(int key, bool descending);
    int sortedColumn() const;
    int direction(int column) const;

    QVariant displayInfo(int item, int column, int role);
    std::string columnText(const ThumbnailListEntry& entry, int column) const;
    QString toolTipText(int item, int column) const;
    // True once every entry's details are filled (a sort needs them all); the views fill only the
    // entries they show.
    bool detailsFilled() const;
    // Size column text: kilobytes with "," between thousands, then " KB".
    static std::string sizeText(std::uint32_t bytes);

private:
    void fillDetails();
    // Sorts the entries by a column in a direction (1 ascending, -1 descending) and shows page 1.
    void sortEntries(int column, int direction);
    void fillEntryDetails(ThumbnailListEntry& entry);
    // The small icon of a file name (its extension), drawn by the type class when the desktop has
    // none for it.
    int smallIconFor(const std::string& name, int typeClass);

    ThumbnailListCtrl& list_;
    std::vector<int> directions_ = std::vector<int>(8, 0);
};

} // namespace quarn
