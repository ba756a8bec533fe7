#include "shell/fileview/thumbnail_view_drag.h"

#include "core/debug_printf.h"
#include "shell/controls/drop_data_qt.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/fileview/thumbnail_view_paging.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QDragEnterEvent>
#include <QDropEvent>

#include <string>
#include <vector>

namespace quarn {

Qt::DropAction ThumbnailDrag::begin(ThumbnailListCtrl* list)
{
    if (list != view_.folders_ && list != view_.files_)
        return Qt::IgnoreAction;
    const std::vector<int> selected = list->selectedItems();
    DropData data;
    int offered = 0;
    for (int item : selected) {
        const ThumbnailListEntry* e = list->GetEntry(item);
        if (e == nullptr)
            continue;
        if (list == view_.files_ && e->path.empty()) {
            data.AddItem(e->file());
            ++offered;
        } else if (!e->path.empty()) {
            data.AddPath(e->path);
            ++offered;
        }
    }
    if (offered == 0)
        return Qt::IgnoreAction;
    left_ = false;
    inProgress_ = true;
    // The category tree notes a drop onto a category this list shows.
    DropData::SetDroppedOnShownCategory(false);
    const int changes = list->changeCounter();
    const Qt::DropAction result = StartDrag(data, list->activeView()->viewport());
    inProgress_ = false;
    left_ = false;
    if (result != Qt::MoveAction) {
        DebugPrintf("TNDD - not copy\n");
        return result;
    }
    // Moved out of the categories the list shows: the files leave the list. The list may have
    // been filled afresh meanwhile (the drop target asks for the selection again); then it
    // already shows what it should.
    if (!DropData::DroppedOnShownCategory() && list->changeCounter() == changes) {
        list->RemoveItems(selected);
        if (list == view_.files_)
            view_.paging_->volumeFilesRemoved();
        else
            view_.paging_->updateLabel(list);
    }
    return result;
}

Qt::DropAction ThumbnailDrag::enter(const QMimeData* data, Qt::KeyboardModifiers modifiers)
{
    // A drag of ours that comes back still cannot be dropped onto its own view.
    if (left_) {
        left_ = false;
        inProgress_ = true;
    }
    return over(data, modifiers);
}

Qt::DropAction ThumbnailDrag::over(const QMimeData* data, Qt::KeyboardModifiers modifiers)
{
    if (inProgress_ || data == nullptr)
        return Qt::IgnoreAction;
    copy_ = (modifiers & Qt::ControlModifier) != 0;
    // Files go into the folder page's folder; the volume list and the other lists take no drop.
    if (view_.mode_ == ThumbnailView::kFolderMode && view_.services_.hooks.dropIntoFolder) {
        DropData received;
        AttachMimeData(received, data, view_.services_.volume);
        if (received.HasFiles())
            return copy_ ? Qt::CopyAction : Qt::MoveAction;
    }
    return Qt::IgnoreAction;
}

void ThumbnailDrag::leave()
{
    if (inProgress_) {
        inProgress_ = false;
        left_ = true;
    }
}

bool ThumbnailDrag::drop(const QMimeData* data)
{
    inProgress_ = false;
    left_ = false;
    const ThumbnailViewHooks& hooks = view_.services_.hooks;
    if (data == nullptr || view_.mode_ != ThumbnailView::kFolderMode || !hooks.dropIntoFolder)
        return false;
    DropData received;
    AttachMimeData(received, data, view_.services_.volume);
    std::vector<std::string> paths;
    while (auto path = received.NextFile())
        paths.push_back(*path);
    if (paths.empty())
        return false;
    hooks.dropIntoFolder(paths, copy_);
    return true;
}

bool ThumbnailDrag::filterEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* entering = static_cast<QDragEnterEvent*>(event);
        const Qt::DropAction action = enter(entering->mimeData(), entering->modifiers());
        // Taken even when refused, so that the moves keep coming and get their answer.
        entering->setDropAction(action);
        entering->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        const Qt::DropAction action = over(move->mimeData(), move->modifiers());
        if (action == Qt::IgnoreAction) {
            move->ignore();
        } else {
            move->setDropAction(action);
            move->accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        leave();
        event->accept();
        return true;
    case QEvent::Drop: {
        auto* dropped = static_cast<QDropEvent*>(event);
        const Qt::DropAction action = over(dropped->mimeData(), dropped->modifiers());
        if (action != Qt::IgnoreAction && drop(dropped->mimeData())) {
            dropped->setDropAction(action);
            dropped->accept();
        } else {
            drop(nullptr);
            dropped->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace quarn
