// Journaled saves of a volume file: the journal's own format, and a file that is written,
// committed, cut short and opened again.
#include "core/store/volume_file.h"
#include "core/store/volume_journal.h"
#include "core/tests/volume_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

using testing_support::fileBytes;
using testing_support::freshPath;
namespace fs = std::filesystem;

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
    return v;
}

void writeAt(VolumeFile& f, uint32_t at, const std::vector<uint8_t>& bytes)
{
    f.Seek(at);
    ASSERT_EQ(f.write(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
}

// The bytes with part laid over them at an offset.
std::vector<uint8_t> laidOver(std::vector<uint8_t> bytes, size_t at, const std::vector<uint8_t>& part)
{
    for (size_t i = 0; i < part.size(); ++i)
        bytes.at(at + i) = part[i];
    return bytes;
}

std::vector<uint8_t> readAt(VolumeFile& f, uint32_t at, uint32_t n)
{
    std::vector<uint8_t> out(n);
    f.Seek(at);
    out.resize(f.read(out.data(), n));
    return out;
}

// A committed file of 40,000 bytes.
std::string committedFile(const std::string& name, std::vector<uint8_t>& contents)
{
    const std::string path = freshPath(name);
    fs::remove(VolumeJournal::pathFor(path));
    contents = pattern(40000, 1);
    VolumeFile f(path, VolumeFile::kModeReadWrite);
    f.setWindowSize(4096);
    EXPECT_TRUE(f.startJournal());
    writeAt(f, 0, contents);
    EXPECT_TRUE(f.commit());
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(path))) << "a complete save leaves no journal";
    return path;
}

TEST(VolumeJournal, RecordsReadBackUpToTheFirstThatDoesNotCheckOut)
{
    const std::string path = freshPath("records.journal");
    {
        VolumeJournal journal;
        ASSERT_TRUE(journal.create(path, 123456));
        const auto a = pattern(4096, 3);
        const auto b = pattern(100, 9);
        journal.add(8192, a.data(), 4096);
        journal.add(122880, b.data(), 100);
        ASSERT_TRUE(journal.sync());
        journal.abandon();
    }
    VolumeJournal::Contents whole = VolumeJournal::read(path);
    ASSERT_TRUE(whole.valid);
    EXPECT_EQ(whole.sizeBefore, 123456u);
    ASSERT_EQ(whole.records.size(), 2u);
    EXPECT_EQ(whole.records[0].offset, 8192u);
    std::vector<uint8_t> first(whole.records[0].length);
    EXPECT_TRUE(whole.bytesOf(whole.records[0], first.data()));
    EXPECT_EQ(first, pattern(4096, 3));
    EXPECT_EQ(whole.records[1].offset, 122880u);
    // The bytes stay in the file until they are put back: changed since, they no longer check out.
    {
        const std::vector<uint8_t> b = pattern(100, 9);
        const uint8_t flipped = static_cast<uint8_t>(b[3] ^ 0x20);
        testing_support::patchFile(path, static_cast<uint32_t>(whole.records[1].at + 3), &flipped, 1);
        std::vector<uint8_t> second(whole.records[1].length);
        EXPECT_FALSE(whole.bytesOf(whole.records[1], second.data()));
        EXPECT_TRUE(whole.bytesOf(whole.records[0], first.data()));
        testing_support::patchFile(path, static_cast<uint32_t>(whole.records[1].at), b.data(), b.size());
    }

    // A record cut short, or with a flipped byte, ends the journal before it; a bad header
    // makes the whole file meaningless.
    const std::vector<uint8_t> bytes = fileBytes(path);
    const size_t secondRecord = VolumeJournal::kHeaderBytes + VolumeJournal::kRecordHeadBytes + 4096;
    struct Case {
        const char* what;
        size_t cutAt; // 0: not cut
        size_t flip; // 0: nothing flipped
        bool valid;
        size_t records;
    } cases[] = {
        { "cut inside the second record", bytes.size() - 10, 0, true, 1 },
        { "cut inside the first record's head", VolumeJournal::kHeaderBytes + 5, 0, true, 0 },
        { "a byte of the second record's data flipped", 0, secondRecord + 20, true, 1 },
        { "a byte of the first record's offset flipped", 0, VolumeJournal::kHeaderBytes + 1, true, 0 },
        { "a byte of the header flipped", 0, 17, false, 0 },
        { "the header cleared", 0, 0, false, 0 },
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> changed = bytes;
        if (c.cutAt)
            changed.resize(c.cutAt);
        if (c.flip)
            changed[c.flip] ^= 0x20;
        if (!c.valid && !c.flip)
            std::fill(changed.begin(), changed.begin() + VolumeJournal::kHeaderBytes, 0);
        const std::string copy = freshPath("changed.journal");
        testing_support::writeFile(copy, changed);
        VolumeJournal::Contents read = VolumeJournal::read(copy);
        EXPECT_TRUE(read.present) << c.what;
        EXPECT_EQ(read.valid, c.valid) << c.what;
        EXPECT_EQ(read.records.size(), c.records) << c.what;
    }
    EXPECT_FALSE(VolumeJournal::read(freshPath("absent.journal")).present);
}

// A retired journal is meaningless (its header cleared) even if its removal does not last; one
// that held bytes which must not outlive the save is all zeros before it goes. A second name of
// the file shows what it held at the end.
TEST(VolumeJournal, ARetiredJournalIsClearedAndScrubbedWhenAsked)
{
    for (bool scrub : { false, true }) {
        SCOPED_TRACE(scrub);
        const std::string path = freshPath("retired.journal");
        const std::string second = freshPath("retired-second-name.journal");
        VolumeJournal journal;
        ASSERT_TRUE(journal.create(path, 40000));
        const auto bytes = pattern(4096, 7);
        journal.add(4096, bytes.data(), 4096);
        journal.add(8192, bytes.data(), 100);
        ASSERT_TRUE(journal.sync());
        ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
        ASSERT_TRUE(journal.retire(scrub));
        EXPECT_FALSE(fs::exists(path));
        const std::vector<uint8_t> left = fileBytes(second);
        ASSERT_GT(left.size(), 4096u);
        EXPECT_FALSE(VolumeJournal::read(second).valid);
        const auto zeros = std::count(left.begin(), left.end(), uint8_t { 0 });
        if (scrub)
            EXPECT_EQ(zeros, static_cast<long>(left.size()));
        else
            EXPECT_LT(zeros, static_cast<long>(left.size()) - 4000);
        fs::remove(second);
    }
}

TEST(VolumeJournal, OverwritesWaitInMemoryUntilTheCommitAndAppendsGoStraightToTheFile)
{
    std::vector<uint8_t> contents;
    const std::string path = committedFile("waits.vol", contents);
    VolumeFile f(path, VolumeFile::kModeReadWrite);
    f.setWindowSize(4096);
    ASSERT_TRUE(f.startJournal());
    const auto over = pattern(9000, 50);
    const auto tail = pattern(5000, 77);
    writeAt(f, 1000, over);
    writeAt(f, 40000, tail);
    f.flushWindow();
    // Reads see the save; the disk still holds the last save where it is overwritten.
    EXPECT_EQ(readAt(f, 1000, 9000), over);
    EXPECT_EQ(readAt(f, 40000, 5000), tail);
    std::vector<uint8_t> disk = fileBytes(path);
    ASSERT_GE(disk.size(), 45000u);
    EXPECT_TRUE(std::equal(contents.begin(), contents.end(), disk.begin()));
    EXPECT_TRUE(fs::exists(VolumeJournal::pathFor(path)));

    ASSERT_TRUE(f.commit());
    std::vector<uint8_t> expected = laidOver(contents, 1000, over);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(fileBytes(path), expected) << "the room taken ahead is given back";
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(path)));
}

TEST(VolumeJournal, ASaveCutShortIsUndoneAtTheNextOpenOrByRollback)
{
    // A save that got as far as writing over the file: its journal holds the originals.
    std::vector<uint8_t> contents;
    const std::string path = committedFile("cut.vol", contents);
    const auto over = pattern(12000, 90);
    {
        VolumeFile f(path, VolumeFile::kModeReadWrite);
        ASSERT_TRUE(f.startJournal());
        writeAt(f, 6000, over);
        writeAt(f, 40000, pattern(70000, 4));
        f.close(); // nothing committed: the overwrites never reached the file
    }
    EXPECT_TRUE(std::equal(contents.begin(), contents.end(), fileBytes(path).begin()));
    // A commit cut short after its journal was synced and part of the file overwritten, played
    // by hand as a spill does it.
    {
        VolumeJournal journal;
        ASSERT_TRUE(journal.create(VolumeJournal::pathFor(path), 40000));
        const std::vector<uint8_t> disk = fileBytes(path);
        for (uint32_t at = 4096; at < 20480; at += 4096)
            journal.add(at, disk.data() + at, 4096);
        ASSERT_TRUE(journal.sync());
        journal.abandon();
        testing_support::patchFile(path, 6000, over.data(), over.size());
    }

    // A read-only opener sees the last good state and changes nothing.
    const std::vector<uint8_t> torn = fileBytes(path);
    ASSERT_NE(torn.size(), contents.size());
    chmod(path.c_str(), 0444);
    if (geteuid() != 0) {
        VolumeFile reader(path, VolumeFile::kModeReadWrite);
        ASSERT_TRUE(reader.readOnly());
        ASSERT_TRUE(reader.startJournal());
        EXPECT_TRUE(reader.recoveredSave());
        EXPECT_EQ(reader.size(), 40000u);
        EXPECT_EQ(readAt(reader, 0, 40000), contents);
        EXPECT_EQ(fileBytes(path), torn);
        EXPECT_TRUE(fs::exists(VolumeJournal::pathFor(path)));
    }
    chmod(path.c_str(), 0644);

    // A writer puts the last good state back on disk and removes the journal.
    {
        VolumeFile f(path, VolumeFile::kModeReadWrite);
        ASSERT_TRUE(f.startJournal());
        EXPECT_TRUE(f.recoveredSave());
        EXPECT_EQ(f.size(), 40000u);
    }
    EXPECT_EQ(fileBytes(path), contents);
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(path)));

    // rollback() does the same at once, also for overwrites that were already written.
    {
        VolumeFile f(path, VolumeFile::kModeReadWrite);
        f.setWindowSize(4096);
        ASSERT_TRUE(f.startJournal());
        writeAt(f, 0, pattern(40000, 200));
        writeAt(f, 40000, pattern(3000, 1)); // straight to the file
        ASSERT_TRUE(f.rollback());
        EXPECT_EQ(f.size(), 40000u);
        EXPECT_EQ(readAt(f, 0, 40000), contents);
    }
    EXPECT_EQ(fileBytes(path), contents);
}

TEST(VolumeJournal, ACommitThatCannotJournalFailsKeepsTheLastSaveOnDiskAndSucceedsLater)
{
    std::vector<uint8_t> contents;
    const std::string path = committedFile("blocked.vol", contents);
    // Something that is not a file stands where the journal goes.
    fs::create_directories(VolumeJournal::pathFor(path));
    VolumeFile f(path, VolumeFile::kModeReadWrite);
    f.setWindowSize(65536);
    ASSERT_TRUE(f.startJournal());
    // Overwrites wait in memory; growing the file needs the journal first, so it is refused.
    const auto over = pattern(30000, 33);
    writeAt(f, 2000, over);
    f.Seek(40000);
    EXPECT_EQ(f.write(over.data(), 100), 0u);
    EXPECT_TRUE(f.ioError());
    EXPECT_FALSE(f.commit());
    EXPECT_EQ(fileBytes(path), contents);
    EXPECT_EQ(readAt(f, 2000, 30000), over) << "nothing is lost in memory";
    EXPECT_TRUE(f.changedSinceCommit());

    fs::remove(VolumeJournal::pathFor(path));
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(fileBytes(path), laidOver(contents, 2000, over));
}

TEST(VolumeJournal, ManyOverwritesReachTheFileBeforeTheCommitOnlyWithTheirOriginalsJournaled)
{
    // More than the memory kept for overwrites: the originals are journaled and synced first.
    const std::string path = freshPath("spill.vol");
    fs::remove(VolumeJournal::pathFor(path));
    const auto first = pattern(12 * 1024 * 1024, 5);
    {
        VolumeFile f(path, VolumeFile::kModeReadWrite);
        ASSERT_TRUE(f.startJournal());
        writeAt(f, 0, first);
        ASSERT_TRUE(f.commit());
    }
    const auto second = pattern(12 * 1024 * 1024, 6);
    {
        VolumeFile f(path, VolumeFile::kModeReadWrite);
        ASSERT_TRUE(f.startJournal());
        writeAt(f, 0, second);
        EXPECT_NE(fileBytes(path), first) << "some overwrites reached the file";
        const VolumeJournal::Contents journal = VolumeJournal::read(VolumeJournal::pathFor(path));
        ASSERT_TRUE(journal.valid);
        EXPECT_GT(journal.records.size(), 1000u);
        f.close(); // cut short
    }
    {
        VolumeFile f(path, VolumeFile::kModeReadWrite);
        ASSERT_TRUE(f.startJournal());
        EXPECT_TRUE(f.recoveredSave());
    }
    EXPECT_EQ(fileBytes(path), first);
}

} // namespace
} // namespace quarn
