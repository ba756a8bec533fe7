// Speed of the category alias matcher: a pattern set built from many "{alias}%id" patterns,
// classifying many file names in one pass each.
#include "core/text/pattern_set.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Times how long a pattern set takes to build and to search at 10, 100 and 1,000 patterns.
// Patterns and file names are strung together from the same syllables, so an alias can turn up
// inside a name. The build timing repeats every add and a first search per iteration; the classify
// timing prepares its set and 2,000 names before the timed loop.
const char* const kSyllables[]
    = { "ka", "ro", "mi", "tel", "san", "do", "ve", "lu", "pra", "ni", "gos", "fe" };

// Takes rng by reference so that each call moves the caller's generator on; a copy would restart
// every word from the same state.
std::string makeWord(std::mt19937& rng, int syllables)
{
    std::uniform_int_distribution<size_t> pick(0, std::size(kSyllables) - 1);
    std::string word;
    for (int i = 0; i < syllables; ++i)
        word += kSyllables[pick(rng)];
    return word;
}

std::vector<std::string> makeAliases(int count)
{
    // The fixed seed repeats the same patterns on each run, and a smaller set is the start of a
    // larger one.
    std::mt19937 rng(7);
    std::vector<std::string> patterns;
    for (int id = 1; id <= count; ++id) {
        char buffer[128];
        // Id 1 gives three syllables and ends in "}%1"; id 3 gives two and ends in "}%3".
        std::snprintf(buffer, sizeof buffer, "{%s}%%%d", makeWord(rng, 2 + id % 3).c_str(), id);
        patterns.emplace_back(buffer);
    }
    return patterns;
}

std::vector<std::string> makeFileNames(int count)
{
    std::mt19937 rng(11);
    const char* const extensions[] = { ".jpg", ".png", ".avi", ".mp3" };
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string name = makeWord(rng, 2 + i % 4);
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        name += " " + std::to_string(i) + extensions[i % 4];
        names.push_back(name);
    }
    return names;
}

void BM_BuildAliasSet(benchmark::State& state)
{
    auto patterns = makeAliases(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        quarn::PatternSet set;
        for (const auto& p : patterns)
            set.add(p.c_str(), quarn::PatternSet::kAlternative);
        benchmark::DoNotOptimize(set.search("")); // prepares the automaton
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildAliasSet)->Arg(10)->Arg(100)->Arg(1000);

void BM_ClassifyFileNames(benchmark::State& state)
{
    quarn::PatternSet set;
    for (const auto& p : makeAliases(static_cast<int>(state.range(0))))
        set.add(p.c_str(), quarn::PatternSet::kAlternative);
    auto names = makeFileNames(2000);
    quarn::GrowArray<quarn::PatternMatch> result;
    int64_t matched = 0;
    for (auto _ : state) {
        for (const auto& name : names) {
            if (set.search(name.c_str()) > 0) {
                result.clear();
                matched += set.match(result);
            }
        }
    }
    benchmark::DoNotOptimize(matched);
    // Counts names, not passes: one iteration adds 2,000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_ClassifyFileNames)->Arg(10)->Arg(100)->Arg(1000);

} // namespace
