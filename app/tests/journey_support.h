// Helpers of the journeys: the program started on a fresh home as a user starts it, and the ways
// a user reaches its commands (the main window's menu entries by their command ids).
#pragma once

#include "shell/tests/leftpane_test_support.h"

#include <QAction>
#include <QMenuBar>

namespace quarn::testing {

// The menu entry of the main window that runs command id, null when the menu has none.
inline QAction* menuAction(CMainFrame* frame, int id)
{
    for (QAction* action : frame->menuBar()->findChildren<QAction*>())
        if (action->data().isValid() && action->data().toInt() == id)
            return action;
    return nullptr;
}

} // namespace quarn::testing
