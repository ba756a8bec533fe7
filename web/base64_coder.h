// The standard Base64 coder (RFC 4648 alphabet, '=' padding). Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

class Base64Coder {
public:
    virtual ~Base64Coder() = default;
    virtual std::string encode(std::string_view bytes) const;
    // Decodes; white space is skipped. False (and out unchanged) for any other character
    // outside the alphabet or a bad length.
    virtual bool decode(std::string_view text, std::string* out) const;
};

} // namespace quarn
