// NNTP replies over any bytes, without a network: the first byte chooses the command (LIST,
// NEWGROUPS, DATE, AUTHINFO, GROUP, XOVER, ARTICLE, MODE READER), the rest is what the server
// sends; the bytes go through the connection's line handling (status line, multi-line reply,
// dot-stuffing, the end line, overlong lines) into the reply handler of the session, a group or
// an article, which write their files into a private folder.
#include "news/fuzz/fuzz_support.h"
#include "news/nntp_article.h"
#include "news/nntp_client.h"
#include "news/nntp_group.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace quarn;

namespace {

const char* const kCommands[]
    = { "list", "newgroups", "date", "authinfo", "group", "xover", "article", "mode reader" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    NNTPSession* session = newsfuzz::FuzzSession::session();
    const int which = data[0] % 8;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const size_t length = size - 1;
    NNTPClient client;
    NNTPGroup group(session, "alt.fuzz");
    switch (which) {
    case 4:
    case 5: {
        // The replay stands in for the group's worker, whose run holds the work lock.
        RecursiveLockGuard run(group.workLock());
        client.replayReply(&group, kCommands[which], bytes, length);
        break;
    }
    case 6: {
        NNTPArticle article(session);
        article.header().setNumber(1);
        article.setGroup(&group);
        article.setGroupName("alt.fuzz");
        client.replayReply(&article, kCommands[which], bytes, length);
        if (article.isCached())
            (void)article.loadFromCache();
        break;
    }
    default:
        client.replayReply(session, kCommands[which], bytes, length);
        session->newList().clear();
        break;
    }
    return 0;
}
