/*
 * Pins down the eight-byte check record that CryptHeader keeps: a random word, then a word whose
 * low 24 bits hold the sum of the data's bytes. The tests go from the byte layout and the sum,
 * through the bits that init must carry over, to reading and writing the record at the start of a
 * real file.
 */
#include "security/crypt_header.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

TEST(CryptHeaderRecord, StoresTheByteSumLittleEndianInTheLow24Bits)
{
    std::vector<uint8_t> data(1024, 0xFF);
    CryptHeader header;
    ASSERT_TRUE(header.init(data.data(), int64_t(data.size())));
    uint8_t bytes[CryptHeader::kSize];
    header.toBytes(bytes);
    // 1024 * 255 = 0x03FC00
    EXPECT_EQ(bytes[4], 0x00);
    EXPECT_EQ(bytes[5], 0xFC);
    EXPECT_EQ(bytes[6], 0x03);
    EXPECT_EQ(bytes[7], 0x00);
    EXPECT_EQ(header.randomWord(),
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);

    CryptHeader back;
    back.fromBytes(bytes);
    EXPECT_TRUE(back.matches(data.data(), int64_t(data.size())));
    // One byte lowered by one makes the sum 0x03FBFF, which no longer fits the record.
    data[17] = 0xFE;
    EXPECT_FALSE(back.matches(data.data(), int64_t(data.size())));
}

TEST(CryptHeaderRecord, ChecksumIsTheUnsignedByteSum)
{
    // 0x80 and 0xFF would count as -128 and -1 if bytes were taken as signed; the right sum is
    // 386.
    const uint8_t bytes[] = { 1, 2, 0x80, 0xFF };
    EXPECT_EQ(CryptHeader::checksum(bytes, 4), 1u + 2u + 0x80u + 0xFFu);
    EXPECT_EQ(CryptHeader::checksum(bytes, 0), 0u);
    EXPECT_EQ(CryptHeader::checksum(bytes, -3), 0u);
    EXPECT_EQ(CryptHeader::checksum(nullptr, 4), 0u);

    // An empty file's record holds checksum 0 and matches empty data.
    CryptHeader empty;
    empty.init(nullptr, 0);
    EXPECT_EQ(empty.checkWord(), 0u);
    EXPECT_TRUE(empty.matches(nullptr, 0));
}

TEST(CryptHeaderRecord, KeepsTheBitsItDoesNotOwn)
{
    const uint8_t stored[CryptHeader::kSize] = { 0x05, 0, 0, 0, 0x11, 0x22, 0x33, 0xAB };
    CryptHeader header;
    header.fromBytes(stored);
    const uint8_t data[] = { 10, 20 };
    header.init(data, 2);
    EXPECT_EQ(header.randomWord() & 7, 5u);
    // 10 + 20 = 0x1E replaces the old 0x332211, while the top byte 0xAB stays. The low three bits
    // of the random word, 5, are kept likewise.
    EXPECT_EQ(header.checkWord(), 0xAB00001Eu);
    EXPECT_TRUE(header.matches(data, 2));
}

TEST(CryptHeaderRecord, ReadsAndWritesOffsetZeroLeavingTheFileOffset)
{
    const std::string path = std::string(std::getenv("HOME")) + "/header.bin";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(CryptHeader().readFrom(fd)); // shorter than a record

    const uint8_t data[] = { 1, 2, 3 };
    CryptHeader header;
    header.init(data, 3);
    ASSERT_EQ(::write(fd, "0123456789ABCDEF", 16), 16);
    // A place other than 0 and 8, so that a record read or written by moving the offset would
    // show.
    ASSERT_EQ(::lseek(fd, 11, SEEK_SET), 11);
    ASSERT_TRUE(header.writeTo(fd));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 11);

    CryptHeader back;
    ASSERT_TRUE(back.readFrom(fd));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 11);
    EXPECT_EQ(back.randomWord(), header.randomWord());
    EXPECT_EQ(back.checkWord(), 6u);
    char rest[8];
    // The record covers bytes 0 to 7; the file's text must go on unchanged from byte 8.
    ASSERT_EQ(::pread(fd, rest, 8, 8), 8);
    EXPECT_EQ(std::string(rest, 8), "89ABCDEF");
    ::close(fd);
}

} // namespace
} // namespace quarn
