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
// Ownership: the list owns its entries, its cells and its inbox (shared with the requests it
// made; detached when the list goes, so no late cell reaches it). The engine, the settings, the
// parent's message target and the volume must outlive the list (or be reset to null).
// Threads: user-interface thread only; the engine reaches it only through posted messages.
#pragma once

#include "catalogue/file_item.h"
#include "shell/controls/list_ctrl_ex.h"
#include "shell/thumbnails/engine/thumbnail_request.h"

#include <QPixmap>

#include <atomic>
#include <cstdint>
#include <deque>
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

// One file of the list. A catalogued file is kept as its volume, record and record page alone
// (what a list of 100,000 files needs at hand); file() makes the handle when it is asked for. A
// handle that is more than that (no volume or record: a path, a path id or cached picture
// values) is kept whole beside the entry.
struct ThumbnailListEntry {
    // The entry's file: a new handle on every call (empty for a file outside the volume).
    FileItem file() const;
    void setFile(const FileItem& file);
    // The file's volume record (null for a file outside the volume or one not catalogued).
    FileRecord* record() const { return other_ != nullptr ? other_->record() : record_; }

    std::string path; // a file outside the volume; empty for a catalogued file
    int imageIndex = 0; // in the cell list; 0 the placeholder
    int smallIcon = -1; // -1 until the details are filled
    std::string name; // at most 128 characters
    std::uint64_t sequence = 0;
    int typeId = 0;
    std::uint32_t size = 0;
    std::uint32_t time = 0; // creation (catalogued) or modification (disk file), seconds since 1970
    int width = 0, height = 0, depth = 0; // catalogued pictures only
    std::shared_ptr<const void> shellItem; // the folder tree's data of the file, freed with it

private:
    Volume* volume_ = nullptr;
    FileRecord* record_ = nullptr;
    RecordPage* page_ = nullptr;
    std::unique_ptr<FileItem> other_;
};

// What the list tells its parent with kMsgListItemEvent.
struct ThumbnailNotify {
    class ThumbnailListCtrl* sender = nullptr;
    int action = 0; // 1 click, 3 double click, 4 begin drag
    int item = -1; // page index
    FileItem file;
    std::string path;
};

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
    void CancelThumbnails();
    // Drops the current request and waits until the engine has let go of it (no cell of these
    // entries is drawn afterwards, so their files may change or leave the volume).
    void StopThumbnails();
    // Empties the list; waits until the engine has dropped the request, so the volume of the
    // entries may be closed afterwards.
    void Clear();
    // A cell to draw anew, its thumbnail had as `remake` says; a folder file whose thumbnail is to
    // be stored names its catalogued file.
    struct CellRemake {
        int item = -1; // page index
        ThumbnailRemake remake = ThumbnailRemake::kNone;
        FileItem catalogued;
    };
    // Draws these cells of the page anew on the engine's workers (the page's other cells not drawn
    // yet come along as usual); each shows the placeholder until it is back. The number of
    // cells asked for; 0 without an engine.
    int RemakeCells(const std::vector<CellRemake>& cells);
    // The entries (indexes in the whole list) whose thumbnail could not be made afresh, since the
    // last call.
    std::vector<int> takeRemakeFailures();
    void ResumeThumbnails();
    void Suspend(bool on);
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
    // The top visible item as the engine is told it: the first item hit at x 20 going down.
    int topVisibleItem() const;

    // ---- opening ----
    void PlaySelected(int mode);
    // The same for a key that moved the selection: a disk file goes to the opener's
    // previewByMode, which may show it once read.
    void PreviewSelected(int mode);
    void PlaySelectedIn(int target);
    void PlayCategory(int id);

    // ---- sorting ----
    // A header click: the column's direction flips (ascending first) and the entries sort by it.
    void sortByColumn(int column);
    // The sort commands: the entries sort by a key (kSortName, kSortSize, kSortType, kSortDate,
    // the columns of the same number) in the given direction, whatever the column showed before.
    void SortItems(int key, bool descending);
    static constexpr int kSortName = 0;
    static constexpr int kSortSize = 1;
    static constexpr int kSortType = 2;
    static constexpr int kSortDate = 3;
    int sortedColumn() const { return sortedColumn_; }
    int direction(int column) const;
    ThumbnailHeaderCtrl* thumbnailHeader() const { return header_; }

    // ---- display information ----
    QVariant displayInfo(int item, int column, int role);
    std::string columnText(const ThumbnailListEntry& entry, int column) const;
    // True once every entry's details are filled (a sort needs them all); the views fill only the
    // entries they show.
    bool detailsFilled() const { return detailsFilled_; }
    // The cell image of an item (the placeholder until its cell came).
    QPixmap cellPixmap(int item) const;
    int cellCount() const { return static_cast<int>(cells_.size()); }
    // Notifications not yet taken by the parent.
    [[nodiscard]] bool takeNotify(ThumbnailNotify& out);
    size_t pendingNotifies() const { return notifies_.size(); }
    // Cells of older requests dropped so far.
    int staleCellsDropped() const { return staleDropped_; }
    int changeCounter() const { return changes_; }

    // The id of this list's latest request: drawn from one process-wide counter, so ids never
    // repeat between the lists, but compared per list, so an empty list shown (which asks the
    // engine for nothing) does not make the other list's cells stale.
    std::int32_t currentRequestId() const;

    // Size column text: kilobytes with "," between thousands, then " KB".
    static std::string sizeText(std::uint32_t bytes);

    // The thumbnail painter's colours changed (a colour scheme was applied): the placeholder and
    // the page's cells are drawn again in the new colours.
    void RecolourCells();

    // Handlers of the engine's messages (public for the view's tests).
    LParam onMessage(const Message& message);

    // Called by the icon view.
    void notify(int action, int item);
    void onScroll(bool tracking);
    void onScrollEnd();
    QString toolTipText(int item, int column) const;

protected:
    void onHeaderClick(int column) override;
    void onPainterRecoloured() override;

private:
    friend class ThumbnailListModel;
    void fillDetails();
    // Sorts the entries by a column in a direction (1 ascending, -1 descending) and shows page 1.
    void sortEntries(int column, int direction);
    void fillEntryDetails(ThumbnailListEntry& entry);
    // Draws the placeholder cell in the current look and size, and publishes the colour under a
    // cell's picture (publishThumbnailBackdrop, media/thumbnails/thumbnail.h).
    void makePlaceholder();
    // Publishes the colour the painter, set to this list's look and size, lays under a cell's
    // picture: thumbnails made anywhere (an import's on its workers too) are made against it,
    // from the moment the list is laid out, before any cell is drawn.
    static void publishBackdrop(ThumbPainter& painter);
    std::unique_ptr<ThumbnailRequest> newRequest();
    void queue(std::unique_ptr<ThumbnailRequest> request, int top);
    void postEngine(std::uint32_t id, WParam wParam);
    void takeCells();
    void setPageItems(int count);
    int smallIconFor(const std::string& name);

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

    // A new entry, made in the next free slot of the entry blocks (a block's storage is taken at
    // once and kept when the list is cleared, so adding files allocates nothing per entry). Its
    // place in the list is up to the caller.
    ThumbnailListEntry& newEntry();
    // Destroys every entry made so far; the blocks' storage stays for the next fill.
    void destroyEntries();

    // Entries live in blocks and never move (pointers to them stay valid while they are in the
    // list); entries_ holds the list's order. A removed entry's slot is emptied and stays unused
    // until the list is cleared. Blocks before blockInUse_ are full; blockUsed_ slots of
    // blockInUse_ hold entries.
    // A block is one huge page of memory (2 MiB, aligned to it), so that the first fill of a
    // large list takes a few page faults rather than one per 4 KiB.
    static constexpr size_t kEntryBlockBytes = size_t(2) << 20;
    static constexpr size_t kEntryBlock = kEntryBlockBytes / sizeof(ThumbnailListEntry);
    struct EntryStorageFree {
        void operator()(ThumbnailListEntry* storage) const;
    };
    std::vector<std::unique_ptr<ThumbnailListEntry, EntryStorageFree>> entryBlocks_;
    size_t blockInUse_ = 0;
    size_t blockUsed_ = 0;
    std::vector<ThumbnailListEntry*> entries_;
    std::uint64_t nextSequence_ = 1;
    int page_ = 1;
    int first_ = 0;
    int pageItems_ = 0;
    std::vector<QPixmap> cells_;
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
    int sortedColumn_ = -1;
    std::vector<int> directions_ = std::vector<int>(8, 0);
    std::deque<ThumbnailNotify> notifies_;
    int staleDropped_ = 0;
    std::vector<int> remakeFailures_;
    std::int32_t requestId_ = 0;
    int selectedCursor_ = -1;
    int entryCursor_ = -1;
    bool scrollPaused_ = false;
    bool wholeListSelected_ = false;
    // The list itself is changing the selection (a page shown under a whole-list selection).
    bool selectingPage_ = false;
};

} // namespace quarn
