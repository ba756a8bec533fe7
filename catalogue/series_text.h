// Series stems: the common part of the names (or titles) of files that belong to one series,
// such as "Holiday" for "Holiday 001.jpg", "Holiday 002.jpg" ..., or "Harbour at night" for the
// news posts titled "Re: Harbour at night (1/3)", "Harbour at night (2/3)" ... The index
// categories group files with the same stem once enough of them are catalogued.
//
// Pure text functions; any thread may call.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

// The stem of a file name: the extension (from the last ".") is cut off, then the trailing
// number with the separators around it (blanks, "-", "_", ".", "#" and brackets). A name that
// does not end in a number has no stem. Empty when the stem has fewer than minChars
// characters (minChars below 1 counts as 1).
std::string seriesNameOf(std::string_view name, int minChars);

// The stem of a title (a file's annotation title, often a news subject): leading "New:" and
// "Re:" words (any case, repeatedly), then a leading "ATTN" with or without ":", then one
// leading bracketed group are skipped; the rest is cut at its first tab, line feed or form
// feed, "..", web-address-like word ("www.site.com"), the word "bytes" or "part" (with the
// number before it), a number followed by "of" and a number ("3 of 10"), or a bracketed group
// that holds mostly digits ("(1/5)"); trailing blanks and separators go. Empty when the stem
// has fewer than minChars characters (minChars below 1 counts as 1).
std::string seriesTitleOf(std::string_view title, int minChars);

} // namespace quarn
