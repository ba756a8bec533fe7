// LeftCatDrop (shell/leftpane/left_cat_drop.h) and the category page's tree that takes drags and
// drops: what a drop on a category does (files catalogued there, or catalogued files filed there);
// the welcome files.
#include "shell/leftpane/left_cat.h"

#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "platform/qt/qt_message_target.h"
#include "platform/qt/ui_thread.h"
#include "shell/controls/add_files_queue.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/drop_data_qt.h"
#include "shell/controls/pane_prompts.h"
#include "shell/leftpane/left_cat_parts.h"

#include <QDragEnterEvent>
#include <QMimeData>

namespace quarn {

namespace {

// The tree of the page: drops are handed to the page.
class LeftCatTree : public CheckTreeWidget {
public:
    // The view receives drag events through its viewport, so that accepts drops as well as the
    // tree itself. DropOnly keeps items from being dragged out. Text editing starts from the edit
    // key or from an explicit editItem call, so a double click neither renames nor opens a branch.
    LeftCatTree(LeftCat& page, QWidget* parent)
        : CheckTreeWidget(parent)
        , page_(page)
    {
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DropOnly);
        setExpandsOnDoubleClick(false);
        setEditTriggers(QAbstractItemView::EditKeyPressed);
        setSelectionMode(QAbstractItemView::SingleSelection);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // The enter event is accepted even where no item lies under the pointer: Qt sends no move
        // events to a widget that refused the enter, and the drag could then never reach an item.
        // Copy merely stands in as the action until dragMoveEvent judges each position.
        const Qt::DropAction action = page_.drops().OnDragOver(
            event->mimeData(), event->position().toPoint(), (event->modifiers() & Qt::ControlModifier) != 0);
        event->setDropAction(action == Qt::IgnoreAction ? Qt::CopyAction : action);
        event->accept();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        const Qt::DropAction action = page_.drops().OnDragOver(
            event->mimeData(), event->position().toPoint(), (event->modifiers() & Qt::ControlModifier) != 0);
        if (action == Qt::IgnoreAction) {
            event->ignore();
            return;
        }
        event->setDropAction(action);
        event->accept();
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override
    {
        page_.drops().ClearDropTarget();
        event->accept();
    }
    void dropEvent(QDropEvent* event) override
    {
        // As the drag over said: a copy with Ctrl held, else a move (the action the drag
        // proposes is the source's default, not what this tree offered).
        const Qt::DropAction action
            = (event->modifiers() & Qt::ControlModifier) != 0 ? Qt::CopyAction : Qt::MoveAction;
        // The target is worked out once more at the release point, because OnDrop takes no
        // position and acts on whatever item is highlighted.
        page_.drops().OnDragOver(event->mimeData(), event->position().toPoint(), action == Qt::CopyAction);
        if (page_.drops().OnDrop(event->mimeData(), action)) {
            event->setDropAction(action);
            event->accept();
        } else {
            event->ignore();
        }
        // The drop may have rebuilt the tree. A full rebuild sets the page's target to null before
        // it deletes the items, so clearing through the page here never touches an item that is
        // gone.
        page_.drops().ClearDropTarget();
    }

private:
    LeftCat& page_;
};

} // namespace

CheckTreeWidget* left_cat::makeTree(LeftCat& page, QWidget* parent)
{
    AssertOnUiThread();
    return new LeftCatTree(page, parent);
}

// ---------------------------------------------------------------------------------------------
// Drops

bool LeftCatDrop::droppedOnShownCategory()
{
    return DropData::DroppedOnShownCategory();
}

void LeftCatDrop::setDroppedOnShownCategory(bool on)
{
    DropData::SetDroppedOnShownCategory(on);
}

// The dragged data is not looked at: the effect depends on the position and the copy flag alone.
// Data that OnDrop cannot use is therefore turned down only at the drop.
Qt::DropAction LeftCatDrop::OnDragOver(const QMimeData*, const QPoint& point, bool copy)
{
    QTreeWidgetItem* item = page_.tree_->itemAt(point);
    // Colours change only when the pointer crosses to another item, and the old highlight goes
    // first so that no two items are lit together.
    if (item != page_.dropTarget_) {
        ClearDropTarget();
        if (item != nullptr) {
            item->setBackground(0, page_.tree_->palette().brush(QPalette::Highlight));
            item->setForeground(0, page_.tree_->palette().brush(QPalette::HighlightedText));
        }
        page_.dropTarget_ = item;
    }
    // Off the items the highlight is already gone, while copyRequested_ keeps the value from the
    // last item passed.
    if (item == nullptr)
        return Qt::IgnoreAction;
    page_.copyRequested_ = copy;
    return copy ? Qt::CopyAction : Qt::MoveAction;
}

void LeftCatDrop::ClearDropTarget()
{
    if (page_.dropTarget_ != nullptr) {
        // Empty values remove the highlight colours instead of painting others over them, so the
        // item falls back to the tree's normal look. Blocking the tree's signals keeps this from
        // arriving as an item change; the model still tells the view to repaint.
        const QSignalBlocker block(page_.tree_);
        page_.dropTarget_->setData(0, Qt::BackgroundRole, QVariant());
        page_.dropTarget_->setData(0, Qt::ForegroundRole, QVariant());
    }
    page_.dropTarget_ = nullptr;
}

// Needs a preceding OnDragOver that found an item. The kinds of data are tried in a fixed order,
// catalogued files, then paths from disk, then a web address, and the first kind present decides
// the result.
bool LeftCatDrop::OnDrop(const QMimeData* data, Qt::DropAction effect)
{
    PanePrompts& prompts = GetPanePrompts();
    QTreeWidgetItem* target = page_.dropTarget_;
    CatTreeNode* node = page_.nodeOf(target);
    Volume* v = page_.volume();
    if (target == nullptr || node == nullptr || v == nullptr) {
        prompts.Message("", "ERROR IN DROP", PanePrompts::Icon::Exclamation);
        return false;
    }
    if (CheckTreeWidget::isChecked(target))
        DropData::SetDroppedOnShownCategory(true);
    // The id is copied out because filing or cataloguing can rebuild the tree and free the node.
    const int targetId = node->categoryId();

    DropData received;
    AttachMimeData(received, data, v);
    if (received.HasItems()) {
        // Catalogued files of this volume: a copy adds the category, a move makes it their only one.
        const bool copy = effect == Qt::CopyAction;
        while (const FileItem* file = received.NextItem()) {
            // NextItem gives read-only items, so the change is made through a copy. For a file in
            // categories 3 and 5 dropped on 9, a copy starts from the list 3, 5 and files it under
            // 3, 5, 9; a move starts from an empty list and leaves only 9.
            FileItem item(*file);
            ShortList list;
            if (copy)
                item.categories(list);
            list.add(static_cast<uint16_t>(targetId));
            item.recategorize(list);
        }
        // One flush serves the whole batch; the selection is then applied again so that the list
        // follows the new filing.
        v->flush(-1);
        page_.ApplySelection();
        return true;
    }
    if (received.HasFiles()) {
        std::vector<std::string> paths;
        while (auto path = received.NextFile())
            paths.push_back(*path);
        runDroppedFiles(targetId, paths);
        page_.ApplySelection();
        return true;
    }
    if (!received.webAddress().empty()) {
        // Storing the bookmark may change the tree (and its nodes): the name is taken first.
        const std::string targetName = node->name();
        if (page_.services_.addBookmark && page_.services_.addBookmark(received.webAddress(), targetId)) {
            prompts.Message("",
                "The address was stored as a bookmark in \"" + targetName
                    + "\". Please check the bookmark's title and description.",
                PanePrompts::Icon::Information);
            return true;
        }
        return false;
    }
    return false;
}

void LeftCatDrop::runDroppedFiles(int targetId, const std::vector<std::string>& paths)
{
    // The queue is given paths only. The destination travels as the volume's selected categories,
    // so earlier selections are cleared first and the target is the only one left when the queue
    // runs.
    Volume* v = page_.volume();
    if (v == nullptr)
        return;
    v->clearSelectedCategories();
    v->selectCategory(targetId);
    AddFilesQueue queue;
    for (const std::string& path : paths)
        queue.AddPath(path);
    queue.Run(false);
}

// Works over several calls: each path is only collected, and a null path ends the batch and runs
// it. Calls with "a", "b" and then null catalogue both files under the categories ticked at the
// time of the null call, not those ticked when the paths came in.
void LeftCatDrop::AddFilesToCheckedCategories(const char* path)
{
    if (path != nullptr) {
        if (!page_.queue_)
            page_.queue_ = std::make_unique<AddFilesQueue>();
        page_.queue_->AddPath(path);
        return;
    }
    Volume* v = page_.volume();
    if (v != nullptr) {
        v->clearSelectedCategories();
        for (QTreeWidgetItem* item = page_.tree_->NextItem(nullptr); item != nullptr;
             item = page_.tree_->NextItem(item))
            if (CatTreeNode* node = page_.nodeOf(item); node != nullptr && CheckTreeWidget::isChecked(item))
                v->selectCategory(node->categoryId());
        if (page_.queue_)
            page_.queue_->Run(false);
    }
    // The queue goes even when no volume is open, so paths of this batch cannot turn up in the
    // next one.
    page_.queue_.reset();
}

void LeftCatDrop::ShowWelcomeFiles()
{
    Volume* v = page_.volume();
    if (v == nullptr)
        return;
    // The display category's id is kept for ReleaseWelcomeCategory. Negative ids mark kinds the
    // volume lacks and are left out of the query, which matches files in either of the two
    // categories.
    page_.welcomeCategory_ = v->idArrayAt(CategoryKind::kDisplay);
    CategoryQueryRequest request;
    request.volume = v;
    request.page = page_.target_.get();
    request.view = page_.services_.view;
    request.matchMode = CategoryQueryWorker::kIncludingAny;
    for (int kind : { CategoryKind::kWelcome, CategoryKind::kDisplay })
        if (int id = v->idArrayAt(kind); id >= 0)
            request.markedIds.push_back(id);
    page_.worker_->Request(std::move(request));
}

int LeftCatDrop::ReleaseWelcomeCategory()
{
    // Hands the id over once: the stored value is reset, so a second call returns -1 until
    // ShowWelcomeFiles runs again.
    const int id = page_.welcomeCategory_;
    page_.welcomeCategory_ = -1;
    return id;
}

} // namespace quarn
