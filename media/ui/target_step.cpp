/*
 * Each step saves the shared target and its destructor puts it back, so steps must end innermost
 * first.
 */
#include "media/ui/target_step.h"

#include "media/settings/display_mode.h"
#include "platform/qt/ui_thread.h"

namespace quarn {

int kindOfWhere(int where)
{
    return where == kWhereFullScreen || where == kWhereDesktop ? where : kWherePreview;
}

namespace {

int currentStep = 0;

} // namespace

TargetStep::TargetStep(int where)
    : outer_(currentStep)
{
    // Zero bypasses kindOfWhere, which would turn it into 1.
    currentStep = where == 0 ? 0 : kindOfWhere(where);
}

TargetStep::~TargetStep()
{
    currentStep = outer_;
}

int TargetStep::Current()
{
    AssertOnUiThread();
    return currentStep;
}

} // namespace quarn
