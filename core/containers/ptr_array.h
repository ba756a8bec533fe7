// The program's growable arrays.
// PtrArray<T> holds pointers it does not own: destroying the array frees its buffer only.
// Growing rounds the capacity up to the next multiple of the grow-by step above the needed
// count; new slots are zero-filled when asked. A negative index throws ArrayIndexError
// ("invalid index"), the one exception an engine interface lets through.
// Not synchronised: the owner guards it.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace quarn {

class ArrayIndexError : public std::out_of_range {
public:
    ArrayIndexError()
        : std::out_of_range("invalid index")
    { }
};

// Growable array of trivially copyable values (pointers, ids, small records).
template <typename T> class GrowArray {
    static_assert(std::is_trivially_copyable_v<T>, "GrowArray holds plain values");

public:
    explicit GrowArray(uint16_t growBy = 5, bool zeroFill = true)
        : growBy_(growBy ? growBy : 1)
        , zeroFill_(zeroFill)
    { }

    int count() const { return count_; }
    int capacity() const { return static_cast<int>(items_.size()); }
    bool empty() const { return count_ == 0; }

    // Reads slot i; a negative index throws, an index at or past the count gives a zero value.
    T at(int i) const
    {
        if (i < 0)
            throw ArrayIndexError();
        return i < count_ ? items_[static_cast<size_t>(i)] : T {};
    }
    // Writable slot i; writing at or past the count grows the array and the count.
    T& ref(int i)
    {
        if (i < 0)
            throw ArrayIndexError();
        if (i >= count_)
            setCount(i + 1);
        return items_[static_cast<size_t>(i)];
    }
    void set(int i, T value) { ref(i) = value; }
    int append(T value)
    {
        set(count_, value);
        return count_ - 1;
    }
    void removeAt(int i)
    {
        if (i < 0)
            throw ArrayIndexError();
        if (i >= count_)
            return;
        std::memmove(&items_[static_cast<size_t>(i)], &items_[static_cast<size_t>(i) + 1],
            sizeof(T) * static_cast<size_t>(count_ - i - 1));
        --count_;
    }
    void insertAt(int i, T value)
    {
        if (i < 0)
            throw ArrayIndexError();
        if (i >= count_) {
            set(i, value);
            return;
        }
        setCount(count_ + 1);
        std::memmove(&items_[static_cast<size_t>(i) + 1], &items_[static_cast<size_t>(i)],
            sizeof(T) * static_cast<size_t>(count_ - 1 - i));
        items_[static_cast<size_t>(i)] = value;
    }
    // Sets the count; the capacity grows to the next multiple of the step above it.
    void setCount(int n)
    {
        if (n < 0)
            throw ArrayIndexError();
        if (n > capacity()) {
            size_t cap = (static_cast<size_t>(n - 1) / growBy_ + 1) * growBy_;
            items_.resize(cap, T {});
        }
        if (zeroFill_ && n > count_)
            std::fill(items_.begin() + count_, items_.begin() + n, T {});
        count_ = n;
    }
    void clear() { count_ = 0; }
    T* data() { return items_.data(); }
    const T* data() const { return items_.data(); }

private:
    std::vector<T> items_;
    int count_ = 0;
    uint16_t growBy_;
    bool zeroFill_;
};

template <typename T> using PtrArray = GrowArray<T*>;

} // namespace quarn
