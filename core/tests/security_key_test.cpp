/*
 * Pins down how security keys are made, stored and turned into Blowfish ciphers. A key comes from
 * random bytes, from a pass phrase run through a numbered derivation type, or from a volume's
 * cipher slot, and Obtain picks among these by mode. Keys that must be reproducible are compared
 * with fixed hex strings, since files secured earlier depend on them; random ones are only checked
 * for differing between runs. A fake volume and a scripted prompt stand in for the outside
 * parties. The prompt is registered globally, so a test that uses one must unregister it before a
 * test that expects none.
 */
#include "core/crypto/blowfish.h"
#include "core/crypto/password_prompt.h"
#include "core/crypto/security_key.h"
#include "core/store/volume_ciphers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace quarn {
namespace {

std::string hexOf(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Prints all 21 bytes whatever the key's length, giving 42 digits, so stray bytes past the length
// become visible.
std::string keyHex(const SecurityKey& key)
{
    return hexOf(key.data(), SecurityKey::kMaxLength);
}

uint64_t encipherWith(const Blowfish& cipher, uint64_t plain)
{
    // The high half goes in the first word and the low half in the second; the result is joined
    // the same way.
    uint32_t block[2] = { uint32_t(plain >> 32), uint32_t(plain) };
    cipher.EncryptBlock(block);
    return uint64_t(block[0]) << 32 | block[1];
}

// True when `cipher` enciphers as a context keyed with the key's own length and bytes.
bool isCipherOf(const Blowfish* cipher, const SecurityKey& key)
{
    if (cipher == nullptr)
        return false;
    // Contexts cannot be compared through their key, so both encipher one fixed block and the
    // results are compared.
    Blowfish expected;
    expected.SetKey(key.length(), key.data());
    return encipherWith(*cipher, 0x0123456789ABCDEFull) == encipherWith(expected, 0x0123456789ABCDEFull);
}

// At 17 bytes this stays below the 21-byte limit, which matters for the pass-phrase mode tested
// further down.
const std::string kPhrase = "Quarn pass phrase";
const std::string kHighBytes = "\xe9t\xe9!"; // bytes above 127 count as negative in type 2

TEST(SecurityKey, ConstructorClampsTheLength)
{
    struct Case {
        int asked, length;
    };
    // Lengths are clamped to 1..21: 30 and 22 become 21, while 0 and -7 become 1. An unfilled key
    // is all zero bytes.
    for (const Case c : { Case { 30, 21 }, Case { 22, 21 }, Case { 21, 21 }, Case { 20, 20 }, Case { 2, 2 },
             Case { 1, 1 }, Case { 0, 1 }, Case { -7, 1 } }) {
        SCOPED_TRACE(c.asked);
        const SecurityKey key(false, c.asked);
        EXPECT_EQ(key.length(), c.length);
        EXPECT_EQ(keyHex(key), std::string(42, '0'));
        // Byte 0 of a record is the length and bytes 1 and 2 are zero; the key bytes follow from
        // offset 3.
        uint8_t record[SecurityKey::kRecordSize];
        key.writeRecord(record);
        EXPECT_EQ(record[0], c.length);
        EXPECT_EQ(record[1], 0);
        EXPECT_EQ(record[2], 0);
    }
    const SecurityKey filled(true, 4);
    EXPECT_EQ(filled.length(), 21) << "a filled key is always a full random key";
    EXPECT_NE(keyHex(filled), std::string(42, '0'));
}

TEST(SecurityKey, GenerateGivesFreshBytesUpToTheLengthOnly)
{
    for (int asked : { -1, 0, 1, 5, 21, 40 }) {
        SCOPED_TRACE(asked);
        SecurityKey a, b;
        ASSERT_TRUE(a.Generate(asked));
        ASSERT_TRUE(b.Generate(asked));
        // Repeats the clamp independently: -1 and 0 give 1, and 40 gives 21.
        const int length = asked < 1 ? 1 : asked > 21 ? 21 : asked;
        EXPECT_EQ(a.length(), length);
        // Bytes past the length must be zero, because records and hex comparisons cover all 21.
        for (int k = length; k < SecurityKey::kMaxLength; ++k)
            EXPECT_EQ(a.data()[k], 0) << "byte " << k;
        // Short random keys can coincide by chance: a single byte matches once in 256 runs. With
        // five bytes the odds are about one in 2^40, so the check does not fail at random.
        if (length >= 5) {
            EXPECT_NE(keyHex(a), keyHex(b));
        }
    }
}

// One expected result: the derivation type, the phrase, and all 21 bytes as 42 lowercase hex
// digits.
struct PinnedKey {
    int type;
    const std::string* phrase;
    const char* bytes;
};

const std::string kEmpty;

// Keys that must come out the same on every run and machine (computed once and pinned).
const PinnedKey kDeterministicKeys[] = {
    { 2, &kPhrase, "a832e79dc6a820590e4617a1e3156f018498f2c70c" },
    { 2, &kEmpty, "7866b3e4fb562dd495f6e41def2bd1fe7e0d5990da" },
    { 2, &kHighBytes, "d8d09b7c4da034066e5fc87f4057d91f4c2ed42597" },
    { 3, &kPhrase, "cc0c9da731178cad649eb356857cdc7a48ce6e1fa3" },
    { 3, &kEmpty, "ccc10b34ff05a9cf2bc39ef6abf0bad3d724137656" },
    { 3, &kHighBytes, "740d15f4b64315edfe997a07047a5428c4ebf25f38" },
    { 4, &kPhrase, "cc0c9da731178cad649eb356857cdc7a48ce6e1fa3" },
    { 12, &kHighBytes, "740d15f4b64315edfe997a07047a5428c4ebf25f38" },
};

TEST(SecurityKey, DeterministicTypesDeriveThePinnedKeys)
{
    // For the phrases pinned here, types 4 and 12 give the same bytes as type 3.
    for (const PinnedKey& p : kDeterministicKeys) {
        SCOPED_TRACE(testing::Message() << "type " << p.type << " phrase \"" << *p.phrase << "\"");
        // Deriving twice from a fresh key shows that no state carries over from one call to the
        // next.
        for (int run = 0; run < 2; ++run) {
            SecurityKey key(false, 21);
            const std::unique_ptr<Blowfish> cipher = key.Derive(*p.phrase, p.type);
            EXPECT_EQ(keyHex(key), p.bytes);
            EXPECT_EQ(key.length(), 21);
            EXPECT_TRUE(isCipherOf(cipher.get(), key));
        }
    }
}

// The pass-phrase material of the types that then mix in a random key.
const PinnedKey kMixedMaterial[] = {
    { 5, &kPhrase, "68616e722073617072617275702065757373207051" },
    { 5, &kEmpty, "c3d943d09c7edeae3671cc1560a2fe1be783a45a0a" },
    { 6, &kPhrase, "f9f87dec9eaca6105af3ef7202803865e6682f7375" },
    { 7, &kPhrase, "d18b7051732056726520ba737261757273206c7f73" },
    { 8, &kHighBytes, "e9e9cee9e9748be9e9e9747421e9e9e9747474e9de" },
    { 9, &kPhrase, "18b26e0b617372596e727272702020687372737073" },
    { 10, &kEmpty, "0eb85882c24b738f94e9a9283fbd1d489e2ba31427" },
    { 11, &kPhrase, "669c3da2ab656c189e7497703faaba703661457256" },
    { 13, &kPhrase, "56fd6ed8703190f110735f4bc5037375bd3b886839" },
    { 14, &kHighBytes, "3874e9e903217974d4e9e9e9e92121d6ef21e90a6f" },
    { 15, &kPhrase, "6b91b243c441204b68f165bc70afc7ba70bd736173" },
    { 15, &kEmpty, "4c906e58a326a0a0bf27f3eb5c5a63e2a9da8e6e89" },
};

TEST(SecurityKey, MixedTypesStartFromThePinnedPassPhraseMaterial)
{
    for (const PinnedKey& p : kMixedMaterial) {
        SCOPED_TRACE(testing::Message() << "type " << p.type << " phrase \"" << *p.phrase << "\"");
        uint8_t material[SecurityKey::kMaxLength];
        // Only the repeatable part is compared here; Derive then mixes in random bytes for these
        // types, so its result cannot be pinned.
        ASSERT_TRUE(SecurityKey::DeriveMaterial(*p.phrase, p.type, material));
        EXPECT_EQ(hexOf(material, sizeof(material)), p.bytes);
    }
    // For the deterministic types nothing is mixed in, so the material already equals the final
    // key.
    for (const PinnedKey& p : kDeterministicKeys) {
        uint8_t material[SecurityKey::kMaxLength];
        ASSERT_TRUE(SecurityKey::DeriveMaterial(*p.phrase, p.type, material));
        EXPECT_EQ(hexOf(material, sizeof(material)), p.bytes);
    }
}

TEST(SecurityKey, MixedTypesMixARandomKeyIntoTheMaterial)
{
    for (int type : { 5, 6, 7, 8, 9, 10, 11, 13, 14, 15 }) {
        SCOPED_TRACE(type);
        uint8_t material[SecurityKey::kMaxLength];
        ASSERT_TRUE(SecurityKey::DeriveMaterial(kPhrase, type, material));
        SecurityKey first(false, 21), second(false, 21);
        const std::unique_ptr<Blowfish> cipher = first.Derive(kPhrase, type);
        second.Derive(kPhrase, type);
        // The same phrase and type give two different keys, so such a key cannot be derived again
        // from the phrase and has to be kept, for instance as a record.
        EXPECT_NE(keyHex(first), keyHex(second));
        EXPECT_NE(keyHex(first), hexOf(material, sizeof(material)));
        // The returned cipher must be keyed with the final mixed bytes, not with the bare
        // material.
        EXPECT_TRUE(isCipherOf(cipher.get(), first));
    }
}

TEST(SecurityKey, TypeOneIsRandomAndUnknownTypesLeaveAClearedKey)
{
    SecurityKey a(false, 3), b(false, 3);
    // Type 1 ignores the requested length of 3 and yields a full 21-byte key.
    a.Derive(kPhrase, 1);
    b.Derive(kPhrase, 1);
    EXPECT_EQ(a.length(), 21);
    EXPECT_NE(keyHex(a), keyHex(b));

    for (int type : { 0, -1, 16, 1000 }) {
        SCOPED_TRACE(type);
        // Starting from a random key makes the zeros below meaningful: they show that Derive
        // cleared it.
        SecurityKey key(true);
        const std::unique_ptr<Blowfish> cipher = key.Derive(kPhrase, type);
        EXPECT_EQ(keyHex(key), std::string(42, '0'));
        EXPECT_EQ(key.length(), 21);
        // An unknown type still returns a cipher, keyed with 21 zero bytes, so a non-null result
        // does not tell callers that the type was valid. DeriveMaterial does report it, by
        // returning false.
        EXPECT_TRUE(isCipherOf(cipher.get(), key));
        uint8_t material[SecurityKey::kMaxLength];
        EXPECT_FALSE(SecurityKey::DeriveMaterial(kPhrase, type, material));
    }
}

TEST(SecurityKey, RecordRoundTripsAndRefusesAnOverlongLength)
{
    SecurityKey key(false, 9);
    key.Generate(9);
    uint8_t record[SecurityKey::kRecordSize];
    key.writeRecord(record);
    EXPECT_EQ(record[0], 9);
    EXPECT_EQ(std::memcmp(record + 3, key.data(), 21), 0);

    SecurityKey back;
    ASSERT_TRUE(back.readRecord(record));
    EXPECT_TRUE(back == key);

    // One more than the 21 bytes a key can hold. The record is refused before anything is copied,
    // so the default key keeps its length of 21 and its zeros.
    record[0] = 22;
    SecurityKey untouched;
    EXPECT_FALSE(untouched.readRecord(record));
    EXPECT_EQ(untouched.length(), 21);
    EXPECT_EQ(keyHex(untouched), std::string(42, '0'));

    // Length 0 is accepted on reading although the constructor never produces it, so callers of
    // CreateCipher must be ready for null.
    record[0] = 0;
    ASSERT_TRUE(back.readRecord(record));
    EXPECT_EQ(back.CreateCipher(), nullptr) << "a key of length 0 has no cipher";
}

// --- keys for secured items ---

class FakeVolume : public VolumeCiphers {
public:
    // Notes each slot number before the range check, so even an out-of-range request is recorded.
    // The method is const, hence the mutable list.
    const Blowfish* keySlot(int slot) const override
    {
        asked.push_back(slot);
        return slot >= 0 && slot < 4 ? slots[slot] : nullptr;
    }
    // Borrowed pointers; the ciphers must outlive the volume's use.
    const Blowfish* slots[4] = { nullptr, nullptr, nullptr, nullptr };
    mutable std::vector<int> asked;
};

// Hands out scripted answers and counts how often it was asked.
class ScriptedPrompt : public PasswordPrompt {
public:
    // Registers itself for as long as it lives. The destructor clears the registration, so no
    // dangling prompt is left for the next test.
    ScriptedPrompt() { SetPasswordPrompt(this); }
    ~ScriptedPrompt() override { SetPasswordPrompt(nullptr); }
    PasswordAnswer ask(PassPhraseUse) override
    {
        ++calls;
        // Running out of scripted answers counts as a cancel, so an unexpected extra prompt makes
        // the key request fail instead of reading an empty queue.
        if (answers.empty())
            return PasswordAnswer(PasswordAnswer::Outcome::Cancel);
        PasswordAnswer answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
    std::deque<PasswordAnswer> answers;
    int calls = 0;
};

Blowfish keyedWith(const char* text)
{
    Blowfish cipher;
    // The key is the text without its terminating zero.
    cipher.SetKey(int(std::strlen(text)), reinterpret_cast<const uint8_t*>(text));
    return cipher;
}

// The key a volume slot cipher gives: fixed drawn bytes, enciphered by position with the slot.
std::string slotKeyHex(const Blowfish& cipher, int length)
{
    // The first 21 values of the generator seeded with 731950286, range 0..255.
    static const uint8_t drawn[21] = { 0x2c, 0x10, 0xe4, 0x24, 0xf4, 0xeb, 0xe8, 0xd8, 0xd6, 0x4f, 0xaf, 0xcc,
        0xca, 0xec, 0x28, 0x74, 0x49, 0x7c, 0x6e, 0x0e, 0x88 };
    // Only the first `length` bytes are enciphered; the rest stay zero, as in a key of that
    // length.
    uint8_t bytes[21] = {};
    cryptStreamAt(drawn, bytes, length, &cipher, 7118429);
    return hexOf(bytes, 21);
}

class ObtainKey : public ::testing::Test {
protected:
    ObtainKey()
    {
        // Slot 1 stays null on purpose: none of the modes tested here draws from it. The ciphers
        // are members, so they are already built when this body runs and live as long as the
        // volume.
        volume_.slots[0] = &slot0_;
        volume_.slots[2] = &slot2_;
        volume_.slots[3] = &slot3_;
    }
    Blowfish slot0_ = keyedWith("slot zero");
    Blowfish slot2_ = keyedWith("slot two");
    Blowfish slot3_ = keyedWith("slot three");
    FakeVolume volume_;
};

TEST_F(ObtainKey, VolumeModesDrawFromTheirSlot)
{
    struct Case {
        int mode, slot;
        const Blowfish* cipher;
    };
    // Mode and slot numbers do not line up: mode 1 uses slot 0, mode 2 slot 2 and mode 4 slot 3.
    for (const Case c : { Case { 1, 0, &slot0_ }, Case { 2, 2, &slot2_ }, Case { 4, 3, &slot3_ } }) {
        for (int length : { 21, 7 }) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " length " << length);
            volume_.asked.clear();
            SecurityKey key(false, length);
            ASSERT_TRUE(key.Obtain(c.mode, &volume_, nullptr));
            // Exactly one lookup, for the right slot. The list is cleared on each pass so earlier
            // requests do not count.
            EXPECT_EQ(volume_.asked, std::vector<int> { c.slot });
            // Volume modes keep the length the key was built with, so 7 stays 7; the random mode
            // below replaces it with 21.
            EXPECT_EQ(key.length(), length);
            EXPECT_EQ(keyHex(key), slotKeyHex(*c.cipher, length));
        }
    }
}

TEST_F(ObtainKey, VolumeModesFailWithoutACipher)
{
    SecurityKey key;
    EXPECT_FALSE(key.Obtain(1, nullptr, nullptr));
    // A volume that lacks the needed slot cipher fails just like no volume at all, and the key
    // must remain zero rather than half made.
    volume_.slots[2] = nullptr;
    EXPECT_FALSE(key.Obtain(2, &volume_, nullptr));
    EXPECT_EQ(keyHex(key), std::string(42, '0'));
}

TEST_F(ObtainKey, RandomPassPhraseAndUnknownModes)
{
    SecurityKey a(false, 4), b(false, 4);
    // Mode 0 needs neither a volume nor a phrase and turns the requested length of 4 into 21.
    ASSERT_TRUE(a.Obtain(0, nullptr, nullptr));
    ASSERT_TRUE(b.Obtain(0, nullptr, nullptr));
    EXPECT_EQ(a.length(), 21);
    EXPECT_NE(keyHex(a), keyHex(b));

    // A short pass phrase's key is made of the phrase itself, as it always was: files secured
    // with it depend on these bytes. A phrase of 21 bytes or more is made of its key text
    // (core/crypto/pass_phrase_rules.h), so a character past the 21st still counts.
    SecurityKey derived;
    ASSERT_TRUE(derived.Obtain(3, nullptr, kPhrase.c_str()));
    // The same bytes as derivation type 3 gives for this phrase in the pinned table.
    EXPECT_EQ(keyHex(derived), "cc0c9da731178cad649eb356857cdc7a48ce6e1fa3");
    const std::string longPhrase(21, 'p');
    SecurityKey longKey, longerKey;
    ASSERT_TRUE(longKey.Obtain(3, nullptr, longPhrase.c_str()));
    // The phrases are 21 and 22 bytes long and agree in the first 21, so a derivation that cut the
    // phrase there would give equal keys.
    ASSERT_TRUE(longerKey.Obtain(3, nullptr, (longPhrase + "q").c_str()));
    EXPECT_NE(keyHex(longKey), keyHex(longerKey));
    // Mode 3 without a phrase fails and does not fall back to the volume, even though one is
    // supplied.
    EXPECT_FALSE(SecurityKey().Obtain(3, &volume_, nullptr));

    SecurityKey viaVolume;
    // This special phrase value asks for the volume's protection, giving the same key as mode 1
    // from slot 0.
    ASSERT_TRUE(viaVolume.Obtain(3, &volume_, SecurityKey::kUseVolumeProtection));
    EXPECT_EQ(keyHex(viaVolume), slotKeyHex(slot0_, 21));

    // A volume and a phrase are both supplied, so only the mode number can be the cause of the
    // failure.
    for (int mode : { -1, 6, 100 })
        EXPECT_FALSE(SecurityKey().Obtain(mode, &volume_, kPhrase.c_str())) << mode;
}

TEST_F(ObtainKey, PromptedModeFollowsTheUsersAnswer)
{
    ScriptedPrompt prompt;
    // Answers are handed out in this order, one for each Obtain call below.
    prompt.answers.emplace_back(PasswordAnswer::Outcome::Cancel);
    prompt.answers.emplace_back(PasswordAnswer::Outcome::UseVolumeProtection);
    prompt.answers.emplace_back(PasswordAnswer::Outcome::PassPhrase, kPhrase);

    SecurityKey cancelled;
    EXPECT_FALSE(cancelled.Obtain(5, &volume_, nullptr));

    SecurityKey protectedByVolume;
    ASSERT_TRUE(protectedByVolume.Obtain(5, &volume_, nullptr));
    EXPECT_EQ(keyHex(protectedByVolume), slotKeyHex(slot0_, 21));

    SecurityKey typed;
    // In mode 5 the phrase argument is not used: the key matches the phrase typed at the prompt.
    ASSERT_TRUE(typed.Obtain(5, &volume_, "ignored"));
    EXPECT_EQ(keyHex(typed), "cc0c9da731178cad649eb356857cdc7a48ce6e1fa3");
    EXPECT_EQ(prompt.calls, 3);
}

TEST(PromptForPassword, CancelsWithoutAPromptAndCutsLongPhrases)
{
    // Relies on no prompt being registered at this point. The answer is then Cancel, and mode 5
    // fails in turn.
    EXPECT_EQ(PromptForPassword(PassPhraseUse::NewKey).outcome, PasswordAnswer::Outcome::Cancel);
    SecurityKey key;
    EXPECT_FALSE(key.Obtain(5, nullptr, nullptr));

    ScriptedPrompt prompt;
    // 1100 characters exceed SecretText::kCapacity, so the phrase is cut to that capacity and not
    // rejected.
    prompt.answers.emplace_back(PasswordAnswer::Outcome::PassPhrase, std::string(1100, 'x'));
    prompt.answers.emplace_back(PasswordAnswer::Outcome::UseVolumeProtection, "stray text");
    const PasswordAnswer longPhrase = PromptForPassword(PassPhraseUse::NewKey);
    EXPECT_EQ(longPhrase.outcome, PasswordAnswer::Outcome::PassPhrase);
    EXPECT_EQ(longPhrase.passPhrase, std::string(SecretText::kCapacity, 'x'));
    const PasswordAnswer volume = PromptForPassword(PassPhraseUse::NewKey);
    EXPECT_EQ(volume.outcome, PasswordAnswer::Outcome::UseVolumeProtection);
    // Text that arrives with an outcome other than PassPhrase is dropped, so callers cannot
    // mistake it for a phrase.
    EXPECT_TRUE(volume.passPhrase.empty());
}

} // namespace
} // namespace quarn
