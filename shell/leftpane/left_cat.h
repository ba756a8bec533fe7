// LeftCat: the "Volume" tab of the left pane. It shows the open volume's categories as a tree with
// a check box on every item, a keyword search (history of 7, the fields "Title", "Name",
// "Description"), a progress bar with the search's state as its text, and the hidden "Display
// Thumbnails" button. Checking categories chooses what the file view's volume list shows: the page
// hands the query worker a copy of the checked ids, the keyword and its fields and the match mode
// with each request, and shows the worker's notices (kMsgSearchNotice). The page also creates, renames and
// deletes user categories, catalogues files dropped on a category (or re-files catalogued ones),
// and starts a slide show of a category on a Shift- or Ctrl-click.
//
// User categories: items at least two levels below the root item whose ancestor directly below
// the root item is "Subject" or "Bookmarks". Only they are renamed, deleted or get aliases.
//
// What other parts provide (the file view, the main frame, the players) comes in through
// LeftCatServices; every member may stay empty.
//
// What the user ticked and where the caret stands are kept per volume (by the volume's path) in
// the profile's section "CheckedCategories" (the ticked ids, comma-separated) and
// "CaretCategory" (the caret's id), and come back when the tree is next built for that volume;
// which branches are open is kept in the category records themselves.
//
// Ownership: Qt parent/child; the page owns its tree's nodes (in the node table it is given) and
// its queue of dropped paths. The volume returned by services.volume must stay open while the page
// uses it: call VolumeClosing() before it goes. The profile, when given, must outlive the page.
// The query worker is stopped and joined when the page goes (when the page started it).
// Threads: user-interface thread only (checked: UiThreadOnly), except messageTarget()->post().
//
// The page's code: left_cat.cpp (construction, layout, selection, clicks and the search),
// left_cat_items.cpp (items, ticks and the tree's building); its parts: LeftCatEdit (editing
// categories and the context menu, left_cat_edit.h), LeftCatDrop (drags and drops,
// left_cat_drop.h), LeftCatTreeState (the ticks, branches and caret kept, left_cat_state.h).
#pragma once

#include "platform/message_target.h"
#include "platform/qt/ui_thread.h"
#include "shell/controls/gradient_progress_ctrl.h"
#include "shell/engine/category_query_worker.h"
#include "shell/engine/node_table.h"
#include "shell/leftpane/left_cat_drop.h"
#include "shell/leftpane/left_cat_edit.h"
#include "shell/leftpane/left_cat_state.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QMenu;
class QMimeData;
class QTimer;
class QTreeWidgetItem;

namespace quarn {

class AddFilesQueue;
class BitmapButton;
struct CategoryRow;
class CheckTreeWidget;
class Profile;
class QtMessageTarget;
class Volume;

struct LeftCatServices {
    // The open volume, or null.
    std::function<Volume*()> volume;
    // The file view's volume list: kMsgEmptyVolumeList and kMsgAddVolumeFile (sent by the query
    // worker), kMsgVolumeListFilled (the list is filled). Must outlive the page or be cleared
    // with setView.
    MessageTarget* view = nullptr;
    // The main frame is told that the category pane is the active pane.
    std::function<void()> paneActivated;
    // The tab was activated: the frame's toolbars go to mode 1, the file view to list mode 2, the
    // preview to mode 1.
    std::function<void()> tabActivated;
    // Shows or plays the file view's current file; false while the view has none.
    std::function<bool()> playCurrentFile;
    // Replaces the volume's slide show by one of the category.
    std::function<void(int categoryId)> startSlideShow;
    // The alias list editor of a category.
    std::function<void(int categoryId, const std::string& name)> editAliases;
    // Stores a dropped web address as a bookmark of the category; true when stored.
    std::function<bool(const std::string& address, int categoryId)> addBookmark;
    // Commands of other parts offered in the context menu (Secure All, Unsecure All, Properties).
    std::function<void(int command)> command;
    // Whether a routed command can run now (empty: every routed command is offered).
    std::function<bool(int command)> commandEnabled;
    // Where the ticked categories and the caret of each volume are kept; null: nowhere.
    Profile* profile = nullptr;
    // The worker and node table to use; null: the process-wide ones.
    CategoryQueryWorker* worker = nullptr;
    NodeTable* nodes = nullptr;
};

class LeftCat : public QWidget {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    // Controls.
    static constexpr int kDialogId = 168;
    static constexpr int kProgressBar = 2180;
    static constexpr int kKeywordCombo = 1526;
    static constexpr int kKeywordGroup = 1525;
    static constexpr int kTitleCheck = 1521;
    static constexpr int kNameCheck = 1522;
    static constexpr int kDescriptionCheck = 1523;
    static constexpr int kOnlySelectedCheck = 1524;
    static constexpr int kDisplayButton = 1029;
    static constexpr int kTree = 8010;
    // Messages.
    // Context menu (menu 121) and its commands.
    static constexpr int kContextMenu = 121;
    static constexpr int kCmdNewCategory = 32781;
    static constexpr int kCmdDelete = 34000;
    static constexpr int kCmdRename = 34058;
    static constexpr int kCmdEditAliases = 32788;
    static constexpr int kCmdClearAll = 34004;
    static constexpr int kCmdSelectAll = 34002;
    static constexpr int kCmdOpenAll = 34003;
    static constexpr int kCmdCollapseAll = 34001;
    static constexpr int kCmdSecureAll = 33000;
    static constexpr int kCmdUnsecureAll = 33001;
    // The delayed show of the current file.
    static constexpr int kPlayTimer = 9966;
    static constexpr int kPlayTimerMs = 50;
    static constexpr int kKeywordHistory = 7;
    static constexpr int kMaxKeyword = 256;
    static constexpr int kMaxRemembered = 1024;
    static constexpr int kMaxNewCategoryNumber = 99;

    static constexpr const char* kNoSelectionText = "(no selection)";
    static constexpr const char* kSearchingText = "Searching ...";
    static constexpr const char* kNewCategoryName = "New Category";
    // The profile's sections of the kept ticks and caret; the entries are named by volume path.
    static constexpr const char* kCheckedSection = "CheckedCategories";
    static constexpr const char* kCaretSection = "CaretCategory";

    explicit LeftCat(LeftCatServices services, QWidget* parent = nullptr);
    ~LeftCat() override;

    // The one page (null when none).
    static LeftCat* instance();

    // ---- operations of other parts ----
    int GetSelectedCategoryId() const;
    std::string GetSelectedCategoryPath() const;
    void SelectCategoryById(int check, int categoryId, bool subtree);
    // A rebuild of the volume the tree already shows keeps the ticked categories, the caret
    // and the text of a shown search; one that the change log forced to start afresh keeps the
    // open branches too. The first build for a volume ticks what the profile kept for it and
    // has the list show those categories. While a category's name is being edited the rebuild
    // waits for the edit to end (it would take the edit away, and the name typed with it).
    void RebuildTree(bool full);
    void RefreshKeepingExpansion(bool apply);
    void ApplySelection();
    // Pre-order over the tree: item null starts at the first top item. The next item's category
    // id (-1 at the end or for an item without node); checkedOut tells whether it is checked.
    int NextTreeCategory(int* checkedOut, QTreeWidgetItem** item) const;
    // The volume is about to close or change: the running search is stopped and the tree emptied.
    void VolumeClosing();
    // Stops the running search and waits for it (letting messages through meanwhile).
    void CancelSearch();
    void setView(MessageTarget* view) { services_.view = view; }
    // The file list lost files after the search that filled it had ended (deleted, moved out
    // of the ticked categories): the search's total says the number it holds now. Nothing
    // changes while a search runs or when no search is shown.
    void ShowListCount(int count);

    void OnSearch();

    // ---- parts ----
    // The editing commands and the context menu.
    LeftCatEdit& edit() { return edit_; }
    const LeftCatEdit& edit() const { return edit_; }
    // Drags and drops on the tree, and the welcome files.
    LeftCatDrop& drops() { return drops_; }

    // ---- state ----
    MessageTarget& messageTarget();
    CheckTreeWidget* tree() const { return tree_; }
    GradientProgressCtrl* progressBar() const { return progress_; }
    QComboBox* keywordCombo() const { return keywords_; }
    QCheckBox* titleCheck() const { return title_; }
    QCheckBox* nameCheck() const { return name_; }
    QCheckBox* descriptionCheck() const { return description_; }
    int searchState() const { return searchState_; }
    // Rebuilds that started the tree afresh (for tests and traces).
    int fullRebuilds() const { return fullRebuilds_; }
    QTreeWidgetItem* itemForCategory(int categoryId) const;
    CatTreeNode* nodeOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* contextItem() const { return contextItem_; }
    void setContextItem(QTreeWidgetItem* item);
    QTreeWidgetItem* rootItem() const { return rootItem_; }
    // The request the next ApplySelection hands the worker.
    CategoryQueryRequest currentRequest() const;
    CategoryQueryWorker& worker() const { return *worker_; }
    NodeTable& nodes() const { return *nodes_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    LParam OnMessage(const Message& message);
    void OnSearchNotice(WParam code, LParam value);
    void OnClick(QTreeWidgetItem* item, bool onState, Qt::KeyboardModifiers modifiers, bool onPicture);
    void OnDblClk(QTreeWidgetItem* item);
    void OnPlayTimer();
    void Layout();

    Volume* volume() const;
    QTreeWidgetItem* insertCategory(int id, int parentId, const char* name, bool expanded, bool sorted);
    // The item and node of a category, not yet in the tree; an expanded one opens once its
    // children are in.
    QTreeWidgetItem* makeCategoryItem(int id, int parentId, const char* name, bool expanded);
    // Every category of the rows (each after its ancestors) as items out of the tree, sorted and with their
    // pictures: the top ones (the others below them). Notes the root's item, the date parents' items, whether
    // any category is kept open, and how many were made.
    std::vector<QTreeWidgetItem*> makeWholeTree(const std::vector<CategoryRow>& rows, int rootId,
        const std::set<int>& dateParents, std::set<QTreeWidgetItem*>& dateItems, bool& anyExpandedFlag,
        int& count);
    void refreshPicture(QTreeWidgetItem* item);
    void refreshAllPictures();
    void setItemChecked(QTreeWidgetItem* item, bool checked);
    void setSubtreeChecked(QTreeWidgetItem* item, bool checked);
    // Ticks a category that came new into the tree when its parent is ticked; whether it did.
    bool tickWithParent(QTreeWidgetItem* item);
    void setAllChecked(bool checked);
    // Orders the children of a date parent by date, or of the root by kind (stable).
    void orderChildren(QList<QTreeWidgetItem*>& children, bool dates) const;
    void sortChildren(QTreeWidgetItem* parent, bool dates);
    void expandProgrammatically(QTreeWidgetItem* item, bool expand);
    bool liesBelowKind(int categoryId, int kind) const;
    int kindOf(int categoryId) const;
    friend class LeftCatEdit;
    friend class LeftCatDrop;
    friend class LeftCatTreeState;

    LeftCatServices services_;
    CategoryQueryWorker* worker_ = nullptr;
    bool startedWorker_ = false;
    NodeTable* nodes_ = nullptr;
    std::unique_ptr<QtMessageTarget> target_;

    GradientProgressCtrl* progress_ = nullptr;
    QComboBox* keywords_ = nullptr;
    QGroupBox* keywordGroup_ = nullptr;
    QCheckBox* title_ = nullptr;
    QCheckBox* name_ = nullptr;
    QCheckBox* description_ = nullptr;
    QCheckBox* onlySelected_ = nullptr;
    BitmapButton* display_ = nullptr;
    CheckTreeWidget* tree_ = nullptr;
    QTimer* playTimer_ = nullptr;

    QTreeWidgetItem* dropTarget_ = nullptr;
    bool copyRequested_ = false;
    int searchState_ = 0;
    // When the progress bar last took a step of the search.
    std::chrono::steady_clock::time_point progressShown_ {};
    // A search of the tree's volume ran: the progress text describes the list, and a rebuild
    // keeps it.
    bool searchShown_ = false;
    // The volume the tree was last built from (a rebuild of the same volume keeps the user's
    // ticks, open branches and caret).
    Volume* builtFor_ = nullptr;
    std::string builtForPath_;
    int fullRebuilds_ = 0;
    // A rebuild asked for while a name was being edited, to run once the edit has ended.
    bool rebuildAfterEdit_ = false;
    bool fullRebuildAfterEdit_ = false;
    int onlySelectedFlag_ = 0;
    QTreeWidgetItem* contextItem_ = nullptr;
    QTreeWidgetItem* rootItem_ = nullptr;
    bool programmatic_ = false;
    int welcomeCategory_ = -1;
    std::unique_ptr<AddFilesQueue> queue_;
    std::vector<QTreeWidgetItem*> expandLater_;
    LeftCatEdit edit_ { *this };
    LeftCatDrop drops_ { *this };
    LeftCatTreeState treeState_ { *this };
};

} // namespace quarn
