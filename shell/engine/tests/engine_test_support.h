// Helpers of the shell engines' tests: private folders and volumes under the test's own home,
// and small pictures written as 24-bit BMP files.
#pragma once

#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quarn::engine_testing {

namespace fs = std::filesystem;

// An empty folder of the test's own under the private home.
inline std::string freshFolder(const std::string& name)
{
    const fs::path dir = fs::path(std::getenv("HOME")) / "shell-engine" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

using quarn::test::freshVolumePath;

inline void putLe(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A width x height 24-bit BMP whose colours follow the seed.
inline std::vector<uint8_t> bmpBytes(int width, int height, uint32_t seed)
{
    const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t image = row * static_cast<uint32_t>(height);
    std::vector<uint8_t> b = { 'B', 'M' };
    putLe(b, 54 + image, 4);
    putLe(b, 0, 4);
    putLe(b, 54, 4);
    putLe(b, 40, 4);
    putLe(b, static_cast<uint32_t>(width), 4);
    putLe(b, static_cast<uint32_t>(height), 4);
    putLe(b, 1, 2);
    putLe(b, 24, 2);
    putLe(b, 0, 4);
    putLe(b, image, 4);
    putLe(b, 2835, 4);
    putLe(b, 2835, 4);
    putLe(b, 0, 4);
    putLe(b, 0, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            b.push_back(static_cast<uint8_t>(seed * 37 + static_cast<uint32_t>(x) * 8));
            b.push_back(static_cast<uint8_t>(seed * 91 + static_cast<uint32_t>(y) * 8));
            b.push_back(static_cast<uint8_t>(seed * 13 + static_cast<uint32_t>(x + y) * 4));
        }
        for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < row; ++pad)
            b.push_back(0);
    }
    return b;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// count pictures "pic<i>.bmp" in the folder; their paths.
inline std::vector<std::string> writePictures(
    const std::string& folder, int count, int width = 24, int height = 16)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const std::string path = folder + "/pic" + std::to_string(i) + ".bmp";
        writeBytes(path, bmpBytes(width, height, static_cast<uint32_t>(i)));
        paths.push_back(path);
    }
    return paths;
}

} // namespace quarn::engine_testing
