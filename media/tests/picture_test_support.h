// Helpers shared by the picture tests: fixture paths, reference pictures written by the
// independent decoders (PAM files), and a plain RGBA view of a decoded picture.
#pragma once

#include "core/files/file_data_stream.h"
#include "core/files/memory_data_stream.h"
#include "media/readers/bitmap_headers.h"
#include "media/readers/dib_image.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace quarn::testing_support {

inline std::filesystem::path dataPath(const std::string& name)
{
    // QUARN_SOURCE_DIR is fixed when the tests are compiled, so fixtures are found whatever folder
    // the test runs from.
    return std::filesystem::path(QUARN_SOURCE_DIR) / "media" / "tests" / "data" / name;
}

// Inputs the fuzzers found, kept as they were found: media/tests/data/findings/<name>.
inline std::filesystem::path findingPath(const std::string& name)
{
    return std::filesystem::path(QUARN_SOURCE_DIR) / "media" / "tests" / "data" / "findings" / name;
}

// The largest resident set of this process so far, in megabytes.
inline double peakResidentMegabytes()
{
    // The figure is a high-water mark that does not fall when memory is freed, so a test can only
    // see growth beyond the earlier peak.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes: 204800 becomes 200.0.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    // A file that does not open gives an empty vector, not an error; loadPam turns that into a
    // picture of width 0.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A private folder under the test's own HOME.
inline std::filesystem::path scratchPath(const std::string& name)
{
    // HOME must be set, since a path cannot be built from a null pointer. Only the folder is made
    // here, not the named file.
    auto dir = std::filesystem::path(std::getenv("HOME")) / "scratch";
    std::filesystem::create_directories(dir);
    return dir / name;
}

// A picture as rows of red, green, blue, alpha, top row first.
struct Rgba {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    // Four bytes a pixel with no padding between rows, whatever the source's depth; without alpha
    // the fourth byte is 255.
    std::vector<std::uint8_t> pixels;

    // The cast makes the whole index size_t. In a picture 160 wide, x=3 y=2 starts at byte (2 *
    // 160 + 3) * 4 = 1292. Neither coordinate is checked.
    const std::uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Reads a PAM file (netpbm's "P7" format) at 8 bits per sample.
inline Rgba loadPam(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> bytes = readBytes(path);
    std::string text(bytes.begin(), bytes.end());
    size_t end = text.find("ENDHDR\n");
    Rgba out;
    // A missing file or another format returns the default picture, so callers test for width 0
    // before comparing.
    if (text.rfind("P7\n", 0) != 0 || end == std::string::npos)
        return out;
    // The text between the 3 bytes of "P7\n" and ENDHDR is read as key and value words, so the
    // keys may come in any order.
    std::istringstream header(text.substr(3, end - 3));
    std::string key, tupleType;
    int depth = 0, maxval = 0;
    while (header >> key) {
        if (key == "WIDTH")
            header >> out.width;
        else if (key == "HEIGHT")
            header >> out.height;
        else if (key == "DEPTH")
            header >> depth;
        else if (key == "MAXVAL")
            header >> maxval;
        else if (key == "TUPLTYPE")
            header >> tupleType;
    }
    // 7 is the length of "ENDHDR\n"; the samples start right after it.
    const std::uint8_t* p = bytes.data() + end + 7;
    // PAM stores samples above 255 in two bytes, high byte first.
    const int sampleBytes = maxval > 255 ? 2 : 1;
    auto sample = [&](size_t i) {
        int v = sampleBytes == 2 ? (p[2 * i] << 8 | p[2 * i + 1]) : p[i];
        // 16-bit samples keep their high byte, so 0xFE00 gives 254 where scaling would give 253.
        // Smaller ranges are scaled to 0-255: with maxval 15, 7 becomes 119.
        return static_cast<std::uint8_t>(maxval == 65535 ? v >> 8 : v * 255 / maxval);
    };
    // Depth 2 is grey with alpha and depth 4 is colour with alpha; the alpha is the last sample of
    // each pixel.
    out.hasAlpha = depth == 2 || depth == 4;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (size_t i = 0; i < static_cast<size_t>(out.width) * out.height; ++i) {
        std::uint8_t* o = &out.pixels[i * 4];
        if (depth >= 3) {
            o[0] = sample(i * depth);
            o[1] = sample(i * depth + 1);
            o[2] = sample(i * depth + 2);
        } else {
            o[0] = o[1] = o[2] = sample(i * depth);
        }
        o[3] = out.hasAlpha ? sample(i * depth + depth - 1) : 255;
    }
    return out;
}

// The decoded picture's pixels through its colour table; alpha from the fourth byte of
// 32-bit pixels when asked, else 255.
inline Rgba toRgba(const DibImage& picture, bool alphaFromFourthByte = false)
{
    Rgba out;
    out.width = picture.width();
    out.height = picture.height();
    out.hasAlpha = alphaFromFourthByte;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
    const RgbQuad* table = picture.colours();
    for (int y = 0; y < out.height; ++y) {
        // A negative orientation means the top row is first in memory. Otherwise rows run bottom
        // up: in a picture 10 high, y=0 is memory row 9.
        int memoryRow = picture.orientation() < 0 ? y : out.height - 1 - y;
        const std::uint8_t* row = picture.rowPointer(memoryRow);
        for (int x = 0; x < out.width; ++x) {
            std::uint8_t* o = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 4];
            o[3] = 255;
            auto fromTable = [&](int i) {
                o[0] = table[i].red;
                o[1] = table[i].green;
                o[2] = table[i].blue;
            };
            switch (picture.bitCount()) {
            case 1:
                // The leftmost pixel is the highest bit: x=10 is byte 1 shifted right by 5.
                fromTable((row[x / 8] >> (7 - x % 8)) & 1);
                break;
            case 4:
                // The even pixel is the high half of the byte, so x=5 is the low half of byte 2.
                fromTable(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15);
                break;
            case 8:
                fromTable(row[x]);
                break;
            case 16: {
                unsigned v = loadLe16(row + 2 * x);
                if (picture.is565()) {
                    // Scaling rounds down: 31 gives 255 and 16 gives 131. The 16-bit fixtures are
                    // compared with tolerance 0, so changing the rounding here can fail them.
                    o[0] = static_cast<std::uint8_t>(((v >> 11) & 31) * 255 / 31);
                    o[1] = static_cast<std::uint8_t>(((v >> 5) & 63) * 255 / 63);
                } else {
                    // In 5-5-5 red starts at bit 10 and the top bit is ignored.
                    o[0] = static_cast<std::uint8_t>(((v >> 10) & 31) * 255 / 31);
                    o[1] = static_cast<std::uint8_t>(((v >> 5) & 31) * 255 / 31);
                }
                o[2] = static_cast<std::uint8_t>((v & 31) * 255 / 31);
                break;
            }
            case 24:
                // Pixels in memory are blue, green, red.
                o[0] = row[3 * x + 2];
                o[1] = row[3 * x + 1];
                o[2] = row[3 * x];
                break;
            case 32:
                o[0] = row[4 * x + 2];
                o[1] = row[4 * x + 1];
                o[2] = row[4 * x];
                if (alphaFromFourthByte)
                    o[3] = row[4 * x + 3];
                break;
            // Any other depth leaves the pixel black and opaque, from the zeroed buffer and the
            // 255 set above.
            default:
                break;
            }
        }
    }
    return out;
}

// The largest difference of any sample; -1 when the sizes differ. Alpha counts when both
// pictures have it. Where is the first pixel with that difference.
inline int maxDifference(const Rgba& a, const Rgba& b, std::string* where = nullptr)
{
    // -1 would pass a check for at most some tolerance, so callers must also check that the result
    // is not negative.
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return -1;
    int channels = (a.hasAlpha && b.hasAlpha) ? 4 : 3;
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < channels; ++c) {
                int d = std::abs(a.at(x, y)[c] - b.at(x, y)[c]);
                // Strictly greater keeps the first pixel with the worst difference; for equal
                // pictures the caller's string is left untouched.
                if (d > worst) {
                    worst = d;
                    if (where != nullptr)
                        *where = "x=" + std::to_string(x) + " y=" + std::to_string(y) + " channel "
                            + std::to_string(c) + ": " + std::to_string(a.at(x, y)[c]) + " vs "
                            + std::to_string(b.at(x, y)[c]);
                }
            }
    return worst;
}

// The mean absolute difference of the colour samples; -1 when the sizes differ.
inline double meanDifference(const Rgba& a, const Rgba& b)
{
    // An empty picture also gives -1, which keeps the division below from dividing by zero.
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return -1;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (i % 4 != 3)
            sum += std::abs(a.pixels[i] - b.pixels[i]);
    // Three of every four bytes are colour: 8 bytes, two pixels, hold 6 counted samples.
    return sum / (static_cast<double>(a.pixels.size()) * 3 / 4);
}

} // namespace quarn::testing_support
