// TargetStep: marks a step through the files that runs from a display target's own windows,
// so that the file it comes to takes that target's place (PlayPicture reads Current()).
//
// It sits below the viewers, the full-screen window and the picture player, which all start
// steps, and includes none of them. A step lives on its caller's stack.
// User-interface thread only (checked: a step holds a UiThreadOnly and Current asserts
// AssertOnUiThread); kindOfWhere is a pure function.
#pragma once

#include "platform/qt/ui_thread.h"

namespace quarn {

// A step through the files from a display target's own windows: a viewer's keys and its
// Display menu, the full-screen window's keys and menu. While one runs, the file it comes to
// takes the place of what the target shows: the target's windows give way before it opens,
// whatever the target's arrangement keeps for files opened from the file list. Steps nest; the
// inner one holds until it ends.
class TargetStep {
    UiThreadOnly uiThread_;

public:
    // where: the target the step runs from (1 the preview pane, 2 the full-screen window, 3 the
    // desktop; 0 none).
    explicit TargetStep(int where);
    ~TargetStep();
    TargetStep(const TargetStep&) = delete;
    TargetStep& operator=(const TargetStep&) = delete;

    // The target a step runs from (as a where code, any value other than 2 and 3 taken as the
    // preview pane); 0 while none runs.
    static int Current();

private:
    int outer_ = 0;
};

// The display target a where code shows on: 2 the full-screen window and 3 the desktop stay,
// anything else is the preview pane (1).
int kindOfWhere(int where);

} // namespace quarn
