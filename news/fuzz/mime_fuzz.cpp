// The MIME reader over any bytes, as a download meets it: the input cut at 0xFF bytes into the
// body files of a post of up to six articles (message/partial fragments among them), decoded
// by the attachment decoder through its staging folder into a download place. Only the files
// it reports may be left in the download folder.
#include "news/attachment_decoder.h"
#include "news/download_place.h"
#include "news/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto root = newsfuzz::Scratch::path();
    const auto cache = root / "cache";
    const auto download = root / "download";
    newsfuzz::emptyFolder(cache);
    newsfuzz::emptyFolder(download);
    const auto names = newsfuzz::writeBodyFiles(cache, data, size, 6);
    DownloadPlace place(download.string());
    AttachmentDecoder decoder(place);
    const int count
        = decoder.decodeFiles("alt.fuzz", cache.string(), names, (download / "alt.fuzz").string());
    std::set<std::string> reported;
    for (const auto& file : decoder.results()) {
        reported.insert(file.name);
        if (!file.textName.empty())
            reported.insert(file.textName);
    }
    if (count != static_cast<int>(decoder.results().size()))
        std::abort();
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(download, ec))
        if (entry.is_regular_file() && !reported.count(entry.path().string()))
            std::abort();
    return 0;
}
