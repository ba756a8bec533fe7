// FileItem's title texts: the series name cut out of an annotation title and the normal form
// of an author.
#include "catalogue/file_item.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quarn {

namespace {

// Folds byte by byte with tolower, so it depends on the C locale. The result is a copy of its own
// and does not refer to the title the view points into.
std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool startsWithNoCase(std::string_view text, std::string_view word)
{
    // A text shorter than the word cannot start with it, and this test keeps text[i] below inside
    // the view.
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i]))
            != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

void trimFront(std::string& s, const char* chars)
{
    // When every character belongs to the set there is no position to keep, so the whole string
    // goes: a title of blanks becomes empty.
    const size_t at = s.find_first_not_of(chars);
    s.erase(0, at == std::string::npos ? s.size() : at);
}

void trimBack(std::string& s, const char* chars)
{
    const size_t at = s.find_last_not_of(chars);
    // at is the last character kept, so the erase starts one behind it.
    s.erase(at == std::string::npos ? 0 : at + 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Series title and author

namespace {

// Endings of words that read as web addresses.
const char* const kAddressEndings[] = { "com", "net", "org", "edu", "gov", "mil", "info", "biz", "html",
    "htm", "de", "uk", "fr", "nl", "jp" };

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Zero also serves as "not an opening bracket", which lets seriesTitleOf use the answer directly
// as a condition.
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

// The word starting at i (letters and digits).
std::string_view wordAt(std::string_view s, size_t i)
{
    // i must not lie beyond the end, where substr throws. The result is a view into s and must be
    // used up before s changes.
    size_t j = i;
    while (j < s.size() && isWordChar(s[j]))
        ++j;
    return s.substr(i, j - i);
}

} // namespace

// Strips marks from the front first, then finds one cut position from the back and trims what the
// cut leaves. "Re: Summer trip (3/12) part 2" loses "Re:", is cut at "part", then at "(3/12)", and
// ends as "Summer trip". A title that begins with a cut mark ends empty.
std::string seriesTitleOf(const std::string& title)
{
    std::string s = title;
    // Reply and forward marks: "New:" and "Re:" (any case) as often as they come.
    for (int rounds = 0; rounds < 100; ++rounds) {
        trimFront(s, " \t");
        if (startsWithNoCase(s, "re:"))
            s.erase(0, 3);
        else if (startsWithNoCase(s, "new:"))
            s.erase(0, 4);
        else
            break;
    }
    trimFront(s, " \t");
    if (startsWithNoCase(s, "attn")) {
        s.erase(0, 4);
        if (!s.empty() && s[0] == ':')
            s.erase(0, 1);
        trimFront(s, " \t");
    }
    if (!s.empty()) {
        // A leading bracketed group goes whatever it holds: "[club] Harbour" becomes "Harbour".
        // Without its closing partner it stays.
        if (const char close = partnerOf(s[0])) {
            const size_t end = s.find(close, 1);
            if (end != std::string::npos) {
                s.erase(0, end + 1);
                trimFront(s, " \t");
            }
        }
    }

    // From the end backwards, cut at each mark of a part number, size or address.
    size_t cut = s.size();
    // The test comes before the decrement, so the body sees the last index down to 0 and the
    // unsigned k is not used after wrapping. The text keeps its length during the loop; only cut
    // moves.
    for (size_t k = s.size(); k-- > 0;) {
        const char c = s[k];
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            cut = k;
            continue;
        }
        // In a run of dots each one with a dot behind it matches, so going backwards the cut ends
        // up at the first dot of the run.
        if (c == '.' && k + 1 < s.size() && s[k + 1] == '.') {
            cut = k;
            continue;
        }
        // Words are compared from their first character and as a whole, so "party" and "apart" do
        // not count as "part".
        const bool wordStart = isWordChar(c) && (k == 0 || !isWordChar(s[k - 1]));
        if (wordStart) {
            const std::string word = lowerCopy(wordAt(s, k));
            // The dot in front is what tells an ending from an ordinary word: "Beach photo.html"
            // is cut before "photo".
            if (k > 0 && s[k - 1] == '.') {
                for (const char* ending : kAddressEndings) {
                    if (word == ending) {
                        // Cut before the whole address-like word (back to a blank).
                        size_t start = k - 1;
                        while (start > 0 && s[start - 1] != ' ' && s[start - 1] != '\t')
                            --start;
                        cut = start;
                        break;
                    }
                }
            }
            if (word == "part") {
                cut = k;
                continue;
            }
            if (word == "bytes") {
                // The size in front of it goes too ("123,456 bytes").
                size_t start = k;
                while (start > 0 && (s[start - 1] == ' ' || isDigit(s[start - 1]) || s[start - 1] == ','))
                    --start;
                cut = start;
                // The loop goes on in front of the number just removed.
                k = start;
                continue;
            }
            if (word == "of") {
                // "1 of 5": a number before and after.
                size_t before = k;
                while (before > 0 && s[before - 1] == ' ')
                    --before;
                size_t after = k + 2;
                while (after < s.size() && s[after] == ' ')
                    ++after;
                // Both neighbours must be digits, so "Best of 5" keeps its words.
                if (before > 0 && isDigit(s[before - 1]) && after < s.size() && isDigit(s[after])) {
                    while (before > 0 && isDigit(s[before - 1]))
                        --before;
                    cut = before;
                    k = before;
                    continue;
                }
            }
        }
        if (c == '(' || c == '[' || c == '{' || c == '<') {
            const size_t end = s.find(partnerOf(c), k + 1);
            if (end != std::string::npos) {
                int digits = 0, others = 0;
                for (size_t i = k + 1; i < end; ++i) {
                    if (isDigit(s[i]))
                        ++digits;
                    else if (s[i] != ' ')
                        ++others;
                }
                // Brackets count as a part number when digits are at least as many as the other
                // non-blank characters: "(3/12)" has 3 against 1 and is cut, "(2nd try)" has 1
                // against 5 and stays.
                if (digits > 0 && digits >= others)
                    cut = k;
            }
        }
    }
    s.resize(cut);
    // Removes the joint the cut leaves behind: "Sunset - part 2" is cut to "Sunset - " and becomes
    // "Sunset".
    trimBack(s, " \t-_:,;.#");
    return s;
}

// Splits at the first "<" or "(" and puts both halves together as "name (address)". With one half
// empty the other stands alone; null gives an empty string.
std::string normaliseAuthor(const char* text, size_t maxBytes)
{
    if (!text)
        return {};
    std::string s(text);
    trimFront(s, " \t\"'");
    std::string first = s;
    std::string second;
    const size_t split = s.find_first_of("<(");
    if (split != std::string::npos) {
        first = s.substr(0, split);
        second = s.substr(split);
    }
    const char* const kDrop = " \t\"'<>()";
    for (std::string* part : { &first, &second }) {
        trimFront(*part, kDrop);
        trimBack(*part, kDrop);
    }
    std::string name = first;
    std::string address = second;
    // The half with the "@" is the address, so "a@b (Ann)" and "Ann <a@b>" both give "Ann (a@b)".
    if (first.find('@') != std::string::npos && second.find('@') == std::string::npos) {
        name = second;
        address = first;
    }
    std::string out;
    if (!name.empty() && !address.empty())
        out = name + " (" + address + ")";
    else
        out = name.empty() ? address : name;
    // A limit of 32 keeps at most 31 bytes; 0 means no limit.
    if (maxBytes > 0 && out.size() > maxBytes - 1)
        out.resize(maxBytes - 1);
    return out;
}

} // namespace quarn
