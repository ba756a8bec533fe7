#include "core/crypto/pass_phrase_rules.h"
#include "core/crypto/security_key.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_password.h"
#include "core/tests/volume_test_support.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::testName;
using testing_support::freshPath;

// UTF-8 of the phrase's characters (code points), repeated until it has `characters` of them.
std::string repeated(const std::u32string& unit, int characters)
{
    std::string out;
    for (int i = 0; i < characters; ++i) {
        const char32_t c = unit[size_t(i) % unit.size()];
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The phrase without its last, its first or its middle character (a whole one), with one more,
// and with one changed.
std::vector<std::string> lookAlikes(const std::string& phrase)
{
    const int n = phrase::CharacterCount(phrase);
    auto cut = [&](int at) {
        const size_t from = phrase::BytesOfCharacters(phrase, at);
        const size_t to = phrase::BytesOfCharacters(phrase, at + 1);
        return phrase.substr(0, from) + phrase.substr(to);
    };
    std::vector<std::string> alike = { cut(n - 1), cut(0), cut(n / 2), phrase + "-", "-" + phrase,
        phrase + phrase.substr(phrase::BytesOfCharacters(phrase, n - 1)) };
    for (int at : { 0, n / 2, n - 1 }) {
        const size_t from = phrase::BytesOfCharacters(phrase, at);
        const size_t to = phrase::BytesOfCharacters(phrase, at + 1);
        const std::string was = phrase.substr(from, to - from);
        alike.push_back(phrase.substr(0, from) + (was == "x" ? "y" : "x") + phrase.substr(to));
    }
    return alike;
}

TEST(PassPhraseRules, CharactersAreCountedAsTypedWhateverTheirBytes)
{
    struct Case {
        std::string text;
        int characters;
        int firstTwoBytes;
    } cases[] = {
        { "", 0, 0 },
        { "abc", 3, 2 },
        { "\xC3\xA9t\xC3\xA9", 3, 3 }, // "été"
        { "\xE6\x9D\xB1\xE4\xBA\xAC", 2, 6 }, // "東京"
        { "\xF0\x9F\x98\x80"
          "a",
            2, 5 }, // an emoji beyond 16 bits, then "a"
        { repeated(U"😀", 256), 256, 8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(phrase::CharacterCount(c.text), c.characters);
        EXPECT_EQ(phrase::BytesOfCharacters(c.text, 2), size_t(c.firstTwoBytes));
    }
}

TEST(PassPhraseRules, AKeyTextHangsOnEveryCharacterAndIsNeverATypedText)
{
    const std::string phrases[]
        = { "abcde", repeated(U"abc", 25), repeated(U"abc", 26), repeated(U"Crème brûlée 東京 😀", 256) };
    for (const std::string& typed : phrases) {
        SCOPED_TRACE(typed);
        for (const size_t bytes : { phrase::kFieldBytes, phrase::kKeyBytes }) {
            SecretText text;
            ASSERT_TRUE(phrase::MakeKeyText(typed, bytes, text));
            ASSERT_EQ(text.size(), bytes);
            // 0xFF first (never in UTF-8), and no zero byte: the store reads texts up to their end.
            EXPECT_EQ(static_cast<unsigned char>(text.view()[0]), 0xFF);
            EXPECT_EQ(text.view().find('\0'), std::string_view::npos);
            SecretText again;
            ASSERT_TRUE(phrase::MakeKeyText(typed, bytes, again));
            EXPECT_EQ(again, text.view());
            for (const std::string& alike : lookAlikes(typed)) {
                SecretText other;
                ASSERT_TRUE(phrase::MakeKeyText(alike, bytes, other));
                EXPECT_NE(other, text.view()) << alike;
            }
        }
        // The field's text and a key's text of one phrase share nothing.
        SecretText field, key;
        ASSERT_TRUE(phrase::MakeKeyText(typed, phrase::kFieldBytes, field));
        ASSERT_TRUE(phrase::MakeKeyText(typed, phrase::kKeyBytes, key));
        EXPECT_NE(field.view().substr(0, phrase::kKeyBytes), key.view());
    }
    SecretText none;
    EXPECT_FALSE(phrase::MakeKeyText("", phrase::kFieldBytes, none));
    EXPECT_TRUE(none.empty());
}

// Volumes and secured files keep what is made of these bytes: they never change.
TEST(PassPhraseRules, KeyTextsStayAsVolumesKeepThem)
{
    auto hex = [](std::string_view bytes) {
        std::string out;
        char two[3];
        for (const char c : bytes) {
            std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
            out += two;
        }
        return out;
    };
    const std::string typed = "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                              "e \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80 at 256";
    SecretText field, key;
    ASSERT_TRUE(phrase::MakeKeyText(typed, phrase::kFieldBytes, field));
    ASSERT_TRUE(phrase::MakeKeyText(typed, phrase::kKeyBytes, key));
    EXPECT_EQ(hex(field.view()), "ff5502d70a14202c8a2504ed6ffbf4475ebd3c4f252fb34261");
    EXPECT_EQ(hex(key.view()), "ffa1408f0ee655dc7e5e67811276927c575104c635");
}

// A volume given each phrase opens again with that phrase only: not with one character more,
// less or changed, nor without its emoji.
TEST(PassPhraseRules, AVolumeOpensWithExactlyThePhraseItWasGivenOfAnyLengthAndScript)
{
    struct Case {
        const char* name;
        std::string phrase;
        std::string withoutEmoji; // empty: none in it
    } cases[] = {
        { "5 letters", repeated(U"abcde", 5), {} },
        { "21 letters", repeated(U"Harbour lights ", 21), {} },
        { "22 letters", repeated(U"Harbour lights ", 22), {} },
        { "25 letters, the field's own", repeated(U"Seven swans-over the mill", 25), {} },
        { "26 letters", repeated(U"Seven swans-over the mill!", 26), {} },
        { "80 accented", repeated(U"Crème brûlée ", 80), {} },
        { "81 CJK", repeated(U"東京タワーの夜", 81), {} },
        { "255 mixed", repeated(U"Ça 東 ", 255), {} },
        { "256 emoji", repeated(U"😀🎉", 256), {} },
        { "emoji among letters", repeated(U"😀a😀b😀c😀d😀e", 10), "abcde" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = freshPath(testName() + "-" + std::to_string(&c - cases) + ".vol");
        {
            VolumeStore store(path);
            ASSERT_TRUE(store.loaded());
            ASSERT_TRUE(store.password().SetPassword(c.phrase.c_str(), 0, nullptr));
        }
        VolumeStore store(path, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
        ASSERT_TRUE(store.password().HasPassword());
        for (const std::string& alike : lookAlikes(c.phrase)) {
            EXPECT_FALSE(store.password().VerifyPassword(alike.c_str())) << alike;
        }
        if (!c.withoutEmoji.empty()) {
            EXPECT_FALSE(store.password().VerifyPassword(c.withoutEmoji.c_str()));
        }
        EXPECT_FALSE(store.loaded());
        EXPECT_TRUE(store.password().CheckPassword(c.phrase.c_str()));
        EXPECT_TRUE(store.loaded());
        EXPECT_FALSE(store.damaged());
    }
}

// Every length a box takes, from one under the shortest to the longest, in plain letters, accents,
// CJK and emoji among letters: set, the volume closed and read again, only the exact phrase opens
// it, never one a character longer, shorter or changed, nor the phrase with its emoji left out.
TEST(PassPhraseRules, EveryLengthFromFourToTheLongestOpensOnlyWithTheExactPhrase)
{
    const std::u32string scripts[] = { U"Harbour lights ", U"Crème brûlée ", U"東京タワーの夜", U"😀a😀b😀c" };
    const std::string path = freshPath(testName() + ".vol");
    std::string previous;
    for (int length = 4; length <= phrase::kLongest; ++length) {
        const std::string phrase = repeated(scripts[length % 4], length);
        SCOPED_TRACE(std::to_string(length) + " characters: " + phrase);
        {
            VolumeStore store(
                path, previous.empty() ? VolumeStore::kOpenOrCreate : VolumeStore::kOpenExisting);
            if (!previous.empty()) {
                ASSERT_TRUE(store.password().CheckPassword(previous.c_str()));
            }
            ASSERT_TRUE(store.loaded());
            ASSERT_TRUE(store.password().SetPassword(phrase.c_str(), 0, nullptr));
        }
        VolumeStore store(path, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
        ASSERT_TRUE(store.password().HasPassword());
        for (const std::string& alike : lookAlikes(phrase)) {
            EXPECT_FALSE(store.password().VerifyPassword(alike.c_str())) << alike;
        }
        if (length % 4 == 3) {
            std::string withoutEmoji;
            for (size_t i = 0; i < phrase.size(); ++i)
                if ((static_cast<unsigned char>(phrase[i]) & 0x80) == 0)
                    withoutEmoji += phrase[i];
            EXPECT_FALSE(store.password().VerifyPassword(withoutEmoji.c_str())) << withoutEmoji;
        }
        EXPECT_TRUE(store.password().CheckPassword(phrase.c_str()));
        EXPECT_FALSE(store.damaged());
        previous = phrase;
    }
}

// Volumes whose passwords were set before key texts (made by an earlier build, each phrase as the
// field and keys were made of it then) open with their phrases as they did.
TEST(PassPhraseRules, APasswordSetBeforeKeyTextsOpensAsItDid)
{
    const fs::path folder = fs::path(QUARN_SOURCE_DIR) / "core" / "tests" / "data" / "earlier_passwords";
    struct Case {
        const char* file;
        std::string phrase;
        bool shortEnoughToCount; // every character of it counted then too
    } cases[] = {
        { "ascii.vol", "Harbour lights 4", true },
        { "mixed.vol", "Cr\xC3\xA8me \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80", true }, // "Crème 東京 😀"
        // Earlier builds took any length, though not every character counted.
        { "long.vol", repeated(U"Seven swans over the grey water 41 ", 124), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string copy = freshPath(testName() + "-" + c.file);
        fs::copy_file(folder / c.file, copy);
        {
            VolumeStore store(copy, VolumeStore::kOpenExisting);
            ASSERT_TRUE(store.password().HasPassword());
            if (c.shortEnoughToCount) {
                for (const std::string& alike : lookAlikes(c.phrase)) {
                    EXPECT_FALSE(store.password().VerifyPassword(alike.c_str())) << alike;
                }
            }
            ASSERT_TRUE(store.password().CheckPassword(c.phrase.c_str()));
            EXPECT_TRUE(store.loaded());
            EXPECT_FALSE(store.damaged());
            // Set again, the same phrase is kept the present way and still opens the volume.
            ASSERT_TRUE(store.password().SetPassword(c.phrase.c_str(), 0, nullptr));
        }
        VolumeStore reopened(copy, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
        EXPECT_TRUE(reopened.password().CheckPassword(c.phrase.c_str()));
    }
}

// The keys of the mangle and linked-file slots are made of every character of their phrases.
TEST(PassPhraseRules, ASlotKeyHangsOnEveryCharacterOfItsPhrase)
{
    const std::string path = freshPath(testName() + ".vol");
    VolumeStore store(path);
    ASSERT_TRUE(store.loaded());
    ASSERT_TRUE(store.password().SetPassword("master phrase", 0, nullptr));
    const std::string phrase = repeated(U"Linked file 東京 😀 ", 40);
    std::string twin = phrase; // the same first 21 bytes, another end
    twin.back() = '!';
    auto slotKeyOf = [&](const std::string& text) {
        EXPECT_TRUE(store.password().SetPassword(text.c_str(), 3, nullptr));
        const Blowfish* cipher = store.keys().keySlot(4);
        uint8_t block[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
        if (cipher != nullptr)
            cryptStreamAt(block, block, sizeof block, cipher, 0);
        return std::vector<uint8_t>(block, block + sizeof block);
    };
    const std::vector<uint8_t> first = slotKeyOf(phrase);
    EXPECT_EQ(slotKeyOf(phrase), first);
    EXPECT_NE(slotKeyOf(twin), first);
}

// A file secured with a pass phrase gets the key of the phrase's key text; unsecuring, the key the
// phrase made before key texts comes with it, for a file secured then.
TEST(PassPhraseRules, APassPhraseKeyIsMadeOfItsKeyTextAndOffersTheEarlierOne)
{
    const std::string phrase = repeated(U"Prompted phrase with 東京 and 😀 ", 60);
    SecurityKey key;
    std::optional<SecurityKey> earlier;
    ASSERT_TRUE(key.Obtain(3, nullptr, phrase.c_str(), PassPhraseUse::ExistingKey, &earlier));
    SecretText text;
    ASSERT_TRUE(phrase::MakeKeyText(phrase, phrase::kKeyBytes, text));
    SecurityKey expected;
    ASSERT_NE(expected.Derive(text.view(), 3), nullptr);
    EXPECT_TRUE(key == expected);
    ASSERT_TRUE(earlier.has_value());
    SecurityKey before;
    ASSERT_NE(before.Derive(phrase, 3), nullptr);
    EXPECT_TRUE(*earlier == before);
    EXPECT_FALSE(*earlier == key);
    // Without the volume's ciphers there is no earlier key for a key drawn from a slot.
    EXPECT_FALSE(key.Obtain(1, nullptr, nullptr, PassPhraseUse::ExistingKey, &earlier));
    EXPECT_FALSE(earlier.has_value());
}

} // namespace
} // namespace quarn
