// The reader of chunked bodies over any bytes. The first byte chooses the size of the pieces the
// bytes arrive in; the body read from them must not depend on it: it is compared with the body
// read from all the bytes at once, and so are the state and the bytes left over.
#include "web/chunked_body.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Result {
    std::string body;
    quarn::ChunkedBody::State state;
    size_t left = 0;
};

// Reads as the transfer machine does: bytes queue up until the reader takes them.
Result read(const uint8_t* data, size_t size, size_t piece)
{
    quarn::ChunkedBody chunks;
    std::string queue;
    Result r;
    for (size_t at = 0; at < size; at += piece) {
        queue.append(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
        size_t front = 0;
        while (front < queue.size() && !chunks.done() && !chunks.broken()) {
            const uint8_t* body = nullptr;
            size_t length = 0;
            auto* p = reinterpret_cast<const uint8_t*>(queue.data()) + front;
            size_t taken = chunks.next(p, queue.size() - front, &body, &length);
            if (taken == 0)
                break;
            if (taken > queue.size() - front || length > taken || (length > 0 && body != p))
                std::abort();
            r.body.append(reinterpret_cast<const char*>(body), length);
            front += taken;
        }
        queue.erase(0, front);
    }
    r.state = chunks.state();
    r.left = queue.size();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t pieces[] = { 1, 2, 3, 5, 16, 100, 4097, 65536 };
    const size_t piece = pieces[data[0] & 7];
    ++data;
    --size;
    Result whole = read(data, size, size ? size : 1);
    Result cut = read(data, size, piece);
    if (whole.body != cut.body || whole.state != cut.state || whole.left != cut.left)
        std::abort();
    return 0;
}
