// The start-up password as the settings keep it: never the text itself, only a salted slow hash
// (Argon2id through libsodium, "$argon2id$..." text). A stored value that is not such a hash (for
// instance a password kept in clear by an older settings file) is never compared with what the
// user types: the password then counts as needing to be set again, and the clear text is dropped
// from memory and from the next save, which writes kResetMarker in its place.
//
// Secrets: the typed text is only passed through to the hash functions; it is neither kept nor
// traced. The stored hash is not secret but is not traced either.
// Threads: a plain value: no lock of its own. Hashing takes tens of
// milliseconds and some 64 MiB of memory.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

enum class PasswordCheck {
    Match, // the typed text is the password
    Mismatch, // a password is set and the typed text is not it
    NotSet, // no password is set: nothing to check
    NeedsReset, // the stored value is not a usable hash: the password must be set again
    Error, // the hash library could not run
};

class StartupPassword {
public:
    // Stored in place of a value that was not a hash, so that the need to set the password again
    // survives a restart without the old text staying on disk.
    static constexpr std::string_view kResetMarker = "*reset*";

    // Takes the stored value: empty = no password, a valid hash = set, anything else = needs reset.
    void loadStored(std::string_view stored);
    // What the settings file holds: empty, the hash, or kResetMarker.
    std::string storedValue() const;

    // Hashes and keeps a new password; an empty text removes the password. False when the hash
    // library fails (the old state is then kept).
    bool set(std::string_view clearText);
    void clear();

    bool isSet() const { return !hash_.empty(); }
    bool needsReset() const { return needsReset_; }
    PasswordCheck check(std::string_view typed) const;

    // True when the text has the form of a password hash this program writes or verifies.
    static bool isHash(std::string_view stored);

    bool operator==(const StartupPassword&) const = default;

private:
    std::string hash_;
    bool needsReset_ = false;
};

} // namespace quarn
