// What the news fuzz targets share: a private folder in the temporary folder, removed at exit,
// a news configuration with one session whose folders lie in it, and the cutting of an input
// into the body files of one post.
#pragma once

#include "news/config_access/news_config.h"
#include "news/nntp_session.h"
#include "testing/fuzz_scratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quarn::newsfuzz {

// The folder of this run of the target, made on first use and removed at exit. A target
// cannot work without it, so a folder that cannot be made ends the run.
class Scratch {
public:
    static const std::filesystem::path& path()
    {
        static const fuzzing::ScratchFolder scratch("quarn-news-fuzz");
        if (scratch.path().empty())
            std::abort();
        return scratch.path();
    }
};

// A news configuration whose folders lie in the scratch folder, with one session that never
// connects (the replies are fed to it). Made once per run and kept: the targets take it through
// `session()`. Only the fuzzing thread uses it.
class FuzzSession {
public:
    static NNTPSession* session()
    {
        static FuzzSession made;
        return made.session_;
    }

private:
    FuzzSession()
    {
        const auto root = Scratch::path();
        config_.setNewsFolder((root / "news").c_str());
        config_.setDownloadFolder((root / "download").c_str());
        config_.setCacheFolder((root / "cache").c_str());
        config_.options().setCacheMode(NewsOptions::kNoCache);
        // Every header read is kept, so a list read back must hold every header saved.
        config_.options().setDropOldHeaders(0);
        session_ = config_.addSession("Fuzz", "fuzz.invalid", 119, true);
    }
    NewsConfig config_;
    NNTPSession* session_ = nullptr;
};

// Empties a folder of the scratch folder (made when missing).
inline void emptyFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
}

// The input cut at each 0xFF byte into at most `most` body files, written as "1", "2", ...
// into the folder; their names.
inline std::vector<std::string> writeBodyFiles(
    const std::filesystem::path& folder, const uint8_t* data, size_t size, size_t most)
{
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && (data[i] != 0xFF || names.size() + 1 >= most))
            continue;
        names.push_back(std::to_string(names.size() + 1));
        std::ofstream out(folder / names.back(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data + start), static_cast<std::streamsize>(i - start));
        start = i + 1;
    }
    return names;
}

} // namespace quarn::newsfuzz
