#include "core/crypto/pass_phrase_rules.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>

namespace quarn::phrase {

namespace {

bool continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The digest's key: it names what the digest is for, so that it matches no digest made for
// anything else.
constexpr unsigned char kDigestKey[crypto_generichash_KEYBYTES] = "Quarn pass phrase key text 1";

} // namespace

int CharacterCount(std::string_view utf8)
{
    return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return !continuation(c); }));
}

size_t BytesOfCharacters(std::string_view utf8, int characters)
{
    size_t at = 0;
    int seen = 0;
    while (at < utf8.size()) {
        if (!continuation(utf8[at])) {
            if (seen == characters)
                break;
            ++seen;
        }
        ++at;
    }
    return at;
}

bool MakeKeyText(std::string_view phrase, size_t bytes, SecretText& out)
{
    out.clear();
    if (phrase.empty() || bytes < crypto_generichash_BYTES_MIN + 1 || bytes > crypto_generichash_BYTES_MAX + 1
        || sodium_init() < 0)
        return false;
    // The length asked goes into the digest too: the field's text and a key's text of the same
    // phrase share nothing.
    const unsigned char length = static_cast<unsigned char>(bytes);
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_state state;
    if (crypto_generichash_init(&state, kDigestKey, sizeof kDigestKey, bytes - 1) != 0
        || crypto_generichash_update(&state, &length, 1) != 0
        || crypto_generichash_update(
               &state, reinterpret_cast<const unsigned char*>(phrase.data()), phrase.size())
            != 0
        || crypto_generichash_final(&state, digest, bytes - 1) != 0) {
        sodium_memzero(&state, sizeof state);
        sodium_memzero(digest, sizeof digest);
        return false;
    }
    sodium_memzero(&state, sizeof state);
    // 0xFF first; then no zero byte, as the texts are read up to their terminator.
    char text[crypto_generichash_BYTES_MAX + 1];
    text[0] = static_cast<char>(0xFF);
    for (size_t i = 1; i < bytes; ++i)
        text[i] = static_cast<char>(1 + digest[i - 1] % 255);
    const bool made = out.insert(0, std::string_view(text, bytes));
    sodium_memzero(text, sizeof text);
    sodium_memzero(digest, sizeof digest);
    if (!made)
        out.clear();
    return made;
}

bool MakeStoredText(std::string_view phrase, size_t bytes, SecretText& out)
{
    out.clear();
    if (phrase.empty())
        return false;
    if (phrase.size() < kKeyBytes) {
        if (out.insert(0, phrase))
            return true;
        out.clear();
        return false;
    }
    return MakeKeyText(phrase, bytes, out);
}

} // namespace quarn::phrase
