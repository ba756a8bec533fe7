/*
 * Makes a check record for a block of plain data, compares it with later data, and moves it to and
 * from the start of an open file. init() mixes clock and process values into a seed, runs two
 * generators in turn, and sets the second one's draw beside the data's byte sum. matches()
 * recomputes that sum for the comparison. The atomic record counter is the one piece of state that
 * calls change in common.
 */
#include "security/crypt_header.h"

#include "core/files/fd_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace quarn {
namespace {

// A small linear congruential generator with 15-bit draws, kept per call so that no process
// state is shared between threads.
class DrawGenerator {
public:
    explicit DrawGenerator(uint32_t seed)
        : state_(seed)
    { }
    uint32_t next()
    {
        state_ = state_ * 214013u + 2531011u;
        // Drops the low 16 bits of the state: seed 0 steps to 2531011, which gives the draw 38.
        return (state_ >> 16) & 0x7FFF;
    }

private:
    uint32_t state_;
};

// Counts the records made by this process, so that two made in the same instant differ.
std::atomic<uint32_t> g_recordCounter { 0 };

const std::chrono::steady_clock::time_point g_processStart = std::chrono::steady_clock::now();

uint32_t millisecondsSinceStart()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - g_processStart)
                        .count());
}

// Seed material from the clocks, the process's own times and its id.
uint32_t seedMaterial()
{
    const uint32_t t = millisecondsSinceStart();
    timeval now {};
    gettimeofday(&now, nullptr);
    const uint32_t m = uint32_t(now.tv_usec / 1000);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const uint32_t u = uint32_t(usage.ru_utime.tv_sec * 1000000 + usage.ru_utime.tv_usec);
    const uint32_t k = uint32_t(usage.ru_stime.tv_sec * 1000000 + usage.ru_stime.tv_usec);
    const uint32_t pid = uint32_t(getpid());
    // m fills bits 0 to 4, t bits 5 to 9, u bits 10 to 20 and the low 11 bits of k the rest;
    // unsigned arithmetic drops what overflows.
    return (((t & 31) * 32) + (m & 31) + (((k << 11) | (u & 0x7FF)) * 1024)) ^ (pid << 17);
}

uint32_t readLe32(const uint8_t* p)
{
    // Each byte is widened before its shift, since 0x80 or more moved 24 places as an int would
    // reach the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

bool CryptHeader::init(const uint8_t* data, int64_t n)
{
    const uint32_t s = seedMaterial();
    // Steps by two because this call uses both c and c + 1 in its seeds.
    const uint32_t c = g_recordCounter.fetch_add(2, std::memory_order_relaxed);
    DrawGenerator first(millisecondsSinceStart() + c);
    for (uint32_t i = 0; i < std::min<uint32_t>(c + 1, 37); ++i)
        first.next();
    const uint32_t r = (first.next() & 31) << 26;
    DrawGenerator second((c + 1) + (s ^ r));
    for (int i = 0; i < 5; ++i)
        second.next();
    // The 15-bit draw lands in bits 3 to 17.
    random_ = (second.next() << 3) | (random_ & 7);
    check_ = (check_ & ~kChecksumMask) | (checksum(data, n) & kChecksumMask);
    return true;
}

bool CryptHeader::matches(const uint8_t* data, int64_t n) const
{
    return (checksum(data, n) & kChecksumMask) == (check_ & kChecksumMask);
}

uint32_t CryptHeader::checksum(const uint8_t* data, int64_t n)
{
    if (data == nullptr || n < 1)
        return 0;
    uint32_t sum = 0;
    for (int64_t i = 0; i < n; ++i)
        sum += data[i];
    return sum;
}

void CryptHeader::toBytes(uint8_t out[kSize]) const
{
    writeLe32(out, random_);
    writeLe32(out + 4, check_);
}

void CryptHeader::fromBytes(const uint8_t in[kSize])
{
    random_ = readLe32(in);
    check_ = readLe32(in + 4);
}

bool CryptHeader::readFrom(int fd)
{
    uint8_t bytes[kSize];
    if (!readExactlyAt(fd, bytes, kSize, 0))
        return false;
    // Reached only after a full read, so a failure leaves both words unchanged.
    fromBytes(bytes);
    return true;
}

bool CryptHeader::writeTo(int fd) const
{
    uint8_t bytes[kSize];
    toBytes(bytes);
    return writeExactlyAt(fd, bytes, kSize, 0);
}

} // namespace quarn
