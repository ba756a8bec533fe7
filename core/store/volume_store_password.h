// VolumeStorePassword: an open volume's password: the scrambled field in the header, the proof
// of a pass phrase on the key table, loading with it, and setting, changing or removing it (and
// the selector keys) with the volume re-enciphered in one save (volume_store_password.cpp).
//
// Ownership: a part of VolumeStore, owned by it and handed out by VolumeStore::password(); it
// lives as long as its store and keeps nothing of its own. It is handed the whole VolumeState and
// uses the file and both locks, the header, the tables, the load state and the password group.
// Threads: whoever may use the store; CheckPassword, VerifyPassword and SetPassword take the
// volume lock themselves. HasPassword takes no lock (any thread, the user-interface thread among
// them, even while a password change holds the volume lock).
#pragma once

#include "core/crypto/pass_phrase_rules.h"
#include "core/store/volume_store.h"

#include <cstdint>

namespace quarn {

class VolumeStorePassword {
public:
    VolumeStorePassword(
        VolumeStore& store, VolumeState& state, VolumeStoreSaving& saving, VolumeStoreRekey& rekey)
        : store_(store)
        , state_(state)
        , saving_(saving)
        , rekey_(rekey)
    { }
    VolumeStorePassword(const VolumeStorePassword&) = delete;
    VolumeStorePassword& operator=(const VolumeStorePassword&) = delete;

    // The longest text, in bytes, of which every byte counts in the field. The master key is made
    // from the first SecurityKey::kMaxLength bytes alone, and a later byte stays in the field only
    // where no byte after it lands on the same place (the places are drawn the same way for every
    // text): up to this length each byte past the key's lands on a place of its own, from the next
    // one on some byte is always overwritten. So a password is set as its key text of this length
    // (core/crypto/pass_phrase_rules.h), made of every character of the phrase, of any length.
    static constexpr int kLongestPassPhrase = 25;
    static_assert(kLongestPassPhrase == int(phrase::kFieldBytes));

    // Fills n bytes from a text (zeroes them for none). Depends on the text only.
    static void scramblePassword(uint8_t* field, const char* passPhrase, int n);
    // The password field holds a password (and was not found damaged at the open), as the last
    // writer of the field left it: in the middle of a change, the field as written so far.
    bool HasPassword() const;
    // Whether the typed pass phrase is the volume's password, read as a password is set now (its
    // key text) or, for one set before, as itself: the scrambled text is compared with the
    // header's 81 bytes in constant time, and the key it gives is proven on the key table
    // (enciphered data whose plain form is known), since the field alone lets some wrong texts
    // through. When both hold, loads the volume with it and returns true. A wrong pass phrase
    // loads and writes nothing. (VolumeStore::load takes the text the keys are made of, never a
    // typed phrase: whoever holds one opens the volume here.)
    bool CheckPassword(const char* passPhrase);
    // The same proof as CheckPassword, without loading anything: whether the pass phrase is the
    // volume's password (asked before the password may be changed). Nothing changes.
    bool VerifyPassword(const char* passPhrase);
    // which 0: sets, changes (non-empty text) or removes (empty or null text) the volume
    // password, re-enciphering the volume. which 1 to 3: the key of selector 1 to 3 (slots 2 to
    // 4): SecurityKey::kUseVolumeProtection copies the master key, a text derives a key, an
    // empty text clears it. A text is a typed pass phrase of any length: the field and keys are
    // made of its key text. False when cancelled or failed; the password then stays as it was.
    // The volume's own re-enciphering is one save: a crash in the middle leaves it wholly in
    // the old key (the next open undoes the rest); a failure rolls it back at once and reads the
    // volume again (pointers into its tables must then be taken afresh).
    bool SetPassword(const char* text, int which, RekeyProgress* progress);
    // True when the cipher deciphers the key table's first page into a page's known form.
    bool proveVolumeKey(const Blowfish* cipher);

private:
    // How a typed pass phrase matched the stored field and keys.
    enum class Reading { None, KeyText, Earlier };
    // Tries the phrase's key text (left in keyText when it matched), then the phrase itself.
    Reading readingOf(const char* passPhrase, SecretText& keyText);
    // The field and key-table proof of one text as the field and keys were made of it.
    bool proveText(const char* text);

    VolumeStore& store_;
    VolumeState& state_;
    VolumeStoreSaving& saving_;
    VolumeStoreRekey& rekey_;
};

} // namespace quarn
