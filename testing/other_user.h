// Running part of a test as another user, so that file modes bind: the superuser passes every
// permission check, so a test run as the superuser switches its effective ids to the ordinary
// user and group "nobody" for the call; a test run as an ordinary user already binds.
//
// Threads: the effective ids are the whole process's, so while the call runs no other thread of
// the test may touch files: the caller keeps them from it (nothing here can tell).
#pragma once

#include <functional>
#include <sys/types.h>

namespace quarn::test {

// The ordinary user and group the tests act as ("nobody").
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;

// Runs fn as kOtherUser/kOtherGroup when the test runs as the superuser, as itself otherwise.
// False when the ids could not be switched (fn did not run) or not switched back.
[[nodiscard]] bool runAsOtherUser(const std::function<void()>& fn);

} // namespace quarn::test
