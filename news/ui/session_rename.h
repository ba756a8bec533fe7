// Renaming a news session (its properties sheet): the session's own files in its folder, the
// subscribed list "<name>_Sub.dat" and the filter "<name>_Filter.dat", take the new name. Nothing
// outside the session's folder is touched, no folder is removed, and a name that could not stand
// as a plain file name there (empty, a path, "." or "..") is refused.
//
// Threads: user-interface thread; the session's workers must not be writing its lists.
#pragma once

#include <string>

namespace quarn {

class NewsConfig;
class NNTPSession;

enum class RenameResult { kRenamed, kUnchanged, kInvalidName, kNameInUse, kFileError };

[[nodiscard]] RenameResult RenameSession(
    NewsConfig& config, NNTPSession& session, const std::string& newName);

} // namespace quarn
