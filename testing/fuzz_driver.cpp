// Runs a fuzz target without libFuzzer: every file of its corpus folder first, then mutated
// inputs for the given number of seconds. The mutations (bit flips, byte changes, cuts, repeats
// and splices of corpus files) come from a fixed seed, so a failure found here repeats on the
// next run. Used by the normal and sanitizer builds; scripts/fuzz.sh builds the real fuzzers.
//
// Usage: <target> CORPUS_DIR [SECONDS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::pair<std::string, Bytes>> readCorpus(const std::filesystem::path& folder)
{
    std::vector<std::pair<std::string, Bytes>> files;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().string(), Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    std::sort(files.begin(), files.end());
    return files;
}

void run(const Bytes& input)
{
    // A copy of exactly the input's size, so reading one byte past it is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() + (input.empty() ? 1 : 0)]);
    std::copy(input.begin(), input.end(), copy.get());
    LLVMFuzzerTestOneInput(copy.get(), input.size());
}

Bytes mutate(const std::vector<std::pair<std::string, Bytes>>& corpus, std::mt19937& random)
{
    Bytes data = corpus.empty() ? Bytes {} : corpus[random() % corpus.size()].second;
    const int steps = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < steps; ++i) {
        const size_t size = data.size();
        switch (random() % 7) {
        case 0: // flip a bit
            if (size)
                data[random() % size] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 1: // set a byte to an interesting value
            if (size) {
                static const uint8_t values[] = { 0, 1, 0x7F, 0x80, 0xFF, '\n', '<', '=' };
                data[random() % size] = values[random() % std::size(values)];
            }
            break;
        case 2: // cut the tail
            if (size)
                data.resize(random() % size);
            break;
        case 3: // repeat a slice
            if (size && size < (1u << 20)) {
                const size_t from = random() % size;
                const size_t length = 1 + random() % std::min<size_t>(size - from, 64);
                Bytes slice(data.begin() + from, data.begin() + from + length);
                data.insert(data.begin() + random() % (size + 1), slice.begin(), slice.end());
            }
            break;
        case 4: // insert random bytes
            for (int n = 1 + random() % 8; n > 0; --n)
                data.insert(data.begin() + random() % (data.size() + 1), static_cast<uint8_t>(random()));
            break;
        case 5: // splice with another corpus file
            if (!corpus.empty()) {
                const Bytes& other = corpus[random() % corpus.size()].second;
                if (!other.empty()) {
                    data.resize(size ? random() % size : 0);
                    data.insert(data.end(), other.begin() + random() % other.size(), other.end());
                }
            }
            break;
        default: // overwrite a 32-bit field with an extreme
            if (size >= 4) {
                static const uint32_t values[] = { 0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x10000u };
                const uint32_t v = values[random() % std::size(values)];
                const size_t at = random() % (size - 3);
                for (int b = 0; b < 4; ++b)
                    data[at + b] = static_cast<uint8_t>(v >> (8 * b));
            }
            break;
        }
    }
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [SECONDS]\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    const auto corpus = readCorpus(argv[1]);
    for (const auto& [name, bytes] : corpus) {
        std::fprintf(stderr, "corpus: %s\n", name.c_str());
        run(bytes);
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 0.0;
    std::mt19937 random(20261212);
    long runs = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        run(mutate(corpus, random));
        ++runs;
    }
    std::fprintf(stderr, "%zu corpus files, %ld mutated inputs: no failure\n", corpus.size(), runs);
    return 0;
}
