// Renaming a file without ever replacing another one.
// Any thread may call; the paths are the caller's and are only read.
#pragma once

#include <string>

namespace quarn {

// Renames `from` to `to` only when nothing exists at `to`; the check and the rename are one
// step for the file system (renameat2 with RENAME_NOREPLACE). Where the file system lacks
// that, a hard link to the new name followed by removing the old name gives the same result.
// Returns 0 on success, else the errno value (EEXIST when `to` exists); on failure both names
// are as they were.
int RenameNoReplace(const std::string& from, const std::string& to);

} // namespace quarn
