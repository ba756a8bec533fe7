/*
 * Lends one call an ordinary user's effective ids, then restores them.
 */
#include "testing/other_user.h"

#include <unistd.h>

namespace quarn::test {

bool runAsOtherUser(const std::function<void()>& fn)
{
    const uid_t before = geteuid();
    // Group first: setegid needs the superuser's effective id.
    if (before == 0 && (setegid(kOtherGroup) != 0 || seteuid(kOtherUser) != 0))
        return false;
    fn();
    return before != 0 || (seteuid(0) == 0 && setegid(0) == 0);
}

} // namespace quarn::test
