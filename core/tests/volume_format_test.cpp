/*
 * Checks the volume format at the level of raw bytes: the layout of a new volume, the header's
 * encoding, the acceptance check, block sizes, directories and block chains. The usual path is to
 * create a volume through the support helpers, close it so its bytes are on disk, and read the
 * file back as a plain byte array. Offsets and sizes are written as literal numbers, so a change
 * of layout fails here even if reader and writer still agree with each other. The chain tests also
 * patch single words in the closed file and then walk it again.
 */
#include "core/store/record_pages.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"
#include "core/tests/volume_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quarn {
namespace {

using namespace testing_support;

// The bytes of a new volume, checked against the layout tables by offset, independently of the
// writer's own structures.
TEST(NewVolume, HeaderAndFirstBlocksMatchTheLayoutByteForByte)
{
    auto v = OpenVolume::create("new.vol");
    v->file->close();
    const std::vector<uint8_t> bytes = fileBytes(v->path);
    // 476 header bytes plus the 24 first blocks listed below, which add up to 88632.
    ASSERT_EQ(bytes.size(), 89108u);

    EXPECT_EQ(wordAt(bytes, 0), 1u) << "version major";
    EXPECT_EQ(wordAt(bytes, 4), 0u) << "version minor";
    // The password field is the 81 bytes from 8 to 88. The key records start at 92, on a four-byte
    // boundary, and their 16 words end where the first-block words begin, at 156.
    for (size_t i = 8; i < 89; ++i)
        EXPECT_EQ(bytes[i], 0) << "password byte " << i;
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(wordAt(bytes, 92 + 4 * k), 0xFFFFFFFFu) << "key record " << k;
    for (size_t i = 252; i < 412; ++i)
        ASSERT_EQ(bytes[i], 0) << "reserved byte " << i;
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(wordAt(bytes, 412 + 4 * c), 0u) << "free list " << c + 1;
    EXPECT_EQ(wordAt(bytes, 432), 0u) << "release list";
    EXPECT_EQ(bytes[436], 0) << "changed byte";
    EXPECT_EQ(bytes[438] | bytes[439] << 8, 0) << "access value";
    const uint32_t options[8] = { 1, 3, 1, 0, 0, 0, 1, 0 };
    for (int w = 0; w < 8; ++w)
        EXPECT_EQ(wordAt(bytes, 440 + 4 * w), options[w]) << "security option " << w;
    EXPECT_EQ(wordAt(bytes, 472), 123456789u) << "magic";

    // Creation order: header slot and bytes on disk of each first block.
    const std::pair<uint32_t, uint32_t> order[] = {
        { 244, 2048 },
        { 248, 1008 },
        { 220, 2048 },
        { 224, 2508 },
        { 228, 2048 },
        { 232, 508 },
        { 212, 2048 },
        { 216, 2508 },
        { 172, 2048 },
        { 176, 3008 },
        { 196, 2048 },
        { 200, 3008 },
        { 180, 2048 },
        { 184, 3008 },
        { 188, 2048 },
        { 192, 3008 },
        { 204, 2048 },
        { 208, 3008 },
        { 236, 2048 },
        { 240, 508 },
        { 160, 16424 },
        { 164, 15400 },
        { 168, 1020 },
        { 156, 13228 },
    };
    // The first block starts right behind the header, whose last word is the magic at 472.
    uint32_t expected = 476;
    uint32_t previousPage = 0;
    for (const auto& [slot, size] : order) {
        const uint32_t at = wordAt(bytes, slot);
        EXPECT_EQ(at, expected) << "first block of header slot " << slot;
        // Both trailing words are 0 in every new block.
        EXPECT_EQ(wordAt(bytes, at + size - 8), 0u) << "slot " << slot;
        EXPECT_EQ(wordAt(bytes, at + size - 4), 0u) << "slot " << slot;
        // In the table a page comes just before the directory that lists it. The page at 476 is
        // remembered, and the directory behind it at 2524 must hold 476 as its first entry. The
        // last four blocks have no directory and match neither branch.
        if (size == 2048) {
            previousPage = at;
        } else if (size == 1008 || size == 2508 || size == 508 || size == 3008) {
            EXPECT_EQ(wordAt(bytes, at), previousPage) << "directory entry 0 of slot " << slot;
        }
        // Each block must begin where the previous one ended. Together with the total after the
        // loop, this proves there are no gaps and no bytes left over.
        expected += size;
    }
    EXPECT_EQ(expected, 89108u);
    EXPECT_EQ(wordAt(bytes, 244), 476u);

    // New page contents: free counts and the text heap.
    EXPECT_EQ(wordAt(bytes, wordAt(bytes, 220)), 126u) << "file entry page free count";
    EXPECT_EQ(wordAt(bytes, wordAt(bytes, 212)), 84u) << "data page free count";
    EXPECT_EQ(wordAt(bytes, wordAt(bytes, 244)), 84u) << "key page free count";
    EXPECT_EQ(wordAt(bytes, wordAt(bytes, 236)), 200u) << "adjustment page free count";
    EXPECT_EQ(wordAt(bytes, wordAt(bytes, 228)), 63u) << "collection page free count";
    const uint32_t text = wordAt(bytes, 172);
    EXPECT_EQ(bytes[text] | bytes[text + 1] << 8, 1836) << "free heap bytes";
    EXPECT_EQ(bytes[text + 2] | bytes[text + 3] << 8, 0) << "text count";
    EXPECT_EQ(bytes[text + 4] | bytes[text + 5] << 8, 0xFFFF) << "first text offset unused";
    const uint32_t textDir = wordAt(bytes, 176);
    // The directory keeps its own 16-bit count of the room in each text page, and it must agree
    // with the 1836 found in the page itself.
    EXPECT_EQ(bytes[textDir + 2000] | bytes[textDir + 2001] << 8, 1836) << "text directory free count";
    const uint32_t fifty = wordAt(bytes, 168);
    EXPECT_EQ(wordAt(bytes, fifty + 12), 0u);
    EXPECT_EQ(wordAt(bytes, fifty + 16), 0xFFFFFFFFu) << "a new 50-entry entry is 0, -1, -1, -1, -1";
}

// Gives the fields distinctive values, then encodes, decodes and encodes again. Equal images show
// that decoding lost nothing the encoder writes, and the direct checks afterwards tie a few fields
// to known values and places.
TEST(VolumeHeader, EncodeDecodeKeepsEveryFieldIncludingReservedBytes)
{
    VolumeHeader h;
    h.versionMajor = 7;
    h.versionMinor = 3;
    for (int i = 0; i < 81; ++i)
        h.password[i] = static_cast<uint8_t>(i * 3 + 1);
    h.reserved89[1] = 0x5A;
    for (int i = 0; i < 16; ++i)
        h.keyRecord[i] = i * 11 - 5;
    for (int i = 0; i < 24; ++i)
        h.firstBlocks[i] = 0x01000000u + static_cast<uint32_t>(i);
    // The last reserved byte, at offset 252 + 159 = 411, directly before the free lists. An image
    // one byte short in this area would lose it.
    h.reserved252[159] = 0xEE;
    for (int i = 0; i < 5; ++i)
        h.freeData[i] = 1000u * static_cast<uint32_t>(i + 1);
    h.freeRelease = 0xCAFEBABEu;
    h.accessValue = -1234;
    for (int i = 0; i < 8; ++i)
        h.securityOption[i] = static_cast<uint32_t>(i * i);
    uint8_t image[476];
    h.encode(image);
    VolumeHeader back;
    back.decode(image);
    uint8_t again[476];
    back.encode(again);
    EXPECT_EQ(std::memcmp(image, again, 476), 0);
    EXPECT_EQ(back.accessValue, -1234);
    EXPECT_EQ(back.keyRecord[0], -5);
    // 0x17 is 23, the last of the 24 first-block words. It lies at 156 + 4 * 23 = 248, the slot of
    // the 1008-byte directory in the new volume.
    EXPECT_EQ(back.firstBlock(VolumeHeader::kKeyDirectorySlot), 0x01000017u);
    // -1234 as a 16-bit value is 65536 - 1234 = 64302, or 0xFB2E.
    EXPECT_EQ(image[438] | image[439] << 8, 0xFB2E) << "access value at 438, little-endian";
}

TEST(VolumeCheck, RefusesEmptyShortTruncatedAndWrongMagicFilesWithoutEndingTheProcess)
{
    auto v = OpenVolume::create("check.vol");
    v->file->close();
    const auto good = fileBytes(v->path);

    struct Case {
        const char* name;
        size_t keep; // bytes of the good file to keep
        bool wrongMagic;
        VolumeCheck expect;
    };
    // 83032 bytes is the shortest length accepted, and one byte less is refused although its magic
    // is right. The accepted short file ends inside the last block, which runs from 75880 to
    // 89107, so Ok does not promise that every block is complete.
    const Case cases[] = {
        { "empty", 0, false, VolumeCheck::Empty },
        { "one byte", 1, false, VolumeCheck::NotVolume },
        { "just too short", 83031, false, VolumeCheck::NotVolume },
        { "shortest accepted", 83032, false, VolumeCheck::Ok },
        { "whole", good.size(), false, VolumeCheck::Ok },
        { "wrong magic", good.size(), true, VolumeCheck::NotValid },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = freshPath("case.vol");
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(c.keep));
        }
        // One less than the real magic. The patch has to wait until the stream above is closed, or
        // its buffered bytes could still overwrite it.
        if (c.wrongMagic)
            patchWord(path, 472, 123456788);
        VolumeFile f(path, VolumeFile::kModeReadWrite);
        VolumeHeader h;
        EXPECT_EQ(checkVolumeFile(f, h), c.expect);
        EXPECT_STRNE(volumeCheckText(c.expect), "");
    }
    // A file object that was never opened counts as no volume, not as an empty one.
    VolumeFile closed;
    VolumeHeader h;
    EXPECT_EQ(checkVolumeFile(closed, h), VolumeCheck::NotVolume);
}

// The sizes include the two link words at the end of a block. Offsets in a volume build on these
// numbers, so changing one makes existing files unreadable.
TEST(BlockKinds, SizesOnDisk)
{
    const std::pair<BlockKind, uint32_t> sizes[] = {
        { BlockKind::Page, 2048 },
        { BlockKind::NarrowDirectory, 1008 },
        { BlockKind::SmallDirectory, 508 },
        { BlockKind::WideDirectory, 2508 },
        { BlockKind::TextDirectory, 3008 },
        { BlockKind::CategoryBlock, 16424 },
        { BlockKind::AliasBlock, 15400 },
        { BlockKind::FiftyEntryBlock, 1020 },
        { BlockKind::FileRecordBlock, 13228 },
        { BlockKind::KeyedDataBlock, 1024 },
    };
    for (const auto& [kind, bytes] : sizes)
        EXPECT_EQ(blockBytes(kind), bytes) << static_cast<int>(kind);
}

// Valid entries run from 0 to n - 1. A store outside that range returns -1, and a read at n gives
// 0.
TEST(Directory, EntriesOutsideTheBlockAreRefused)
{
    for (BlockKind kind : { BlockKind::NarrowDirectory, BlockKind::SmallDirectory, BlockKind::WideDirectory,
             BlockKind::TextDirectory }) {
        ChainBlock dir(kind, nullptr);
        const int n = directoryEntries(kind);
        EXPECT_EQ(setDirectoryEntry(dir, n, 99), -1);
        EXPECT_EQ(setDirectoryEntry(dir, -1, 99), -1);
        // A refused store must not mark the block as changed, since nothing in it is different.
        EXPECT_FALSE(dir.changed);
        EXPECT_EQ(directoryEntry(dir, n), 0u);
        EXPECT_EQ(setDirectoryEntry(dir, n - 1, 4242), 0);
        EXPECT_EQ(directoryEntry(dir, n - 1), 4242u);
        setDirectoryRoom(dir, n - 1, 1);
        EXPECT_EQ(directoryRoom(dir, n - 1), 1u);
        // The neighbouring entry still has its starting value, so setting the room of one entry
        // does not spill into the next. For text directories that value is 1836, the free heap of
        // a new text page.
        EXPECT_EQ(directoryRoom(dir, n - 2), kind == BlockKind::TextDirectory ? 1836u : 0u);
    }
}

// Appending to a chain, reading it back, and the damaged chains that must stop the walk.
class ChainFixture : public ::testing::Test {
protected:
    // Builds a sound chain of four blocks: the one every new volume has, and three appended to it.
    // If an assertion fails here, the test body does not run.
    void SetUp() override
    {
        v_ = OpenVolume::create("chain.vol");
        first_ = v_->header.firstBlock(VolumeHeader::kFiftyEntrySlot);
        BlockChain chain(BlockKind::FiftyEntryBlock, nullptr);
        ASSERT_EQ(chain.read(*v_->file, first_), BlockChain::ReadStatus::Ok);
        for (int i = 0; i < 3; ++i) {
            ChainBlock* b = chain.append();
            ASSERT_NE(b, nullptr);
            b->body()[0] = static_cast<uint8_t>(i + 1);
        }
        ASSERT_TRUE(chain.flush(*v_->file));
        for (int i = 0; i < chain.count(); ++i)
            offsets_.push_back(chain.at(i).offset);
        // Closed so that the tests can read and patch the file directly, with no window holding
        // other bytes.
        v_->file->close();
    }

    // Walks the chain again with a new file object, so the links come from disk as patched. The
    // appended block is not flushed here, so it is not linked into the file.
    BlockChain::ReadStatus reread(int& count)
    {
        VolumeFile f(v_->path, VolumeFile::kModeReadWrite);
        BlockChain chain(BlockKind::FiftyEntryBlock, nullptr);
        auto status = chain.read(f, first_);
        // Taken before the append below, which would raise it by one on a sound chain.
        count = chain.count();
        EXPECT_EQ(chain.append() == nullptr, status != BlockChain::ReadStatus::Ok)
            << "only a sound chain may grow";
        return status;
    }

    std::unique_ptr<OpenVolume> v_;
    uint32_t first_ = 0;
    // Index 0 is the block the header points to, and 1 to 3 are the appended ones in chain order.
    std::vector<uint32_t> offsets_;
};

TEST_F(ChainFixture, AppendedBlocksAreLinkedBothWays)
{
    ASSERT_EQ(offsets_.size(), 4u);
    const auto bytes = fileBytes(v_->path);
    EXPECT_EQ(bytes.size(), 89108u + 3 * 1020);
    for (size_t i = 0; i < offsets_.size(); ++i) {
        // In a 1020-byte block the back link is at 1012 and the forward link at 1016. A zero marks
        // either end of the chain.
        EXPECT_EQ(wordAt(bytes, offsets_[i] + 1012), i == 0 ? 0u : offsets_[i - 1]) << "back link " << i;
        EXPECT_EQ(wordAt(bytes, offsets_[i] + 1016), i + 1 < offsets_.size() ? offsets_[i + 1] : 0u)
            << "forward link " << i;
    }
    int count = 0;
    EXPECT_EQ(reread(count), BlockChain::ReadStatus::Ok);
    EXPECT_EQ(count, 4);
}

TEST_F(ChainFixture, DamagedLinksEndTheWalkAtTheLastGoodBlock)
{
    struct Case {
        const char* name;
        int block; // whose forward link is patched
        uint32_t link;
        BlockChain::ReadStatus expect;
        int good;
    };
    const uint32_t size = 89108u + 3 * 1020;
    // The zeros in the two loop cases are replaced below, as the real offsets are known only at
    // run time. A block starting at size - 1000 needs 1020 bytes and would end 20 past the file.
    // Offset 5000 lies inside another page with enough room behind it, so only its back link gives
    // it away.
    const Case cases[] = {
        { "loop to the first block", 3, 0, BlockChain::ReadStatus::Loop, 4 },
        { "loop to itself", 2, 0, BlockChain::ReadStatus::Loop, 3 },
        { "past the end", 1, size, BlockChain::ReadStatus::BadLink, 2 },
        { "block overrunning the end", 1, size - 1000, BlockChain::ReadStatus::BadLink, 2 },
        { "into the header", 0, 100, BlockChain::ReadStatus::BadLink, 1 },
        { "into the middle of other data", 0, 5000, BlockChain::ReadStatus::BackLinkMismatch, 1 },
    };
    const auto original = fileBytes(v_->path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t link = c.link;
        if (std::string(c.name) == "loop to the first block")
            link = offsets_[0];
        if (std::string(c.name) == "loop to itself")
            link = offsets_[2];
        patchWord(v_->path, offsets_[static_cast<size_t>(c.block)] + 1016, link);
        int count = 0;
        EXPECT_EQ(reread(count), c.expect);
        // The patched block itself is still good and only its successor is not, so the count is
        // the patched index plus one.
        EXPECT_EQ(count, c.good);
        // Puts the whole file back, so that each case starts from the sound chain with a single
        // bad link.
        patchFile(v_->path, 0, original.data(), original.size());
    }
}

// The last block's forward link is turned back to the second one. The bytes to compare with are
// taken after this patch, so only what the chain code does can make a difference.
TEST_F(ChainFixture, ADamagedChainIsNeverExtendedOrLinked)
{
    patchWord(v_->path, offsets_[3] + 1016, offsets_[1]);
    const auto before = fileBytes(v_->path);
    VolumeFile f(v_->path, VolumeFile::kModeReadWrite);
    BlockChain chain(BlockKind::FiftyEntryBlock, nullptr);
    EXPECT_EQ(chain.read(f, first_), BlockChain::ReadStatus::Loop);
    EXPECT_TRUE(chain.damaged());
    EXPECT_EQ(chain.append(), nullptr);
    // Flushing a damaged chain reports success because there is nothing to write, not because
    // anything was repaired.
    EXPECT_TRUE(chain.flush(f));
    // Closing first brings out any write still waiting in the window, which the comparison would
    // otherwise miss.
    f.close();
    EXPECT_EQ(fileBytes(v_->path), before);
}

} // namespace
} // namespace quarn
