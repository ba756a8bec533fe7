// The tag scanner over any bytes, in each of its reporting modes.
#include "core/text/tag_scanner.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte is read below, so empty input must leave here.
    if (size == 0)
        return 0;
    // The low four bits of the first byte are the flags, so 0x13 gives 3; the other bytes are the
    // text.
    const uint16_t flags = data[0] & 0x0F;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    quarn::TagScanner scanner(text.c_str(), static_cast<int>(text.size()));
    scanner.setFlags(flags);
    // The cap bounds the run even if nextTag keeps succeeding.
    for (int n = 0; n < 100000 && scanner.nextTag(); ++n) {
        (void)scanner.tagName();
        (void)scanner.currentSpan();
        (void)scanner.attribute("href");
        (void)scanner.attribute("src", 2);
        (void)scanner.attributeArea();
    }
    return 0;
}
