// The HTTP client's transfer machine fed a reply from bytes, without a network: the reply head
// (status line, lengths, chunked coding), the body counted against its length, and what the
// client reports when the reply ends or the connection closes. The first byte chooses a HEAD
// request, the size of the pieces the reply arrives in and a limit on the body; redirects are
// not followed, so nothing is ever sent.
//
// What must hold: a reply completes at most once; what the body callback delivered is what the
// completion reports; a completed body of a known length delivered exactly that length; no more
// than the limit is ever delivered.
#include "web/http_client.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Seen {
    int completions = 0;
    int code = 0;
    int64_t reported = 0;
    int64_t delivered = 0;
    int64_t announced = -1;
    bool chunked = false;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quarn::HttpClient;
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    const bool headOnly = flags & 1;
    const size_t pieces[] = { 1, 7, 100, 1500, 65536, 1 << 20, 3, 4096 };
    const size_t piece = pieces[(flags >> 1) & 7];
    const int64_t limit = (flags & 0x10) ? 1000 : -1;
    ++data;
    --size;

    Seen seen;
    HttpClient client;
    client.setFollowRedirects(false);
    client.acceptReply("http://fuzz.test/dir/file.bin", headOnly);
    client.setMaxBodyBytes(limit);
    const auto user = reinterpret_cast<intptr_t>(&seen);
    client.setCallback(
        HttpClient::kHeadersCallback,
        [](HttpClient* c, intptr_t u, intptr_t, intptr_t) {
            auto* s = reinterpret_cast<Seen*>(u);
            s->announced = c->response().contentLength;
            s->chunked = c->response().chunked;
        },
        user);
    client.setCallback(
        HttpClient::kBodyCallback,
        [](HttpClient*, intptr_t u, intptr_t, intptr_t n) {
            check(n > 0);
            reinterpret_cast<Seen*>(u)->delivered += n;
        },
        user);
    client.setCallback(
        HttpClient::kCompleteCallback,
        [](HttpClient*, intptr_t u, intptr_t length, intptr_t code) {
            auto* s = reinterpret_cast<Seen*>(u);
            s->completions++;
            s->code = static_cast<int>(code);
            s->reported = static_cast<int64_t>(length);
        },
        user);
    for (size_t at = 0; at < size; at += piece)
        client.feedReply(data + at, std::min(piece, size - at));
    client.endReply();

    check(seen.completions <= 1);
    if (limit >= 0)
        check(seen.delivered <= limit);
    if (!headOnly && seen.completions == 1 && seen.code >= 200 && seen.code <= 299) {
        check(seen.reported == seen.delivered);
        if (!seen.chunked && seen.announced >= 0)
            check(seen.delivered == seen.announced);
    }
    return 0;
}
