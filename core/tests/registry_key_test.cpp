/*
 * Checks typed registry values first in memory, then through a store backed by an ini file. A
 * value carries raw bytes plus a type tag, and each getter answers only when both the tag and the
 * byte count suit it. The store test writes through a key object and reads back into one reused
 * value, so state left by an earlier read would show up in a later check.
 */
#include "core/settings/registry_key.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

constexpr std::string_view kPath = "Software\\Morvane Software\\Quarn\\1.0\\Settings";

RegistryValue valueOf(RegistryType type, std::string bytes)
{
    RegistryValue v;
    v.assign(RegistryData { type, std::move(bytes) });
    return v;
}

TEST(RegistryValueTest, EachReadAcceptsOnlyItsOwnTypes)
{
    // The explicit length keeps exactly four bytes with no terminator, so one payload fits both
    // the dword read and the four-byte binary buffer; a refusal in the table can then only come
    // from the type.
    const std::string four("\x01\x02\x03\x04", 4);
    struct Case {
        RegistryType type;
        bool dword;
        bool text;
        bool binary;
    };
    // MultiString and the unnamed type 11 are refused by all three getters, just like None.
    const Case cases[] = {
        { RegistryType::None, false, false, false },
        { RegistryType::String, false, true, false },
        { RegistryType::ExpandString, false, true, false },
        { RegistryType::Binary, false, false, true },
        { RegistryType::Dword, true, false, false },
        { RegistryType::DwordBigEndian, true, false, false },
        { RegistryType::Link, false, true, false },
        { RegistryType::MultiString, false, false, false },
        { RegistryKey::kResourceList, false, false, true },
        { RegistryKey::kFullResourceDescriptor, false, false, true },
        { static_cast<RegistryType>(11), false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        RegistryValue v = valueOf(c.type, four);
        uint32_t number = 0;
        std::string text;
        uint8_t bytes[4] = {};
        EXPECT_EQ(v.getDword(number), c.dword);
        EXPECT_EQ(v.getString(text), c.text);
        EXPECT_EQ(v.getBinary(bytes, sizeof bytes), c.binary);
        if (c.dword) {
            EXPECT_EQ(number, 0x04030201u); // stored order, never swapped
        }
        if (c.text) {
            EXPECT_EQ(text, four);
        }
    }
}

TEST(RegistryValueTest, SizesMustFit)
{
    uint32_t number = 7;
    // Three bytes are too few for a dword, and the caller's 7 must survive the refusal.
    EXPECT_FALSE(valueOf(RegistryType::Dword, "\x01\x02\x03").getDword(number));
    EXPECT_EQ(number, 7u);
    // Surplus bytes are tolerated here: 01 00 00 00 reads as 1 and the trailing 09 is ignored. The
    // length is spelled out because the literal holds zeros.
    EXPECT_TRUE(valueOf(RegistryType::Dword, std::string("\x01\0\0\0\x09", 5)).getDword(number));
    EXPECT_EQ(number, 1u);

    uint8_t bytes[4] = { 9, 9, 9, 9 };
    // Unlike the dword read, a binary read wants an exact match: 3 and 5 bytes both fail against a
    // 4-byte buffer, which stays unwritten.
    EXPECT_FALSE(valueOf(RegistryType::Binary, "abc").getBinary(bytes, sizeof bytes));
    EXPECT_FALSE(valueOf(RegistryType::Binary, "abcde").getBinary(bytes, sizeof bytes));
    EXPECT_EQ(bytes[0], 9);

    std::string text;
    // All five bytes are stored, but text ends at the first zero, so "cd" is dropped.
    EXPECT_TRUE(valueOf(RegistryType::String, std::string("ab\0cd", 5)).getString(text));
    EXPECT_EQ(text, "ab");
}

TEST(RegistryValueTest, BuildersSetBytesSizeAndType)
{
    RegistryValue empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.type(), RegistryType::None);

    RegistryValue d(0x11223344u);
    EXPECT_EQ(d.type(), RegistryType::Dword);
    ASSERT_EQ(d.size(), 4u);
    // The lowest byte is stored first, so 0x11223344 begins with 0x44.
    EXPECT_EQ(d.data()[0], 0x44);

    const char raw[] = { 'x', 'y' };
    d.setBinary(raw, sizeof raw);
    EXPECT_EQ(d.type(), RegistryType::Binary);
    EXPECT_EQ(d.size(), 2u);
    d.allocate(10);
    EXPECT_EQ(d.size(), 10u);
    d.release();
    EXPECT_EQ(d.size(), 0u);
}

TEST(RegistryKeyTest, WritesAndReadsWithTypeAndEmptiesTheValueOnFailure)
{
    Registry store(Registry::settingsFolder() / "registry-key" / "user.ini");
    RegistryKey key(store);
    ASSERT_TRUE(key.writeDword(kPath, "n", 42));
    RegistryValue blob;
    const char raw[] = { 1, 2, 3 };
    blob.setBinary(raw, sizeof raw);
    ASSERT_TRUE(key.write(kPath, "blob", blob));

    RegistryValue v;
    uint32_t n = 0;
    // Written as "n" and read as "N": value names match without regard to case.
    ASSERT_TRUE(key.read(kPath, "N", v));
    EXPECT_TRUE(v.getDword(n));
    EXPECT_EQ(n, 42u);
    ASSERT_TRUE(key.read(kPath, "blob", v));
    EXPECT_EQ(v.type(), RegistryType::Binary);
    EXPECT_EQ(v.size(), 3u);

    // The value still holds the three blob bytes here, so size 0 and type None prove that a failed
    // read clears it.
    EXPECT_FALSE(key.read(kPath, "missing", v));
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.type(), RegistryType::None);
    EXPECT_FALSE(key.read("No\\Such\\Key", "n", v));
}

} // namespace
} // namespace quarn
