/*
 * Tests the coding of file names into short texts of letters, digits, '-' and '_', and back. A
 * name passes through two layers: NameCodec picks a character set, writes the name as a bit string
 * and packs it six bits to a character, while SecuredName wraps both directions, optionally with a
 * Blowfish cipher, and refuses names it must not take or give back. The codec is checked first,
 * from set tables to packing, then whole round trips, then refusals. One SecuredName serves for
 * encoding and decoding, and its text() holds the result of the last call.
 */
#include "core/crypto/blowfish.h"
#include "core/crypto/secured_name.h"
#include "core/text/name_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

Blowfish keyedCipher(const char* key)
{
    // The key is the text's bytes without the terminating zero, 22 of them for the phrase used
    // below. SecuredName takes the cipher by address, so callers keep the returned copy in a local
    // that outlives the coder.
    Blowfish cipher;
    cipher.SetKey(int(std::char_traits<char>::length(key)), reinterpret_cast<const uint8_t*>(key));
    return cipher;
}

struct SetShape {
    int set;
    int count;
    int bits;
};

TEST(NameCodecSets, HoldTheirCharactersRankedByCode)
{
    const SetShape shapes[] = {
        { 0, 32, 5 },
        { 1, 32, 5 },
        { 2, 64, 6 },
        { 3, 64, 6 },
        { 4, 64, 6 },
        { 5, 64, 6 },
        { 6, 16, 4 },
        { 7, 95, 7 },
    };
    for (const SetShape& s : shapes) {
        SCOPED_TRACE(s.set);
        const NameCodec* codec = NameCodec::forSet(s.set);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->size(), s.count);
        EXPECT_EQ(NameCodec::bitsPerChar(s.set), s.bits);
        // Starting from -1 forces the first character found to have index 0, and each later one
        // the next index. Indexes therefore follow character codes without gaps, and charAt must
        // undo indexOf.
        int previous = -1;
        for (int code = 0; code < 128; ++code) {
            const int index = codec->indexOf(static_cast<unsigned char>(code));
            if (index < 0)
                continue;
            EXPECT_EQ(index, previous + 1) << "code " << code;
            EXPECT_EQ(codec->charAt(index), char(code));
            previous = index;
        }
        // One past the last index yields '?' rather than reading outside the set, and a code above
        // 127 belongs to no set.
        EXPECT_EQ(codec->charAt(s.count), '?');
        EXPECT_EQ(codec->indexOf(200), -1);
    }
    EXPECT_EQ(NameCodec::bitsPerChar(8), 8);
    EXPECT_EQ(NameCodec::forSet(8), nullptr);
    EXPECT_EQ(NameCodec(9).size(), 0);

    const NameCodec* set0 = NameCodec::forSet(0);
    EXPECT_EQ(set0->indexOf(' '), 0);
    EXPECT_EQ(set0->indexOf('_'), 5);
    EXPECT_EQ(set0->indexOf('a'), 6);
    EXPECT_EQ(set0->indexOf('z'), 31);
    EXPECT_EQ(set0->indexOf('A'), -1);
}

TEST(NameCodecEncode, BeachJpgPacksIntoSixCharacters)
{
    std::vector<uint8_t> bits;
    // The five letters of "beach" take 5 bits each, 25 in all. The ending costs no characters: it
    // is extension code 1, held in bits 3 to 5 of the first byte beside the set number. Nine
    // characters at 5 bits would already need 45 bits.
    const int count = NameCodec::encodeName("beach.jpg", bits);
    EXPECT_EQ(count, 32);
    EXPECT_EQ(NameCodec::charsetOf(bits[0]), 0);
    EXPECT_EQ((bits[0] >> 3) & 7, 1);
    EXPECT_EQ(NameCodec::pack(bits, count).size(), 6u);

    std::string name;
    ASSERT_TRUE(NameCodec::decodeName(bits, count, name));
    EXPECT_EQ(name, "beach.jpg");
}

struct SetChoice {
    const char* name;
    int set;
};

TEST(NameCodecEncode, ChoosesTheNarrowestSetThatHoldsTheName)
{
    const SetChoice choices[] = {
        { "IMG_0012.JPG", 4 }, // sets 4 and 7 hold it; 4 has fewer bits
        { "12 34", 6 },
        { "abc def", 0 },
        { "ABC", 1 },
        { "aB", 2 },
        { "ab~", 2 }, // sets 2 and 3 hold it; the lower number wins
        { "a1", 3 },
        { "A1", 4 },
        { "aB1", 5 },
        { "a+B", 7 },
        { "", 6 },
    };
    for (const SetChoice& c : choices) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bits;
        // The empty name fits every set, so the 4-bit set 6 wins. It survives the round trip here,
        // although SecuredName::encode refuses it.
        const int count = NameCodec::encodeName(c.name, bits);
        EXPECT_EQ(NameCodec::charsetOf(bits[0]), c.set);
        std::string back;
        ASSERT_TRUE(NameCodec::decodeName(bits, count, back));
        EXPECT_EQ(back, c.name);
    }
}

TEST(NameCodecEncode, OnlyExactLowerCaseEndingsGetAnExtensionCode)
{
    EXPECT_EQ(NameCodec::extensionCodeOf("a.jpg"), 1);
    EXPECT_EQ(NameCodec::extensionCodeOf("a.gif"), 2);
    EXPECT_EQ(NameCodec::extensionCodeOf("a.png"), 3);
    EXPECT_EQ(NameCodec::extensionCodeOf("a.tif"), 4);
    EXPECT_EQ(NameCodec::extensionCodeOf("a.mpg"), 5);
    EXPECT_EQ(NameCodec::extensionCodeOf("a.avi"), 6);
    EXPECT_EQ(NameCodec::extensionCodeOf("a.wav"), 7);
    // Any other spelling would come back as ".jpg" and so rename the user's file.
    EXPECT_EQ(NameCodec::extensionCodeOf("photo.JPEG"), 0);
    EXPECT_EQ(NameCodec::extensionCodeOf("photo.jpeg"), 0);
    EXPECT_EQ(NameCodec::extensionCodeOf("photo.jpe"), 0);
    EXPECT_EQ(NameCodec::extensionCodeOf("photo.JPG"), 0);
    EXPECT_EQ(NameCodec::extensionCodeOf("jpg"), 0);

    for (const char* name : { "photo.JPEG", "photo.jpeg", "IMG_0012.JPG", ".jpg" }) {
        SecuredName coder;
        ASSERT_TRUE(coder.encode(name)) << name;
        // A copy is needed, because decode replaces what text() returns.
        const std::string coded = coder.text();
        ASSERT_TRUE(coder.decode(coded)) << name;
        EXPECT_EQ(coder.text(), name);
    }
}

TEST(NameCodecPack, TextLengthAndFlagFollowTheBitCount)
{
    for (int count = 1; count <= 60; ++count) {
        SCOPED_TRACE(count);
        // Eight bytes give 64 bits, enough for the longest count of 60, and 0xA5 mixes ones and
        // zeros so that a shifted bit shows up.
        std::vector<uint8_t> bits(8, 0xA5);
        const std::string text = NameCodec::pack(bits, count);
        const int chars = int(text.size());
        // A text of n characters has room for 6n - 1 bits. For 32 bits, five characters offer 29
        // and six offer 35, so six are needed.
        EXPECT_GE(6 * chars - 1, count); // every bit of the string fits
        EXPECT_LT(6 * (chars - 1) - 1, count); // and no character is wasted
        for (char c : text)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
        std::vector<uint8_t> back;
        const int got = NameCodec::unpack(text, back);
        // Text length alone cannot give the count: 6 bits and 11 bits both take two characters,
        // yet 6 may come back as 10 at most. Up to four surplus bits are allowed, and only the
        // first count bits are compared.
        EXPECT_GE(got, count);
        EXPECT_LE(got, count + 4);
        for (int p = 0; p < count; ++p)
            ASSERT_EQ(NameCodec::bitAt(back, p), NameCodec::bitAt(bits, p)) << "bit " << p;
    }
    std::vector<uint8_t> none;
    EXPECT_EQ(NameCodec::unpack("", none), 0);
}

// Names drawn from one set's characters, of every length from 0 to 45, so that every remainder
// of the bit count by 6 and by 8 occurs in every set.
std::vector<std::string> namesOfSet(int set)
{
    const NameCodec* codec = NameCodec::forSet(set);
    std::vector<std::string> names;
    for (int length = 1; length <= 45; ++length) {
        std::string name;
        // The step of 7 shares no factor with the set sizes 16, 32, 64 and 95, so a name repeats
        // no character until it has used the whole set. The start moves with the length: in set 6,
        // length 1 begins at index 4 and length 2 at index 7.
        for (int i = 0; i < length; ++i)
            name.push_back(codec->charAt((i * 7 + length * 3 + 1) % codec->size()));
        // SecuredName::decode refuses these names, so they cannot take part in a round trip.
        if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
            continue;
        names.push_back(name);
        names.push_back(name + ".png");
    }
    return names;
}

// Names with bytes outside codes 32 to 126 (UTF-8 letters, controls): coded with set 7, each such
// byte escaped.
std::vector<std::string> namesOfBytes()
{
    std::string everyByte;
    // Starts at 1 because encode refuses a name containing a zero byte.
    for (int c = 1; c < 256; ++c) {
        if (c != '/' && c != '\\') // path separators never come back (see below)
            everyByte.push_back(char(c));
    }
    return { "caf\xc3\xa9.jpg", "\xc3\x89t\xc3\xa9 \xc3\xa0 N\xc3\xaemes.jpg", "\xe5\x86\x99\xe7\x9c\x9f.png",
        "tab\there", "\x7f\xff\x80", "\xc3\xa9", everyByte };
}

TEST(SecuredNameCoding, EveryNameOfEverySetComesBackWithAndWithoutCipher)
{
    const Blowfish cipher = keyedCipher("name key for the tests");
    // The cast gives both list elements one type, without which the loop's list would not compile.
    // A null pointer means coding without a cipher.
    for (const Blowfish* key : { static_cast<const Blowfish*>(nullptr), &cipher }) {
        // The same coder takes every name in turn, so anything left over from an earlier name
        // would spoil a later one.
        SecuredName coder(key);
        for (int set = -1; set < NameCodec::kSets; ++set) { // -1: names of any bytes
            for (const std::string& name : set < 0 ? namesOfBytes() : namesOfSet(set)) {
                SCOPED_TRACE(testing::Message()
                    << "set " << set << " name '" << name << "' cipher " << (key != nullptr));
                ASSERT_TRUE(coder.encode(name));
                const std::string coded = coder.text();
                for (char c : coded)
                    ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
                ASSERT_TRUE(coder.decode(coded));
                EXPECT_EQ(coder.text(), name);
            }
        }
    }
}

TEST(SecuredNameCoding, TheNameCipherChangesTheCodedName)
{
    const Blowfish cipher = keyedCipher("name key for the tests");
    SecuredName plain;
    SecuredName secret(&cipher);
    ASSERT_TRUE(plain.encode("holiday at the beach.jpg"));
    ASSERT_TRUE(secret.encode("holiday at the beach.jpg"));
    EXPECT_NE(plain.text(), secret.text());
    // The cipher may change the characters but must not make the coded name longer.
    EXPECT_EQ(plain.text().size(), secret.text().size());
}

TEST(SecuredNameCoding, RefusesNamesItCouldNotGiveBack)
{
    SecuredName coder;
    EXPECT_FALSE(coder.encode(""));
    // The explicit length of 8 keeps the zero byte inside the name; built from the bare literal,
    // the view would end at "nul", an ordinary name.
    EXPECT_FALSE(coder.encode(std::string_view("nul\0here", 8)));
    EXPECT_TRUE(coder.text().empty());
}

TEST(SecuredNameCoding, RefusesCodedNamesThatLeaveTheFolder)
{
    const Blowfish cipher = keyedCipher("name key for the tests");
    for (const Blowfish* key : { static_cast<const Blowfish*>(nullptr), &cipher }) {
        SecuredName coder(key);
        for (const char* crafted : { "../etc", "a/b", "..", ".", "x\\y", "/abs" }) {
            SCOPED_TRACE(crafted);
            // Encoding accepts these names, which yields well-formed coded texts. The refusal has
            // to come from decode, with and without a cipher, and must leave text() empty.
            ASSERT_TRUE(coder.encode(crafted));
            const std::string coded = coder.text();
            EXPECT_FALSE(coder.decode(coded));
            EXPECT_TRUE(coder.text().empty());
        }
        EXPECT_FALSE(coder.decode(""));
    }
}

TEST(SecuredNameCoding, ForeignTextDecodesWithoutHarm)
{
    SecuredName coder;
    // Characters outside the alphabet count as 63; whatever comes out is a plain name or a
    // refusal, never a crash.
    for (const char* text :
        { "!!!!", "a", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "\xff\xfe", "_-_-_-" }) {
        // Either outcome is accepted. The single "a" carries at most 5 bits, fewer than the set
        // number and extension code take together.
        if (coder.decode(text)) {
            EXPECT_FALSE(coder.text().empty());
            EXPECT_EQ(coder.text().find('/'), std::string::npos);
        }
    }
}

} // namespace
} // namespace quarn
