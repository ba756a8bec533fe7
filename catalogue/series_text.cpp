/*
 * Derives the common name of a numbered series from one file name by cutting the extension, the
 * closing number and the separators around it.
 */
#include "catalogue/series_text.h"

#include <algorithm>
#include <cstring>

namespace quarn {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isSeparator(char c)
{
    return isBlank(c) || std::strchr("-_.#:,;()[]{}<>", c) != nullptr;
}

// The text with trailing blanks and separators removed.
std::string_view trimTail(std::string_view text)
{
    while (!text.empty() && isSeparator(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string seriesNameOf(std::string_view name, int minChars)
{
    const size_t dot = name.rfind('.');
    // A dot in first place is kept, so ".012" does not lose its whole name as an extension.
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    // Trimming before the digit test lets "Trip (12).jpg" pass: "Trip (12)" becomes "Trip (12",
    // then "Trip (", then "Trip".
    name = trimTail(name);
    if (name.empty() || !isDigit(name.back()))
        return {};
    while (!name.empty() && isDigit(name.back()))
        name.remove_suffix(1);
    name = trimTail(name);
    return static_cast<int>(name.size()) < std::max(minChars, 1) ? std::string() : std::string(name);
}

} // namespace quarn
