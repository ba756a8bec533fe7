#include "catalogue/series_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quarn {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isSeparator(char c)
{
    return isBlank(c) || std::strchr("-_.#:,;()[]{}<>", c) != nullptr;
}

bool startsWithWord(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

// The text with trailing blanks and separators removed (brackets too when asked).
std::string_view trimTail(std::string_view text, bool brackets)
{
    while (!text.empty() && isSeparator(text.back()) && (brackets || !std::strchr("()[]{}<>", text.back())))
        text.remove_suffix(1);
    return text;
}

std::string_view skipBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string stemOrNothing(std::string_view stem, int minChars)
{
    if (static_cast<int>(stem.size()) < std::max(minChars, 1))
        return {};
    return std::string(stem);
}

char partnerOf(char open)
{
    switch (open) {
    case '(':
        return ')';
    case '<':
        return '>';
    case '[':
        return ']';
    case '{':
        return '}';
    default:
        return 0;
    }
}

// Where a word ending at `end` (exclusive) starts: after the blank before it.
size_t wordStart(std::string_view text, size_t end)
{
    while (end > 0 && !isBlank(text[end - 1]))
        --end;
    return end;
}

// The start of the number (and blanks) just before position i, or i when there is none.
size_t backOverNumber(std::string_view text, size_t i)
{
    size_t j = i;
    while (j > 0 && isBlank(text[j - 1]))
        --j;
    const size_t digitsEnd = j;
    while (j > 0 && isDigit(text[j - 1]))
        --j;
    return j < digitsEnd ? j : i;
}

bool webWordAt(std::string_view text, size_t dot)
{
    static constexpr std::string_view kEndings[] = { "com", "net", "org", "edu", "gov", "biz", "info", "co" };
    const std::string_view rest = text.substr(dot + 1);
    for (std::string_view ending : kEndings)
        if (startsWithWord(rest, ending) && (rest.size() == ending.size() || !isLetter(rest[ending.size()])))
            return true;
    return false;
}

// True when the bracketed group from `open` holds mostly digits; `close` receives its end.
bool mostlyDigitsGroup(std::string_view text, size_t open, size_t& close)
{
    const char partner = partnerOf(text[open]);
    close = text.find(partner, open + 1);
    if (close == std::string_view::npos)
        return false;
    int digits = 0, others = 0;
    for (size_t i = open + 1; i < close; ++i) {
        if (isDigit(text[i]))
            ++digits;
        else if (!isBlank(text[i]))
            ++others;
    }
    return digits > 0 && digits > others;
}

// The position of the first point at which a title stops being its series name.
size_t titleCut(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\t' || c == '\n' || c == '\f')
            return i;
        if (c == '.' && i + 1 < text.size() && text[i + 1] == '.')
            return i;
        if (c == '.' && i > 0 && webWordAt(text, i))
            return wordStart(text, i);
        size_t close = 0;
        if (partnerOf(c) && mostlyDigitsGroup(text, i, close))
            return i;
        const bool atWord = isLetter(c) && (i == 0 || isBlank(text[i - 1]));
        if (!atWord)
            continue;
        size_t end = i;
        while (end < text.size() && isLetter(text[end]))
            ++end;
        const std::string_view word = text.substr(i, end - i);
        if (word.size() == 5 && startsWithWord(word, "bytes"))
            return backOverNumber(text, i);
        if (word.size() == 4 && startsWithWord(word, "part"))
            return backOverNumber(text, i);
        if (word.size() == 2 && startsWithWord(word, "of")) {
            const size_t numberStart = backOverNumber(text, i);
            const std::string_view after = skipBlanks(text.substr(end));
            if (numberStart < i && !after.empty() && isDigit(after.front()))
                return numberStart;
        }
    }
    return text.size();
}

} // namespace

std::string seriesNameOf(std::string_view name, int minChars)
{
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    name = trimTail(name, true);
    if (name.empty() || !isDigit(name.back()))
        return {};
    while (!name.empty() && isDigit(name.back()))
        name.remove_suffix(1);
    return stemOrNothing(trimTail(name, true), minChars);
}

std::string seriesTitleOf(std::string_view title, int minChars)
{
    std::string_view text = skipBlanks(title);
    // "Re:" and "New:" in any order and number.
    for (bool again = true; again;) {
        again = false;
        for (std::string_view word : { std::string_view("re"), std::string_view("new") }) {
            if (!startsWithWord(text, word))
                continue;
            std::string_view rest = text.substr(word.size());
            while (!rest.empty() && rest.front() == ' ')
                rest.remove_prefix(1);
            if (!rest.empty() && rest.front() == ':') {
                text = skipBlanks(rest.substr(1));
                again = true;
            }
        }
    }
    if (startsWithWord(text, "attn")) {
        text.remove_prefix(4);
        if (!text.empty() && text.front() == ':')
            text.remove_prefix(1);
        text = skipBlanks(text);
    }
    if (!text.empty() && partnerOf(text.front())) {
        const size_t close = text.find(partnerOf(text.front()), 1);
        if (close != std::string_view::npos)
            text = skipBlanks(text.substr(close + 1));
    }
    return stemOrNothing(trimTail(text.substr(0, titleCut(text)), false), minChars);
}

} // namespace quarn
