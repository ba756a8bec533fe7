/*
 * Turns Qt key codes into the view's own numeric codes and acts on them, and passes the web list's
 * mouse and key events on to hooks. A key goes through preTranslate, which settles the menu key
 * and the web list's Return itself and leaves the folder and volume modes to stepInList. There the
 * selection, paging and command helpers do the work. A true result means the key is used up, while
 * false leaves it to the list. Web list events take a separate path, where clicks are posted
 * through zero-delay timers and run after the current event is finished.
 */
#include "shell/fileview/thumbnail_view_keys.h"

#include "shell/fileview/thumbnail_view.h"
#include "shell/fileview/thumbnail_view_paging.h"
#include "shell/fileview/thumbnail_view_selection.h"
#include "shell/fileview/web_list_ctrl.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeView>

namespace quarn {

// Key_Return and Key_Enter (the keypad's) share kReturn, so later code tests one value.
int ThumbnailKeys::virtualKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Space:
        return ThumbnailView::kSpace;
    case Qt::Key_PageUp:
        return ThumbnailView::kPageUp;
    case Qt::Key_PageDown:
        return ThumbnailView::kPageDown;
    case Qt::Key_End:
        return ThumbnailView::kEnd;
    case Qt::Key_Home:
        return ThumbnailView::kHome;
    case Qt::Key_Left:
        return ThumbnailView::kLeft;
    case Qt::Key_Up:
        return ThumbnailView::kUp;
    case Qt::Key_Right:
        return ThumbnailView::kRight;
    case Qt::Key_Down:
        return ThumbnailView::kDown;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return kReturn;
    case Qt::Key_Delete:
        return kDelete;
    case Qt::Key_F10:
        return kF10;
    default:
        return 0;
    }
}

bool ThumbnailKeys::preTranslate(int key, Qt::KeyboardModifiers modifiers)
{
    // Tested before the mode, so the menu key works whatever list is showing. Only the Shift bit
    // is looked at: Ctrl+Shift+F10 opens the menu too, while plain F10 falls through.
    if (key == kF10 && (modifiers & Qt::ShiftModifier)) {
        view_.ShowContextMenu(view_.mapToGlobal(QPoint(5, 5)));
        return true;
    }
    const int mode = view_.GetListMode();
    if (mode != ThumbnailView::kFolderMode && mode != ThumbnailView::kVolumeMode) {
        // Without the webListEnter hook, Return is not taken and false is returned.
        if (key == kReturn && mode == ThumbnailView::kWebMode && view_.services_.hooks.webListEnter) {
            view_.services_.hooks.webListEnter();
            return true;
        }
        return false;
    }
    return stepInList(key, modifiers);
}

bool ThumbnailKeys::stepInList(int key, Qt::KeyboardModifiers modifiers)
{
    // KeypadModifier is left out of the mask, so keypad arrows count as unmodified.
    const bool modifier = (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
    ThumbnailListCtrl* list = view_.activeList();
    ThumbnailSelection& selection = *view_.selection_;
    if (!modifier
        && (key == ThumbnailView::kEnd || key == ThumbnailView::kHome || key == ThumbnailView::kLeft
            || key == ThumbnailView::kUp || key == ThumbnailView::kRight || key == ThumbnailView::kDown)) {
        // A negative result from move skips play, but the key is still used up, so the list does
        // not move on its own as well.
        if (selection.move(key, true, -1) >= 0)
            selection.play(0);
        return true;
    }
    // Any modified key ends here, so Shift+Delete goes to stepPage and never reaches the delete
    // case below.
    if (modifier)
        return view_.paging_->stepPage(*list, key);
    switch (key) {
    case kReturn:
        selection.play(1);
        return true;
    case kDelete:
        // With nothing selected Delete does nothing, yet it still counts as taken.
        if (selection.hasSelection())
            (void)view_.commands().deleteSelection();
        return true;
    case ThumbnailView::kSpace:
        if (selection.pickRandom(list) >= 0)
            selection.play(0);
        return true;
    case ThumbnailView::kPageUp:
    case ThumbnailView::kPageDown:
        // The list moves its selection first; the new selection is shown after.
        selection.previewSoon();
        return false;
    default:
        return false;
    }
}

bool ThumbnailKeys::filterWebListEvent(QObject* watched, QEvent* event)
{
    WebListCtrl* web = view_.web_;
    // (The other lists are watched before the web list exists.)
    if (web == nullptr)
        return false;
    const ThumbnailViewHooks& hooks = view_.services_.hooks;
    const bool click
        = event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick;
    if (watched == web->reportView()->viewport() && click) {
        // A mouse event only: the viewport is told of every other kind too.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton
            && hooks.webListClick) {
            // Row, check box and modifiers are read now and captured by value, because the mouse
            // event no longer exists when the timer fires.
            bool onCheckBox = false;
            const int row = web->HitTest(mouse->position().toPoint(), &onCheckBox);
            const Qt::KeyboardModifiers modifiers = mouse->modifiers();
            // After the list has taken the click (its selection).
            QTimer::singleShot(0, &view_, [&hooks, row, onCheckBox, modifiers] {
                // The hook is tested again because it may have been cleared since the timer was
                // set. With the view as the timer's context, Qt drops the call if the view is
                // destroyed first.
                if (hooks.webListClick)
                    hooks.webListClick(row, onCheckBox, modifiers);
            });
        } else if (event->type() == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton
            && hooks.webListDblClick) {
            bool onCheckBox = false;
            const int row = web->HitTest(mouse->position().toPoint(), &onCheckBox);
            const Qt::KeyboardModifiers modifiers = mouse->modifiers();
            if (!onCheckBox) {
                QTimer::singleShot(0, &view_, [&hooks, row, modifiers] {
                    if (hooks.webListDblClick)
                        hooks.webListDblClick(row, modifiers);
                });
            }
            // A double click on a check box counts as a second click on it.
            else if (hooks.webListClick) {
                QTimer::singleShot(0, &view_, [&hooks, row, modifiers] {
                    if (hooks.webListClick)
                        hooks.webListClick(row, true, modifiers);
                });
            }
            // Eats a left double click whichever branch ran, so the viewport does not handle it
            // too.
            return true;
        }
    } else if (watched == web->reportView() && event->type() == QEvent::KeyRelease) {
        // The keys that move the selection: the page acts on the new selection.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            // Acting on the release rather than the press means the list has already moved its
            // selection. The event is not eaten.
            if (hooks.webListKey)
                hooks.webListKey();
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace quarn
