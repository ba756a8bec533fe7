// Overview lines over any bytes: a group takes them as the lines of an XOVER reply (no
// network: the bytes go through the connection's reply handling), saves "article.list" and a
// second group reads it back, which must give back every header saved.
#include "news/fuzz/fuzz_support.h"
#include "news/nntp_client.h"
#include "news/nntp_group.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NNTPSession* session = newsfuzz::FuzzSession::session();
    std::string reply = "224 overview follows\r\n";
    reply.append(reinterpret_cast<const char*>(data), size);
    reply += "\r\n.\r\n";
    NNTPGroup group(session, "alt.fuzz");
    NNTPClient client;
    {
        // The replay stands in for the group's worker, whose run holds the work lock.
        RecursiveLockGuard run(group.workLock());
        client.replayReply(&group, "xover", reply.data(), reply.size());
    }
    size_t kept = 0;
    {
        RecursiveLockGuard guard(group.mutex());
        for (const auto& article : group.articles())
            if (article->state() != NNTPArticle::kError)
                ++kept;
    }
    if (!group.articleList().saveArticleList())
        return 0;
    NNTPGroup again(session, "alt.fuzz");
    if (again.articleList().loadArticleList() != static_cast<int>(kept))
        std::abort();
    return 0;
}
