/*
 * Makes Blowfish keys from three sources: the operating system's random bytes, a pass phrase, or a
 * fixed number sequence run through a volume's cipher. Obtain picks the source by mode and sends
 * pass phrases through derivePassPhrase, which makes a key text and hands it to Derive. The
 * derivations by key type draw from a seeded Random, so the order and number of draws are part of
 * the result: one draw more or less changes every key made after it from a given phrase.
 */
#include "core/crypto/security_key.h"

#include "core/crypto/pass_phrase_rules.h"
#include "core/crypto/password_prompt.h"
#include "core/crypto/random.h"
#include "core/store/volume_ciphers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

namespace quarn {
namespace {

// Only the address matters: Obtain compares pointers, so a phrase held in other storage is never
// mistaken for it.
const char kUseVolumeProtectionMark = 0;

// Random bytes from the kernel's generator (/dev/urandom when the call is unavailable).
bool osRandomBytes(uint8_t* out, size_t n)
{
    size_t done = 0;
    while (done < n) {
        // The call may give fewer bytes than asked or be interrupted by a signal, so the loop goes
        // on from what is done.
        const ssize_t got = getrandom(out + done, n - done, 0);
        if (got > 0) {
            done += size_t(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    if (done == n)
        return true;

    // Reading resumes at `done`, keeping the bytes already obtained.
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (done < n) {
        const ssize_t got = ::read(fd, out + done, n - done);
        if (got > 0)
            done += size_t(got);
        else if (!(got < 0 && errno == EINTR))
            break;
    }
    ::close(fd);
    return done == n;
}

// Per-type seeds of the key types that mix in a random key.
struct TypeSeed {
    int type;
    uint32_t seed;
};
// These seeds fix the pass-phrase material of each type, so changing one changes that material.
// Types 2, 3, 4 and 12 have their own derivations and are absent. No seed may be 0, which
// mixedTypeSeed returns for "not found".
constexpr TypeSeed kMixedTypeSeeds[] = {
    { 5, 52916370 },
    { 6, 91370284 },
    { 7, 815263 },
    { 8, 329847105 },
    { 9, 70413958 },
    { 10, 256081937 },
    { 11, 1975342 },
    { 13, 68201435 },
    { 14, 492730615 },
    { 15, 163984527 },
};

// The seed of a mixed key type, 0 for any other type.
uint32_t mixedTypeSeed(int keyType)
{
    for (const TypeSeed& t : kMixedTypeSeeds) {
        if (t.type == keyType)
            return t.seed;
    }
    return 0;
}

// The pass-phrase byte at a drawn index; an index outside the phrase (only possible for an
// empty phrase) reads as the terminating 0.
uint8_t phraseByte(std::string_view phrase, int32_t index)
{
    if (index < 0 || size_t(index) >= phrase.size())
        return 0;
    return uint8_t(phrase[size_t(index)]);
}

void deriveType2(std::string_view phrase, uint8_t key[SecurityKey::kMaxLength])
{
    uint32_t a = 607391254;
    // Bytes are sign-extended before the shift, so one above 127 also flips the higher bits: 0xC3
    // at i = 1 contributes 0xFFFFC300. The explicit int8_t keeps this the same where plain char is
    // unsigned.
    for (size_t i = 0; i < phrase.size() && i < 4; ++i)
        a ^= uint32_t(int32_t(int8_t(phrase[i]))) << (8 * i);
    Random random;
    random.Seed(a);
    random.SetRange(0, int32_t(phrase.size()) - 1);
    for (int k = 0; k < SecurityKey::kMaxLength; ++k)
        key[k] = phraseByte(phrase, random.Next());
    // SetRange does not reseed, so these mask bytes continue the sequence after the 21 index
    // draws.
    random.SetRange(0, 255);
    for (int k = 0; k < SecurityKey::kMaxLength; ++k)
        key[k] ^= uint8_t(random.Next());
}

void deriveType3(std::string_view phrase, uint8_t key[SecurityKey::kMaxLength])
{
    Random random;
    random.Seed(640218573);
    random.SetRange(0, 255);
    // With a phrase these bytes are overwritten below, but the 21 draws must still be made, as
    // they set where the later draws start.
    for (int k = 0; k < SecurityKey::kMaxLength; ++k)
        key[k] = uint8_t(random.Next());
    if (!phrase.empty()) {
        for (size_t k = 0; k < size_t(SecurityKey::kMaxLength); ++k)
            key[k] = uint8_t(phrase[k % phrase.size()]);
    }
    // Skips 0 to 99 draws before the mask: a v of 230 skips 30.
    const int32_t v = random.Next();
    for (int32_t k = 0; k < v % 100; ++k)
        random.Next();
    for (int k = 0; k < SecurityKey::kMaxLength; ++k)
        key[k] ^= uint8_t(random.Next());
}

void deriveMixedType(std::string_view phrase, uint32_t seed, uint8_t key[SecurityKey::kMaxLength])
{
    Random random;
    random.Seed(seed);
    // Seed 815263, for example, gives a range of 0 to 5, so at most 5 draws are skipped; with a
    // phrase it later gives 7 rounds, without one 3.
    random.SetRange(0, int32_t(seed % 23));
    const int32_t v = random.Next();
    for (int32_t k = 0; k < v; ++k)
        random.Next();
    uint32_t rounds;
    if (phrase.empty()) {
        random.SetRange(0, 255);
        for (int k = 0; k < SecurityKey::kMaxLength; ++k)
            key[k] = uint8_t(random.Next());
        rounds = seed % 10;
    } else {
        random.SetRange(0, int32_t(phrase.size()) - 1);
        for (int k = 0; k < SecurityKey::kMaxLength; ++k)
            key[k] = phraseByte(phrase, random.Next());
        random.SetRange(0, 255);
        rounds = seed % 39;
    }
    for (uint32_t r = 0; r < rounds; ++r) {
        // The position is drawn before the mask byte, and this order must stay. Rounds may hit the
        // same byte more than once.
        const int32_t at = random.Next() % SecurityKey::kMaxLength;
        key[at] ^= uint8_t(random.Next());
    }
}

} // namespace

const char* const SecurityKey::kUseVolumeProtection = &kUseVolumeProtectionMark;

SecurityKey::SecurityKey(bool fill, int length)
{
    length_ = uint8_t(length >= kMaxLength ? kMaxLength : length < 2 ? 1 : length);
    // Generate sets the length to 21 again, so `fill` overrides a shorter `length`.
    if (fill)
        Generate(kMaxLength);
}

SecurityKey::~SecurityKey()
{
    // Unlike a plain memset, explicit_bzero is not optimised away for an object about to end.
    explicit_bzero(key_, sizeof(key_));
}

void SecurityKey::clear()
{
    reserved_[0] = reserved_[1] = 0;
    explicit_bzero(key_, sizeof(key_));
}

bool SecurityKey::Generate(int length)
{
    length_ = uint8_t(length > kMaxLength ? kMaxLength : length < 1 ? 1 : length);
    // Clearing first leaves the bytes beyond the new length 0; operator== compares those too.
    clear();
    if (osRandomBytes(key_, length_))
        return true;
    // Wipes whatever part was filled before the source failed.
    clear();
    return false;
}

bool SecurityKey::DeriveMaterial(std::string_view passPhrase, int keyType, uint8_t out[kMaxLength])
{
    // Done first, so that a type without a derivation leaves all zeros.
    std::memset(out, 0, kMaxLength);
    if (keyType == 2) {
        deriveType2(passPhrase, out);
    } else if (keyType == 3 || keyType == 4 || keyType == 12) {
        deriveType3(passPhrase, out);
    } else if (const uint32_t seed = mixedTypeSeed(keyType); seed != 0) {
        deriveMixedType(passPhrase, seed, out);
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<Blowfish> SecurityKey::Derive(std::string_view passPhrase, int keyType)
{
    clear();
    if (keyType == 1) {
        if (!Generate(kMaxLength))
            return nullptr;
    } else if (DeriveMaterial(passPhrase, keyType, key_) && mixedTypeSeed(keyType) != 0) {
        // The random part exists nowhere else, so a key of a mixed type cannot be derived again
        // from its phrase.
        SecurityKey random(false, kMaxLength);
        if (!random.Generate(kMaxLength)) {
            clear();
            return nullptr;
        }
        for (int k = 0; k < kMaxLength; ++k)
            key_[k] ^= random.key_[k];
    }
    return CreateCipher();
}

bool SecurityKey::derivePassPhrase(std::string_view passPhrase, std::optional<SecurityKey>* earlier)
{
    if (earlier != nullptr) {
        earlier->reset();
        // The earlier key comes from the phrase as typed, before the key text is made, and stays
        // set even if making that text fails.
        SecurityKey before(false, length_);
        if (before.Derive(passPhrase, 3) != nullptr)
            *earlier = before;
    }
    SecretText keyText;
    if (!phrase::MakeStoredText(passPhrase, phrase::kKeyBytes, keyText)) {
        clear();
        return false;
    }
    return Derive(keyText.view(), 3) != nullptr;
}

bool SecurityKey::Obtain(int mode, const VolumeCiphers* volume, const char* passPhrase, PassPhraseUse use,
    std::optional<SecurityKey>* earlier)
{
    // Emptied up front, so that each path that does not go through derivePassPhrase leaves it
    // empty.
    if (earlier != nullptr)
        earlier->reset();
    // Modes 5 and 3 come before the slot choice because both can turn into mode 1 and continue
    // below.
    if (mode == 5) {
        const PasswordAnswer answer = PromptForPassword(use);
        switch (answer.outcome) {
        case PasswordAnswer::Outcome::Cancel:
            return false;
        case PasswordAnswer::Outcome::UseVolumeProtection:
            mode = 1;
            break;
        case PasswordAnswer::Outcome::PassPhrase:
            return derivePassPhrase(answer.passPhrase, earlier);
        }
    }
    if (mode == 3) {
        if (passPhrase == nullptr)
            return false;
        // The pointer is compared before it is read as text.
        if (passPhrase != kUseVolumeProtection)
            return derivePassPhrase(passPhrase, earlier);
        mode = 1;
    }
    if (mode == 0)
        return Generate(kMaxLength);

    int slot;
    switch (mode) {
    case 1:
        slot = 0;
        break;
    case 2:
        slot = 2;
        break;
    case 4:
        slot = 3;
        break;
    default:
        return false;
    }
    // A missing volume and an empty slot end alike, with the key bytes untouched.
    const Blowfish* cipher = volume != nullptr ? volume->keySlot(slot) : nullptr;
    if (cipher == nullptr)
        return false;
    // The seed is fixed, so the sequence is the same for every volume; the slot's cipher is what
    // makes the key the volume's own.
    Random random;
    random.Seed(731950286);
    random.SetRange(0, 255);
    for (int k = 0; k < length_; ++k)
        key_[k] = uint8_t(random.Next());
    cryptStreamAt(key_, key_, length_, cipher, 7118429);
    return true;
}

std::unique_ptr<Blowfish> SecurityKey::CreateCipher() const
{
    // Only readRecord can bring in a length of 0; the constructor and Generate give at least 1.
    if (length_ == 0)
        return nullptr;
    auto cipher = std::make_unique<Blowfish>();
    cipher->SetKey(length_, key_);
    return cipher;
}

void SecurityKey::writeRecord(uint8_t out[kRecordSize]) const
{
    out[0] = length_;
    out[1] = reserved_[0];
    out[2] = reserved_[1];
    // Three leading bytes and 21 key bytes fill the 24 of the record.
    std::memcpy(out + 3, key_, kMaxLength);
}

bool SecurityKey::readRecord(const uint8_t in[kRecordSize])
{
    // Checked before any field is written, so a refused record leaves the key as it was.
    if (in[0] > kMaxLength)
        return false;
    length_ = in[0];
    reserved_[0] = in[1];
    reserved_[1] = in[2];
    std::memcpy(key_, in + 3, kMaxLength);
    return true;
}

bool SecurityKey::operator==(const SecurityKey& other) const
{
    // The reserved bytes do not take part in the comparison.
    return length_ == other.length_ && std::memcmp(key_, other.key_, kMaxLength) == 0;
}

} // namespace quarn
