// StrSpanSearch: the search engines of a text span, and the comparisons that fold case.
//
// Reached as `span.search()`: a small value over a const reference to the span that owns
// nothing. It must not outlive the span it was made from; use it within the expression that
// made it or while the span stays unchanged. Every span it returns is a view into the
// span's text (see str_span.h for how long such views stay valid).
//
// Case-insensitive matching folds both sides with std::tolower. Searches count occurrences so
// that nth 1 is the first, a negative nth counts backwards from the start point (-1 the last
// one before it), and nth 0 finds nothing. Absence is a null span or false; nothing throws.
//
// Threads: as the span, one thread at a time.
#pragma once

namespace quarn {

class StrSpan;

class StrSpanSearch {
public:
    explicit StrSpanSearch(const StrSpan& span)
        : span_(span)
    { }

    // ---- comparisons and membership ----

    bool equalsNoCase(const StrSpan& other) const;
    bool equalsTextNoCase(const char* text) const;
    bool containsCharNoCase(char c) const;
    bool containsText(const char* text) const;
    bool containsTextNoCase(const char* text) const;
    // View on the nth occurrence (case folded): data at it, the pattern's length, the room
    // from there as capacity; a null span when absent.
    StrSpan occurrence(const StrSpan& pattern, int nth) const;
    StrSpan occurrence(const char* pattern, int nth) const;

    // ---- search engines ----
    // Each returns the view (data + p, length - p, capacity - p) on the nth match at position
    // p, walking from start (a negative start counts from the end) forwards for nth > 0 and
    // backwards for nth < 0; a null span when there is none.

    StrSpan searchChar(char c, int nth, bool foldCase, int start) const;
    // Each character of the set counts on its own, so a character twice in the set counts
    // twice at one position.
    StrSpan searchAnyOf(const StrSpan& set, int nth, bool foldCase, int start) const;
    StrSpan searchAnyOf(const char* set, int nth, bool foldCase, int start) const;
    // The whole pattern must lie inside the span.
    StrSpan searchSpan(const StrSpan& pattern, int nth, bool foldCase, int start) const;
    // The pattern is compared up to its NUL and may run on into the text after the span.
    StrSpan searchText(const char* pattern, int nth, bool foldCase, int start) const;

private:
    // Counts matches position by position (countAt returns how many match at p, or -1 when
    // the pattern no longer fits there) and returns the view on the nth one.
    template <typename CountAt> StrSpan walk(int nth, int start, CountAt countAt) const;

    const StrSpan& span_;
};

} // namespace quarn
