// ViewerCallbacks: the functions a picture viewer calls with its window's messages
// (media/show/media_messages.h) and with kMsgClose when it goes; the magnifier follows its
// viewer this way.
//
// Ownership: each ShowPicObject holds one (ShowPicObject::callbacks()) for its whole life; the
// callers own their contexts and take them out (RemoveCallback) before those go.
// User-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QtGlobal>
#include <vector>

namespace quarn {

class ShowPicObject;

class ViewerCallbacks {
    UiThreadOnly uiThread_;

public:
    using MessageCallback
        = void (*)(ShowPicObject* viewer, int message, quintptr wParam, qintptr lParam, void* context);

    explicit ViewerCallbacks(ShowPicObject& viewer)
        : viewer_(viewer)
    { }
    ViewerCallbacks(const ViewerCallbacks&) = delete;
    ViewerCallbacks& operator=(const ViewerCallbacks&) = delete;

    void AddCallback(MessageCallback function, void* context);
    // Takes out every callback of the context.
    void RemoveCallback(void* context);
    // Calls each callback with the message; one may remove callbacks while called.
    void callCallbacks(int message, quintptr wParam, qintptr lParam);
    // Forgets them all (the viewer closed).
    void clear() { callbacks_.clear(); }

private:
    struct Callback {
        MessageCallback function;
        void* context;
    };
    ShowPicObject& viewer_;
    std::vector<Callback> callbacks_;
};

} // namespace quarn
