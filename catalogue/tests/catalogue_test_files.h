// Helpers of the catalogue tests: private folders, files of every kind made from their first
// bytes, and reading a catalogued file back whole.
#pragma once

#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quarn::catalogue_testing {

using Bytes = std::vector<uint8_t>;

// An empty folder of the test's own under the private home.
inline std::string freshFolder(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(std::getenv("HOME")) / "catalogue" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

using quarn::test::freshVolumePath;

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// A file's first bytes followed by filler of n bytes in all. The filler bytes are all 0x80 or
// above, so that no header is ever found inside them.
inline Bytes withHeader(const std::string& header, size_t n, uint32_t seed)
{
    Bytes b(header.begin(), header.end());
    uint32_t x = seed * 2654435761u + 12345u;
    while (b.size() < n) {
        x = x * 1103515245u + 12345u;
        b.push_back(static_cast<uint8_t>(0x80 | (x >> 24)));
    }
    b.resize(std::max(n, header.size()));
    return b;
}

// Plain text of n bytes.
inline Bytes textBytes(size_t n, uint32_t seed)
{
    static const char kWords[] = "the quick brown fox jumps over a lazy dog ";
    Bytes b;
    for (size_t i = 0; b.size() < n; ++i)
        b.push_back(static_cast<uint8_t>(kWords[(i + seed) % (sizeof kWords - 1)]));
    return b;
}

const std::string kPngHeader("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
const std::string kJpegHeader("\xff\xd8\xff\xe0\0\x10JFIF\0", 11);
const std::string kGifHeader("GIF89a");
const std::string kBmpHeader("BM");
const std::string kTiffHeader("II*\0", 4);
const std::string kWavHeader("RIFF\x24\x08\0\0WAVEfmt ", 16);
const std::string kAviHeader("RIFF\x24\x08\0\0AVI LIST", 16);
const std::string kMidiHeader("MThd\0\0\0\x06", 8);
const std::string kMpegHeader("\0\0\x01\xba", 4);

// Everything a FileItem's data gives, read through a FileItemStream.
inline Bytes readThroughStream(FileItem& item)
{
    FileItemStream stream(&item);
    Bytes out;
    if (!stream.open())
        return out;
    uint8_t piece[5000];
    for (;;) {
        const int64_t n = stream.read(piece, sizeof piece);
        if (n <= 0)
            break;
        out.insert(out.end(), piece, piece + n);
    }
    return out;
}

} // namespace quarn::catalogue_testing
