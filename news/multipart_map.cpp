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
        if (value > INT32_MAX)
            value = INT32_MAX;
        ++i;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

} // namespace

bool MultipartMap::parseSubject(const char* subject, SubjectParts* out)
{
    if (!subject || !*subject)
        return false;
    const int length = static_cast<int>(std::strlen(subject));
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
    int32_t n = numberOf(subject + open + 1, slash - open - 1);
    int32_t m = numberOf(subject + slash + 1, close - slash - 1);
    if (m < n || m <= 1 || n <= 0 || m > kMaxParts)
        return false;
    if (out) {
        out->part = n;
        out->count = m;
        out->baseName.assign(subject, static_cast<size_t>(open));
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
    return total >= 1 && highestPart() <= total && parts.size() == static_cast<size_t>(total);
}

std::vector<int32_t> MultipartEntry::missingParts(size_t most) const
{
    std::vector<int32_t> missing;
    size_t at = 0;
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
    if (at != parts.end() && at->part == n)
        at->article = article;
    else
        parts.insert(at, { n, article });
}

void MultipartMap::addPart(const std::string& baseName, int32_t number, int32_t n, int32_t m)
{
    if (n < 1 || n > kMaxParts || m < 1 || m > kMaxParts)
        return;
    auto found = map_.find(baseName);
    if (found != map_.end()) {
        found->second->record(n, number);
        return;
    }
    auto entry = std::make_unique<MultipartEntry>();
    entry->baseName = baseName;
    entry->total = m;
    entry->record(n, number);
    map_.emplace(entry->baseName, entry.get());
    ordered_.push_back(std::move(entry));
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
