/*
 * Implements a text window that either borrows memory or owns a heap buffer. data_, length_ and
 * capacity_ describe the window, while owned_ holds the start of the buffer to free and is null
 * for a view. A view shares the memory it points to and is valid only while that memory lives;
 * makeOwned() turns it into a private copy. Seeking and skipping move the window without copying,
 * so data_ may run ahead of owned_, and freeing or reallocating must go through owned_. Bytes past
 * length_ but inside room() stay known, which lets extend() widen the window again.
 */
#include "core/text/str_span.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quarn {

namespace {

// The cast matters because the ctype functions accept only unsigned char values and EOF; a plain
// char above 127 may be negative.
inline bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

inline bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Target for at() when the index is out of range. Being per thread, stray writes through that
// pointer cannot race between threads.
thread_local char scratchByte = 0;

} // namespace

// ---------------------------------------------------------------- construction, ownership

StrSpan::StrSpan(const char* text, int length, int capacity)
{
    if (!text)
        return;
    data_ = const_cast<char*>(text);
    length_ = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
    // An unstated capacity becomes the length, so "abc" gets 3 and 3. An empty text keeps the
    // negative capacity, and room() then yields 0.
    capacity_ = (capacity < 0 && length_ >= 1) ? length_ : capacity;
}

StrSpan::StrSpan(const StrSpan& other)
    : data_(other.data_)
    , length_(other.length_)
    , capacity_(other.capacity_)
{
    // Copying a view shares its memory; copying an owner duplicates the text, since two spans must
    // not free one buffer.
    if (other.owned_)
        makeOwned(-1);
}

StrSpan::StrSpan(StrSpan&& other) noexcept
    : owned_(other.owned_)
    , data_(other.data_)
    , length_(other.length_)
    , capacity_(other.capacity_)
{
    other.owned_ = nullptr;
    other.data_ = nullptr;
    other.length_ = 0;
    other.capacity_ = -1;
}

StrSpan& StrSpan::operator=(const StrSpan& other)
{
    if (this == &other)
        return *this;
    // Once either side owns memory the result is an owned copy, so an owner stays an owner even
    // when a view is assigned to it. Only view to view is a plain field copy.
    if (owned_ || other.owned_) {
        assignOwnedCopy(other);
        return *this;
    }
    data_ = other.data_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    return *this;
}

StrSpan& StrSpan::operator=(StrSpan&& other) noexcept
{
    if (this == &other)
        return *this;
    // A view has no buffer to hand over. Going through copy assignment also covers a view that
    // points into this span's own buffer, which must be copied before that buffer is freed.
    if (!other.owned_)
        return *this = static_cast<const StrSpan&>(other);
    freeOwned();
    owned_ = other.owned_;
    data_ = other.data_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.owned_ = nullptr;
    other.data_ = nullptr;
    other.length_ = 0;
    other.capacity_ = -1;
    return *this;
}

StrSpan::~StrSpan()
{
    std::free(owned_);
}

void StrSpan::assignOwnedCopy(const StrSpan& other)
{
    // The copy is made before the old buffer goes: other may be a view into it.
    StrSpan copy;
    copy.data_ = other.data_;
    copy.length_ = other.length_;
    copy.capacity_ = other.capacity_;
    copy.makeOwned(-1);
    freeOwned();
    owned_ = copy.owned_;
    data_ = copy.data_;
    length_ = copy.length_;
    capacity_ = copy.capacity_;
    // The buffer now belongs to this span; without this reset the destructor of copy would free
    // it.
    copy.owned_ = nullptr;
}

void StrSpan::freeOwned()
{
    std::free(owned_);
    owned_ = nullptr;
}

// Sets the fields exactly as given, without the constructor's measuring and capacity default. The
// result never owns its memory.
StrSpan StrSpan::rawView(char* data, int length, int capacity)
{
    StrSpan s;
    s.data_ = data;
    s.length_ = length;
    s.capacity_ = capacity;
    return s;
}

// Number of bytes from data_ on that count as present. Taking the larger value covers a capacity
// that is negative or below the length.
int64_t StrSpan::room() const
{
    return std::max<int64_t>(capacity_, length_);
}

// Offset from data_ of the first zero byte at or after the window's end, or -1 when there is none
// inside room().
int StrSpan::textEnd() const
{
    if (!data_ || length_ < 0)
        return -1;
    int64_t rest = room() - length_;
    if (rest <= 0)
        return -1;
    const void* nul = std::memchr(data_ + length_, 0, static_cast<size_t>(rest));
    return nul ? static_cast<int>(static_cast<const char*>(nul) - data_) : -1;
}

void StrSpan::terminateAt(int64_t pos)
{
    if (!data_ || pos < 0 || pos >= room())
        return;
    // A zero already in place is not rewritten, so a terminated text in read-only memory is not
    // touched here.
    if (data_[pos] != 0)
        data_[pos] = 0;
}

// Reuses the current memory if the text fits; otherwise the span becomes a view of text, which the
// caller must then keep alive. Null leaves the span unchanged.
StrSpan& StrSpan::assignText(const char* text)
{
    if (!overwrite(text) && text)
        setView(text, -1);
    return *this;
}

bool StrSpan::overwrite(const char* text)
{
    if (!data_ || !text)
        return false;
    int64_t n = static_cast<int64_t>(std::strlen(text));
    bool fits = false;
    if (n <= length_) {
        fits = true;
    } else if (data_[0] == 0) {
        fits = n < capacity_;
    } else {
        int end = textEnd();
        // The characters between the window's end and the terminator count as used. With length_
        // 2, the terminator at 5 and capacity_ 10, a text of 6 needs 3 + 6 + 1 = 10 and fits,
        // while one of 7 does not.
        if (end >= 0)
            fits = (end - length_) + n + 1 <= capacity_;
    }
    if (fits) {
        // memmove, because text may overlap the window.
        std::memmove(data_, text, static_cast<size_t>(n));
        length_ = static_cast<int32_t>(n);
    }
    // Writes nothing when length_ equals room(), so a text that fills the whole room has no
    // terminator. Users of the window must go by length_.
    terminateAt(length_);
    return fits;
}

void StrSpan::clear()
{
    freeOwned();
    data_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

// Without data, allocates an empty zeroed buffer of size bytes. With a view, copies it: -1 means
// length_ + 1 bytes, and any other negative size means as much as the text up to its terminator
// needs. Returns false, changing nothing, when the span already owns a buffer, size is 0 or
// allocation fails.
bool StrSpan::makeOwned(int size)
{
    if (!data_) {
        if (size < 1 || owned_)
            return false;
        auto* buffer = static_cast<char*>(std::calloc(static_cast<size_t>(size), 1));
        if (!buffer)
            return false;
        owned_ = data_ = buffer;
        length_ = 0;
        capacity_ = size;
        return true;
    }
    if (owned_ || size == 0)
        return false;
    // The text is read no further than the bytes the span knows to be there.
    int64_t readable = std::max<int64_t>(room(), 0);
    if (size == -1)
        size = length_ + 1;
    if (size < 1)
        size = static_cast<int>(std::min<int64_t>(strnlen(data_, static_cast<size_t>(readable)), INT_MAX - 1))
            + 1;
    auto* buffer = static_cast<char*>(std::calloc(static_cast<size_t>(size), 1));
    if (!buffer)
        return false;
    size_t limit = static_cast<size_t>(std::min<int64_t>(size - 1, readable));
    // May copy text beyond length_, so the new owner can still be extended over it. A view of
    // length 3 on "abcdef" with capacity 6 and size 10 copies all six characters and keeps length
    // 3. The zeroed buffer supplies the terminator.
    std::memcpy(buffer, data_, strnlen(data_, limit));
    owned_ = data_ = buffer;
    capacity_ = size;
    if (length_ > size - 1)
        length_ = size - 1;
    return true;
}

// False does not only mean failure: an owner that already has the capacity returns it too. On
// success the buffer may have moved, so earlier pointers and views into it are invalid.
bool StrSpan::reserve(int size)
{
    if (!owned_)
        return makeOwned(size);
    if (size <= capacity_)
        return false;
    // The part already skipped stays in the buffer and is added to both sizes. With 16 bytes and 4
    // skipped, capacity_ is 12; reserve(20) reallocates to 24 and zeroes the last 8.
    size_t offset = static_cast<size_t>(data_ - owned_);
    size_t oldSize = offset + static_cast<size_t>(std::max<int64_t>(room(), 0));
    size_t newSize = offset + static_cast<size_t>(size);
    auto* buffer = static_cast<char*>(std::realloc(owned_, newSize));
    if (!buffer)
        return false;
    if (newSize > oldSize)
        std::memset(buffer + oldSize, 0, newSize - oldSize);
    owned_ = buffer;
    data_ = buffer + offset;
    capacity_ = size;
    return true;
}

// The caller takes over the buffer and must release it with std::free. The pointer is the buffer's
// start, not data_, and the span goes on as a view of the same memory.
char* StrSpan::release()
{
    char* buffer = owned_;
    owned_ = nullptr;
    return buffer;
}

void StrSpan::setView(const char* text, int length)
{
    if (owned_) {
        // A text inside the span's own buffer only moves the window, so the buffer must survive;
        // for any other text, or null, it is freed.
        bool inside = text && text >= owned_ && text < data_ + std::max<int64_t>(room(), 0);
        if (!inside)
            freeOwned();
    }
    data_ = const_cast<char*>(text);
    if (!text) {
        length_ = capacity_ = 0;
        return;
    }
    length_ = capacity_ = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
}

bool StrSpan::setText(const char* text)
{
    setView(text, -1);
    return true;
}

bool StrSpan::setTextLen(const char* text, int n)
{
    setView(text, n);
    // Keeps n as given: setView() measures the text for a negative n, but length_ stays negative,
    // which view() and copyTo() treat as empty.
    length_ = n;
    return true;
}

std::string_view StrSpan::view() const
{
    if (!data_ || length_ <= 0)
        return {};
    return std::string_view(data_, static_cast<size_t>(length_));
}

// ---------------------------------------------------------------- reading and comparing

int StrSpan::copyTo(char* buffer, int size) const
{
    if (data_ && buffer) {
        int n = std::max(length_, 0);
        // A size below 1 means no limit, so the buffer must then hold length_ + 1 bytes. With size
        // 4, "hello" is cut to "hel" and 3 is returned.
        if (size >= 1)
            n = std::min(n, size - 1);
        std::memcpy(buffer, data_, static_cast<size_t>(n));
        buffer[n] = 0;
        return n;
    }
    if (buffer && size >= 1)
        buffer[0] = 0;
    return 0;
}

char StrSpan::charAt(int i) const
{
    if (!data_)
        return 0;
    if (i >= 0 && i < length_)
        return data_[i];
    // Negative indexes count from the end: -1 is the last character and -length_ the first.
    if (i < 0 && i >= -length_)
        return data_[length_ + i];
    return 0;
}

char* StrSpan::at(int i)
{
    if (data_) {
        if (i >= 0 && i < length_)
            return data_ + i;
        if (i < 0 && i >= -length_)
            return data_ + length_ + i;
    }
    return &scratchByte;
}

bool StrSpan::operator==(const char* text) const
{
    if (!data_ || !text)
        return !data_ && !text;
    int n = std::max(length_, 0);
    for (int i = 0; i < n; ++i) {
        // The test for zero stops at the end of text even if the window itself contains zero
        // bytes, so text is not read past its terminator.
        if (text[i] == 0 || text[i] != data_[i])
            return false;
    }
    return text[n] == 0;
}

bool StrSpan::equals(const StrSpan& other) const
{
    // Null equals only null; a null span and an empty one differ.
    if (!data_ || !other.data_)
        return !data_ && !other.data_;
    if (length_ != other.length_)
        return false;
    return length_ <= 0 || std::memcmp(data_, other.data_, static_cast<size_t>(length_)) == 0;
}

bool StrSpan::contains(char c) const
{
    return data_ && length_ > 0 && std::memchr(data_, c, static_cast<size_t>(length_)) != nullptr;
}

// Reads the first run of digits anywhere in the window, negative only if '-' stands directly
// before it: "ab-12cd" gives -12, "- 5" gives 5. Saturation is symmetric, so the lowest result is
// -INT_MAX.
int StrSpan::toInt() const
{
    if (!data_ || length_ < 1)
        return 0;
    int p = 0;
    while (p < length_ && !isDigit(data_[p]))
        ++p;
    if (p == length_)
        return 0;
    bool negative = p > 0 && data_[p - 1] == '-';
    int64_t value = 0;
    for (; p < length_ && isDigit(data_[p]); ++p) {
        value = value * 10 + (data_[p] - '0');
        if (value > INT_MAX)
            value = INT_MAX; // saturate instead of overflowing
    }
    return static_cast<int>(negative ? -value : value);
}

double StrSpan::toDouble() const
{
    if (!data_ || length_ < 1)
        return 0.0;
    int p = 0;
    while (p < length_ && !isDigit(data_[p]))
        ++p;
    if (p == length_)
        return 0.0;
    bool negative = false;
    bool integerPart = true;
    // The scan stopped at a digit, so a number without an integer part shows only in the
    // characters before it: "-.25" stops at the 2 and yields -0.25. Exponents are not read; "1e5"
    // gives 1.
    if (p >= 2 && data_[p - 2] == '-' && data_[p - 1] == '.') {
        negative = true;
        integerPart = false;
    } else if (p >= 1 && data_[p - 1] == '.') {
        integerPart = false;
    } else if (p >= 1 && data_[p - 1] == '-') {
        negative = true;
    }
    double value = 0.0;
    if (integerPart) {
        for (; p < length_ && isDigit(data_[p]); ++p)
            value = value * 10.0 + (data_[p] - '0');
        if (p < length_ && data_[p] == '.')
            ++p;
        else
            return negative ? -value : value;
    }
    double weight = 0.1;
    for (; p < length_ && isDigit(data_[p]); ++p) {
        value += (data_[p] - '0') * weight;
        weight /= 10.0;
    }
    return negative ? -value : value;
}

// ---------------------------------------------------------------- moving the window

bool StrSpan::skip(int n)
{
    if (!data_ || n < 0 || n > length_)
        return false;
    // owned_ stays put, so the buffer can still be freed. Length and capacity shrink together,
    // which keeps the window's end and the end of the room where they were.
    data_ += n;
    length_ -= n;
    capacity_ -= n;
    return true;
}

bool StrSpan::extend(int n)
{
    if (!data_)
        return false;
    if (n < 0) {
        if (static_cast<int64_t>(length_) + n < 0)
            return false;
        length_ += n;
        return true;
    }
    // Grows only over bytes within capacity_ that are not zero, and checks all of them before
    // changing anything. A window of 2 on "hello" with capacity 5 accepts 3 more but refuses 4.
    for (int64_t i = 0; i < n; ++i) {
        int64_t pos = static_cast<int64_t>(length_) + i;
        if (pos >= capacity_ || data_[pos] == 0)
            return false;
    }
    length_ += n;
    return true;
}

// Moves the window but leaves owned_ alone, so found must lie in memory this span already refers
// to. A null result changes nothing.
bool StrSpan::takeView(const StrSpan& found)
{
    if (found.isNull())
        return false;
    data_ = found.data_;
    length_ = found.length_;
    capacity_ = found.capacity_;
    return true;
}

bool StrSpan::seekToChar(char c, int nth)
{
    return takeView(search().searchChar(c, nth, false, nth < 0 ? -1 : 0));
}

bool StrSpan::seekToAnyOf(const StrSpan& set, int nth)
{
    return takeView(search().searchAnyOf(set, nth, false, nth < 0 ? -1 : 0));
}

bool StrSpan::seekToAnyOf(const char* set, int nth)
{
    return takeView(search().searchAnyOf(set, nth, false, nth < 0 ? -1 : 0));
}

bool StrSpan::cutAfterChar(char c, int nth, int start)
{
    if (!data_)
        return false;
    int32_t oldLength = length_;
    int32_t textLength = static_cast<int32_t>(std::min<size_t>(std::strlen(data_), INT_MAX));
    if (capacity_ < 1)
        capacity_ = textLength;
    // Searches the whole text up to its terminator, not just the current window, so an earlier cut
    // can be widened again. This requires zero-terminated data; a failed search restores the old
    // length.
    length_ = textLength;
    if (start == 0 && nth < 0)
        start = -1;
    StrSpan found = search().searchChar(c, nth, false, start);
    if (found.isNull()) {
        length_ = oldLength;
        return false;
    }
    // The found character stays in the window: a hit at offset 3 in "a/b/c" leaves "a/b/".
    length_ = static_cast<int32_t>(found.data_ - data_) + 1;
    return true;
}

bool StrSpan::cutAfterText(const char* text, int nth, int start)
{
    // These inputs fail before any field changes. As in cutAfterChar(), strlen then needs
    // terminated data, and the search covers the text beyond the current window.
    if (!data_ || !text || !*text)
        return false;
    int32_t oldLength = length_;
    int32_t textLength = static_cast<int32_t>(std::min<size_t>(std::strlen(data_), INT_MAX));
    if (capacity_ < 1)
        capacity_ = textLength;
    length_ = textLength;
    if (start == 0 && nth < 0)
        start = -1;
    StrSpan found = search().searchText(text, nth, false, start);
    if (found.isNull()) {
        length_ = oldLength;
        return false;
    }
    length_ = static_cast<int32_t>(found.data_ - data_) + 1;
    return true;
}

StrSpan StrSpan::trimmed(int mode) const
{
    if (mode < 0 || mode > 2)
        return {};
    if (length_ < 1)
        return rawView(data_, 0, capacity_);
    int lead = 0;
    int trail = 0;
    if (mode == 0 || mode == 2) {
        while (lead < length_ && isSpace(data_[lead]))
            ++lead;
    }
    if (mode == 1 || mode == 2) {
        // The bound excludes characters already counted as leading, so an all-blank text gives
        // length 0 rather than a negative one.
        while (trail < length_ - lead && isSpace(data_[length_ - 1 - trail]))
            ++trail;
    }
    // Only the leading part reduces the capacity. "  ab " in mode 2 with capacity 5 gives length 2
    // and capacity 3, so the trailing blank remains within reach of extend().
    return rawView(data_ + lead, length_ - lead - trail, capacity_ - lead);
}

StrSpan StrSpan::splitAtChar(char c, int side, int nth) const
{
    if (side != 0 && side != 1)
        return {};
    StrSpan found = search().searchChar(c, nth, false, nth < 0 ? -1 : 0);
    if (found.isNull())
        return {};
    int p = static_cast<int>(found.data_ - data_);
    if (side == 0)
        return rawView(data_, p, capacity_);
    // The separator belongs to neither side: "k=v" splits at 1 into "k" and "v". A separator at
    // the very end gives an empty view here, unlike the null span for no match.
    return rawView(data_ + p + 1, length_ - p - 1, capacity_ - p - 1);
}

StrSpan StrSpan::splitAtText(const StrSpan& pattern, int side, int nth) const
{
    if (side != 0 && side != 1)
        return {};
    StrSpan found = search().searchSpan(pattern, nth, false, nth < 0 ? -1 : 0);
    if (found.isNull())
        return {};
    int p = static_cast<int>(found.data_ - data_);
    if (side == 0)
        return rawView(data_, p, capacity_);
    // Skips the whole pattern: "a::b" split at "::" has p = 1 and after = 3, which leaves "b".
    int after = p + pattern.length_;
    return rawView(data_ + after, length_ - after, capacity_ - after);
}

} // namespace quarn
