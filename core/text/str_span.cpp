#include "core/text/str_span.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quarn {

namespace {

inline unsigned char fold(char c)
{
    return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

inline bool sameChar(char a, char b, bool foldCase)
{
    return foldCase ? fold(a) == fold(b) : a == b;
}

inline bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

inline bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

thread_local char scratchByte = 0;

} // namespace

// ---------------------------------------------------------------- construction, ownership

StrSpan::StrSpan(const char* text, int length, int capacity)
{
    if (!text)
        return;
    data_ = const_cast<char*>(text);
    length_ = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
    capacity_ = (capacity < 0 && length_ >= 1) ? length_ : capacity;
}

StrSpan::StrSpan(const StrSpan& other)
    : data_(other.data_)
    , length_(other.length_)
    , capacity_(other.capacity_)
{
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
    copy.owned_ = nullptr;
}

void StrSpan::freeOwned()
{
    std::free(owned_);
    owned_ = nullptr;
}

StrSpan StrSpan::rawView(char* data, int length, int capacity)
{
    StrSpan s;
    s.data_ = data;
    s.length_ = length;
    s.capacity_ = capacity;
    return s;
}

int64_t StrSpan::room() const
{
    return std::max<int64_t>(capacity_, length_);
}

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
    if (data_[pos] != 0)
        data_[pos] = 0;
}

bool StrSpan::overlaps(const char* p) const
{
    if (!p || !data_)
        return false;
    auto lo = reinterpret_cast<uintptr_t>(owned_ ? owned_ : data_);
    auto hi = reinterpret_cast<uintptr_t>(data_) + static_cast<uintptr_t>(room()) + 1;
    auto at = reinterpret_cast<uintptr_t>(p);
    return at >= lo && at < hi;
}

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
        if (end >= 0)
            fits = (end - length_) + n + 1 <= capacity_;
    }
    if (fits) {
        std::memmove(data_, text, static_cast<size_t>(n));
        length_ = static_cast<int32_t>(n);
    }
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
    std::memcpy(buffer, data_, strnlen(data_, limit));
    owned_ = data_ = buffer;
    capacity_ = size;
    if (length_ > size - 1)
        length_ = size - 1;
    return true;
}

bool StrSpan::reserve(int size)
{
    if (!owned_)
        return makeOwned(size);
    if (size <= capacity_)
        return false;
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

char* StrSpan::release()
{
    char* buffer = owned_;
    owned_ = nullptr;
    return buffer;
}

void StrSpan::setView(const char* text, int length)
{
    if (owned_) {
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
        if (text[i] == 0 || text[i] != data_[i])
            return false;
    }
    return text[n] == 0;
}

bool StrSpan::equals(const StrSpan& other) const
{
    if (!data_ || !other.data_)
        return !data_ && !other.data_;
    if (length_ != other.length_)
        return false;
    return length_ <= 0 || std::memcmp(data_, other.data_, static_cast<size_t>(length_)) == 0;
}

bool StrSpan::equalsNoCase(const StrSpan& other) const
{
    if (!data_ || !other.data_)
        return !data_ && !other.data_;
    if (length_ != other.length_)
        return false;
    for (int i = 0; i < length_; ++i) {
        if (fold(data_[i]) != fold(other.data_[i]))
            return false;
    }
    return true;
}

bool StrSpan::equalsTextNoCase(const char* text) const
{
    if (!data_ || !text)
        return !data_ && !text;
    int n = std::max(length_, 0);
    for (int i = 0; i < n; ++i) {
        if (text[i] == 0 || fold(text[i]) != fold(data_[i]))
            return false;
    }
    return text[n] == 0;
}

bool StrSpan::contains(char c) const
{
    return data_ && length_ > 0 && std::memchr(data_, c, static_cast<size_t>(length_)) != nullptr;
}

bool StrSpan::containsCharNoCase(char c) const
{
    for (int i = 0; data_ && i < length_; ++i) {
        if (fold(data_[i]) == fold(c))
            return true;
    }
    return false;
}

bool StrSpan::containsText(const char* text) const
{
    return !searchText(text, 1, false, 0).isNull();
}

bool StrSpan::containsTextNoCase(const char* text) const
{
    return !searchText(text, 1, true, 0).isNull();
}

StrSpan StrSpan::occurrence(const StrSpan& pattern, int nth) const
{
    StrSpan found = searchSpan(pattern, nth, true, nth < 0 ? -1 : 0);
    if (found.isNull())
        return found;
    return rawView(found.data_, pattern.length_, found.capacity_);
}

StrSpan StrSpan::occurrence(const char* pattern, int nth) const
{
    StrSpan found = searchText(pattern, nth, true, nth < 0 ? -1 : 0);
    if (found.isNull())
        return found;
    return rawView(found.data_, static_cast<int>(std::strlen(pattern)), found.capacity_);
}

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

// ---------------------------------------------------------------- search engines

template <typename CountAt> StrSpan StrSpan::walk(int nth, int start, CountAt countAt) const
{
    if (!data_ || nth == 0)
        return {};
    int64_t s = start;
    if (s < 0)
        s += length_;
    if (s < 0 || s >= length_)
        return {};
    int64_t wanted = nth > 0 ? static_cast<int64_t>(nth) : -static_cast<int64_t>(nth);
    int64_t count = 0;
    if (nth > 0) {
        for (int64_t p = s; p < length_; ++p) {
            int k = countAt(static_cast<int>(p));
            if (k < 0)
                break;
            count += k;
            if (count >= wanted)
                return rawView(data_ + p, length_ - static_cast<int>(p), capacity_ - static_cast<int>(p));
        }
    } else {
        for (int64_t p = s; p >= 0; --p) {
            int k = countAt(static_cast<int>(p));
            if (k < 0)
                continue;
            count += k;
            if (count >= wanted)
                return rawView(data_ + p, length_ - static_cast<int>(p), capacity_ - static_cast<int>(p));
        }
    }
    return {};
}

StrSpan StrSpan::searchChar(char c, int nth, bool foldCase, int start) const
{
    return walk(nth, start, [&](int p) { return sameChar(data_[p], c, foldCase) ? 1 : 0; });
}

StrSpan StrSpan::searchAnyOf(const StrSpan& set, int nth, bool foldCase, int start) const
{
    if (!set.data_ || set.length_ < 1)
        return {};
    return walk(nth, start, [&](int p) {
        int k = 0;
        for (int i = 0; i < set.length_; ++i)
            k += sameChar(data_[p], set.data_[i], foldCase) ? 1 : 0;
        return k;
    });
}

StrSpan StrSpan::searchAnyOf(const char* set, int nth, bool foldCase, int start) const
{
    return searchAnyOf(StrSpan(set), nth, foldCase, start);
}

StrSpan StrSpan::searchSpan(const StrSpan& pattern, int nth, bool foldCase, int start) const
{
    if (!pattern.data_ || pattern.length_ < 1 || length_ < 1)
        return {};
    int m = pattern.length_;
    return walk(nth, start, [&](int p) {
        if (static_cast<int64_t>(p) + m > length_)
            return -1; // no longer fits inside the span
        for (int i = 0; i < m; ++i) {
            if (!sameChar(data_[p + i], pattern.data_[i], foldCase))
                return 0;
        }
        return 1;
    });
}

StrSpan StrSpan::searchText(const char* pattern, int nth, bool foldCase, int start) const
{
    if (!pattern || !*pattern || length_ < 1)
        return {};
    return walk(nth, start, [&](int p) {
        // Stops at the underlying text's NUL at the latest: it differs from every pattern byte.
        for (int i = 0; pattern[i] != 0; ++i) {
            if (!sameChar(data_[p + i], pattern[i], foldCase))
                return 0;
        }
        return 1;
    });
}

// ---------------------------------------------------------------- moving the window

bool StrSpan::skip(int n)
{
    if (!data_ || n < 0 || n > length_)
        return false;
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
    for (int64_t i = 0; i < n; ++i) {
        int64_t pos = static_cast<int64_t>(length_) + i;
        if (pos >= capacity_ || data_[pos] == 0)
            return false;
    }
    length_ += n;
    return true;
}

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
    return takeView(searchChar(c, nth, false, nth < 0 ? -1 : 0));
}

bool StrSpan::seekToAnyOf(const StrSpan& set, int nth)
{
    return takeView(searchAnyOf(set, nth, false, nth < 0 ? -1 : 0));
}

bool StrSpan::seekToAnyOf(const char* set, int nth)
{
    return takeView(searchAnyOf(set, nth, false, nth < 0 ? -1 : 0));
}

bool StrSpan::cutAfterChar(char c, int nth, int start)
{
    if (!data_)
        return false;
    int32_t oldLength = length_;
    int32_t textLength = static_cast<int32_t>(std::min<size_t>(std::strlen(data_), INT_MAX));
    if (capacity_ < 1)
        capacity_ = textLength;
    length_ = textLength;
    if (start == 0 && nth < 0)
        start = -1;
    StrSpan found = searchChar(c, nth, false, start);
    if (found.isNull()) {
        length_ = oldLength;
        return false;
    }
    length_ = static_cast<int32_t>(found.data_ - data_) + 1;
    return true;
}

bool StrSpan::cutAfterText(const char* text, int nth, int start)
{
    if (!data_ || !text || !*text)
        return false;
    int32_t oldLength = length_;
    int32_t textLength = static_cast<int32_t>(std::min<size_t>(std::strlen(data_), INT_MAX));
    if (capacity_ < 1)
        capacity_ = textLength;
    length_ = textLength;
    if (start == 0 && nth < 0)
        start = -1;
    StrSpan found = searchText(text, nth, false, start);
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
        while (trail < length_ - lead && isSpace(data_[length_ - 1 - trail]))
            ++trail;
    }
    return rawView(data_ + lead, length_ - lead - trail, capacity_ - lead);
}

StrSpan StrSpan::splitAtChar(char c, int side, int nth) const
{
    if (side != 0 && side != 1)
        return {};
    StrSpan found = searchChar(c, nth, false, nth < 0 ? -1 : 0);
    if (found.isNull())
        return {};
    int p = static_cast<int>(found.data_ - data_);
    if (side == 0)
        return rawView(data_, p, capacity_);
    return rawView(data_ + p + 1, length_ - p - 1, capacity_ - p - 1);
}

StrSpan StrSpan::splitAtText(const StrSpan& pattern, int side, int nth) const
{
    if (side != 0 && side != 1)
        return {};
    StrSpan found = searchSpan(pattern, nth, false, nth < 0 ? -1 : 0);
    if (found.isNull())
        return {};
    int p = static_cast<int>(found.data_ - data_);
    if (side == 0)
        return rawView(data_, p, capacity_);
    int after = p + pattern.length_;
    return rawView(data_ + after, length_ - after, capacity_ - after);
}

// ---------------------------------------------------------------- editing within the capacity

bool StrSpan::insertChars(char c, int n)
{
    if (!data_ || n < 1)
        return false;
    int end = textEnd();
    if (end < 0 || static_cast<int64_t>(end) + n >= capacity_)
        return false;
    std::memmove(data_ + n, data_, static_cast<size_t>(end) + 1);
    std::memset(data_, c, static_cast<size_t>(n));
    length_ += n;
    return true;
}

bool StrSpan::insert(const char* text, int pos)
{
    if (!data_ || !text || !*text)
        return false;
    if (pos < 0)
        pos += length_;
    if (pos < 0 || pos > length_)
        return false;
    size_t m = std::strlen(text);
    int end = textEnd();
    if (end < 0 || static_cast<int64_t>(end) + static_cast<int64_t>(m) >= capacity_)
        return false;
    std::string copy;
    if (overlaps(text)) {
        copy.assign(text, m);
        text = copy.c_str();
    }
    std::memmove(data_ + pos + m, data_ + pos, static_cast<size_t>(end - pos) + 1);
    std::memcpy(data_ + pos, text, m);
    length_ += static_cast<int32_t>(m);
    return true;
}

bool StrSpan::appendChars(char c, int n)
{
    if (!data_ || n < 0)
        return false;
    int end = textEnd();
    if (end < 0 || static_cast<int64_t>(end) + n >= capacity_)
        return false;
    std::memmove(data_ + length_ + n, data_ + length_, static_cast<size_t>(end - length_) + 1);
    std::memset(data_ + length_, c, static_cast<size_t>(n));
    length_ += n;
    return true;
}

bool StrSpan::appendSpan(const StrSpan& other)
{
    if (!data_)
        return false;
    if (!other.data_ || other.length_ <= 0)
        return true;
    int end = textEnd();
    if (end < 0 || static_cast<int64_t>(end) + other.length_ >= capacity_)
        return false;
    std::string copy;
    const char* from = other.data_;
    if (overlaps(from)) {
        copy.assign(from, static_cast<size_t>(other.length_));
        from = copy.data();
    }
    size_t m = static_cast<size_t>(other.length_);
    std::memmove(data_ + length_ + m, data_ + length_, static_cast<size_t>(end - length_) + 1);
    std::memcpy(data_ + length_, from, m);
    length_ += other.length_;
    return true;
}

bool StrSpan::appendText(const char* text)
{
    if (!data_)
        return false;
    if (!text)
        return true;
    size_t m = std::strlen(text);
    if (m > INT_MAX)
        return false;
    return appendSpan(rawView(const_cast<char*>(text), static_cast<int>(m), static_cast<int>(m)));
}

bool StrSpan::appendBounded(const char* text, int n)
{
    if (!data_ || !text || !*text || length_ < 0)
        return false;
    size_t count = n < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(n));
    if (static_cast<int64_t>(length_) + static_cast<int64_t>(count) >= capacity_)
        return false;
    std::memmove(data_ + length_, text, count);
    length_ += static_cast<int32_t>(count);
    data_[length_] = 0;
    return true;
}

bool StrSpan::appendRepeated(char c, int n)
{
    if (!data_ || length_ < 0 || static_cast<int64_t>(length_) + n >= capacity_)
        return false;
    if (n == 1) {
        data_[length_++] = c;
    } else if (length_ < n) {
        std::memset(data_ + length_, c, static_cast<size_t>(n - length_));
        length_ = n;
    }
    terminateAt(length_);
    return true;
}

bool StrSpan::truncateAt(int pos)
{
    if (!data_)
        return false;
    if (pos < 0)
        pos = length_;
    if (pos < 0 || pos >= capacity_)
        return false;
    data_[pos] = 0;
    if (pos < length_)
        length_ = pos;
    return true;
}

bool StrSpan::remove(int pos, int count)
{
    if (!data_ || pos < 0)
        return false;
    if (count < 0)
        count = length_ - pos;
    if (count < 1 || static_cast<int64_t>(pos) + count > length_)
        return false;
    int end = textEnd();
    if (end >= 0) {
        std::memmove(data_ + pos, data_ + pos + count, static_cast<size_t>(end - pos - count) + 1);
    } else {
        // No NUL inside the known room: move what is there and end the text after it.
        int64_t last = room();
        std::memmove(data_ + pos, data_ + pos + count, static_cast<size_t>(last - pos - count));
        data_[last - count] = 0;
    }
    length_ -= count;
    return true;
}

bool StrSpan::replaceWith(const StrSpan& other)
{
    if (!data_ || other.length_ < 0)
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
    if (m < length_) {
        if (!remove(0, length_ - m))
            return false;
    } else if (m > length_) {
        int end = textEnd();
        if (end < 0 || static_cast<int64_t>(m - length_) + end >= capacity_)
            return false;
        bool atEnd = end == length_;
        if (!insertChars(' ', m - length_))
            return false;
        if (atEnd)
            terminateAt(m);
    }
    if (m > 0)
        std::memcpy(data_, from, static_cast<size_t>(m));
    return true;
}

} // namespace quarn
