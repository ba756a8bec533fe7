// ThumbnailKeys: the file view's keyboard and the web file list's mouse. Keys reach the view
// before its lists see them: the arrows step through the grid and show the file, Space picks one
// at random, Return opens it, Delete deletes the selection as Edit, Delete does (from the volume,
// or from the disk in the folder list; asked first), a modifier with the page keys turns the
// pages, Shift+F10 opens the context menu. The web file list's clicks, double clicks and
// selection keys go to the web scan page through the view's hooks, after the list has taken them.
//
// Ownership: made and owned by its ThumbnailView, which it must not outlive.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <Qt>

class QEvent;
class QObject;

namespace quarn {

class ThumbnailView;

class ThumbnailKeys {
    UiThreadOnly uiThread_;

public:
    // Virtual key codes the view handles besides its own Key values.
    static constexpr int kReturn = 13;
    static constexpr int kDelete = 46;
    static constexpr int kF10 = 121;

    explicit ThumbnailKeys(ThumbnailView& view)
        : view_(view)
    { }
    ThumbnailKeys(const ThumbnailKeys&) = delete;
    ThumbnailKeys& operator=(const ThumbnailKeys&) = delete;

    // The virtual key code of a Qt key; 0 for a key the view does not handle.
    static int virtualKey(int qtKey);
    // True when the view took the key.
    bool preTranslate(int key, Qt::KeyboardModifiers modifiers);
    // An event of the web file list or its viewport; true when it is eaten.
    bool filterWebListEvent(QObject* watched, QEvent* event);

private:
    bool stepInList(int key, Qt::KeyboardModifiers modifiers);

    ThumbnailView& view_;
};

} // namespace quarn
