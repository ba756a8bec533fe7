/*
 * Copies, hashes and compares keys made of a kind number and an owned text. The length is measured
 * once, on construction, and the other steps rely on it. hash leaves the kind out, so keys with
 * equal text but different kinds share a hash and only equals tells them apart.
 */
#include "core/containers/hash_key.h"

#include <cstring>

namespace quarn {

namespace {

std::unique_ptr<char[]> copyText(const char* text, size_t length)
{
    if (!text)
        return nullptr;
    // The extra byte carries the terminator along.
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), text, length + 1);
    return copy;
}

} // namespace

HashKey::HashKey(int32_t kind, const char* text)
    : kind_(kind)
{
    if (text) {
        size_t length = std::strlen(text);
        text_ = copyText(text, length);
        length_ = static_cast<int32_t>(length);
    }
}

HashKey::HashKey(const HashKey& other)
    : tag_(other.tag_)
    , kind_(other.kind_)
    , text_(copyText(other.text_.get(), static_cast<size_t>(other.length_)))
    , length_(other.length_)
    , value_(other.value_)
    , refCount_(other.refCount_)
    , extra_(other.extra_)
{ }

HashKey& HashKey::operator=(const HashKey& other)
{
    if (this != &other) {
        // Copying first leaves this key unchanged if the allocation throws.
        HashKey copy(other);
        tag_ = copy.tag_;
        kind_ = copy.kind_;
        text_ = std::move(copy.text_);
        length_ = copy.length_;
        value_ = copy.value_;
        refCount_ = copy.refCount_;
        extra_ = copy.extra_;
    }
    return *this;
}

int32_t HashKey::hash() const
{
    if (!text_)
        return 0;
    // Unsigned, so overflow wraps. "ab" gives 97×0×13 + 98×1×13 = 1274; the first character never
    // counts.
    uint32_t sum = 0;
    for (int32_t i = 0; i < length_; ++i) {
        auto c = static_cast<int32_t>(static_cast<int8_t>(text_[static_cast<size_t>(i)]));
        sum += static_cast<uint32_t>(c) * static_cast<uint32_t>(i) * 13u;
    }
    return static_cast<int32_t>(sum);
}

bool HashKey::equals(const HashKey& other) const
{
    // Two keys without text are not equal.
    return kind_ == other.kind_ && text_ && other.text_ && length_ == other.length_
        && std::memcmp(text_.get(), other.text_.get(), static_cast<size_t>(length_)) == 0;
}

} // namespace quarn
