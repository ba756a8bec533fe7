// The rules every box that takes a password or pass phrase keeps, and what the volume's password
// field and keys are made of.
//
// What the user types is kept whole, byte for byte, as UTF-8 (a SecretText): no character is
// dropped, none is cut off. Lengths are counted in characters, one for each Unicode character
// (code point) typed: the unit the boxes show, one bullet per character. Each box tells its
// limit before OK and takes no character past it.
//
// Key texts. The volume's password field holds each byte of a phrase at a place of its own only
// up to kFieldBytes bytes (from then on a later byte lands where an earlier one was), and a key
// is made of the first kKeyBytes bytes alone; so of a longer phrase some characters would not
// count, and phrases that differ only there would open the same volume. A phrase of kKeyBytes
// bytes or more set now is therefore first made into its key text (a shorter one counts whole as
// it is and is kept as itself, as volumes and keys always kept it): a fixed number of bytes that depend on
// every byte of the phrase (a keyed BLAKE2b digest), led by the byte 0xFF, which never occurs in UTF-8, so
// that no typed phrase, read as the field and keys were read before, can ever stand for a key text. The field
// and the keys are made of the key text as they were made of the phrase.
//
// Phrases stored before this rule (read the earlier way: their bytes themselves) keep opening as
// they did: whoever checks a typed phrase tries its key text, then the phrase itself. Trying
// both never lets a wrong phrase in: the earlier reading of a typed phrase never gives a key
// text's field or key, as no UTF-8 text holds the byte 0xFF.
//
// Threads: any; everything here is a pure function of its arguments.
#pragma once

#include "core/crypto/password_prompt.h"

#include <cstddef>
#include <string_view>

namespace quarn::phrase {

// Characters a new password or pass phrase must have at least.
inline constexpr int kShortestNew = 5;
// Characters of a volume password, of a key's pass phrase, and of any phrase typed to open them.
inline constexpr int kLongest = 256;
// Characters of the program's start-up password (set and asked).
inline constexpr int kLongestStartup = 80;
// Characters the "Select Volume" dialog's password box takes.
inline constexpr int kLongestSelectVolume = 260;
// The most bytes one character takes in UTF-8.
inline constexpr int kMostBytesPerCharacter = 4;
static_assert(kLongestSelectVolume * kMostBytesPerCharacter <= int(SecretText::kCapacity),
    "a secret text holds the longest phrase any box takes");

// Bytes of the key text for the volume's password field (each byte at a place of its own), and
// for a key made from a pass phrase (a key is made of no more).
inline constexpr size_t kFieldBytes = 25;
inline constexpr size_t kKeyBytes = 21;

// The characters of a UTF-8 text: the bytes that begin one (a continuation byte is not counted).
[[nodiscard]] int CharacterCount(std::string_view utf8);
// The byte length of the first `characters` characters of a UTF-8 text (all of it when shorter).
[[nodiscard]] size_t BytesOfCharacters(std::string_view utf8, int characters);

// The key text of a phrase, of `bytes` bytes (kFieldBytes or kKeyBytes): 0xFF, then bytes 1 to
// 255 drawn from a digest of the whole phrase and of the length asked. Zero-terminated, no zero
// byte inside. False (out left empty) for an empty phrase or a length outside 17..65, or when
// the digest cannot be made.
[[nodiscard]] bool MakeKeyText(std::string_view phrase, size_t bytes, SecretText& out);

// The text a phrase set now is kept as, of `bytes` bytes at most: a phrase of fewer than
// kKeyBytes bytes counts whole in the field and in a key read as itself, so it is kept as itself,
// as every volume and key always kept it; a longer one as its key text (MakeKeyText). False (out
// left empty) for an empty phrase or when the key text cannot be made.
[[nodiscard]] bool MakeStoredText(std::string_view phrase, size_t bytes, SecretText& out);

} // namespace quarn::phrase
