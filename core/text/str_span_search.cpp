/*
 * Finds characters, character sets and patterns in a span, and compares text with or without case.
 * The search functions differ only in a small callback that says how many matches begin at a
 * position; walk does the stepping, the counting and the building of the result. A hit is a view
 * from the match to the span's end, and a miss is a null span. The contains and occurrence
 * functions for text are built on those searches.
 */
#include "core/text/str_span_search.h"

#include "core/text/str_span.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace quarn {

namespace {

// The inner cast is required: std::tolower is undefined for negative values other than EOF, which
// a signed char above 127 would give.
inline unsigned char fold(char c)
{
    return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

inline bool sameChar(char a, char b, bool foldCase)
{
    return foldCase ? fold(a) == fold(b) : a == b;
}

} // namespace

// ---------------------------------------------------------------- comparisons and membership

bool StrSpanSearch::equalsNoCase(const StrSpan& other) const
{
    // Two null spans are equal, but a null span differs from an empty one.
    if (!span_.data_ || !other.data_)
        return !span_.data_ && !other.data_;
    if (span_.length_ != other.length_)
        return false;
    for (int i = 0; i < span_.length_; ++i) {
        if (fold(span_.data_[i]) != fold(other.data_[i]))
            return false;
    }
    return true;
}

bool StrSpanSearch::equalsTextNoCase(const char* text) const
{
    if (!span_.data_ || !text)
        return !span_.data_ && !text;
    int n = std::max(span_.length_, 0);
    for (int i = 0; i < n; ++i) {
        // Testing for the NUL first stops the loop at the end of a shorter text; the check after
        // the loop rejects a longer one.
        if (text[i] == 0 || fold(text[i]) != fold(span_.data_[i]))
            return false;
    }
    return text[n] == 0;
}

bool StrSpanSearch::containsCharNoCase(char c) const
{
    for (int i = 0; span_.data_ && i < span_.length_; ++i) {
        if (fold(span_.data_[i]) == fold(c))
            return true;
    }
    return false;
}

bool StrSpanSearch::containsText(const char* text) const
{
    return !searchText(text, 1, false, 0).isNull();
}

bool StrSpanSearch::containsTextNoCase(const char* text) const
{
    return !searchText(text, 1, true, 0).isNull();
}

StrSpan StrSpanSearch::occurrence(const StrSpan& pattern, int nth) const
{
    // Case is always folded here. A positive nth starts at the first character, a negative one at
    // the last and goes backwards.
    StrSpan found = searchSpan(pattern, nth, true, nth < 0 ? -1 : 0);
    if (found.isNull())
        return found;
    // The hit runs to the span's end, so it is narrowed to the pattern's length; the capacity is
    // kept.
    return StrSpan::rawView(found.data_, pattern.length_, found.capacity_);
}

StrSpan StrSpanSearch::occurrence(const char* pattern, int nth) const
{
    StrSpan found = searchText(pattern, nth, true, nth < 0 ? -1 : 0);
    if (found.isNull())
        return found;
    return StrSpan::rawView(found.data_, static_cast<int>(std::strlen(pattern)), found.capacity_);
}

// ---------------------------------------------------------------- search engines

template <typename CountAt> StrSpan StrSpanSearch::walk(int nth, int start, CountAt countAt) const
{
    if (!span_.data_ || nth == 0)
        return {};
    int64_t s = start;
    if (s < 0)
        s += span_.length_;
    if (s < 0 || s >= span_.length_)
        return {};
    // Widened before negating, because the lowest int has no positive counterpart in 32 bits.
    int64_t wanted = nth > 0 ? static_cast<int64_t>(nth) : -static_cast<int64_t>(nth);
    int64_t count = 0;
    if (nth > 0) {
        for (int64_t p = s; p < span_.length_; ++p) {
            int k = countAt(static_cast<int>(p));
            // If the pattern does not fit here, it fits at no later position either. The backward
            // loop skips on instead, since earlier positions may have room.
            if (k < 0)
                break;
            count += k;
            // One position can add more than 1, so the count may jump past wanted and a test for
            // equality would miss it.
            if (count >= wanted)
                return StrSpan::rawView(span_.data_ + p, span_.length_ - static_cast<int>(p),
                    span_.capacity_ - static_cast<int>(p));
        }
    } else {
        for (int64_t p = s; p >= 0; --p) {
            int k = countAt(static_cast<int>(p));
            if (k < 0)
                continue;
            count += k;
            if (count >= wanted)
                return StrSpan::rawView(span_.data_ + p, span_.length_ - static_cast<int>(p),
                    span_.capacity_ - static_cast<int>(p));
        }
    }
    return {};
}

StrSpan StrSpanSearch::searchChar(char c, int nth, bool foldCase, int start) const
{
    return walk(nth, start, [&](int p) { return sameChar(span_.data_[p], c, foldCase) ? 1 : 0; });
}

StrSpan StrSpanSearch::searchAnyOf(const StrSpan& set, int nth, bool foldCase, int start) const
{
    if (!set.data_ || set.length_ < 1)
        return {};
    return walk(nth, start, [&](int p) {
        int k = 0;
        // Repeated characters in the set count each time: with the set "aa" on "xaya", nth 2 is
        // already reached at index 1.
        for (int i = 0; i < set.length_; ++i)
            k += sameChar(span_.data_[p], set.data_[i], foldCase) ? 1 : 0;
        return k;
    });
}

StrSpan StrSpanSearch::searchAnyOf(const char* set, int nth, bool foldCase, int start) const
{
    return searchAnyOf(StrSpan(set), nth, foldCase, start);
}

StrSpan StrSpanSearch::searchSpan(const StrSpan& pattern, int nth, bool foldCase, int start) const
{
    if (!pattern.data_ || pattern.length_ < 1 || span_.length_ < 1)
        return {};
    int m = pattern.length_;
    // Matches may overlap, as walk moves one character at a time: "aa" occurs in "aaa" at 0 and at
    // 1, and at 2 it no longer fits.
    return walk(nth, start, [&](int p) {
        if (static_cast<int64_t>(p) + m > span_.length_)
            return -1; // no longer fits inside the span
        for (int i = 0; i < m; ++i) {
            if (!sameChar(span_.data_[p + i], pattern.data_[i], foldCase))
                return 0;
        }
        return 1;
    });
}

StrSpan StrSpanSearch::searchText(const char* pattern, int nth, bool foldCase, int start) const
{
    // An empty pattern would match at every position, so it is refused here.
    if (!pattern || !*pattern || span_.length_ < 1)
        return {};
    // Unlike searchSpan, only the start of a match must lie inside the span: in the span "ab" of
    // "abc", "bc" is found at index 1.
    return walk(nth, start, [&](int p) {
        // Stops at the underlying text's NUL at the latest: it differs from every pattern byte.
        for (int i = 0; pattern[i] != 0; ++i) {
            if (!sameChar(span_.data_[p + i], pattern[i], foldCase))
                return 0;
        }
        return 1;
    });
}

} // namespace quarn
