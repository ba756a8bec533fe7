// Overview lines over any bytes: a group takes them as the lines of an XOVER reply (no
// network: the bytes go through the connection's reply handling), saves "article.list" and a
// second group reads it back, which must give back every header saved.
#include "news/fuzz/fuzz_support.h"
#include "news/news_config.h"
#include "news/nntp_client.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace quarn;

namespace {

struct Setup {
    NewsConfig config;
    NNTPSession* session = nullptr;
    Setup()
    {
        const auto root = newsfuzz::Scratch::path();
        config.setNewsFolder((root / "news").c_str());
        config.setDownloadFolder((root / "download").c_str());
        config.setCacheFolder((root / "cache").c_str());
        config.setCacheMode(NewsConfig::kNoCache);
        config.setDropOldHeaders(0);
        session = config.addSession("Fuzz", "fuzz.invalid", 119, true);
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& s = setup();
    std::string reply = "224 overview follows\r\n";
    reply.append(reinterpret_cast<const char*>(data), size);
    reply += "\r\n.\r\n";
    NNTPGroup group(s.session, "alt.fuzz");
    NNTPClient client;
    client.replayReply(&group, "xover", reply.data(), reply.size());
    size_t kept = 0;
    {
        NamedMutexGuard guard(group.mutex());
        for (const auto& article : group.articles())
            if (article->state() != NNTPArticle::kError)
                ++kept;
    }
    if (!group.saveArticleList())
        return 0;
    NNTPGroup again(s.session, "alt.fuzz");
    if (again.loadArticleList() != static_cast<int>(kept))
        std::abort();
    return 0;
}
