/*
 * Edits a text window inside its existing buffer. Most operations find the NUL that ends the
 * underlying text, check that the result stays below the capacity, shift the tail with memmove and
 * then adjust the span's length. The checks come before the first write, and the shift carries the
 * NUL along. A source that may lie in the same buffer is copied aside first or moved with memmove.
 * appendText goes through appendSpan, and replaceWith resizes with remove or insertChars before it
 * copies.
 */
#include "core/text/str_span_edit.h"

#include "core/text/str_span.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace quarn {

// Compares addresses as integers, because ordering pointers into different objects is unspecified.
// The extra 1 in hi takes in the byte just after the room, where the NUL of a view sits when its
// capacity equals its length.
bool StrSpanEdit::overlaps(const char* p) const
{
    if (!p || !span_.data_)
        return false;
    auto lo = reinterpret_cast<uintptr_t>(span_.owned_ ? span_.owned_ : span_.data_);
    auto hi = reinterpret_cast<uintptr_t>(span_.data_) + static_cast<uintptr_t>(span_.room()) + 1;
    auto at = reinterpret_cast<uintptr_t>(p);
    return at >= lo && at < hi;
}

bool StrSpanEdit::insertChars(char c, int n)
{
    if (!span_.data_ || n < 1)
        return false;
    int end = span_.textEnd();
    // The shifted NUL lands at end + n, which must be below the capacity: with end 5 and capacity
    // 8, n = 2 puts it at 7 and fits, while n = 3 is refused. The 64-bit sum keeps a large n from
    // overflowing.
    if (end < 0 || static_cast<int64_t>(end) + n >= span_.capacity_)
        return false;
    std::memmove(span_.data_ + n, span_.data_, static_cast<size_t>(end) + 1);
    std::memset(span_.data_, c, static_cast<size_t>(n));
    span_.length_ += n;
    return true;
}

bool StrSpanEdit::insert(const char* text, int pos)
{
    if (!span_.data_ || !text || !*text)
        return false;
    // With length 5, pos -1 becomes 4, so the text goes in before the last character; pos equal to
    // the length appends.
    if (pos < 0)
        pos += span_.length_;
    if (pos < 0 || pos > span_.length_)
        return false;
    size_t m = std::strlen(text);
    int end = span_.textEnd();
    if (end < 0 || static_cast<int64_t>(end) + static_cast<int64_t>(m) >= span_.capacity_)
        return false;
    std::string copy;
    // The shift below would alter a source lying in this buffer, so its bytes are saved first.
    if (overlaps(text)) {
        copy.assign(text, m);
        text = copy.c_str();
    }
    std::memmove(span_.data_ + pos + m, span_.data_ + pos, static_cast<size_t>(end - pos) + 1);
    std::memcpy(span_.data_ + pos, text, m);
    span_.length_ += static_cast<int32_t>(m);
    return true;
}

bool StrSpanEdit::appendChars(char c, int n)
{
    if (!span_.data_ || n < 0)
        return false;
    int end = span_.textEnd();
    if (end < 0 || static_cast<int64_t>(end) + n >= span_.capacity_)
        return false;
    // Opens the gap at the span's end, not the text's end: for the span "ab" of "abcd", two '-'
    // give "ab--cd" and length 4.
    std::memmove(span_.data_ + span_.length_ + n, span_.data_ + span_.length_,
        static_cast<size_t>(end - span_.length_) + 1);
    std::memset(span_.data_ + span_.length_, c, static_cast<size_t>(n));
    span_.length_ += n;
    return true;
}

bool StrSpanEdit::appendSpan(const StrSpan& other)
{
    if (!span_.data_)
        return false;
    // Nothing to add counts as success, whatever the capacity.
    if (!other.data_ || other.length_ <= 0)
        return true;
    int end = span_.textEnd();
    if (end < 0 || static_cast<int64_t>(end) + other.length_ >= span_.capacity_)
        return false;
    std::string copy;
    const char* from = other.data_;
    if (overlaps(from)) {
        copy.assign(from, static_cast<size_t>(other.length_));
        from = copy.data();
    }
    size_t m = static_cast<size_t>(other.length_);
    std::memmove(span_.data_ + span_.length_ + m, span_.data_ + span_.length_,
        static_cast<size_t>(end - span_.length_) + 1);
    std::memcpy(span_.data_ + span_.length_, from, m);
    span_.length_ += other.length_;
    return true;
}

bool StrSpanEdit::appendText(const char* text)
{
    if (!span_.data_)
        return false;
    if (!text)
        return true;
    size_t m = std::strlen(text);
    if (m > INT_MAX)
        return false;
    // The cast only satisfies rawView's parameter; appendSpan reads through the pointer and never
    // writes.
    return appendSpan(StrSpan::rawView(const_cast<char*>(text), static_cast<int>(m), static_cast<int>(m)));
}

bool StrSpanEdit::appendBounded(const char* text, int n)
{
    if (!span_.data_ || !text || !*text || span_.length_ < 0)
        return false;
    size_t count = n < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(n));
    // Only the span's own length counts here, since the text after it is overwritten; no search
    // for the old NUL is needed.
    if (static_cast<int64_t>(span_.length_) + static_cast<int64_t>(count) >= span_.capacity_)
        return false;
    std::memmove(span_.data_ + span_.length_, text, count);
    span_.length_ += static_cast<int32_t>(count);
    span_.data_[span_.length_] = 0;
    return true;
}

bool StrSpanEdit::appendRepeated(char c, int n)
{
    if (!span_.data_ || span_.length_ < 0 || static_cast<int64_t>(span_.length_) + n >= span_.capacity_)
        return false;
    if (n == 1) {
        span_.data_[span_.length_++] = c;
    } else if (span_.length_ < n) {
        // Here n is a target length: length 3 with n = 5 writes two characters, while length 5
        // with n = 3 writes none and keeps the length.
        std::memset(span_.data_ + span_.length_, c, static_cast<size_t>(n - span_.length_));
        span_.length_ = n;
    }
    span_.terminateAt(span_.length_);
    return true;
}

bool StrSpanEdit::truncateAt(int pos)
{
    if (!span_.data_)
        return false;
    if (pos < 0)
        pos = span_.length_;
    // The bound is the capacity, so pos may lie past the span; the NUL then cuts the underlying
    // text and the length stays.
    if (pos < 0 || pos >= span_.capacity_)
        return false;
    span_.data_[pos] = 0;
    if (pos < span_.length_)
        span_.length_ = pos;
    return true;
}

bool StrSpanEdit::remove(int pos, int count)
{
    if (!span_.data_ || pos < 0)
        return false;
    if (count < 0)
        count = span_.length_ - pos;
    if (count < 1 || static_cast<int64_t>(pos) + count > span_.length_)
        return false;
    int end = span_.textEnd();
    if (end >= 0) {
        // Removing 2 at pos 1 from "abcdef" (end 6) moves 4 bytes, "def" and its NUL, and leaves
        // "adef".
        std::memmove(
            span_.data_ + pos, span_.data_ + pos + count, static_cast<size_t>(end - pos - count) + 1);
    } else {
        // No NUL inside the known room: move what is there and end the text after it.
        int64_t last = span_.room();
        std::memmove(span_.data_ + pos, span_.data_ + pos + count, static_cast<size_t>(last - pos - count));
        // count is at least 1 here, so this index stays inside the room.
        span_.data_[last - count] = 0;
    }
    span_.length_ -= count;
    return true;
}

bool StrSpanEdit::replaceWith(const StrSpan& other)
{
    if (!span_.data_ || other.length_ < 0)
        return false;
    int m = other.length_;
    if (m > 0 && !other.data_)
        return false;
    std::string copy;
    const char* from = other.data_;
    if (m > 0 && overlaps(from)) {
        copy.assign(from, static_cast<size_t>(m));
        from = copy.data();
    }
    if (m < span_.length_) {
        if (!remove(0, span_.length_ - m))
            return false;
    } else if (m > span_.length_) {
        int end = span_.textEnd();
        if (end < 0 || static_cast<int64_t>(m - span_.length_) + end >= span_.capacity_)
            return false;
        bool atEnd = end == span_.length_;
        // The spaces are placeholders that make room at the front: for "abc" in "abc;x" replaced
        // by "hello", two are inserted, then the copy below overwrites the first five characters
        // and leaves "hello;x".
        if (!insertChars(' ', m - span_.length_))
            return false;
        if (atEnd)
            span_.terminateAt(m);
    }
    if (m > 0)
        std::memcpy(span_.data_, from, static_cast<size_t>(m));
    return true;
}

} // namespace quarn
