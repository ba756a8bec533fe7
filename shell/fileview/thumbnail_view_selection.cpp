/*
 * Moves and reads the selection of the thumbnail list that the view reports as active. Keyboard
 * steps and random picks work on item indexes of the shown page, from 0 to its item count less
 * one, and end by selecting the new item and scrolling to it. The two deferred notices each keep a
 * pending flag, so a burst of calls leaves one zero-delay timer, which reads the selection when it
 * fires and not when it was asked for. Moves, picks and the preview come to nothing while the view
 * has no active list.
 */
#include "shell/fileview/thumbnail_view_selection.h"

#include "media/show/viewer_file.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quarn {

ThumbnailSelection::ThumbnailSelection(ThumbnailView& view)
    : view_(view)
    , engine_(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()))
{ }

unsigned ThumbnailSelection::drawRandom()
{
    if (random_)
        return random_();
    return static_cast<unsigned>(engine_());
}

int ThumbnailSelection::move(int key, bool exclusive, int index)
{
    ThumbnailListCtrl* list = view_.activeList();
    if (list == nullptr)
        return -1;
    const int count = list->pageItemCount();
    if (count == 0)
        return -1;
    const std::vector<int> selected = list->selectedItems();
    // With nothing selected, stepping counts from item 0: Left goes to the last item, and Right to
    // item 1 if there is one.
    const int current = selected.empty() ? 0 : selected.front();
    // The grid's width is measured from the layout: the items whose rectangles share item 0's top
    // make up the first row.
    int columns = 1;
    const int top = list->itemRect(0).top();
    while (columns < count && list->itemRect(columns).top() == top)
        ++columns;
    const bool rows = count > columns;
    // The bottom item of a column.
    auto bottomOf = [&](int column) {
        int i = column;
        while (i + columns < count)
            i += columns;
        return i;
    };
    int n = current;
    switch (key) {
    case ThumbnailView::kEnd:
        n = count - 1;
        break;
    case ThumbnailView::kHome:
        n = 0;
        break;
    case ThumbnailView::kLeft:
        n = current == 0 ? count - 1 : current - 1;
        break;
    case ThumbnailView::kRight:
        n = current + 1 >= count ? 0 : current + 1;
        break;
    case ThumbnailView::kUp:
        if (rows) {
            n = current - columns;
            if (n < 0) {
                // Up from the top row goes to the bottom of the column on the left, and from
                // column 0 to the bottom of the last column. With 10 items in 4 columns, 1 goes to
                // 8, and 0 goes to 7 because the last row is short.
                const int column = current % columns;
                n = bottomOf(column == 0 ? columns - 1 : column - 1);
            }
        }
        break;
    case ThumbnailView::kDown:
        if (rows) {
            n = current + columns;
            if (n >= count) {
                // Down past the end goes to the top of the next column, or from the last column to
                // item 0. In the same grid, 8 goes to 1 and 7 goes to 0.
                const int column = current % columns;
                n = column == columns - 1 ? 0 : column + 1;
            }
        }
        break;
    default:
        n = index;
        break;
    }
    // Needed for the caller's index, which the default case takes unchecked.
    if (n < 0 || n >= count)
        return -1;
    // Staying put counts as no change, unless nothing was selected: then item 0 can still become
    // selected. End and Home select and scroll again even when already there.
    if (n == current && key != ThumbnailView::kEnd && key != ThumbnailView::kHome && !selected.empty())
        return -1;
    if (exclusive) {
        list->SelectNone();
        list->setSelectionMark(n);
    }
    list->setSelected(n, true);
    list->ensureVisible(n);
    return n;
}

int ThumbnailSelection::pickRandom(ThumbnailListCtrl* list)
{
    if (list == nullptr || list != view_.activeList())
        return -1;
    const int count = list->pageItemCount();
    if (count == 0)
        return -1;
    auto recent = [this](int v) { return std::find(picks_.begin(), picks_.end(), v) != picks_.end(); };
    int pick = static_cast<int>(drawRandom() % static_cast<unsigned>(count));
    // At most eight draws in all: on a page of four items or fewer every index may be recent, and
    // the eighth draw is taken even if it repeats one.
    for (int draws = 1; draws < 8 && recent(pick); ++draws)
        pick = static_cast<int>(drawRandom() % static_cast<unsigned>(count));
    // Overwrites the oldest pick, as nextPick_ runs 0, 1, 2, 3 and back to 0.
    picks_[static_cast<size_t>(nextPick_)] = pick;
    nextPick_ = (nextPick_ + 1) % 4;
    list->SelectNone();
    list->setSelectionMark(pick);
    list->setSelected(pick, true);
    list->ensureVisible(pick);
    return pick;
}

void ThumbnailSelection::clearRecentPicks()
{
    // No item has index -1, so a free slot rules out no pick.
    picks_ = { -1, -1, -1, -1 };
    nextPick_ = 0;
}

void ThumbnailSelection::selectAll()
{
    if (ThumbnailListCtrl* list = view_.activeList())
        list->SelectAll();
}

void ThumbnailSelection::selectNone()
{
    view_.folders_->SelectNone();
    view_.files_->SelectNone();
}

bool ThumbnailSelection::hasSelection() const
{
    ThumbnailListCtrl* list = view_.activeList();
    return list != nullptr && !list->selectedItems().empty();
}

std::vector<std::string> ThumbnailSelection::selectedPaths(ThumbnailListCtrl& list)
{
    std::vector<std::string> paths;
    for (int item : list.selectedItems())
        if (const ThumbnailListEntry* e = list.GetEntry(item); e != nullptr && !e->path.empty())
            paths.push_back(e->path);
    return paths;
}

void ThumbnailSelection::play(int record)
{
    if (ThumbnailListCtrl* list = view_.activeList())
        list->actions().PlaySelected(record);
}

bool ThumbnailSelection::onShow() const
{
    ThumbnailListCtrl* list = view_.activeList();
    const std::vector<int> selected = list != nullptr ? list->selectedItems() : std::vector<int> {};
    const ThumbnailListEntry* entry = selected.empty() ? nullptr : list->GetEntry(selected.front());
    if (entry == nullptr)
        return false;
    // A folder file is matched by its path and a catalogued file by its record id; the -1 keeps a
    // folder file out of the id comparison.
    const std::int32_t id = entry->path.empty() ? entry->file().fileId() : -1;
    for (ShowPicObject* viewer : ViewerList::All()) {
        const ViewerFile* file = viewer->file();
        if (viewer->closed() || file == nullptr)
            continue;
        if ((!entry->path.empty() && SamePathLoosely(file->fullPath(), entry->path))
            || (id >= 0 && file->recordId() == id))
            return true;
    }
    return false;
}

void ThumbnailSelection::previewSoon()
{
    if (previewPending_)
        return;
    previewPending_ = true;
    // The view is the timer's context object, so the call is dropped if the view is destroyed
    // first.
    QTimer::singleShot(0, &view_, [this] {
        // Cleared before the work, so that a request made during the preview sets a new timer.
        previewPending_ = false;
        // A key that left the selection where it was (the end of the list) shows nothing anew:
        // the photo is on show already.
        if (onShow())
            return;
        if (ThumbnailListCtrl* list = view_.activeList())
            list->actions().PreviewSelected(0);
    });
}

void ThumbnailSelection::changedSoon()
{
    if (noticePending_ || !view_.services_.hooks.selectionChanged)
        return;
    noticePending_ = true;
    QTimer::singleShot(0, &view_, [this] {
        noticePending_ = false;
        // Tested again because the hook may have been cleared since the timer was set.
        if (view_.services_.hooks.selectionChanged)
            view_.services_.hooks.selectionChanged();
    });
}

} // namespace quarn
