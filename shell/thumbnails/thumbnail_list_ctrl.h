// ThumbnailListCtrl: the list of the file view. It owns the entries of every file of the current
// selection (catalogued files and files on disk) and shows one page of them at a time: as
// thumbnail cells in the icon view, or as a list or report with the columns Name, Size, Type,
// Modified, Resolution and Description. It sorts the entries by a header click, answers the
// views' questions lazily from the entries (the model's row count is the page's item count),
// and reports clicks, double clicks and drags to its parent with kMsgListItemEvent.
//
// Cells: each shown page becomes one ThumbnailRequest for the thumbnail engine; until a cell
// comes back the item shows the placeholder cell (image 0). Cells come back as QImage through
// the list's CellInbox with TNM_ITEMDONE and become pixmaps here, on the user-interface thread.
// A cell of a request that is no longer current (not the list's latest request) is dropped and
// freed, never shown.
//
// The list is the face its callers use; parts it owns do the rest (each in its own files):
// ThumbnailListCells (the page's cells and the engine's requests, cells()), ThumbnailListColumns
// (details, column texts, sorting, columns()), ThumbnailListActions (notices to the parent,
// opening the selection, actions()) and ThumbnailEntryBlocks (the entries' storage). The parts
// live exactly as long as the list.
//
// Ownership: the list owns its entries, its cells and its inbox (shared with the requests it
// made; detached when the list goes, so no late cell reaches it). The engine, the settings, the
// parent's message target and the volume must outlive the list (or be reset to null); the list's
// destructor, like Clear, waits until the engine's draws of its request have ended, so the volume
// may go as soon as the list has.
// Threads: user-interface thread only (checked: UiThreadOnly); the engine reaches it only through posted
// messages.
#pragma once

#include "catalogue/file_item.h"
#include "shell/controls/list_ctrl_ex.h"
#include "shell/thumbnails/engine/thumbnail_request.h"
#include "shell/thumbnails/thumbnail_list_actions.h"
#include "shell/thumbnails/thumbnail_list_cells.h"
#include "shell/thumbnails/thumbnail_list_columns.h"
#include "shell/thumbnails/thumbnail_list_entry.h"

#include <QPixmap>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QListView;

namespace quarn {

class CMRQThumbnailEngine;
class FileOpener;
class QtMessageTarget;
class ThumbnailListModel;
class ThumbIconView;
class ThumbPainter;
class Volume;
struct ThumbnailDisplaySettings;

// The header of the thumbnail list: arrows from three drawn bitmaps (ascending, descending,
// none) per column.
class ThumbnailHeaderCtrl : public HeaderCtrlEx {
public:
    explicit ThumbnailHeaderCtrl(QWidget* parent = nullptr);
    // Direction >= 1 ascending, below 0 descending, 0 none; nothing changes when the column
    // already shows it.
    void SetArrow(int column, int direction);
    int arrow(int column) const;
    void ClearArrows();

protected:
    int arrowOf(int logicalIndex) const override;

private:
    std::vector<int> arrows_;
};

class ThumbnailListCtrl : public ListCtrlEx {
public:
    static constexpr int kColumns = 6;
    static constexpr int kDefaultPageSize = 100;
    // The side of the small icons of the list and report views.
    static constexpr int kSmallIconSide = 16;
    enum Action { kClick = 1, kDoubleClick = 3, kBeginDrag = 4 };

    explicit ThumbnailListCtrl(QWidget* parent = nullptr);
    ~ThumbnailListCtrl() override;

    // ---- wiring ----
    void setEngine(CMRQThumbnailEngine* engine) { engine_ = engine; }
    // "maxThumbnails" is read from here at every page shown (null: 100).
    void setSettings(const ThumbnailDisplaySettings* settings) { settings_ = settings; }
    // Where kMsgListItemEvent goes (null: nowhere).
    void setParentTarget(MessageTarget* target) { parent_ = target; }
    // The open volume, for disk files handed out as file items and hidden names.
    void setVolume(Volume* volume) { volume_ = volume; }
    void setOpener(FileOpener* opener) { opener_ = opener; }
    MessageTarget& messageTarget();

    // ---- layout ----
    void SetThumbnailLayout(int sizeX, int sizeY, int border, int border2, int spacing, int spacing2);
    void SetSpacing(int sizeX, int sizeY, int border, int border2, int spacing, int spacing2);
    QSize cellSize() const { return cellSize_; }

    // ---- entries ----
    void AddFile(const FileItem& file);
    // Appends the files in their order (a batch of the category query).
    void AddFiles(const std::vector<FileItem>& files);
    void AddPath(const std::string& path, std::shared_ptr<const void> shellItem = {});
    int entryCount() const { return static_cast<int>(entries_.size()); }
    // Entry at page index (first index + index); null when none.
    ThumbnailListEntry* GetEntry(int index);
    // Entry by its index in the whole list; null when none.
    ThumbnailListEntry* entryAt(int index);
    std::string GetItemPath(int index) const;
    bool SetItemText(int index, const std::string& text);
    // Removes the entry at a page index; waits until the engine has dropped the request, so the
    // entry's file may leave the volume afterwards (never before).
    bool DeleteItem(int index);
    // Removes the entries of several page indexes (any order, repeats ignored), then shows the
    // rest of the page again with the selection cleared. Waits until the engine has dropped the
    // request, as DeleteItem does. The number removed.
    int RemoveItems(const std::vector<int>& pageIndexes);
    // Appends a file item per page item from first: a copy for catalogued files, an item on the
    // open volume for disk files. The number appended.
    int CollectFiles(int first, int count, std::vector<FileItem>& out) const;

    // ---- pages ----
    int ShowPage(int n);
    int NextPage();
    int PrevPage();
    int CurrentPage() const { return page_; }
    int PageCount() const;
    int pageSize() const;
    int firstIndex() const { return first_; }
    // Items on the current page (the model's row count).
    int pageItemCount() const { return pageItems_; }
    void Refresh(bool selectedToo);
    void Reload();
    // Drops the current request and waits until the engine has let go of it (no cell of these
    // entries is drawn afterwards, so their files may change or leave the volume).
    void StopThumbnails();
    // Empties the list; waits until the engine has dropped the request, so the volume of the
    // entries may be closed afterwards.
    void Clear();
    bool allDone() const { return allDone_; }

    // ---- selection ----
    // Selects the whole list, every page of it: the pages shown later come up selected, until
    // the user takes an item out of the selection (or SelectNone, or the list is emptied).
    void SelectAll();
    void SelectNone();
    // Page indexes of the selected items of the page shown.
    std::vector<int> selectedItems() const;
    // Whether the whole list is selected (see SelectAll).
    bool wholeListSelected() const { return wholeListSelected_; }
    // The selected entries, as indexes in the whole list: every entry after SelectAll, else the
    // selected items of the page shown.
    std::vector<int> selectedEntries() const;
    bool isSelected(int item) const;
    void setSelected(int item, bool on);
    // The selection mark (the current item), -1 when none.
    int selectionMark() const;
    void setSelectionMark(int item);
    void ensureVisible(int item);
    // Next selected page index after the last one returned (restart: from the start); -1 at the end.
    int NextSelected(bool restart);
    std::string NextSelectedPath(bool restart);
    ThumbnailListEntry* NextEntry(bool restart);
    // The rectangle of an item in the active view, for stepping through the grid.
    QRect itemRect(int item) const;

    // ---- sorting ----
    static constexpr int kSortName = 0;
    static constexpr int kSortSize = 1;
    static constexpr int kSortType = 2;
    static constexpr int kSortDate = 3;
    ThumbnailHeaderCtrl* thumbnailHeader() const { return header_; }
    // A cell to draw anew (see ThumbnailListCells::RemakeCells).
    using CellRemake = ThumbnailCellRemake;

    int changeCounter() const { return changes_; }

    // The thumbnail painter's colours changed (a colour scheme was applied): the placeholder and
    // the page's cells are drawn again in the new colours.
    void RecolourCells();

    // Handlers of the engine's messages (public for the view's tests).
    LParam onMessage(const Message& message);

    // ---- parts ----
    // The page's cells and the engine's requests for them.
    ThumbnailListCells& cells() { return cells_; }
    // The entries' details, column texts and sort order.
    ThumbnailListColumns& columns() { return columns_; }
    // Notifications to the parent and opening the selected items.
    ThumbnailListActions& actions() { return actions_; }

protected:
    void onHeaderClick(int column) override;
    void onPainterRecoloured() override;
    void onViewStyleChanged() override;

private:
    friend class ThumbnailListModel;
    friend class ThumbnailListCells;
    friend class ThumbnailListColumns;
    friend class ThumbnailListActions;
    void setPageItems(int count);
    // The views' item sizes for the view style shown: cells in the icon view, lines elsewhere.
    void sizeItemsForView();

    CMRQThumbnailEngine* engine_ = nullptr;
    const ThumbnailDisplaySettings* settings_ = nullptr;
    MessageTarget* parent_ = nullptr;
    Volume* volume_ = nullptr;
    FileOpener* opener_ = nullptr;
    std::unique_ptr<QtMessageTarget> target_;
    std::shared_ptr<CellInbox> inbox_;
    ThumbnailListModel* model_ = nullptr;
    ThumbIconView* view_ = nullptr;
    ThumbnailHeaderCtrl* header_ = nullptr;

    ThumbnailEntryBlocks blocks_;
    // The list's order of the entries made in blocks_.
    std::vector<ThumbnailListEntry*> entries_;
    std::uint64_t nextSequence_ = 1;
    int page_ = 1;
    int first_ = 0;
    int pageItems_ = 0;
    std::vector<QPixmap> pixmaps_; // the cells of the page; [0] the placeholder
    QPixmap placeholder_;
    QPixmap previousPlaceholder_;
    std::vector<QIcon> smallIcons_;
    std::vector<std::string> smallIconNames_;
    int sizeX_ = 64, sizeY_ = 64, border_ = 5, border2_ = 5, spacing_ = 5, spacing2_ = 5;
    QSize cellSize_;
    bool columnsMade_ = false;
    bool allDone_ = false;
    bool detailsFilled_ = false;
    int changes_ = 0;
    std::int32_t requestId_ = 0;
    int selectedCursor_ = -1;
    int entryCursor_ = -1;
    bool wholeListSelected_ = false;
    // The list itself is changing the selection (a page shown under a whole-list selection).
    bool selectingPage_ = false;
    int sortedColumn_ = -1;
    ThumbnailListCells cells_ { *this };
    ThumbnailListColumns columns_ { *this };
    ThumbnailListActions actions_ { *this };
};

} // namespace quarn
