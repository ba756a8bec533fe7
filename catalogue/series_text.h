// Series stems of file names: the common part of the names of files that belong to one series,
// such as "Holiday" for "Holiday 001.jpg", "Holiday 002.jpg" ... The index categories group
// files with the same stem once enough of them are catalogued (titles are cut by
// seriesTitleOf, catalogue/file_item.h).
//
// A pure text function; any thread may call.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

// The stem of a file name: the extension (from the last ".") is cut off, then the trailing
// number with the separators around it (blanks, "-", "_", ".", "#" and brackets). A name that
// does not end in a number has no stem. Empty when the stem has fewer than minChars
// characters (minChars below 1 counts as 1).
std::string seriesNameOf(std::string_view name, int minChars);

} // namespace quarn
