/*
 * Pins the exact integers and doubles that Random yields for given seeds, and checks the rules for
 * seed zero, range limits and the unit interval. The tests seed first, then set a range, and
 * gather integers through one helper so that whole sequences compare as vectors.
 */
#include "core/crypto/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarn {
namespace {

std::vector<int32_t> draws(Random& random, int count)
{
    std::vector<int32_t> values;
    for (int k = 0; k < count; ++k)
        values.push_back(random.Next());
    return values;
}

TEST(Random, SeededSequenceIsFixedForEver)
{
    // Stored volumes and derived keys depend on these exact values.
    Random random;
    random.Seed(12345);
    EXPECT_EQ(draws(random, 12), (std::vector<int32_t> { 0, 3, 99, 60, 53, 53, 90, 73, 61, 6, 14, 57 }));
    // The same seed under another range rises and falls with the sequence above: 3 becomes 7, 99
    // becomes 253 and 60 becomes 154.
    random.Seed(12345);
    random.SetRange(0, 255);
    EXPECT_EQ(draws(random, 8), (std::vector<int32_t> { 2, 7, 253, 154, 137, 138, 230, 188 }));

    random.Seed(1);
    // Exact equality is meant here; a change in the last bit of the arithmetic must fail.
    EXPECT_EQ(random.uniform(), 0.6088954471415227);
    EXPECT_EQ(random.uniform(), 0.139245367435062);
    EXPECT_EQ(random.uniform(), 0.12286456221910269);
}

TEST(Random, SeedZeroActsAsAllOnes)
{
    Random zero, ones;
    zero.Seed(0);
    ones.Seed(0xFFFFFFFFu);
    EXPECT_EQ(draws(zero, 50), draws(ones, 50));
    // Never seeded, so its starting state must equal that of seed 0.
    Random fresh;
    // The 50 draws above moved the state on, so it has to start again.
    zero.Seed(0);
    EXPECT_EQ(draws(fresh, 50), draws(zero, 50));
}

TEST(Random, GeneratorsSeededAlikeAgreeAndReseedingRestarts)
{
    Random a, b;
    a.Seed(640218573);
    b.Seed(640218573);
    a.SetRange(-1000, 1000);
    b.SetRange(-1000, 1000);
    const std::vector<int32_t> first = draws(a, 500);
    EXPECT_EQ(first, draws(b, 500));
    a.Seed(640218573);
    a.SetRange(-1000, 1000);
    EXPECT_EQ(draws(a, 500), first);
}

TEST(Random, ResultsStayWithinTheRange)
{
    struct Case {
        int32_t low, high;
    };
    for (const Case c : { Case { 5, 5 }, Case { 0, 255 }, Case { 0, 0 }, Case { -3, 3 }, Case { 0, 22 } }) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
        Random random;
        random.Seed(uint32_t(c.high * 7919 + 1));
        random.SetRange(c.low, c.high);
        // One flag for each value: -3..3 needs 7, and v = -3 sets flag 0.
        std::vector<bool> seen(size_t(c.high - c.low + 1));
        for (int k = 0; k < 5000; ++k) {
            const int32_t v = random.Next();
            ASSERT_GE(v, c.low);
            ASSERT_LE(v, c.high);
            seen[size_t(v - c.low)] = true;
        }
        for (size_t k = 0; k < seen.size(); ++k)
            EXPECT_TRUE(seen[k]) << "value " << c.low + int32_t(k) << " never drawn";
    }
}

TEST(Random, EmptyRangeGivesItsLowEnd)
{
    Random random;
    random.Seed(77);
    // The range 0..-1 holds -1 - 0 + 1 = 0 values.
    random.SetRange(0, -1);
    for (int32_t v : draws(random, 100))
        EXPECT_EQ(v, 0);
}

TEST(Random, UniformStaysInUnitInterval)
{
    Random random;
    random.Seed(99);
    for (int k = 0; k < 10000; ++k) {
        const double u = random.uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

} // namespace
} // namespace quarn
