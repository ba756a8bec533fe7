// Category files (".cat"): the category tree of a volume with the aliases of each category, as
// text that people edit and other volumes read. Lines end in CR LF in a file (LF on standard
// output). Each category that is not the root of a kind is one line, parents before children:
//
//     .'Photos'.'Beach':   "Beach" "sea" "sand"
//
// the category's path from the top level, each level in single quotes after a ".", then ": ",
// then (when it has aliases) blanks up to column 20 and each alias in double quotes followed by
// a blank. Lines are filled to 78 characters; aliases that do not fit continue on a line of
// their own indented to column 20, and a path too long for a line stands alone on its line.
//
// Reading: tokens are separated by blanks, tabs, form feeds and backspaces; double-quoted
// stretches do not split a token, and a token in double quotes loses them (a backslash before
// "\" or a double quote keeps that character, the backslash stays). A token ending in ":" names
// a category path: levels split at "." (levels in single quotes as written above keep their
// dots, blanks and quotes), each found (case ignored) or made below the one before, the first at
// the top level. It becomes the current category, which carries over from line to line, and its
// own name is its first alias. Every other token is one more alias of the current category
// (kind roots get none). Reading a written file into a volume gives back the same tree and
// aliases.
//
// Threads: any thread that may use the volume; each takes the volume lock and then the manager's
// lock itself (CategoryLockGuard) and holds both to its end, as the manager's own calls do.
#pragma once

namespace quarn {

class CATMAN;

// Writes the categories to a new file at path, or to standard output for a null or empty path.
// 0 on success, -1 when the file cannot be written (nothing is left of a partial file then).
int exportCategoryFile(CATMAN& manager, const char* path);
// Reads a category file. 1 after the last line; -1 when the file cannot be opened (nothing
// changes then). The store's alias patterns are rebuilt afterwards.
int importCategoryFile(CATMAN& manager, const char* path);

} // namespace quarn
