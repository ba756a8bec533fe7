// StrSpanEdit: editing a text span in place, within the room its capacity gives.
//
// Reached as `span.edit()`: a small value over a reference to the span that owns nothing. It
// must not outlive the span it was made from; use it within the expression that made it. The
// edits write into the text the span views (and change the span's length), so the span must
// view writable text, never a string literal.
//
// Each edit moves the underlying text after the edit point (up to and including its NUL) and
// returns false, changing nothing, when data is null or the moved text with its NUL would not
// stay below the capacity. Nothing throws.
//
// Threads: as the span, one thread at a time.
#pragma once

namespace quarn {

class StrSpan;

class StrSpanEdit {
public:
    explicit StrSpanEdit(StrSpan& span)
        : span_(span)
    { }

    bool insertChars(char c, int n);
    // Inserts text at pos (a negative pos counts from the end).
    bool insert(const char* text, int pos);
    bool appendChars(char c, int n);
    bool appendSpan(const StrSpan& other);
    bool appendText(const char* text);
    // Writes min(strlen(text), n) characters (all for a negative n) after the span and a NUL
    // after them; the text that followed the span is overwritten, not moved.
    bool appendBounded(const char* text, int n);
    // Appends one c for n == 1, else pads with c up to length n; then ends the text with a NUL.
    bool appendRepeated(char c, int n);
    // Writes a NUL at pos (the span's end for a negative pos) and shortens the span to it.
    bool truncateAt(int pos);
    // Removes count characters at pos (to the span's end for a negative count).
    bool remove(int pos, int count);
    // Replaces the span's characters with those of other, growing or shrinking in place.
    bool replaceWith(const StrSpan& other);

private:
    // True when p lies in the span's buffer (from the owned buffer's start, or data, to the end
    // of its room): such a source is copied aside before the text moves under it.
    bool overlaps(const char* p) const;

    StrSpan& span_;
};

} // namespace quarn
