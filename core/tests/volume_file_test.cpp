/*
 * Exercises VolumeFile through real files: what a write leaves in the memory window, what reaches
 * the disk, and how reads combine the two. Each test takes a path from freshPath, writes bytes
 * made by pattern, then compares what the file object returns with what diskBytes reads through a
 * separate stream. The gap between those two views shows whether data is still waiting in the
 * window. Later tests add a cipher, the size limit, the end guard and the lock. The I/O hook is
 * shared by the whole process, so the test that installs it must also take it out.
 */
#include "core/crypto/blowfish.h"
#include "core/store/volume_file.h"
#include "core/store/volume_io_hook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Deletes any earlier file of that name, so a test starts from a missing path even after a run
// that stopped halfway. HOME must be set. Two tests that pass the same name would work on the same
// file.
std::string freshPath(const std::string& name)
{
    fs::path dir = fs::path(std::getenv("HOME")) / "volume_file";
    fs::create_directories(dir);
    fs::path p = dir / name;
    fs::remove(p);
    return p.string();
}

// Opens its own stream on the path, so bytes still held in a VolumeFile window do not show up
// here. A path that cannot be opened gives an empty vector.
std::vector<uint8_t> diskBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Byte i is seed + 7i + i/256, cut to eight bits. The last term keeps the data from repeating
// every 256 bytes: with seed 1, byte 0 is 1 and byte 256 is 1 + 1792 + 1 = 1794, which becomes 2.
// Data landing exactly 256 bytes off its place is therefore noticed.
std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

// The key is the text without its terminating zero. VolumeFile is given a pointer to the result,
// so the caller has to keep the returned object alive as long as the file uses it.
Blowfish keyed(const char* text)
{
    Blowfish b;
    b.SetKey(static_cast<int>(std::char_traits<char>::length(text)), reinterpret_cast<const uint8_t*>(text));
    return b;
}

TEST(VolumeFile, OpeningAMissingPathCreatesAnEmptyFile)
{
    const std::string path = freshPath("missing.vol");
    VolumeFile f(path, VolumeFile::kModeReadWrite);
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.size(), 0u);
    EXPECT_EQ(f.tell(), 0u);
    EXPECT_TRUE(fs::exists(path));
    // A volume holds the user's catalogue: only its owner may read it, whatever the umask.
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(VolumeFile, AnEmptyPathOrAnUnopenablePathLeavesItClosed)
{
    VolumeFile none("", VolumeFile::kModeReadWrite);
    EXPECT_FALSE(none.isOpen());
    VolumeFile bad("/nonexistent-dir-quarn/x.vol", VolumeFile::kModeReadWrite);
    EXPECT_FALSE(bad.isOpen());
    // A closed file reports a special size, so it cannot be mistaken for an open file of size 0.
    EXPECT_EQ(bad.size(), VolumeFile::kInvalidSize);
    uint8_t b[4] = { 1, 2, 3, 4 };
    EXPECT_EQ(bad.write(b, 4), 0u);
    EXPECT_EQ(bad.read(b, 4), 0u);
}

TEST(VolumeFile, SeekToEndFlushesTheWindowAndGivesTheSize)
{
    const std::string path = freshPath("seekend.vol");
    VolumeFile f(path, VolumeFile::kModeReadWrite);
    // The window is larger than the 300 bytes written, so the write alone does not force them out.
    f.setWindowSize(1000);
    const auto data = pattern(300, 1);
    ASSERT_EQ(f.write(data.data(), 300), 300u);
    // The bytes wait in the window; the file has only taken the room for them.
    EXPECT_EQ(diskBytes(path), std::vector<uint8_t>(300, 0));
    // Moving to the start first means the 300 checked below must come from the seek to the end,
    // not from where the write stopped.
    f.Seek(0);
    EXPECT_EQ(f.Seek(VolumeFile::kSeekEnd), 300u);
    EXPECT_EQ(f.tell(), 300u);
    EXPECT_EQ(diskBytes(path), data);
}

TEST(VolumeFile, ReadsAreServedFromTheWindowBeforeAnyFlush)
{
    const std::string path = freshPath("window_reads.vol");
    const auto onDisk = pattern(1000, 3);
    {
        // The inner scope destroys this file object, which puts its bytes on disk before the path
        // is opened again.
        VolumeFile f(path, VolumeFile::kModeReadWrite);
        f.write(onDisk.data(), 1000);
    }
    VolumeFile f(path, VolumeFile::kModeReadWrite);
    f.setWindowSize(4096);
    const auto fresh = pattern(100, 99);
    f.Seek(500);
    ASSERT_EQ(f.write(fresh.data(), 100), 100u);
    ASSERT_EQ(diskBytes(path), onDisk) << "nothing flushed yet";

    // Eight bytes just written come back from the window.
    uint8_t eight[8];
    // Offset 520 is 20 bytes into the write that began at 500, hence the comparison from
    // fresh[20].
    f.Seek(520);
    ASSERT_EQ(f.read(eight, 8), 8u);
    EXPECT_TRUE(std::equal(eight, eight + 8, fresh.begin() + 20));

    // A read that starts before the window, spans it and ends after it.
    std::vector<uint8_t> got(250);
    // The range 400 to 649 takes 100 bytes from disk, 100 from the window and 50 more from disk.
    f.Seek(400);
    ASSERT_EQ(f.read(got.data(), 250), 250u);
    EXPECT_EQ(f.tell(), 650u);
    for (size_t i = 0; i < 250; ++i) {
        const size_t at = 400 + i;
        const uint8_t want = (at >= 500 && at < 600) ? fresh[at - 500] : onDisk[at];
        ASSERT_EQ(got[i], want) << "at offset " << at;
    }
}

// From offset 30 of a 40-byte file, a request for 32 bytes gives 10. The position moves by the
// bytes delivered, to 40, not by the bytes asked for.
TEST(VolumeFile, ReadPastTheEndDeliversWhatExists)
{
    const std::string path = freshPath("short.vol");
    VolumeFile f(path, VolumeFile::kModeReadWrite);
    f.setWindowSize(64);
    const auto data = pattern(40, 5);
    f.write(data.data(), 40);
    f.Seek(30);
    uint8_t buf[32];
    EXPECT_EQ(f.read(buf, 32), 10u);
    EXPECT_EQ(f.tell(), 40u);
}

// A sequence of writes (each starting inside what exists, so no hole is left) replayed against a plain byte
// model, for several window sizes, with and without a cipher: every read in between, the file after a flush,
// and the bytes on disk must match the model.
struct WriteStep {
    uint32_t offset;
    uint32_t length;
};

TEST(VolumeFile, WritesLandAtExactlyTheirOffsetsWhateverTheWindow)
{
    // The steps mix appends, overwrites and writes that straddle the current end, such as 7 bytes
    // at 90 when the size is 94. The last two, 9000 and 8200 bytes, are longer than the largest
    // window tried. A new step must not start beyond the size reached so far, which ends at 9771.
    const WriteStep steps[] = {
        { 0, 10 },
        { 10, 20 },
        { 5, 3 },
        { 30, 64 },
        { 90, 7 },
        { 97, 5 },
        { 50, 300 },
        { 0, 1 },
        { 350, 40 },
        { 380, 30 },
        { 60, 700 },
        { 760, 10 },
        { 750, 21 },
        { 100, 1 },
        { 63, 2 },
        { 771, 9000 },
        { 5, 8200 },
    };
    const Blowfish key = keyed("window key");
    for (int capacity : { 0, 16, 64, 100, 4096 }) {
        // The cast gives both list elements the same type; a bare nullptr beside &key would not
        // let the loop deduce one.
        for (const Blowfish* cipher : { static_cast<const Blowfish*>(nullptr), &key }) {
            SCOPED_TRACE(testing::Message() << "window " << capacity << (cipher ? " with cipher" : " plain"));
            const std::string path = freshPath("model.vol");
            std::vector<uint8_t> model;
            {
                VolumeFile f(path, VolumeFile::kModeReadWrite);
                f.setWindowSize(capacity);
                f.setCipher(cipher);
                uint8_t seed = 1;
                for (const WriteStep& s : steps) {
                    // A new seed per step makes each write differ from the one before it at the
                    // same index, so leftovers of an older write can be told apart.
                    const auto data = pattern(s.length, seed++);
                    f.Seek(s.offset);
                    ASSERT_EQ(f.write(data.data(), s.length), s.length);
                    EXPECT_EQ(f.tell(), s.offset + s.length);
                    if (model.size() < s.offset + s.length)
                        model.resize(s.offset + s.length, 0);
                    std::copy(data.begin(), data.end(), model.begin() + s.offset);
                    EXPECT_EQ(f.size(), model.size());
                    // Read back a range around the write.
                    const uint32_t from = s.offset > 13 ? s.offset - 13 : 0;
                    const uint32_t to
                        = std::min<uint32_t>(static_cast<uint32_t>(model.size()), s.offset + s.length + 9);
                    std::vector<uint8_t> back(to - from);
                    f.Seek(from);
                    ASSERT_EQ(f.read(back.data(), to - from), to - from);
                    ASSERT_TRUE(std::equal(back.begin(), back.end(), model.begin() + from));
                }
                f.flushWindow();
            }
            auto disk = diskBytes(path);
            ASSERT_EQ(disk.size(), model.size());
            // The same call makes the expected disk bytes in the cipher test below, so applying it
            // to the disk bytes brings the plain ones back.
            if (cipher)
                cryptStreamAt(disk.data(), disk.data(), static_cast<int64_t>(disk.size()), cipher, 0);
            EXPECT_EQ(disk, model);

            // A new object has nothing in its window, so this read has to get every byte from disk
            // and decipher it.
            VolumeFile again(path, 0);
            again.setCipher(cipher);
            std::vector<uint8_t> all(model.size());
            ASSERT_EQ(again.read(all.data(), static_cast<uint32_t>(all.size())), all.size());
            EXPECT_EQ(all, model);
        }
    }
}

TEST(VolumeFile, CipheredBytesDifferOnDiskButLinkWordsStayPlain)
{
    const std::string path = freshPath("cipher.vol");
    const Blowfish key = keyed("secret");
    const auto plain = pattern(64, 11);
    const uint32_t links[2] = { 0x11223344u, 0x00000ABCu };
    {
        VolumeFile f(path, VolumeFile::kModeReadWrite);
        f.setWindowSize(250000);
        f.setCipher(&key);
        f.Seek(0);
        f.write(plain.data(), 64);
        // The words land at offset 64, right behind the ciphered bytes, and are written without
        // the cipher although one is set.
        f.writeWords(links, 2);
        EXPECT_EQ(f.cipher(), &key) << "writeWords restores the cipher";
        uint32_t back[2] = {};
        f.Seek(64);
        // The result counts bytes, not words: two words give 8.
        ASSERT_EQ(f.readWords(back, 2), 8u);
        EXPECT_EQ(back[0], links[0]);
        EXPECT_EQ(back[1], links[1]);
        std::vector<uint8_t> again(64);
        f.Seek(0);
        f.read(again.data(), 64);
        EXPECT_EQ(again, plain);
    }
    const auto disk = diskBytes(path);
    ASSERT_EQ(disk.size(), 72u);
    EXPECT_FALSE(std::equal(plain.begin(), plain.end(), disk.begin()));
    std::vector<uint8_t> expect(64);
    cryptStreamAt(plain.data(), expect.data(), 64, &key, 0);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), disk.begin()));
    // The two link words as they lie on disk, lowest byte first: 0x11223344 becomes 44 33 22 11.
    const uint8_t plainLinks[8] = { 0x44, 0x33, 0x22, 0x11, 0xBC, 0x0A, 0, 0 };
    EXPECT_TRUE(std::equal(plainLinks, plainLinks + 8, disk.begin() + 64));
}

TEST(VolumeFile, RefusesToGrowPastTheSizeLimit)
{
    const std::string path = freshPath("full.vol");
    VolumeFile f(path, VolumeFile::kModeReadWrite);
    f.setWindowSize(1024);
    const uint8_t four[4] = { 1, 2, 3, 4 };
    // Without the end guard a write may start far past the end, so four bytes are enough to bring
    // the file to its limit.
    f.Seek(VolumeFile::kSizeLimit - 4);
    ASSERT_EQ(f.write(four, 4), 4u) << "the last bytes below the limit are fine";
    // Reaching the limit does not set full(); a refused write does.
    EXPECT_FALSE(f.full());
    EXPECT_EQ(f.size(), VolumeFile::kSizeLimit);
    // Four bytes from here would end two past the limit. The write is refused whole, not cut to
    // the two that fit.
    f.Seek(VolumeFile::kSizeLimit - 2);
    EXPECT_EQ(f.write(four, 4), 0u);
    EXPECT_TRUE(f.full());
    EXPECT_EQ(f.size(), VolumeFile::kSizeLimit);
    f.Seek(VolumeFile::kSeekEnd);
    EXPECT_EQ(f.write(four, 1), 0u);
    f.close();
    struct stat st { };
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), VolumeFile::kSizeLimit);
    fs::remove(path);
}

// A volume's file is written only inside it or at its end: an offset past the end comes from a
// link that is not this file's, and nothing is written there; reads end at the size too.
TEST(VolumeFile, AGuardedFileRefusesAWriteThatWouldStartPastItsEnd)
{
    const std::string path = freshPath("guarded.vol");
    const auto bytes = pattern(5000, 9);
    // Declared outside the block because the listener holds a reference to it until the file is
    // gone.
    std::vector<int> told;
    {
        VolumeFile f(path, VolumeFile::kModeReadWrite);
        f.setEndGuard(true);
        f.setWriteFailureListener([&](int error) { told.push_back(error); });
        f.setWindowSize(4096);
        ASSERT_EQ(f.write(bytes.data(), 5000), 5000u);
        f.Seek(5000);
        EXPECT_EQ(f.write(bytes.data(), 10), 10u) << "at the end is fine";
        // The size is 5010 by now, so the nearest refused offset is 5011; a write at 5010 itself
        // would be an append.
        for (uint32_t wild : { 5011u, 5010u + 16384u, 0x7C000000u }) {
            SCOPED_TRACE(wild);
            f.Seek(wild);
            EXPECT_EQ(f.write(bytes.data(), 100), 0u);
            EXPECT_EQ(f.lastError(), VolumeFile::kWritePastEnd);
            EXPECT_EQ(f.size(), 5010u);
        }
        uint8_t past[16];
        f.Seek(5005);
        EXPECT_EQ(f.read(past, 16), 5u) << "a read ends at the size";
        EXPECT_EQ(f.readAt(5010, past, 16), 0u);
        f.close();
    }
    // One report for each of the three refused writes, and none for the short reads.
    EXPECT_EQ(told,
        (std::vector<int> {
            VolumeFile::kWritePastEnd, VolumeFile::kWritePastEnd, VolumeFile::kWritePastEnd }));
    struct stat st { };
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5010);
}

// A copy of the program that opens the file and is then refused (another one holds it) changes
// nothing on disk, not even its size; and one that gets the lock sees the file as the writer
// before it left it, not as it was when opened.
TEST(VolumeFile, AFileOpenedButNeverWrittenIsLeftAsItIsAndTheLockReadsItsSizeAgain)
{
    const std::string path = freshPath("shared.vol");
    const auto bytes = pattern(3000, 4);
    {
        VolumeFile writer(path, VolumeFile::kModeReadWrite);
        writer.write(bytes.data(), 3000);
    }
    // Static, so that the hook's lambda can count without capturing anything.
    static int changes = 0;
    setVolumeIoHook([](VolumeIoEvent, uint32_t n) -> uint32_t {
        ++changes;
        return n;
    });
    {
        VolumeFile refused(path, VolumeFile::kModeReadWrite);
        ASSERT_TRUE(refused.isOpen());
        // Meanwhile the writer grows the file.
        std::ofstream(path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(bytes.data()), 1000);
        // The file grew from 3000 to 4000 bytes after this object opened it. Closing must not put
        // back the size it saw then.
        refused.close();
    }
    // The hook has to go before the next test, or it would go on counting that test's I/O.
    setVolumeIoHook(nullptr);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(diskBytes(path).size(), 4000u);

    VolumeFile next(path, VolumeFile::kModeReadWrite);
    std::ofstream(path, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(bytes.data()), 500);
    // The file was opened at 4000 bytes and grew by 500 behind the object's back, so 4500 shows
    // that lock() looked at the size again.
    ASSERT_EQ(next.lock(), VolumeFile::LockStatus::Held);
    EXPECT_EQ(next.size(), 4500u);
}

} // namespace
} // namespace quarn
