// The key of a PrimeHashTable: a kind number and an owned copy of a text, plus a reference
// count and three numbers that the table's users keep with an element (the table itself
// only sets them to their starting values). Copies are deep.
// Not synchronised: the owner guards it.
#pragma once

#include <cstdint>
#include <memory>

namespace quarn {

class HashKey {
public:
    // Copies the text (none stays none).
    HashKey(int32_t kind, const char* text);
    HashKey(const HashKey& other);
    HashKey& operator=(const HashKey& other);
    ~HashKey() = default;

    // 0 without text; else the sum over every position i of the text of
    // character (signed 8-bit) × i × 13, kept in 32 bits.
    int32_t hash() const;
    // Same kind, both texts present and equal byte for byte.
    bool equals(const HashKey& other) const;

    int32_t kind() const { return kind_; }
    // The key's own copy, or null; valid while the key lives.
    const char* text() const { return text_.get(); }
    int32_t length() const { return length_; }

    int32_t refCount() const { return refCount_; }
    void setRefCount(int32_t count) { refCount_ = count; }

    // Numbers the users of a table keep with an element: tag and value start at -1, extra at 0.
    int32_t tag() const { return tag_; }
    void setTag(int32_t tag) { tag_ = tag; }
    int32_t value() const { return value_; }
    void setValue(int32_t value) { value_ = value; }
    int32_t extra() const { return extra_; }
    void setExtra(int32_t extra) { extra_ = extra; }

private:
    int32_t tag_ = -1;
    int32_t kind_;
    std::unique_ptr<char[]> text_;
    int32_t length_ = 0;
    int32_t value_ = -1;
    int32_t refCount_ = 0;
    int32_t extra_ = 0;
};

} // namespace quarn
