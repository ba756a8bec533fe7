// The texts of the news list's columns and the column widths the settings keep: pure functions
// of their arguments, shared by the news page's controller and its tests.
//
// Ownership: none (free functions). Threads: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quarn::NewsListTexts {

// Column widths as the settings keep them: decimal integers, one per column in column order,
// separated by anything else; an empty text or a missing or zero width takes the column's
// default. Only the first 49 characters are read.
std::vector<int> parseColumnWidths(const std::string& text, const std::vector<int>& defaults);
// The state column of an article row; updating: one part of a set came whole ("100%").
std::string stateText(int state, bool updating);
// The size column: whole kilobytes, at least 1 ("1KB").
std::string sizeText(int32_t bytes);
// Lines (article number, subject) as the combine dialog offers them: the parts of one post in
// the order their subjects number them; any other lines as given.
std::vector<std::pair<int32_t, std::string>> inPartOrder(std::vector<std::pair<int32_t, std::string>> lines);

} // namespace quarn::NewsListTexts
