// Keys of 1 to 21 bytes for the Blowfish cipher: made at random, derived from a pass phrase by
// key type, or obtained for a secured item from a volume's key slots or a prompted pass phrase.
//
// A SecurityKey is a plain value of 24 bytes: the key length (1 to 21), two bytes that are 0,
// and 21 key bytes (those beyond the length 0). One key record of the volume's key table holds
// exactly these bytes (see writeRecord/readRecord). The key bytes are wiped when a key is
// destroyed. One object must not be used by two threads at once.
#pragma once

#include "core/crypto/blowfish.h"
#include "core/crypto/password_prompt.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace quarn {

class VolumeCiphers;

class SecurityKey {
public:
    static constexpr int kMaxLength = 21;
    // The longest text, in bytes, that a key is made of: Derive takes no more of one (for a
    // file's key exactly its first kMaxLength bytes), so every byte after these would not count.
    // A pass phrase the user types is therefore made into its key text of this length first
    // (core/crypto/pass_phrase_rules.h), which every character of the phrase counts in.
    static constexpr int kLongestPassPhrase = kMaxLength;
    static constexpr size_t kRecordSize = 24;

    // The pass-phrase argument of Obtain that stands for "use the volume's own protection"
    // (a distinct address, never dereferenced).
    static const char* const kUseVolumeProtection;

    // Length clamped to 1..21 (22 and more give 21, below 2 gives 1), all other bytes 0. With
    // `fill` the key is made at once by Generate(21).
    explicit SecurityKey(bool fill = false, int length = kMaxLength);
    SecurityKey(const SecurityKey&) = default;
    SecurityKey& operator=(const SecurityKey&) = default;
    ~SecurityKey();

    int length() const { return length_; }
    // The 21 key bytes.
    uint8_t* data() { return key_; }
    const uint8_t* data() const { return key_; }

    // A random key of `length` (clamped to 1..21) bytes from the operating system's random
    // source. False only when that source fails; the key is then all zero.
    bool Generate(int length);

    // Replaces the key bytes by a key derived from the pass phrase by key type (1 to 15; other
    // types leave the key bytes zero) and returns the key's new cipher (owned by the caller; none
    // when the length is 0). Types 2, 3, 4 and 12 give the same bytes for the same pass phrase on
    // every run; type 1 is a random key; types 5 to 11 and 13 to 15 mix a random key into the
    // pass-phrase material and so differ every time. The key length is left as it is.
    std::unique_ptr<Blowfish> Derive(std::string_view passPhrase, int keyType);

    // The pass-phrase material of key types 2 to 15 before any random key is mixed in (for
    // types 2, 3, 4 and 12 this is the derived key itself). False for other types.
    static bool DeriveMaterial(std::string_view passPhrase, int keyType, uint8_t out[kMaxLength]);

    // A key for a secured item; true when a key was made. Modes:
    //  0 a random key;
    //  1, 2, 4 a key drawn from the volume's cipher of slot 0, 2 or 3 (false without one);
    //  3 Derive(key text of passPhrase, 3) (false when passPhrase is null or its key text cannot
    //    be made; kUseVolumeProtection means mode 1);
    //  5 asks the user (PromptForPassword, for `use`): cancel gives false, "use the volume's
    //    protection" means mode 1, a typed pass phrase means mode 3.
    // When the key is made of a pass phrase and `earlier` is given, it also gets the key the
    // phrase gave before key texts were used (Derive(passPhrase, 3)), for a file secured then;
    // otherwise it is left empty. Other modes give false. `volume` may be null; `passPhrase` is
    // NUL-terminated or null. Mode 5 waits for the user's answer; it may be asked on any thread, as
    // the installed prompt brings the question to the user-interface thread itself (see
    // PasswordPrompt::ask), so a worker that asks it needs that thread to be running its events
    // meanwhile (the "Securing Progress" window's loop does).
    bool Obtain(int mode, const VolumeCiphers* volume, const char* passPhrase,
        PassPhraseUse use = PassPhraseUse::NewKey, std::optional<SecurityKey>* earlier = nullptr);

    // A new cipher keyed with the key's length and bytes (owned by the caller); none when the
    // length is 0.
    std::unique_ptr<Blowfish> CreateCipher() const;

    // The stored 24-byte key record, and reading it back. readRecord refuses (false, key
    // unchanged) a record whose length byte is above 21.
    void writeRecord(uint8_t out[kRecordSize]) const;
    bool readRecord(const uint8_t in[kRecordSize]);

    bool operator==(const SecurityKey& other) const;

private:
    void clear();
    // Mode 3's key: Derive(key text of the phrase, 3); `earlier` (when given) the phrase's key as
    // it was made before key texts.
    bool derivePassPhrase(std::string_view passPhrase, std::optional<SecurityKey>* earlier);

    uint8_t length_ = 1;
    uint8_t reserved_[2] = { 0, 0 };
    uint8_t key_[kMaxLength] = {};
};

static_assert(sizeof(SecurityKey) == SecurityKey::kRecordSize, "a key record is 24 bytes");

} // namespace quarn
