// The growable array of plain 16-bit or 32-bit values that grows in fixed steps.
// ElementAtGrow(index) grows the array to hold index (capacity: the next multiple of the step
// above it, new slots zeroed when the zero-fill flag is set) and returns the element's address;
// a negative index throws ArrayIndexError ("invalid index") and changes nothing; nullptr when
// memory runs out. The array owns its buffer; a plain object: no lock of its own.
#pragma once

#include "core/containers/ptr_array.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace quarn {

template <typename T> class StepArray {
    static_assert(
        std::is_same_v<T,
            uint16_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>,
        "StepArray holds 16-bit or 32-bit values");

public:
    explicit StepArray(uint16_t step = 5, bool zeroFill = true)
        : step_(step ? step : 1)
        , zeroFill_(zeroFill)
    { }
    ~StepArray() { std::free(data_); }
    StepArray(const StepArray&) = delete;
    StepArray& operator=(const StepArray&) = delete;

    T* ElementAtGrow(int index)
    {
        if (index < 0)
            throw ArrayIndexError();
        if (index >= size_) {
            if (index + 1 > capacity_) {
                int64_t cap = (static_cast<int64_t>(index) / step_ + 1) * step_;
                if (cap > INT32_MAX)
                    return nullptr;
                void* grown = std::realloc(data_, static_cast<size_t>(cap) * sizeof(T));
                if (!grown)
                    return nullptr;
                data_ = static_cast<T*>(grown);
                if (zeroFill_)
                    std::memset(data_ + size_, 0, static_cast<size_t>(cap - size_) * sizeof(T));
                capacity_ = static_cast<int>(cap);
            }
            size_ = index + 1;
        }
        return data_ + index;
    }

    int size() const { return size_; }
    int capacity() const { return capacity_; }
    uint16_t step() const { return step_; }
    void setStep(uint16_t step) { step_ = step ? step : 1; }
    void setZeroFill(bool on) { zeroFill_ = on; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    // Element i for reading (i must be below capacity()).
    T at(int i) const { return data_[i]; }
    void clear() { size_ = 0; }

private:
    T* data_ = nullptr;
    int size_ = 0;
    int capacity_ = 0;
    uint16_t step_;
    bool zeroFill_;
};

using StepArray16 = StepArray<uint16_t>;
using StepArray32 = StepArray<uint32_t>;

} // namespace quarn
