// The messages of pictures and media, each named once with its number. Today these are the
// window messages a picture viewer passes to its callbacks (ShowPicObject::callbacks): the
// system's numbers for a window that is destroyed, sized, closed or moved, so a callback written
// against a viewer's window reads as one written against any window. Neither word carries
// anything for these; kMsgClose is also passed when the viewer itself goes.
// Toolkit-free; any thread may read the names.
#pragma once

#include "platform/message_target.h"

namespace quarn {

inline constexpr int kMsgDestroy = 2; // WM_DESTROY
inline constexpr int kMsgSize = 5; // WM_SIZE
inline constexpr int kMsgClose = 16; // WM_CLOSE
inline constexpr int kMsgWindowPosChanged = 71; // WM_WINDOWPOSCHANGED

// One callback receives them all: they are distinct.
static_assert(distinctMessageIds({ kMsgDestroy, kMsgSize, kMsgClose, kMsgWindowPosChanged }));

} // namespace quarn
