// Who asks the start-up password when the program starts. The application only knows this seam:
// the security dialogs install the real asker (the "Password" dialog) before the application
// object starts, so the shell does not depend on them.
//
// The asker returns true only when the right password was typed; false when the user gave up
// (Cancel), and the program then ends. The typed text stays inside the asker.
// Threads: user-interface thread only (checked on entry: AssertOnUiThread). The installed function must stay
// callable until it is replaced or removed (an empty function removes it).
#pragma once

#include <functional>

namespace quarn {

class StartupPassword;

// Told when a start-up password is set but no asker is installed; the program then does not start.
inline constexpr const char* kStartupPasswordCannotBeAsked
    = "A startup password is set but cannot be asked for: Quarn does not start.";

using StartupPasswordAsker = std::function<bool(const StartupPassword& password)>;

void SetStartupPasswordAsker(StartupPasswordAsker asker);
// The installed asker; empty when none is installed.
const StartupPasswordAsker& CurrentStartupPasswordAsker();

} // namespace quarn
