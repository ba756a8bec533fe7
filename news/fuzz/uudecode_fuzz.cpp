// uudecoding over any bytes: the line decoder and the in-memory decoder (whose output must stay
// inside the buffer given), and the download road, the input cut at 0xFF bytes into the body
// files of a post of up to four parts, decoded into a staging place as a download does.
#include "news/download_place.h"
#include "news/fuzz/fuzz_support.h"
#include "news/uu_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    uint8_t line[UUDecoder::kMaxLineBytes + 3];
    (void)UUDecoder::decodeLine(text, size, line);

    // A buffer of exactly the size given: decoding may fill it, never pass it.
    const size_t capacity = size / 2;
    std::vector<uint8_t> exact(capacity);
    bool ended = false;
    if (UUDecoder::decodeData(text, size, exact.data(), capacity, &ended) > capacity)
        std::abort();
    std::vector<uint8_t> grown;
    (void)UUDecoder::decodeData(text, size, &grown);

    const auto root = newsfuzz::Scratch::path();
    const auto cache = root / "cache";
    const auto download = root / "download";
    newsfuzz::emptyFolder(cache);
    newsfuzz::emptyFolder(download);
    const auto names = newsfuzz::writeBodyFiles(cache, data, size, 4);
    DownloadPlace place(download.string());
    UUDecoder decoder(place);
    std::string preamble, decoded;
    const int result = decoder.extract("alt.fuzz", cache.string(), names, &preamble, &decoded);
    // A run that gives no file leaves none behind.
    if (result != UUDecoder::kDecoded) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(download, ec))
            if (entry.is_regular_file())
                std::abort();
    }
    return 0;
}
