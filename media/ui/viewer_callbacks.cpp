/*
 * Keeps pairs of function and context in the order they were added and calls them from a copy of
 * the list, which stays whole when a callback alters the original.
 */
#include "media/ui/viewer_callbacks.h"

#include <algorithm>

namespace quarn {

void ViewerCallbacks::AddCallback(MessageCallback function, void* context)
{
    // A null function is dropped here, so the calling loop needs no test.
    if (function)
        callbacks_.push_back(Callback { function, context });
}

void ViewerCallbacks::RemoveCallback(void* context)
{
    callbacks_.erase(std::remove_if(callbacks_.begin(), callbacks_.end(),
                         [context](const Callback& c) { return c.context == context; }),
        callbacks_.end());
}

void ViewerCallbacks::callCallbacks(int message, quintptr wParam, qintptr lParam)
{
    const std::vector<Callback> copy = callbacks_;
    for (const Callback& c : copy)
        c.function(&viewer_, message, wParam, lParam, c.context);
}

} // namespace quarn
