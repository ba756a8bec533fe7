/*
 * Keeps the startup password as a libsodium hash string and checks typed text against it. The
 * object is in one of three states: no password, a hash, or a reset needed because the stored text
 * was no hash. hash_ is empty whenever needsReset_ is set.
 */
#include "core/crypto/startup_password.h"

#include <sodium.h>

namespace quarn {

namespace {

bool sodiumReady()
{
    // sodium_init is thread-safe and may be called more than once; 1 means "already done".
    return sodium_init() >= 0;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

bool StartupPassword::isHash(std::string_view stored)
{
    // The hash must leave room for its terminator in the buffer that check fills.
    if (stored.size() >= crypto_pwhash_STRBYTES || stored.find('\0') != std::string_view::npos)
        return false;
    return startsWith(stored, crypto_pwhash_argon2id_STRPREFIX)
        || startsWith(stored, crypto_pwhash_argon2i_STRPREFIX);
}

void StartupPassword::loadStored(std::string_view stored)
{
    hash_.clear();
    needsReset_ = false;
    if (stored.empty())
        return;
    if (isHash(stored))
        hash_.assign(stored);
    else
        needsReset_ = true;
}

std::string StartupPassword::storedValue() const
{
    if (needsReset_)
        return std::string(kResetMarker);
    return hash_;
}

bool StartupPassword::set(std::string_view clearText)
{
    if (clearText.empty()) {
        clear();
        return true;
    }
    if (!sodiumReady())
        return false;
    char out[crypto_pwhash_STRBYTES];
    // On failure the former password stays in force, as hash_ is assigned only afterwards.
    if (crypto_pwhash_str(out, clearText.data(), clearText.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return false;
    hash_ = out;
    needsReset_ = false;
    sodium_memzero(out, sizeof out);
    return true;
}

void StartupPassword::clear()
{
    hash_.clear();
    needsReset_ = false;
}

PasswordCheck StartupPassword::check(std::string_view typed) const
{
    // Tested first, because hash_ is empty in this state too and would read as NotSet.
    if (needsReset_)
        return PasswordCheck::NeedsReset;
    if (hash_.empty())
        return PasswordCheck::NotSet;
    if (!sodiumReady())
        return PasswordCheck::Error;
    // The verifier reads the hash up to its terminator inside a buffer of the library's size.
    char stored[crypto_pwhash_STRBYTES] = {};
    hash_.copy(stored, sizeof stored - 1);
    // An empty view may have a null data pointer.
    const char* text = typed.empty() ? "" : typed.data();
    return crypto_pwhash_str_verify(stored, text, typed.size()) == 0 ? PasswordCheck::Match
                                                                     : PasswordCheck::Mismatch;
}

} // namespace quarn
