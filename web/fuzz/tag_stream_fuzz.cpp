// The markup tag stream over any bytes, as page bodies arrive: tags, text, comments, quoted
// values and the bodies of script and style elements, each tag's attributes walked, and the links
// a page job reads from them. The first byte chooses the size of the pieces the page arrives in.
//
// What must hold: the tags and the text reported do not depend on how the page was cut into
// pieces, and every link a page yields is an address in the form it goes on the wire.
#include "web/http_callbacks.h"
#include "web/scan_job.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Seen {
    std::vector<std::string> tags;
    std::string text;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

Seen feed(const uint8_t* data, size_t size, size_t piece)
{
    quarn::HttpCallbacks stream;
    Seen seen;
    const auto user = reinterpret_cast<intptr_t>(&seen);
    stream.setCallback(
        quarn::HttpCallbacks::kTag,
        [](std::string_view tag, intptr_t u) {
            reinterpret_cast<Seen*>(u)->tags.emplace_back(tag);
            quarn::TagAttribute walk;
            (void)walk.tagName(tag);
            for (int i = 0; i < 1000 && !walk.nextAttribute().empty(); ++i)
                (void)walk.value();
        },
        user);
    stream.setCallback(
        quarn::HttpCallbacks::kText,
        [](std::string_view text, intptr_t u) { reinterpret_cast<Seen*>(u)->text.append(text); }, user);
    for (size_t at = 0; at < size; at += piece)
        stream.feed(reinterpret_cast<const char*>(data) + at, static_cast<int>(std::min(piece, size - at)));
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t pieces[] = { 1, 2, 3, 7, 64, 1000, 4096, 1 << 20 };
    const size_t piece = pieces[data[0] & 7];
    ++data;
    --size;
    Seen whole = feed(data, size, size ? size : 1);
    Seen cut = feed(data, size, piece);
    check(whole.tags == cut.tags && whole.text == cut.text);

    quarn::PageJob job;
    job.setPage("http://fuzz.test/dir/page.html");
    job.setBase("http://fuzz.test/dir/page.html", true);
    job.setLinkCallback(
        [](const char* address, const char*, intptr_t, int kind, bool, int) {
            check(kind >= 0 && kind <= 2);
            for (const char* p = address; *p; ++p) {
                auto c = static_cast<unsigned char>(*p);
                check(c > 0x20 && c < 0x7F);
            }
        },
        0);
    for (size_t at = 0; at < size; at += piece)
        job.onPageData(
            reinterpret_cast<const char*>(data) + at, static_cast<int>(std::min(piece, size - at)));
    return 0;
}
