/*
 * Checks a Blowfish key schedule and block cipher against known answers, then two stream modes
 * built on them. Hex helpers turn the vectors into key bytes or 64-bit blocks, and a context has
 * to be keyed through SetKey before it enciphers. The position-dependent stream is compared with a
 * keystream rebuilt here from single block encryptions, and takes its place in the data from an
 * absolute position given on each call. Cipher feedback instead carries its state between calls in
 * a caller-owned feedback block and offset, so its pieces have to run in order.
 */
#include "core/crypto/blowfish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quarn {
namespace {

// Reads two digits per byte, so "F0E1" gives F0, E1. The bound i + 1 < size drops an odd last
// digit instead of reading past the end.
std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

uint64_t fromHex64(const std::string& hex)
{
    return std::stoull(hex, nullptr, 16);
}

// Enciphers a big-endian 64-bit block the way the published vectors are written.
uint64_t encipher(const Blowfish& context, uint64_t plain)
{
    // The high half goes into word 0 whatever the host byte order: 0x0123456789ABCDEF becomes
    // 0x01234567, 0x89ABCDEF.
    uint32_t block[2] = { uint32_t(plain >> 32), uint32_t(plain) };
    context.EncryptBlock(block);
    // Widening has to come before the shift, since shifting a 32-bit value by 32 is undefined.
    return uint64_t(block[0]) << 32 | block[1];
}

uint64_t decipher(const Blowfish& context, uint64_t cipher)
{
    uint32_t block[2] = { uint32_t(cipher >> 32), uint32_t(cipher) };
    context.DecryptBlock(block);
    return uint64_t(block[0]) << 32 | block[1];
}

Blowfish keyed(const std::string& hexKey)
{
    // These key bytes are gone once the function returns, so the returned context can rely only on
    // what SetKey stored in it.
    const std::vector<uint8_t> key = fromHex(hexKey);
    Blowfish context;
    context.SetKey(int(key.size()), key.data());
    return context;
}

// Hex text of 16 digits per field. The key is read as a byte sequence, while plain and cipher are
// read as 64-bit numbers with the high digit first.
struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The published ECB known-answer table for Blowfish.
constexpr EcbVector kEcbVectors[] = {
    { "0000000000000000", "0000000000000000", "4EF997456198DD78" },
    { "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A" },
    { "3000000000000000", "1000000000000001", "7D856F9A613063F2" },
    { "1111111111111111", "1111111111111111", "2466DD878B963C9D" },
    { "0123456789ABCDEF", "1111111111111111", "61F9C3802281B096" },
    { "1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7" },
    { "0000000000000000", "0000000000000000", "4EF997456198DD78" },
    { "FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D" },
    { "7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B" },
    { "0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0" },
    { "07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4" },
    { "3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB" },
    { "04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A" },
    { "0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918" },
    { "0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98" },
    { "43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5" },
    { "07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79" },
    { "04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3" },
    { "37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969" },
    { "1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B" },
    { "584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E" },
    { "025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD" },
    { "49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019" },
    { "4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3" },
    { "49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5" },
    { "018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778" },
    { "1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201" },
    { "0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2" },
    { "1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE" },
    { "E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D" },
    { "0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4" },
    { "FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC" },
    { "0123456789ABCDEF", "0000000000000000", "245946885754369A" },
    { "FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A" },
};

TEST(Blowfish, EncryptBlockMatchesPublishedEcbVectors)
{
    for (const EcbVector& v : kEcbVectors) {
        SCOPED_TRACE(std::string("key ") + v.key + " plain " + v.plain);
        const Blowfish context = keyed(v.key);
        EXPECT_EQ(encipher(context, fromHex64(v.plain)), fromHex64(v.cipher));
        // Deciphers the tabulated ciphertext, not the output of the line above, so an error that
        // encryption and decryption share cannot cancel out.
        EXPECT_EQ(decipher(context, fromHex64(v.cipher)), fromHex64(v.plain));
    }
}

TEST(Blowfish, KeyScheduleCyclesKeysOfEveryLength)
{
    // The published variable-key-length vectors: the first k bytes of one key, one plaintext.
    const std::vector<uint8_t> key = fromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F");
    const char* expected[] = { "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
        "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577",
        "122BA70B3AB64AE0", "3A833C9AFFC537F6" };
    // Length k is checked against expected[k - 1], from the single byte F0 up to 11 bytes. The key
    // holds 16 bytes, so no length reads past it.
    for (int length = 1; length <= int(std::size(expected)); ++length) {
        SCOPED_TRACE(length);
        Blowfish context;
        context.SetKey(length, key.data());
        EXPECT_EQ(encipher(context, 0xFEDCBA9876543210ull), fromHex64(expected[length - 1]));
    }
}

TEST(Blowfish, OnlyTheFirst72KeyBytesCount)
{
    std::vector<uint8_t> key(100);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i * 37 + 1);
    // Blowfish mixes the key into 18 subkeys of 4 bytes, which uses 72 bytes. Byte 72 of this key
    // is 105 while byte 0 is 1, so a schedule that read on past the limit would give other
    // subkeys.
    Blowfish first72, all;
    first72.SetKey(72, key.data());
    all.SetKey(int(key.size()), key.data());
    EXPECT_EQ(encipher(first72, 0x0123456789ABCDEFull), encipher(all, 0x0123456789ABCDEFull));
    // One enciphered block does not touch the whole state, so the objects are compared byte for
    // byte as well.
    EXPECT_EQ(std::memcmp(&first72, &all, sizeof(Blowfish)), 0);
}

TEST(Blowfish, RekeyingStartsFromTheInitialTable)
{
    // The first key leaves the context in a used state. The result after the second SetKey has to
    // equal the all-zero row of the table above, which fails if the new key is mixed into the old
    // state.
    Blowfish context = keyed("0123456789ABCDEF");
    const std::vector<uint8_t> key = fromHex("0000000000000000");
    context.SetKey(int(key.size()), key.data());
    EXPECT_EQ(encipher(context, 0), 0x4EF997456198DD78ull);
}

// --- the position-dependent keystream ---

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    // Bytes wrap modulo 256. The i >> 3 term adds one more per group of eight, so with seed 9 byte
    // 0 is 9 and byte 8 is 9 + 24 + 1 = 34.
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(seed + i * 131 + (i >> 3));
    return bytes;
}

// The keystream bytes of the counter block of `base`, as the stored format defines them.
std::vector<uint8_t> counterBlock(const Blowfish& context, uint32_t base)
{
    // Both words depend on the base: base 0 gives 0 and 0x8504 ^ 4 = 0x8500, base 8 gives 8 and
    // 0x8504 ^ 12 = 0x8508.
    uint32_t block[2] = { base, (base + 4) ^ 0x8504u };
    context.EncryptBlock(block);
    std::vector<uint8_t> bytes;
    // Emits the low byte of each word first, so 0x11223344 yields 44 33 22 11 on any host.
    for (uint32_t word : block)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(word >> (8 * i)));
    return bytes;
}

// GoogleTest builds a new fixture for each test, so each one starts from a freshly keyed context.
class CryptStreamAt : public ::testing::Test {
protected:
    CryptStreamAt()
    {
        const uint8_t key[] = "volume key of some length";
        // sizeof counts the terminating zero of the literal; subtracting one leaves the 25 text
        // bytes as the key.
        context_.SetKey(int(sizeof(key) - 1), key);
    }
    Blowfish context_;
};

TEST_F(CryptStreamAt, KeystreamIsTheEncipheredCounterBlockInMemoryOrder)
{
    // Enciphering zeros exposes the keystream.
    std::vector<uint8_t> zeros(24, 0), out(24);
    cryptStreamAt(zeros.data(), out.data(), 24, &context_, 0);
    std::vector<uint8_t> expected;
    // A block covers 8 positions and its base is the first of them, so 24 bytes from position 0
    // need bases 0, 8 and 16.
    for (uint32_t base : { 0u, 8u, 16u }) {
        const std::vector<uint8_t> block = counterBlock(context_, base);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    EXPECT_EQ(out, expected);
}

TEST_F(CryptStreamAt, RangeAtPosition13StartsInsideTheBlockOfBase8)
{
    const std::vector<uint8_t> zeros(11, 0);
    std::vector<uint8_t> out(11);
    cryptStreamAt(zeros.data(), out.data(), 11, &context_, 13);
    const std::vector<uint8_t> block8 = counterBlock(context_, 8);
    const std::vector<uint8_t> block16 = counterBlock(context_, 16);
    // Position 13 is 8 + 5, so the range takes bytes 5 to 7 of the first block and then the whole
    // next one: 3 + 8 = 11 bytes.
    std::vector<uint8_t> expected(block8.begin() + 5, block8.end());
    expected.insert(expected.end(), block16.begin(), block16.end());
    EXPECT_EQ(out, expected);
}

TEST_F(CryptStreamAt, ApplyingTwiceGivesTheInputBack)
{
    // The lengths sit on and beside multiples of 8 and 2048. Among the positions, 0x7FFFFFF9 lies
    // 7 bytes below 2^31, so longer ranges cross it.
    for (int64_t n : { 1, 2, 7, 8, 9, 15, 16, 17, 2047, 2048, 2049 }) {
        for (uint32_t position : { 0u, 1u, 5u, 7u, 8u, 13u, 2048u, 4095u, 0x7FFFFFF9u, 0xFFFFF000u }) {
            SCOPED_TRACE(testing::Message() << "n " << n << " position " << position);
            const std::vector<uint8_t> plain = pattern(size_t(n), uint8_t(position));
            std::vector<uint8_t> buffer = plain;
            cryptStreamAt(buffer.data(), buffer.data(), n, &context_, position);
            // Without this check a function that changes nothing would pass the round trip. Input
            // and output are the same buffer, so working in place is covered too.
            EXPECT_NE(buffer, plain);
            cryptStreamAt(buffer.data(), buffer.data(), n, &context_, position);
            EXPECT_EQ(buffer, plain);
        }
    }
}

TEST_F(CryptStreamAt, PiecesEqualTheWhole)
{
    // Includes ranges around 2^31, where a piece starting late must still meet the keystream
    // of a longer range that reaches the same bytes.
    for (uint32_t start : { 0u, 3u, 13u, 2147483600u, 2147483616u }) {
        const std::vector<uint8_t> plain = pattern(61, 9);
        std::vector<uint8_t> whole(plain.size());
        cryptStreamAt(plain.data(), whole.data(), int64_t(plain.size()), &context_, start);
        for (size_t cut1 = 0; cut1 <= plain.size(); cut1 += 3) {
            // Starting cut2 at cut1 includes empty pieces, which must leave the output as it is.
            for (size_t cut2 = cut1; cut2 <= plain.size(); cut2 += 5) {
                SCOPED_TRACE(testing::Message() << "start " << start << " cuts " << cut1 << ", " << cut2);
                std::vector<uint8_t> pieces(plain.size());
                const size_t cuts[] = { 0, cut1, cut2, plain.size() };
                // Each piece passes its own absolute position, start plus its cut, because nothing
                // is carried over from the piece before.
                for (int k = 0; k < 3; ++k)
                    cryptStreamAt(plain.data() + cuts[k], pieces.data() + cuts[k],
                        int64_t(cuts[k + 1] - cuts[k]), &context_, start + uint32_t(cuts[k]));
                ASSERT_EQ(pieces, whole);
            }
        }
    }
}

TEST_F(CryptStreamAt, FirstTenBytesAsFivePlusFive)
{
    const std::vector<uint8_t> plain = pattern(10, 1);
    std::vector<uint8_t> whole(10), halves(10);
    cryptStreamAt(plain.data(), whole.data(), 10, &context_, 0);
    cryptStreamAt(plain.data(), halves.data(), 5, &context_, 0);
    // The second half begins inside the block of base 0: it uses keystream bytes 5 to 7, then the
    // first two of the block of base 8.
    cryptStreamAt(plain.data() + 5, halves.data() + 5, 5, &context_, 5);
    EXPECT_EQ(halves, whole);
}

TEST_F(CryptStreamAt, DoesNothingWithoutAContextBuffersOrBytes)
{
    const std::vector<uint8_t> plain = pattern(16, 4);
    // Each call below breaks one precondition, and the 0xEE filler reveals a write to the output.
    std::vector<uint8_t> out(16, 0xEE);
    const std::vector<uint8_t> untouched = out;
    cryptStreamAt(plain.data(), out.data(), 16, nullptr, 0);
    cryptStreamAt(nullptr, out.data(), 16, &context_, 0);
    cryptStreamAt(plain.data(), nullptr, 16, &context_, 0);
    cryptStreamAt(plain.data(), out.data(), 0, &context_, 0);
    cryptStreamAt(plain.data(), out.data(), -5, &context_, 0);
    EXPECT_EQ(out, untouched);
}

// --- 64-bit cipher feedback ---

TEST(Cfb64Crypt, MatchesThePublishedVector)
{
    const Blowfish context = keyed("0123456789ABCDEFF0E1D2C3B4A59687");
    const std::vector<uint8_t> plain = fromHex("37363534333231204E6F77206973207468652074696D6520666F722000");
    const std::vector<uint8_t> cipher = fromHex("E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3");
    std::vector<uint8_t> out(plain.size());
    std::vector<uint8_t> iv = fromHex("FEDCBA9876543210");
    int offset = 0;
    // The last argument chooses the direction: 1 enciphers, 0 deciphers.
    Blowfish::Cfb64Crypt(plain.data(), out.data(), int64_t(plain.size()), &context, iv.data(), &offset, 1);
    EXPECT_EQ(out, cipher);
    // The offset is the position reached within the current 8-byte feedback block: 29 bytes leave
    // 5.
    EXPECT_EQ(offset, int(plain.size() % 8));

    // The call above advanced both the feedback block and the offset, so deciphering needs them
    // set back to the starting values.
    iv = fromHex("FEDCBA9876543210");
    offset = 0;
    Blowfish::Cfb64Crypt(cipher.data(), out.data(), int64_t(cipher.size()), &context, iv.data(), &offset, 0);
    EXPECT_EQ(out, plain);
}

TEST(Cfb64Crypt, PiecesCarryTheFeedbackAndOffset)
{
    const Blowfish context = keyed("0123456789ABCDEF");
    const std::vector<uint8_t> start = fromHex("0011223344556677");
    const std::vector<uint8_t> plain = pattern(20, 3);

    std::vector<uint8_t> whole(20);
    // The calls update this buffer, so each run works on its own copy of the starting block.
    std::vector<uint8_t> feedback = start;
    int offset = 0;
    Blowfish::Cfb64Crypt(plain.data(), whole.data(), 20, &context, feedback.data(), &offset, 1);
    EXPECT_EQ(offset, 4);
    EXPECT_NE(whole, plain);

    std::vector<uint8_t> pieces(20);
    std::vector<uint8_t> feedback2 = start;
    int offset2 = 0;
    int at = 0;
    // The offset goes 7, 6, 4 after these pieces, so the second and third resume in the middle of
    // a feedback block.
    for (int length : { 7, 7, 6 }) {
        Blowfish::Cfb64Crypt(
            plain.data() + at, pieces.data() + at, length, &context, feedback2.data(), &offset2, 1);
        at += length;
    }
    EXPECT_EQ(pieces, whole);
    // Equal output alone would not show that a later call could continue; the feedback block and
    // offset have to match as well.
    EXPECT_EQ(feedback2, feedback);
    EXPECT_EQ(offset2, offset);

    // Deciphering in place, from the same starting feedback block, in other pieces.
    std::vector<uint8_t> back = whole;
    std::vector<uint8_t> feedback3 = start;
    int offset3 = 0;
    at = 0;
    // The cuts differ from those used for enciphering, since only the running byte count matters.
    // In place, each ciphertext byte has to enter the feedback before the plaintext overwrites it.
    for (int length : { 1, 12, 7 }) {
        Blowfish::Cfb64Crypt(
            back.data() + at, back.data() + at, length, &context, feedback3.data(), &offset3, 0);
        at += length;
    }
    EXPECT_EQ(back, plain);
}

} // namespace
} // namespace quarn
