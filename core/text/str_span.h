// StrSpan: the program's common text value.
//
// A span is a window on a NUL-terminated character string: `data` is its first character,
// `length` the number of characters it covers (the text may run on past it), and `capacity`
// the number of bytes available from `data` on, which is the room that insert, append and
// remove work in without reallocating. A span either views text that belongs to someone else
// or owns a heap buffer (allocated with malloc, freed with free).
//
// Ownership and lifetime:
// - A view never frees what it views; the viewed text must outlive the view and every view
//   taken from it (search results, splits, trims and tokens are all views).
// - An owning span frees its buffer when destroyed, cleared, assigned, or pointed at text
//   outside the buffer. Copying an owning span makes an owned copy; `release` hands the buffer
//   to the caller, who then frees it with std::free.
// - Editing operations write into the viewed text, so a view of constant text (a string
//   literal) must only be read.
//
// Characters are bytes. Case-insensitive operations fold both sides with std::tolower,
// whitespace is std::isspace and digits std::isdigit. Searches count occurrences so that nth 1
// is the first, a negative nth counts backwards from the start point (-1 the last one before
// it), and nth 0 finds nothing. Failures are reported as false, 0 or a null span; nothing
// throws.
//
// The searches and the comparisons that fold case are a part of their own, StrSpanSearch
// (`span.search()`); the edits in place within the capacity are another, StrSpanEdit
// (`span.edit()`). This face keeps construction, ownership, reading and moving the window.
//
// Not synchronised: a span and the text it views belong to one thread at a time.
#pragma once

#include "core/text/str_span_edit.h"
#include "core/text/str_span_search.h"

#include <cstdint>
#include <string_view>

namespace quarn {

class StrSpan {
public:
    // A null span: no data, length 0, capacity -1 (not yet measured).
    StrSpan() = default;
    // A view on text. A negative length means the whole NUL-terminated text; a negative
    // capacity becomes the length when that is at least 1. A null text gives a null span.
    StrSpan(const char* text, int length = -1, int capacity = -1);
    // Copies the window; when the source owns its buffer the copy owns a copy of the text.
    StrSpan(const StrSpan& other);
    // Takes over an owned buffer; a view is copied as a view. The source is left null.
    StrSpan(StrSpan&& other) noexcept;
    // Frees the own buffer and copies the window; the result owns a copy of the text when
    // either this span owned a buffer before or the source owns one.
    StrSpan& operator=(const StrSpan& other);
    // As the copy, but takes the source's buffer instead of copying it when the source owns one.
    StrSpan& operator=(StrSpan&& other) noexcept;
    ~StrSpan();

    // The parts: the searches and case-folding comparisons over this span, and the edits in
    // place. Each holds a reference to this span and lives no longer than the expression
    // that uses it.
    StrSpanSearch search() const { return StrSpanSearch(*this); }
    StrSpanEdit edit() { return StrSpanEdit(*this); }

    // ---- construction, assignment, ownership ----

    // Overwrites the text in place when it fits (see overwrite); otherwise becomes a view of
    // text (when text is not null).
    StrSpan& assignText(const char* text);
    // In-place assignment: copies text over the start of the span when it fits (its length is
    // at most the span's length, or the underlying text is empty and it stays below the
    // capacity, or the text after the span plus it and a NUL fit the capacity). Whenever data
    // and text are set, the underlying text is then cut with a NUL at the span's end.
    bool overwrite(const char* text);
    // Frees the owned buffer; the span becomes null with length and capacity 0.
    void clear();
    // Copies the text into a new buffer of size bytes that the span owns. Size -1 means
    // length + 1; a size below 1 then means the whole underlying text and its NUL. A null span
    // gets an empty buffer of size bytes. Fails when a buffer is already owned or size is 0.
    bool makeOwned(int size);
    // Without an owned buffer: makeOwned(size). With one: grows it so that size bytes are
    // available from data on. True only when it allocated.
    bool reserve(int size);
    // Gives up the owned buffer (the caller frees it with std::free); the span keeps viewing it.
    char* release();
    // Views text (the whole NUL-terminated text when length is negative) with capacity equal
    // to the length; an owned buffer is freed unless text lies inside it.
    void setView(const char* text, int length);
    bool setText(const char* text);
    // Views text and sets the length to n as given.
    bool setTextLen(const char* text, int n);
    void setLength(int n) { length_ = n < 0 ? 0 : n; }
    void setCapacity(int n) { capacity_ = n; }

    bool isValid() const { return data_ != nullptr && length_ >= 0; }
    bool isNull() const { return data_ == nullptr; }
    bool ownsBuffer() const { return owned_ != nullptr; }
    const char* data() const { return data_; }
    char* data() { return data_; }
    int length() const { return length_; }
    int capacity() const { return capacity_; }
    // The span's characters; empty for a null span.
    std::string_view view() const;

    // ---- reading and comparing ----

    // Copies at most size - 1 characters and a NUL into buffer and returns the count; a
    // negative size copies the whole span. Without data, writes an empty string (size >= 1).
    int copyTo(char* buffer, int size) const;
    // Character i; a negative i counts from the end (-1 the last); 0 outside the span.
    char charAt(int i) const;
    // Address of character i (as charAt); outside the span, the address of a scratch byte
    // shared by all spans of the calling thread.
    char* at(int i);
    // True when the span's characters are exactly text (both null counts as equal).
    bool operator==(const char* text) const;
    bool equals(const StrSpan& other) const;
    bool contains(char c) const;
    // Decimal value of the first run of digits, negative when a '-' stands right before it.
    // Values beyond the 32-bit range saturate.
    int toInt() const;
    // Decimal number from the first digit on, with an optional fraction ("-.5", ".5", "-3.25").
    double toDouble() const;

    // ---- moving the window ----

    // Drops the first n characters (0 <= n <= length).
    bool skip(int n);
    // n >= 0: takes the next n characters after the span into it, only when all n are there
    // before a NUL and inside the capacity. n < 0: shortens the span when it stays >= 0.
    bool extend(int n);
    bool seekToChar(char c, int nth);
    bool seekToAnyOf(const StrSpan& set, int nth);
    bool seekToAnyOf(const char* set, int nth);
    // Grows the span to the end of the underlying text (read up to its NUL), then ends it just
    // after the nth occurrence of c searched from start; when absent the old length comes back.
    bool cutAfterChar(char c, int nth, int start);
    // The same with a text; the span ends just after the occurrence's first character.
    bool cutAfterText(const char* text, int nth, int start);
    // Mode 0 without leading whitespace, 1 without trailing, 2 without both; a null span for
    // another mode.
    StrSpan trimmed(int mode) const;
    // Side 0: the view before the nth c; side 1: the view after it. Null when absent.
    StrSpan splitAtChar(char c, int side, int nth) const;
    // The same around the nth occurrence of a pattern span (side 1 starts after all of it).
    StrSpan splitAtText(const StrSpan& pattern, int side, int nth) const;

private:
    // The parts read and write the four fields directly, as the face does.
    friend class StrSpanSearch;
    friend class StrSpanEdit;

    static StrSpan rawView(char* data, int length, int capacity);
    // Bytes known to belong to the span's buffer: the capacity, or the length when larger.
    int64_t room() const;
    // Index of the NUL that ends the underlying text, searched from the span's end inside
    // room(); -1 when there is none.
    int textEnd() const;
    // Writes a NUL at pos when pos lies inside the span's room and is not already a NUL.
    void terminateAt(int64_t pos);
    bool takeView(const StrSpan& found);
    void freeOwned();
    // Makes this span an owned copy of other's window (used by assignment), keeping the old
    // buffer until the copy is made so that other may view it.
    void assignOwnedCopy(const StrSpan& other);

    char* owned_ = nullptr;
    char* data_ = nullptr;
    int32_t length_ = 0;
    int32_t capacity_ = -1;
};

} // namespace quarn
