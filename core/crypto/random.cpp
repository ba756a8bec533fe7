#include "core/crypto/random.h"

#include <bit>
#include <cmath>

namespace quarn {

Random::Random()
{
    Seed(0);
}

void Random::Seed(uint32_t seed)
{
    FillState(seed);
    SetRange(0, 99);
}

void Random::SetRange(int32_t low, int32_t high)
{
    low_ = low;
    // The span is a 32-bit number; wrap rather than overflow for extreme ranges.
    span_ = int32_t(uint32_t(high) - uint32_t(low) + 1u);
}

void Random::FillState(uint32_t seed)
{
    uint32_t x = seed != 0 ? seed : 0xFFFFFFFFu;
    for (auto& pair : pairs_) {
        for (uint32_t& word : pair) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            word = x;
        }
    }
    current_ = 1.5;
    i_ = 0;
    j_ = 10;
    for (int k = 0; k < 97; ++k)
        step();
}

void Random::step()
{
    const uint32_t a = std::rotr(pairs_[i_][0], 13) + pairs_[j_][0];
    const uint32_t b = std::rotr(pairs_[i_][1], 5) + pairs_[j_][1];
    pairs_[i_][0] = b;
    pairs_[i_][1] = a;
    i_ = i_ == 0 ? 16 : i_ - 1;
    j_ = j_ == 0 ? 16 : j_ - 1;
    const uint64_t bits = uint64_t((a & 0xFFFFFu) | 0x3FF00000u) << 32 | b;
    current_ = std::bit_cast<double>(bits);
}

double Random::uniform()
{
    const double result = current_ - 1.0;
    step();
    return result;
}

int32_t Random::Next()
{
    const double scaled = std::trunc(uniform() * double(span_));
    int64_t value = int64_t(scaled);
    if (value > span_)
        value = span_;
    // 32-bit wrap, as the span itself, for ranges that cover the whole 32-bit line.
    return int32_t(uint32_t(low_) + uint32_t(value));
}

} // namespace quarn
