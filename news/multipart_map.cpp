/*
 * Groups the articles of split binary posts: a subject is cut into base name, part number and part
 * count, and the article number is filed under the entry of that base name. addSubject and addPart
 * both end in entryFor, which finds or makes the entry, and record, which keeps its parts sorted.
 * lookupComplete runs the same cut on a subject and tells whether that post can be taken as a
 * whole. The entries live in ordered_, while map_ is an index whose keys are views of the entries'
 * own names, so the two must change together.
 */
#include "news/multipart_map.h"

#include <algorithm>
#include <cstring>

namespace quarn {
namespace {

// The decimal value of text[0, length): leading blanks and one sign skipped, digits up to the
// first non-digit, 0 when there are none. Values beyond the int32 range are clamped.
int32_t numberOf(const char* text, int length)
{
    int i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        // Clamping inside the loop keeps the next multiplication by ten far from the int64 limit,
        // however many digits follow.
        if (value > INT32_MAX)
            value = INT32_MAX;
        ++i;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

} // namespace

// With "holiday.jpg (2/5)" the searches stop at close 16, slash 14 and open 12, which gives n 2, m
// 5 and a base length of 12, the blank before the bracket included. On false, n and m may already
// have been overwritten.
bool MultipartMap::cut(const char* subject, size_t size, int32_t* n, int32_t* m, size_t* baseLength)
{
    if (!subject || size == 0 || size > static_cast<size_t>(INT32_MAX))
        return false;
    const int length = static_cast<int>(size);
    // Searches run backwards and never look at index 0.
    int close = length - 1;
    while (close > 0 && subject[close] != ']' && subject[close] != ')')
        --close;
    if (close <= 0)
        return false;
    int slash = close - 1;
    while (slash > 0 && subject[slash] != '/')
        --slash;
    if (slash <= 0)
        return false;
    int open = slash - 1;
    while (open > 0 && subject[open] != '[' && subject[open] != '(')
        --open;
    if (open <= 0)
        return false;
    if (slash - open > kMaxNumberText || close - slash > kMaxNumberText)
        return false;
    *n = numberOf(subject + open + 1, slash - open - 1);
    *m = numberOf(subject + slash + 1, close - slash - 1);
    // Text without digits reads as 0, so "(a/b)" fails here, and so does "(1/1)", whose count is
    // not above 1.
    if (*m < *n || *m <= 1 || *n <= 0 || *m > kMaxParts)
        return false;
    *baseLength = static_cast<size_t>(open);
    return true;
}

bool MultipartMap::parseSubject(const char* subject, SubjectParts* out)
{
    int32_t n = 0, m = 0;
    size_t base = 0;
    if (!subject || !cut(subject, std::strlen(subject), &n, &m, &base))
        return false;
    if (out) {
        out->part = n;
        out->count = m;
        out->baseName.assign(subject, base);
    }
    return true;
}

int32_t MultipartEntry::articleOf(int32_t n) const
{
    auto at = std::lower_bound(
        parts.begin(), parts.end(), n, [](const Part& p, int32_t value) { return p.part < value; });
    return at != parts.end() && at->part == n ? at->article : 0;
}

bool MultipartEntry::allPartsSeen() const
{
    // Part numbers are unique and start at 1, so total of them with none above total must be
    // exactly 1 to total. Parts 1, 2, 4 with total 3 have the right size but fail on the highest
    // part.
    return total >= 1 && highestPart() <= total && parts.size() == static_cast<size_t>(total);
}

std::vector<int32_t> MultipartEntry::missingParts(size_t most) const
{
    std::vector<int32_t> missing;
    size_t at = 0;
    // Both sequences ascend, so one pass is enough: with total 5 and parts 1 and 3 seen, the
    // result is 2, 4, 5, or 2, 4 when most is 2.
    for (int32_t n = 1; n <= total && missing.size() < most; ++n) {
        while (at < parts.size() && parts[at].part < n)
            ++at;
        if (at >= parts.size() || parts[at].part != n)
            missing.push_back(n);
    }
    return missing;
}

void MultipartEntry::record(int32_t n, int32_t article)
{
    // Parts mostly arrive in order: the common case appends.
    if (parts.empty() || parts.back().part < n) {
        parts.push_back({ n, article });
        return;
    }
    auto at = std::lower_bound(
        parts.begin(), parts.end(), n, [](const Part& p, int32_t value) { return p.part < value; });
    if (at != parts.end() && at->part == n) {
        // A part posted again: the later copy (numbered higher by the server) is the one taken,
        // whatever order the headers came in.
        at->article = std::max(at->article, article);
    } else
        parts.insert(at, { n, article });
}

MultipartEntry* MultipartMap::entryFor(std::string_view baseName, int32_t m)
{
    auto found = map_.find(baseName);
    if (found != map_.end())
        return found->second;
    // The first article seen of a post sets its total.
    auto entry = std::make_unique<MultipartEntry>();
    entry->baseName.assign(baseName.data(), baseName.size());
    entry->total = m;
    MultipartEntry* made = entry.get();
    // The key must view the entry's own string, since the caller's baseName may be gone after the
    // call. The entry is on the heap, so the view survives growth of ordered_, but its baseName
    // must not be changed afterwards.
    map_.emplace(made->baseName, made);
    ordered_.push_back(std::move(entry));
    return made;
}

void MultipartMap::addPart(const std::string& baseName, int32_t number, int32_t n, int32_t m)
{
    // Looser than cut: a count of 1 and an n above m are accepted here.
    if (n < 1 || n > kMaxParts || m < 1 || m > kMaxParts)
        return;
    entryFor(baseName, m)->record(n, number);
}

bool MultipartMap::addSubject(const std::string& subject, int32_t number)
{
    int32_t n = 0, m = 0;
    size_t base = 0;
    if (!cut(subject.data(), subject.size(), &n, &m, &base))
        return false;
    entryFor(std::string_view(subject.data(), base), m)->record(n, number);
    return true;
}

MultipartEntry* MultipartMap::find(const std::string& baseName)
{
    auto found = map_.find(baseName);
    return found == map_.end() ? nullptr : found->second;
}

bool MultipartMap::lookupComplete(const char* subject, MultipartEntry** entry)
{
    if (entry)
        *entry = nullptr;
    SubjectParts parts;
    if (!parseSubject(subject, &parts))
        return false;
    MultipartEntry* found = find(parts.baseName);
    if (!found)
        return false;
    // Tested before the complete flag, so a surplus part withholds even an entry already marked
    // complete.
    if (found->highestPart() > found->total)
        return true; // a part number above the first article's count was seen
    if (!found->complete && found->total >= 1) {
        if (!found->allPartsSeen())
            return true;
        found->complete = 1;
    }
    if (entry)
        *entry = found;
    return true;
}

void MultipartMap::clear()
{
    map_.clear();
    ordered_.clear();
}

} // namespace quarn
