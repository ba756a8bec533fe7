// The program's own seeded pseudo-random generator (a lagged two-word generator over 17 pairs of
// state words). The same seed gives the same sequence on every machine and build: the volume
// password scrambling and the key derivation from pass phrases depend on that, so the algorithm
// and its floating-point steps must never change.
//
// A Random is a plain value: each user owns its own, and no state is shared between objects.
// One object must not be used by two threads at once.
#pragma once

#include <cstdint>

namespace quarn {

class Random {
public:
    // Unseeded: as if seeded with 0 (and so with 0xFFFFFFFF), range 0 to 99.
    Random();

    // FillState(seed), then SetRange(0, 99). A seed of 0 acts as 0xFFFFFFFF.
    void Seed(uint32_t seed);
    // Next() returns values from low to high inclusive. With high = low - 1 the span is empty
    // and Next() always returns low.
    void SetRange(int32_t low, int32_t high);
    // Rebuilds the state words from the seed and runs the generator 97 steps in.
    void FillState(uint32_t seed);
    // A number in [0, 1); advances the generator by one step.
    double uniform();
    // low + min(trunc(uniform() * span), span).
    int32_t Next();

    int32_t low() const { return low_; }
    int32_t span() const { return span_; }

private:
    void step();

    double current_ = 1.5; // the latest output, always in [1, 2)
    int32_t i_ = 0, j_ = 10; // the two lag positions, each 0 to 16
    int32_t low_ = 0;
    int32_t span_ = 100; // high - low + 1
    uint32_t pairs_[17][2] = {}; // the state words
};

} // namespace quarn
