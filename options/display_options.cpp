#include "options/display_options.h"

namespace quarn {

int DisplayOptions::FirstPage(int start)
{
    return start >= 1 && start <= 8 ? start : kDisplayTab;
}

int DisplayOptions::LimitWorkspaces(int count, bool& limited)
{
    limited = count > kMaxWorkspaces;
    return limited ? kMaxWorkspaces : count;
}

} // namespace quarn
