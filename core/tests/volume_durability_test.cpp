// What the volume store promises when things go wrong around it: one writer at a time, a file
// that cannot be written opens for reading, a damaged volume is written only once the user
// repairs it, an emptied volume is reported, a look-alike pass phrase is refused, a full disk
// refuses adds and keeps the last save, and a kill while the password changes leaves the volume
// wholly in the old key or wholly in the new.
#include "core/store/category_table.h"
#include "core/store/data_blocks.h"
#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/record_cursor.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_repair.h"
#include "core/store/volume_store_sentences.h"
#include "core/tests/crash_points.h"
#include "core/tests/volume_test_support.h"
#include "core/threads/recursive_lock.h"
#include "testing/scoped_environment.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

using test::testName;

std::string diskFolder()
{
    const fs::path dir = fs::path(std::getenv("HOME")) / "durability" / testName();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::vector<uint8_t> contentsOf(int id)
{
    std::mt19937 random(static_cast<uint32_t>(id) * 7919u + 1u);
    std::vector<uint8_t> bytes(static_cast<size_t>(random() % 30000));
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

std::string sourceFile(const std::string& folder, int id)
{
    const std::string path = folder + "/file " + std::to_string(id) + ".dat";
    writeFile(path, contentsOf(id));
    return path;
}

// The helpers below work on the store's records and tables, as their callers do: with the volume
// lock held.
std::vector<uint8_t> storedBytes(VolumeStore& store, FileRecord& record)
{
    RecursiveLockGuard hold(store.lock());
    RecordCursor cursor;
    cursor.Init(&store, &record);
    if (!cursor.SetIndex(-1))
        return {};
    cursor.useRecordKey();
    std::vector<uint8_t> bytes(cursor.size());
    bytes.resize(cursor.read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

// The record of a path, null when none.
FileRecord* recordAt(VolumeStore& store, const std::string& path)
{
    RecursiveLockGuard hold(store.lock());
    return store.fileTable()->findByPath(path);
}

FileRecord* recordOf(VolumeStore& store, const std::string& folder, int id)
{
    return recordAt(store, folder + "/file " + std::to_string(id) + ".dat");
}

// Every id's file is in the store with its bytes.
void expectStored(VolumeStore& store, const std::string& folder, const std::vector<int>& ids)
{
    RecursiveLockGuard hold(store.lock());
    ASSERT_TRUE(store.loaded());
    for (int id : ids) {
        FileRecord* r = store.fileTable()->findByPath(folder + "/file " + std::to_string(id) + ".dat");
        ASSERT_NE(r, nullptr) << id;
        EXPECT_EQ(storedBytes(store, *r), contentsOf(id)) << id;
    }
}

// A volume holding the files 0 to n - 1, closed.
std::vector<int> volumeWithFiles(const std::string& path, const std::string& folder, int n)
{
    std::vector<int> ids;
    VolumeStore store(path);
    RecursiveLockGuard hold(store.lock());
    EXPECT_TRUE(store.loaded());
    for (int id = 0; id < n; ++id) {
        EXPECT_GE(store.files().fileIdForPath(sourceFile(folder, id), VolumeStore::kImportStore), 0);
        ids.push_back(id);
    }
    EXPECT_TRUE(store.close());
    return ids;
}

// Writes a file's bytes over another in place, as cp does (the same file, emptied and written anew).
void copyOver(const std::string& from, const std::string& to)
{
    const std::vector<uint8_t> bytes = fileBytes(from);
    const int fd = ::open(to.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

void setModified(const std::string& path, const timespec& when)
{
    const timespec times[2] = { { 0, UTIME_OMIT }, when };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// ---------------------------------------------------------------------------------------------

TEST(VolumeDurabilityTest, ASecondWriterIsRefusedWithTheVolumesName)
{
    const std::string path = freshPath(testName() + ".vol");
    VolumeStore first(path);
    ASSERT_TRUE(first.loaded());
    const std::vector<uint8_t> before = fileBytes(path);
    {
        VolumeStore second(path);
        EXPECT_EQ(second.openStatus(), VolumeCheck::Locked);
        EXPECT_FALSE(second.isOpen());
        EXPECT_NE(second.sentences().openProblem().find(path), std::string::npos)
            << second.sentences().openProblem();
        EXPECT_NE(second.sentences().openProblem().find("in use"), std::string::npos)
            << second.sentences().openProblem();
        VolumeStore reader(path, VolumeStore::kOpenReadOnly);
        EXPECT_EQ(reader.openStatus(), VolumeCheck::Locked);
    }
    // Another process is refused the same way.
    const std::string countFile = freshPath(testName() + ".count");
    const ChildEnd other = runChild(0, countFile, [&] {
        VolumeStore store(path);
        return store.openStatus() == VolumeCheck::Locked ? 0 : 1;
    });
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_TRUE(first.close());
    VolumeStore after(path);
    EXPECT_TRUE(after.loaded());
}

TEST(VolumeDurabilityTest, AReadOnlyFileOpensForBrowsingAndRefusesEveryWrite)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    const std::vector<int> ids = volumeWithFiles(path, folder, 5);
    const std::vector<uint8_t> before = fileBytes(path);
    struct Case {
        const char* what;
        mode_t mode;
        uint32_t flags;
        const char* reason;
    } cases[] = {
        { "a read-only file", 0444, VolumeStore::kOpenOrCreate, "the file is read-only" },
        { "opened for reading", 0644, VolumeStore::kOpenReadOnly, "open for reading only" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode != 0644 && geteuid() == 0)
            continue; // root writes whatever the mode says
        chmod(path.c_str(), c.mode);
        {
            VolumeStore store(path, c.flags);
            ASSERT_TRUE(store.isOpen()) << store.sentences().openProblem();
            EXPECT_TRUE(store.readOnly());
            EXPECT_FALSE(store.canWrite());
            EXPECT_NE(store.sentences().writeRefusal().find(c.reason), std::string::npos)
                << store.sentences().writeRefusal();
            EXPECT_NE(store.sentences().writeRefusal().find(path), std::string::npos);
            expectStored(store, folder, ids);
            EXPECT_EQ(store.files().fileIdForPath(sourceFile(folder, 99), VolumeStore::kImportStore), -1);
            EXPECT_EQ(store.files().addPathRecord(folder + "/linked.jpg"), nullptr);
            EXPECT_FALSE(store.files().removeFile(0));
            CategoryRecord category;
            category.setName("New");
            EXPECT_EQ(store.files().categoryIdByName(category), -1);
            EXPECT_FALSE(store.password().SetPassword("pw", 0, nullptr));
            EXPECT_EQ(store.fileCount(), 5);
            EXPECT_TRUE(store.close());
        }
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(path)));
    }
    chmod(path.c_str(), 0644);
}

TEST(VolumeDurabilityTest, ADamagedVolumeIsWrittenOnlyAfterTheUserRepairsIt)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    const std::vector<int> ids = volumeWithFiles(path, folder, 3);
    // The category chain's end points far outside the file: a chain end a crash of another
    // copy of the program could leave.
    const uint32_t first = wordAt(fileBytes(path), VolumeHeader::kCategorySlot);
    patchWord(path, first + blockBodyBytes(BlockKind::CategoryBlock) + 4, 0x7FFFFFF0u);
    const std::vector<uint8_t> broken = fileBytes(path);
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.loaded());
        EXPECT_TRUE(store.damaged());
        EXPECT_FALSE(store.canWrite());
        EXPECT_NE(store.sentences().writeRefusal().find("damaged"), std::string::npos)
            << store.sentences().writeRefusal();
        expectStored(store, folder, ids);
        EXPECT_EQ(store.files().addPathRecord(folder + "/new.jpg"), nullptr);
        store.flush(-1);
        EXPECT_TRUE(store.close());
    }
    EXPECT_EQ(fileBytes(path), broken) << "opening and closing wrote nothing";
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.damaged());
        EXPECT_TRUE(store.repairs().repair());
        EXPECT_TRUE(store.canWrite());
        EXPECT_NE(store.files().addPathRecord(folder + "/after repair.jpg"), nullptr);
        int created = 0;
        RecursiveLockGuard hold(store.lock());
        EXPECT_GE(store.categories()->findOrAdd("After repair", -1, created), 0);
    }
    VolumeStore store(path);
    EXPECT_FALSE(store.damaged()) << store.damage();
    EXPECT_TRUE(store.canWrite());
    expectStored(store, folder, ids);
    EXPECT_NE(recordAt(store, folder + "/after repair.jpg"), nullptr);
    RecursiveLockGuard hold(store.lock());
    EXPECT_GE(store.categories()->findExact("After repair", -1), 0);
}

TEST(VolumeDurabilityTest, AnEmptiedVolumeIsReportedNotReplacedByANewOne)
{
    const std::string path = freshPath(testName() + ".vol");
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.loaded());
    }
    fs::resize_file(path, 0);
    {
        // Known in this process as a volume.
        VolumeStore store(path);
        EXPECT_EQ(store.openStatus(), VolumeCheck::Emptied);
        EXPECT_NE(store.sentences().openProblem().find("empty"), std::string::npos)
            << store.sentences().openProblem();
    }
    const std::string other = freshPath(testName() + ".other.vol");
    std::ofstream(other).close();
    {
        // The caller says a volume is expected there.
        VolumeStore store(other, VolumeStore::kOpenExisting);
        EXPECT_EQ(store.openStatus(), VolumeCheck::Emptied);
    }
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(fs::file_size(other), 0u);
    {
        VolumeStore missing(freshPath(testName() + ".missing.vol"), VolumeStore::kOpenExisting);
        EXPECT_EQ(missing.openStatus(), VolumeCheck::CannotOpen);
        EXPECT_NE(missing.sentences().openProblem().find(std::strerror(ENOENT)), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(freshPath(testName() + ".missing.vol")));
    // A volume removed and made again at a known path is a new volume, not an emptied one.
    fs::remove(path);
    {
        VolumeStore again(path);
        EXPECT_TRUE(again.loaded());
    }
    // Nothing says a volume was there: the empty file becomes a new one.
    VolumeStore fresh(other);
    EXPECT_TRUE(fresh.loaded());
}

TEST(VolumeDurabilityTest, APassPhraseThatOnlyMatchesTheStoredFieldIsRefused)
{
    const std::string phrase = "Correct horse battery";
    // Find the look-alike: a phrase with one character changed that scrambles to the same field.
    uint8_t field[81], other[81];
    VolumeStorePassword::scramblePassword(field, phrase.c_str(), 81);
    std::string lookAlike;
    for (size_t i = 0; i < phrase.size() && lookAlike.empty(); ++i) {
        std::string candidate = phrase;
        candidate[i] = candidate[i] == 'Q' ? 'R' : 'Q';
        VolumeStorePassword::scramblePassword(other, candidate.c_str(), 81);
        if (std::memcmp(field, other, 81) == 0)
            lookAlike = candidate;
    }
    ASSERT_FALSE(lookAlike.empty()) << "the field keeps every character of this phrase";

    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    const std::vector<int> ids = volumeWithFiles(path, folder, 3);
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.password().SetPassword(phrase.c_str(), 0, nullptr));
    }
    const std::vector<uint8_t> before = fileBytes(path);
    {
        VolumeStore store(path);
        EXPECT_FALSE(store.password().CheckPassword(lookAlike.c_str()));
        EXPECT_FALSE(store.loaded());
        EXPECT_TRUE(store.close());
    }
    EXPECT_EQ(fileBytes(path), before) << "a refused pass phrase writes nothing";
    VolumeStore store(path);
    ASSERT_TRUE(store.password().CheckPassword(phrase.c_str()));
    expectStored(store, folder, ids);
}

// Adds with a save after each, in a child whose files may not grow past a limit: adds past it
// fail and are not saved, nothing saved is lost, and when the limit is lifted the volume goes on.
TEST(VolumeDurabilityTest, ADiskFullDuringAddsRefusesTheAddsKeepsTheLastSaveAndGoesOnWhenRoomReturns)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    const std::vector<int> first = volumeWithFiles(path, folder, 4);
    for (int id = 100; id < 160; ++id)
        sourceFile(folder, id);
    const std::string log = freshPath(testName() + ".log");
    const std::string countFile = freshPath(testName() + ".count");
    const uint64_t limit = fs::file_size(path) + 300 * 1024;

    const ChildEnd child = runChild(0, countFile, [&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = limit;
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            return 2;
        VolumeStore store(path);
        if (!store.loaded())
            return 3;
        int refused = 0;
        for (int id = 100; id < 160; ++id) {
            if (id == 140)
                setrlimit(RLIMIT_FSIZE, &saved); // room returns
            const std::string source = folder + "/file " + std::to_string(id) + ".dat";
            const int added = store.files().fileIdForPath(source, VolumeStore::kImportStore);
            reportLine(log, (added >= 0 ? "accepted " : "refused ") + std::to_string(id));
            refused += added < 0 ? 1 : 0;
            // A save may fail too while it needs room; it is tried again with the next.
            if (store.flush(-1) && added >= 0)
                reportLine(log, "saved " + std::to_string(id));
        }
        return refused > 0 && store.close() ? 0 : 4;
    });
    ASSERT_EQ(child.status, 0);
    // Every add that was accepted is saved by the end (the last saves had room); none that was
    // refused left anything behind.
    std::vector<int> accepted = first, refused;
    bool savedAfterRoomReturned = false;
    for (const std::string& line : reportedLines(log)) {
        const int id = std::stoi(line.substr(line.rfind(' ') + 1));
        if (line.rfind("accepted", 0) == 0)
            accepted.push_back(id);
        else if (line.rfind("refused", 0) == 0)
            refused.push_back(id);
        else
            savedAfterRoomReturned = savedAfterRoomReturned || id >= 140;
    }
    EXPECT_FALSE(refused.empty());
    EXPECT_TRUE(savedAfterRoomReturned);
    VolumeStore store(path);
    EXPECT_FALSE(store.damaged()) << store.damage();
    expectStored(store, folder, accepted);
    for (int id : refused)
        EXPECT_EQ(recordOf(store, folder, id), nullptr);
    EXPECT_EQ(store.fileCount(), static_cast<int>(accepted.size()));
}

TEST(VolumeDurabilityTest, AFailedSaveLeavesTheLastGoodStateOnDiskAndLosesNothingInMemory)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    const std::vector<int> ids = volumeWithFiles(path, folder, 3);
    VolumeStore store(path);
    ASSERT_TRUE(store.loaded());
    ASSERT_GE(store.files().fileIdForPath(sourceFile(folder, 10), VolumeStore::kImportStore), 0);
    ASSERT_TRUE(store.flush(-1));
    const std::vector<uint8_t> lastGood = fileBytes(path);
    // Nothing can be journaled: no save can start.
    fs::remove(VolumeJournal::pathFor(path));
    fs::create_directories(VolumeJournal::pathFor(path));
    {
        RecursiveLockGuard hold(store.lock());
        recordOf(store, folder, 0)->setTitleFromPath(folder + "/renamed.dat");
        store.header().markChanged();
    }
    EXPECT_FALSE(store.flush(-1));
    EXPECT_FALSE(store.flush(-1));
    EXPECT_EQ(fileBytes(path), lastGood);
    // A crash now would reopen the last good state; room returning lets the save through.
    fs::remove(VolumeJournal::pathFor(path));
    ASSERT_GE(store.files().fileIdForPath(sourceFile(folder, 11), VolumeStore::kImportStore), 0);
    EXPECT_TRUE(store.flush(-1));
    EXPECT_TRUE(store.close());
    VolumeStore again(path);
    EXPECT_FALSE(again.damaged());
    expectStored(again, folder, { 0, 1, 2, 10, 11 });
}

// A kill while a new volume is being made never leaves a file that is refused: the next open
// finds the new volume whole, or no file and makes it again.
TEST(VolumeDurabilityTest, AKillWhileANewVolumeIsMadeLeavesAFileThatOpens)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string countFile = freshPath(testName() + ".count");
    auto make = [&](uint32_t killAt) {
        fs::remove(path);
        fs::remove(VolumeJournal::pathFor(path));
        return runChild(killAt, countFile, [&] {
            VolumeStore store(path);
            return store.loaded() && store.close() ? 0 : 1;
        });
    };
    const ChildEnd whole = make(0);
    ASSERT_EQ(whole.status, 0);
    for (uint32_t killAt : crashSchedule(crashSeed(777), crashPointCount(8), whole.operations)) {
        SCOPED_TRACE(killAt);
        make(killAt);
        EXPECT_FALSE(fs::exists(path) && fs::file_size(path) != kNewVolumeSize) << "half a volume";
        VolumeStore store(path);
        EXPECT_TRUE(store.loaded()) << store.sentences().openProblem();
        EXPECT_FALSE(store.damaged()) << store.damage();
    }
}

// Setting, changing and removing the password, killed at points of each: the volume opens in
// the old key or the new, never garbled, and every file reads back.
TEST(VolumeDurabilityTest, AKillWhileThePasswordChangesLeavesTheVolumeWhollyInOneKey)
{
    const std::string base = freshPath(testName() + ".base.vol");
    const std::string folder = diskFolder();
    const std::vector<int> ids = volumeWithFiles(base, folder, 6);
    const std::string countFile = freshPath(testName() + ".count");
    struct Change {
        const char* what;
        const char* before; // the pass phrase before the change (empty: none)
        const char* after;
    } changes[] = {
        { "setting", "", "first phrase" },
        { "changing", "first phrase", "second phrase" },
        { "removing", "second phrase", "" },
    };
    const std::string path = freshPath(testName() + ".vol");
    const int points = crashPointCount(6);
    uint32_t seed = crashSeed(20240611);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // The volume before this change, and the count of operations the change takes.
        const std::vector<uint8_t> start = fileBytes(base);
        auto runChange = [&](uint32_t killAt) {
            return runChild(killAt, countFile, [&] {
                VolumeStore store(path);
                if (*change.before && !store.password().CheckPassword(change.before))
                    return 2;
                return store.password().SetPassword(change.after, 0, nullptr) && store.close() ? 0 : 3;
            });
        };
        writeFile(path, start);
        fs::remove(VolumeJournal::pathFor(path));
        const ChildEnd whole = runChange(0);
        ASSERT_EQ(whole.status, 0);
        ASSERT_GT(whole.operations, 0u);
        for (uint32_t killAt : crashSchedule(seed++, points, whole.operations)) {
            SCOPED_TRACE(killAt);
            writeFile(path, start);
            fs::remove(VolumeJournal::pathFor(path));
            runChange(killAt);
            const std::vector<uint8_t> killed = fileBytes(path);
            VolumeStore store(path);
            ASSERT_TRUE(store.isOpen()) << store.sentences().openProblem();
            // When the undo of the cut-short save took the password field back, the words say
            // so, and which password the volume has now; otherwise they do not mention it.
            const uint8_t* fieldLeft = killed.data() + VolumeHeader::kPasswordAt;
            const bool fieldTakenBack
                = killed.size() >= VolumeHeader::kPasswordAt + VolumeHeader::kPasswordBytes
                && !std::equal(fieldLeft, fieldLeft + VolumeHeader::kPasswordBytes, headerOf(store).password);
            EXPECT_EQ(store.sentences().passwordChangeUndone(), fieldTakenBack);
            const std::string told = store.sentences().cutShortNotice();
            EXPECT_EQ(told.find("while its password was being changed") != std::string::npos, fieldTakenBack)
                << told;
            if (fieldTakenBack) {
                EXPECT_NE(told.find(store.password().HasPassword() ? "opens with the password it had before"
                                                                   : "has no password, as before"),
                    std::string::npos)
                    << told;
            }
            if (store.password().HasPassword()) {
                const bool inOld = *change.before && store.password().CheckPassword(change.before);
                const bool inNew = !inOld && *change.after && store.password().CheckPassword(change.after);
                EXPECT_TRUE(inOld || inNew);
            }
            ASSERT_TRUE(store.loaded());
            EXPECT_FALSE(store.damaged()) << store.damage();
            expectStored(store, folder, ids);
        }
        // The next change starts from this one done.
        writeFile(path, start);
        fs::remove(VolumeJournal::pathFor(path));
        ASSERT_EQ(runChange(0).status, 0);
        writeFile(base, fileBytes(path));
    }
}

// Stored data is read on other threads (pictures decoded for their thumbnails, a movie played)
// while the pass phrase changes again and again: neither disturbs the other, no damage is seen
// where there is none, and the volume opens afterwards with the last phrase, every file whole.
TEST(VolumeDurabilityTest, StoredDataReadOnOtherThreadsWhileThePassPhraseChangesLeavesTheVolumeWhole)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    const std::vector<int> ids = volumeWithFiles(path, folder, 40);
    const char* phrases[] = { "first phrase", "second phrase" };
    constexpr int kChanges = 24;
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.password().SetPassword(phrases[0], 0, nullptr));
        std::vector<FileRecord*> records;
        store.fileTable()->forEachRecord([&](FileRecord& r) {
            records.push_back(&r);
            return true;
        });
        std::atomic<bool> stop { false };
        std::atomic<int> wrong { 0 };
        // A reader sets its cursor up under the volume lock and reads under the file lock only,
        // as a data stream does.
        auto read = [&] {
            while (!stop.load()) {
                for (size_t i = 0; i < records.size(); ++i) {
                    RecordCursor cursor;
                    uint32_t size = 0;
                    {
                        RecursiveLockGuard guard(store.lock());
                        cursor.Init(&store, records[i]);
                        if (!cursor.SetIndex(-1))
                            continue;
                        cursor.useRecordKey();
                        size = cursor.size();
                    }
                    std::vector<uint8_t> bytes(size);
                    uint32_t done = 0;
                    while (done < size) {
                        const uint32_t got
                            = cursor.read(bytes.data() + done, std::min<uint32_t>(1024, size - done));
                        if (got == 0)
                            break;
                        done += got;
                    }
                    RecursiveLockGuard guard(store.lock());
                    cursor.Reset();
                    if (bytes != contentsOf(ids[i]))
                        ++wrong;
                }
            }
        };
        std::thread first(read), second(read);
        for (int change = 1; change <= kChanges; ++change) {
            RecursiveLockGuard guard(store.lock());
            EXPECT_TRUE(store.password().SetPassword(phrases[change % 2], 0, nullptr)) << change;
        }
        stop = true;
        first.join();
        second.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_FALSE(store.damaged()) << store.damage();
        ASSERT_TRUE(store.close());
    }
    VolumeStore store(path);
    ASSERT_TRUE(store.password().CheckPassword(phrases[kChanges % 2]));
    EXPECT_FALSE(store.damaged()) << store.damage();
    expectStored(store, folder, ids);
}

// A thumbnail of `blocks` blocks whose bytes tell whose it is.
std::vector<uint8_t> thumbnailOf(int id, uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(id * 13 + i);
    return bytes;
}

bool storeThumbnailOf(VolumeStore& store, FileRecord& record, int id)
{
    const std::vector<uint8_t> bytes = thumbnailOf(id, 2500);
    const uint32_t info[2] = { 0x00200020u, 2500u << 8 };
    RecursiveLockGuard hold(store.lock());
    return FileRecordThumbnail(record).storeThumbnail(store, info, bytes.data());
}

// How many thumbnails wait in memory for room.
int pendingCount(VolumeStore& store)
{
    RecursiveLockGuard hold(store.lock());
    return store.pendingThumbnails().count();
}

std::vector<uint8_t> thumbnailBytes(VolumeStore& store, FileRecord& record)
{
    RecursiveLockGuard hold(store.lock());
    uint32_t info[2] = { 0, 0 };
    FileRecordThumbnail(record).readThumbnail(store, info, nullptr, 0, nullptr);
    std::vector<uint8_t> bytes(info[1] >> 8);
    if (bytes.empty()
        || !FileRecordThumbnail(record).readThumbnail(
            store, nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr))
        return {};
    return bytes;
}

// A volume cut short (a copy that failed half-way, a disk that lost its tail) is found damaged
// when it opens, whatever the cut: the chains of the files and thumbnails at its end point past
// it. Nothing is written to it until it is repaired; the repair forgets what lies past the end,
// and what is added afterwards never shares a block with what was kept.
TEST(VolumeDurabilityTest, ACutVolumeIsFoundDamagedAtTheOpenAndNothingIsWrittenUntilItIsRepaired)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    const std::vector<int> ids = volumeWithFiles(path, folder, 20);
    {
        VolumeStore store(path);
        for (int id : ids)
            ASSERT_TRUE(storeThumbnailOf(store, *recordOf(store, folder, id), id));
        ASSERT_TRUE(store.close());
    }
    const std::vector<uint8_t> whole = fileBytes(path);
    for (size_t cut : { whole.size() / 2, size_t(4096), size_t(1) }) {
        SCOPED_TRACE("cut by " + std::to_string(cut));
        const std::vector<uint8_t> shorter(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
        writeFile(path, shorter);
        {
            VolumeStore store(path);
            ASSERT_TRUE(store.loaded()) << store.sentences().openProblem();
            EXPECT_TRUE(store.damaged());
            EXPECT_FALSE(store.canWrite());
            EXPECT_EQ(store.files().addPathRecord(folder + "/new.jpg"), nullptr);
            // Thumbnails made meanwhile are shown from memory, never written.
            store.fileTable()->forEachRecord([&](FileRecord& record) {
                EXPECT_TRUE(storeThumbnailOf(store, record, record.id()));
                return true;
            });
            store.flush(-1);
            EXPECT_TRUE(store.close());
        }
        EXPECT_EQ(fileBytes(path), shorter) << "a damaged volume was written";
        {
            VolumeStore store(path);
            ASSERT_TRUE(store.damaged());
            EXPECT_TRUE(store.repairs().repair()) << store.damage();
            EXPECT_FALSE(store.damaged()) << store.damage();
            // New files and thumbnails go where nothing kept points.
            for (int id = 100; id < 106; ++id)
                ASSERT_GE(store.files().fileIdForPath(sourceFile(folder, id), VolumeStore::kImportStore), 0);
            for (int id = 100; id < 106; ++id)
                ASSERT_TRUE(storeThumbnailOf(store, *recordOf(store, folder, id), id));
            ASSERT_TRUE(store.close());
        }
        VolumeStore store(path);
        EXPECT_FALSE(store.damaged()) << store.damage();
        // What the cut took is gone (a record whose path lay past the end cannot be found by
        // it); whatever is still there is its own, never another's.
        int kept = 0;
        for (int id : ids) {
            FileRecord* record = recordOf(store, folder, id);
            if (record == nullptr)
                continue;
            const std::vector<uint8_t> bytes = storedBytes(store, *record);
            EXPECT_TRUE(bytes.empty() || bytes == contentsOf(id)) << id;
            const std::vector<uint8_t> thumbnail = thumbnailBytes(store, *record);
            EXPECT_TRUE(thumbnail.empty() || thumbnail == thumbnailOf(id, 2500)) << id;
            kept += bytes.empty() ? 0 : 1;
        }
        EXPECT_GT(kept, 0);
        for (int id = 100; id < 106; ++id) {
            EXPECT_EQ(storedBytes(store, *recordOf(store, folder, id)), contentsOf(id)) << id;
            EXPECT_EQ(thumbnailBytes(store, *recordOf(store, folder, id)), thumbnailOf(id, 2500)) << id;
        }
        ASSERT_TRUE(store.close());
        writeFile(path, whole);
    }
}

// Damage the open could not see (a link in the middle of a stored file's chain that points
// outside) is found when the file is read: writes stop at once, and the user is told once.
TEST(VolumeDurabilityTest, DamageFoundWhileReadingStopsEveryWriteAndIsToldOnce)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    // More files than the open walks the chains of (those that end last in the file): an early
    // file's chain is walked only after the open, or when it is read.
    volumeWithFiles(path, folder, VolumeStoreRepair::kTailChains + 10);
    uint32_t link = 0;
    int broken = -1;
    {
        VolumeStore store(path);
        RecursiveLockGuard hold(store.lock());
        for (int id = 0; id < 6 && broken < 0; ++id) {
            int index = -1;
            std::optional<DataRecord> data
                = FileRecordLinks(*recordOf(store, folder, id)).dataRecord(store, index);
            ASSERT_TRUE(data);
            if (data->firstBlock != data->lastBlock && data->lastBlock != 0) {
                broken = id;
                link = data->firstBlock + linkOffset(data->sizeClass());
            }
        }
    }
    ASSERT_GE(broken, 0) << "no file of several blocks";
    patchWord(path, link, 0x7C000000u);
    const std::vector<uint8_t> before = fileBytes(path);

    VolumeStore store(path, VolumeStore::kOpenExisting | VolumeStore::kCheckThumbnailsLater);
    std::vector<VolumeNotice> notices;
    store.notices().setListener([&](const VolumeNotice& notice) { notices.push_back(notice); });
    ASSERT_FALSE(store.damaged()) << "the open leaves the walk of this chain for later";
    ASSERT_TRUE(store.canWrite());
    EXPECT_NE(storedBytes(store, *recordOf(store, folder, broken)), contentsOf(broken));
    EXPECT_TRUE(store.damaged());
    EXPECT_FALSE(store.canWrite());
    EXPECT_NE(storedBytes(store, *recordOf(store, folder, broken)), contentsOf(broken));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, VolumeNotice::Kind::Damaged);
    EXPECT_NE(notices[0].text.find(path), std::string::npos) << notices[0].text;
    EXPECT_EQ(store.files().addPathRecord(folder + "/new.jpg"), nullptr);
    EXPECT_TRUE(storeThumbnailOf(store, *recordOf(store, folder, 0), 0));
    EXPECT_TRUE(store.close());
    EXPECT_EQ(fileBytes(path), before);
}

// A disk with no room: the first failed save is told (once for its cause), what changed stays in
// memory (a thumbnail waits there too, and is shown from there), and the next save that finds room
// writes it all. A failure after a good save is told again.
TEST(VolumeDurabilityTest, ASaveThatFindsNoRoomIsToldOnceAndWhatChangedIsSavedWhenRoomReturns)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    volumeWithFiles(path, folder, 3);
    const std::string flag = freshPath(testName() + ".full");
    test::ScopedEnvironment noRoom("QUARN_TEST_NO_ROOM", flag.c_str());
    std::vector<VolumeNotice> notices;
    {
        VolumeStore store(path);
        store.notices().setListener([&](const VolumeNotice& notice) { notices.push_back(notice); });
        const std::vector<uint8_t> lastGood = fileBytes(path);
        writeFile(flag, {});
        int created = 0;
        {
            RecursiveLockGuard hold(store.lock());
            ASSERT_GE(store.categories()->findOrAdd("Kept while full", -1, created), 0);
        }
        EXPECT_FALSE(store.flush(-1));
        EXPECT_FALSE(store.flush(-1));
        ASSERT_TRUE(storeThumbnailOf(store, *recordOf(store, folder, 1), 1)) << "kept in memory";
        EXPECT_EQ(pendingCount(store), 1);
        EXPECT_EQ(thumbnailBytes(store, *recordOf(store, folder, 1)), thumbnailOf(1, 2500));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, VolumeNotice::Kind::SaveFailed);
        EXPECT_EQ(notices[0].error, ENOSPC);
        EXPECT_EQ(notices[0].text.rfind("The volume could not be saved: the disk is full.", 0), 0u)
            << notices[0].text;
        EXPECT_EQ(store.notices().saveFailureCause(), ENOSPC);
        EXPECT_EQ(fileBytes(path), lastGood);

        fs::remove(flag);
        EXPECT_TRUE(store.flush(-1));
        EXPECT_EQ(pendingCount(store), 0);
        EXPECT_EQ(store.notices().saveFailureCause(), 0);

        writeFile(flag, {});
        {
            RecursiveLockGuard hold(store.lock());
            ASSERT_GE(store.categories()->findOrAdd("Not kept", -1, created), 0);
        }
        EXPECT_FALSE(store.flush(-1));
        EXPECT_EQ(notices.size(), 2u) << "a new failure after a good save is told again";
        fs::remove(flag);
        {
            RecursiveLockGuard hold(store.lock());
            store.categories()->erase(store.categories()->findExact("Not kept", -1));
        }
        EXPECT_TRUE(store.close());
    }
    noRoom.restore();
    VolumeStore store(path);
    EXPECT_FALSE(store.damaged()) << store.damage();
    {
        RecursiveLockGuard hold(store.lock());
        EXPECT_GE(store.categories()->findExact("Kept while full", -1), 0);
    }
    EXPECT_EQ(thumbnailBytes(store, *recordOf(store, folder, 1)), thumbnailOf(1, 2500));
}

// A journal beside a volume that is shorter than the file the journal was made for (the volume
// was cut or replaced after the crash): its bytes are not written back anywhere, and the volume is
// damaged until it is repaired, which drops the journal.
TEST(VolumeDurabilityTest, AJournalOfALongerFileIsNeverAppliedToTheVolume)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    const std::vector<int> ids = volumeWithFiles(path, folder, 3);
    const uint32_t size = static_cast<uint32_t>(fs::file_size(path));
    {
        VolumeJournal journal;
        ASSERT_TRUE(journal.create(VolumeJournal::pathFor(path), size + 200000));
        const std::vector<uint8_t> junk(4096, 0xEE);
        journal.add(size + 100000, junk.data(), 4096);
        journal.add(0, junk.data(), 4096);
        ASSERT_TRUE(journal.sync());
        journal.abandon();
    }
    const std::vector<uint8_t> before = fileBytes(path);
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.loaded()) << store.sentences().openProblem();
        EXPECT_FALSE(store.file().recoveredSave());
        EXPECT_TRUE(store.damaged());
        EXPECT_FALSE(store.canWrite());
        expectStored(store, folder, ids);
    }
    EXPECT_EQ(fileBytes(path), before);
    {
        VolumeStore store(path);
        EXPECT_TRUE(store.repairs().repair());
    }
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(path)));
    VolumeStore store(path);
    EXPECT_FALSE(store.damaged()) << store.damage();
    expectStored(store, folder, ids);
}

// A save killed half-way is undone at the next open, which says so once.
TEST(VolumeDurabilityTest, ASaveCutShortIsUndoneAndToldOnceAtTheNextOpen)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    const std::vector<int> ids = volumeWithFiles(path, folder, 3);
    const std::string source = sourceFile(folder, 50);
    runChild(0, freshPath(testName() + ".count"), [&] {
        static bool journalSynced = false;
        setVolumeIoHook([](VolumeIoEvent event, uint32_t bytes) -> uint32_t {
            if (event == VolumeIoEvent::JournalSync)
                journalSynced = true;
            else if (journalSynced && event == VolumeIoEvent::VolumeWrite)
                dieNow();
            return bytes;
        });
        VolumeStore store(path);
        store.files().fileIdForPath(source, VolumeStore::kImportStore);
        store.flush(-1);
        return 1;
    });
    ASSERT_TRUE(fs::exists(VolumeJournal::pathFor(path)));
    {
        VolumeStore store(path);
        EXPECT_TRUE(store.file().recoveredSave());
        const std::vector<std::string> notices = store.sentences().openNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("was cut short"), std::string::npos) << notices[0];
        EXPECT_NE(notices[0].find(path), std::string::npos) << notices[0];
        expectStored(store, folder, ids);
        EXPECT_EQ(store.fileCount(), 3);
    }
    VolumeStore store(path);
    EXPECT_TRUE(store.sentences().openNotices().empty());
}

// A save of the volume killed half-way after its journal was synced (the kill a crash or a
// power cut makes); the journal is left beside the volume.
void killASave(const std::string& path, const std::string& folder, int id)
{
    const std::string source = sourceFile(folder, id);
    runChild(0, freshPath(testName() + ".count"), [&] {
        static bool journalSynced = false;
        journalSynced = false;
        setVolumeIoHook([](VolumeIoEvent event, uint32_t bytes) -> uint32_t {
            if (event == VolumeIoEvent::JournalSync)
                journalSynced = true;
            else if (journalSynced && event == VolumeIoEvent::VolumeWrite)
                dieNow();
            return bytes;
        });
        VolumeStore store(path);
        store.files().fileIdForPath(source, VolumeStore::kImportStore);
        store.flush(-1);
        return 1;
    });
}

// Another file moved to the volume's name after a save of the volume was killed: the journal the
// save left names the file it belongs to, so it is set aside with words, never applied to the
// file now there, which opens whole and as it is, whether it is shorter or longer than the volume
// was, or a copy of the volume from before the save.
TEST(VolumeDurabilityTest, AJournalOfAnotherFileIsSetAsideNeverAppliedAndNeverMakesTheVolumeDamaged)
{
    struct Case {
        const char* name;
        int otherFiles; // -1: a copy of the volume itself, taken before a save that added files
    };
    const Case cases[]
        = { { "a shorter volume", 1 }, { "a longer volume", 30 }, { "an older copy of it", -1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = diskFolder();
        const std::string path = folder + "/trip.vol";
        const std::string other = folder + "/other.vol";
        volumeWithFiles(path, folder, 5);
        std::vector<int> otherIds;
        if (c.otherFiles < 0) {
            fs::copy_file(path, other);
            otherIds = { 0, 1, 2, 3, 4 };
            VolumeStore store(path);
            for (int id = 100; id < 103; ++id)
                ASSERT_GE(store.files().fileIdForPath(sourceFile(folder, id), VolumeStore::kImportStore), 0);
            ASSERT_TRUE(store.close());
        } else {
            VolumeStore store(other);
            for (int id = 200; id < 200 + c.otherFiles; ++id) {
                ASSERT_GE(store.files().fileIdForPath(sourceFile(folder, id), VolumeStore::kImportStore), 0);
                otherIds.push_back(id);
            }
            ASSERT_TRUE(store.close());
        }
        killASave(path, folder, 50);
        ASSERT_TRUE(fs::exists(VolumeJournal::pathFor(path)));
        const std::vector<uint8_t> otherBytes = fileBytes(other);
        fs::rename(other, path); // mv other.vol trip.vol
        {
            VolumeStore store(path);
            ASSERT_TRUE(store.loaded()) << store.sentences().openProblem();
            EXPECT_FALSE(store.damaged()) << store.damage();
            EXPECT_FALSE(store.file().recoveredSave());
            EXPECT_TRUE(store.canWrite());
            const std::vector<std::string> notices = store.sentences().openNotices();
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].find("was not applied"), std::string::npos) << notices[0];
            EXPECT_NE(notices[0].find(VolumeJournal::pathFor(path) + ".not-applied"), std::string::npos)
                << notices[0];
            EXPECT_EQ(fileBytes(path), otherBytes) << "the journal was applied to another file";
            expectStored(store, folder, otherIds);
            EXPECT_EQ(store.fileCount(), static_cast<int>(otherIds.size()));
        }
        EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(path)));
        EXPECT_TRUE(fs::exists(VolumeJournal::pathFor(path) + ".not-applied"));
        VolumeStore store(path);
        EXPECT_TRUE(store.sentences().openNotices().empty());
        EXPECT_FALSE(store.damaged());
    }
}

// The journal names its file by what the file holds, not by where it lies: a volume copied with
// its journal (a backup taken after a crash) is still put back as it was before the save.
TEST(VolumeDurabilityTest, AVolumeCopiedWithItsJournalIsStillPutBackToItsLastSave)
{
    const std::string folder = diskFolder();
    const std::string path = folder + "/trip.vol";
    const std::vector<int> ids = volumeWithFiles(path, folder, 4);
    killASave(path, folder, 60);
    const std::string copy = folder + "/backup/trip.vol";
    fs::create_directories(folder + "/backup");
    fs::copy_file(path, copy);
    fs::copy_file(VolumeJournal::pathFor(path), VolumeJournal::pathFor(copy));
    VolumeStore store(copy);
    ASSERT_TRUE(store.loaded()) << store.sentences().openProblem();
    EXPECT_TRUE(store.file().recoveredSave());
    EXPECT_FALSE(store.damaged()) << store.damage();
    expectStored(store, folder, ids);
    EXPECT_EQ(store.fileCount(), 4);
}

// Another file moved to the volume's name while it is open: a save writes nothing there (nor a
// journal), says so once, keeps the changes in memory and refuses every later write; saved to a
// new volume, the changes (a new file's bytes among them) are all there, and the new volume goes
// on being saved.
TEST(VolumeDurabilityTest, ASaveAfterTheFileWasReplacedWritesNothingAndTheChangesAreSavedToANewVolume)
{
    const std::string folder = diskFolder();
    const std::string path = folder + "/trip.vol";
    const std::string other = folder + "/other.vol";
    std::vector<int> ids = volumeWithFiles(path, folder, 3);
    {
        VolumeStore store(other);
        ASSERT_GE(store.files().fileIdForPath(sourceFile(folder, 300), VolumeStore::kImportStore), 0);
        ASSERT_TRUE(store.close());
    }
    const std::vector<uint8_t> otherBytes = fileBytes(other);
    const std::string saved = folder + "/trip saved.vol";
    {
        VolumeStore store(path);
        std::vector<VolumeNotice> notices;
        store.notices().setListener([&](const VolumeNotice& notice) { notices.push_back(notice); });
        // Files added, not yet saved; then the file is replaced, and the save comes.
        for (int id = 10; id < 15; ++id) {
            ASSERT_GE(store.files().fileIdForPath(sourceFile(folder, id), VolumeStore::kImportStore), 0)
                << id;
            ids.push_back(id);
        }
        fs::rename(other, path);
        EXPECT_FALSE(store.flush(-1));
        EXPECT_FALSE(store.flush(-1));
        // An add from now on is refused (it is never "saved" into the file that is gone).
        EXPECT_LT(store.files().fileIdForPath(sourceFile(folder, 16), VolumeStore::kImportStore), 0);
        EXPECT_TRUE(store.replaced());
        EXPECT_FALSE(store.canWrite());
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, VolumeNotice::Kind::Replaced);
        EXPECT_NE(notices[0].text.find("was replaced by another file"), std::string::npos) << notices[0].text;
        EXPECT_NE(notices[0].text.find(path), std::string::npos) << notices[0].text;
        EXPECT_EQ(fileBytes(path), otherBytes);
        EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(path)));
        expectStored(store, folder, ids);

        std::string problem;
        ASSERT_TRUE(store.saveAs(saved, problem)) << problem;
        EXPECT_FALSE(store.replaced());
        EXPECT_TRUE(store.canWrite());
        EXPECT_EQ(store.path(), saved);
        ASSERT_GE(store.files().fileIdForPath(sourceFile(folder, 20), VolumeStore::kImportStore), 0);
        ids.push_back(20);
        EXPECT_TRUE(store.flush(-1));
        EXPECT_TRUE(store.close());
    }
    EXPECT_EQ(fileBytes(path), otherBytes);
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(path)));
    VolumeStore store(saved);
    ASSERT_TRUE(store.loaded()) << store.sentences().openProblem();
    EXPECT_FALSE(store.damaged()) << store.damage();
    expectStored(store, folder, ids);
    EXPECT_EQ(store.fileCount(), static_cast<int>(ids.size()));
}

// Another program writes its own bytes over the open volume's file (cp other.vol trip.vol: the
// same file, other contents), between saves or while a save is under way: the save writes nothing
// there (no byte, no journal), tells once that the volume was replaced, and says it was written
// over, so that nothing of it is saved elsewhere as if it were still the volume; closing leaves
// the file as the other program left it. An older copy of the volume itself is found too, also
// on a volume larger than the sectors sampled, with the copy's own time (cp -p).
TEST(VolumeDurabilityTest, AFileWrittenOverInPlaceIsToldAsReplacedAndNeverWritten)
{
    enum class Change { CopiedOver, CopiedOverSameSize, CopiedOverDuringASave };
    const struct {
        const char* name;
        Change change;
        int files;
        int otherFiles;
        bool keepCopysTime;
    } cases[] = {
        { "a shorter volume copied over it", Change::CopiedOver, 5, 1, false },
        { "a longer volume copied over it", Change::CopiedOver, 5, 30, false },
        { "an older copy of itself, of the same size, copied over it", Change::CopiedOverSameSize, 5, 0,
            false },
        { "an older copy of a larger volume, of the same size, copied over it with its time (cp -p)",
            Change::CopiedOverSameSize, 40, 0, true },
        { "a volume copied over it while a save is under way", Change::CopiedOverDuringASave, 5, 1, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = diskFolder();
        const std::string path = folder + "/trip.vol";
        const std::string other = folder + "/other.vol";
        volumeWithFiles(path, folder, c.files);
        if (c.change == Change::CopiedOverSameSize) {
            fs::copy_file(path, other);
        } else {
            VolumeStore store(other);
            for (int id = 200; id < 200 + c.otherFiles; ++id)
                ASSERT_GE(store.files().fileIdForPath(sourceFile(folder, id), VolumeStore::kImportStore), 0);
            ASSERT_TRUE(store.close());
        }
        const struct stat before = [&] {
            struct stat st { };
            ::stat(path.c_str(), &st);
            return st;
        }();

        VolumeStore store(path);
        ASSERT_TRUE(store.loaded());
        std::vector<VolumeNotice> notices;
        store.notices().setListener([&](const VolumeNotice& notice) { notices.push_back(notice); });
        if (c.change == Change::CopiedOverSameSize) {
            // A change that leaves the size as it was: the copy taken before it is older.
            {
                RecursiveLockGuard hold(store.lock());
                recordOf(store, folder, 0)->setTitleFromPath(folder + "/renamed.dat");
            }
            ASSERT_TRUE(store.flush(-1));
            ASSERT_EQ(fs::file_size(path), fs::file_size(other));
        }
        // An add writes its bytes at once: a save is under way from there (its journal made).
        if (c.change == Change::CopiedOverDuringASave) {
            ASSERT_GE(store.files().fileIdForPath(sourceFile(folder, 50), VolumeStore::kImportStore), 0);
            ASSERT_TRUE(fs::exists(VolumeJournal::pathFor(path)));
        }
        copyOver(other, path);
        if (c.keepCopysTime)
            setModified(path, before.st_mtim);
        const std::vector<uint8_t> there = fileBytes(path);
        if (c.change != Change::CopiedOverDuringASave) {
            EXPECT_LT(store.files().fileIdForPath(sourceFile(folder, 50), VolumeStore::kImportStore), 0);
        }
        EXPECT_FALSE(store.flush(-1));
        EXPECT_FALSE(store.flush(-1));
        EXPECT_TRUE(store.replaced());
        EXPECT_TRUE(store.overwritten());
        EXPECT_FALSE(store.canWrite());
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, VolumeNotice::Kind::Replaced);
        EXPECT_NE(notices[0].text.find("was written over by another program"), std::string::npos)
            << notices[0].text;
        // Nothing of it can be saved elsewhere: its bytes are not the volume's any more.
        std::string problem;
        EXPECT_FALSE(store.saveAs(folder + "/elsewhere.vol", problem));
        EXPECT_NE(problem.find("another program wrote over its file"), std::string::npos) << problem;
        EXPECT_FALSE(fs::exists(folder + "/elsewhere.vol"));
        EXPECT_FALSE(fs::exists(folder + "/elsewhere.vol.part"));
        store.close();
        EXPECT_EQ(fileBytes(path), there);
        EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(path)));
    }
}

// Another program sets only the open volume's modification time (touch), or copies the very same
// bytes over its file with an older time (a backup tool's cp -p), between saves or while a save is
// under way: the file is still the volume. Nothing is told, every change before and after is
// saved in it, and it opens whole with all of them.
TEST(VolumeDurabilityTest, AFileWhoseTimeAloneChangedIsStillTheVolumeAndKeepsEveryChange)
{
    enum class Change { Touched, TimeSetBack, SameBytesCopiedOver };
    const struct {
        const char* name;
        Change change;
        bool duringASave;
    } cases[] = {
        { "its time set anew (touch) between saves", Change::Touched, false },
        { "its time set back between saves", Change::TimeSetBack, false },
        { "the same bytes copied over it with an older time (cp -p)", Change::SameBytesCopiedOver, false },
        { "its time set anew while a save is under way", Change::Touched, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = diskFolder();
        const std::string path = folder + "/trip.vol";
        std::vector<int> ids = volumeWithFiles(path, folder, 5);
        std::vector<VolumeNotice> notices;
        {
            VolumeStore store(path);
            ASSERT_TRUE(store.loaded());
            store.notices().setListener([&](const VolumeNotice& notice) { notices.push_back(notice); });
            int next = 50;
            auto add = [&] {
                ASSERT_GE(store.files().fileIdForPath(sourceFile(folder, next), VolumeStore::kImportStore), 0)
                    << next;
                ids.push_back(next++);
            };
            // Twice: the file's new time is its own from then on, and a second change is judged
            // against it.
            for (int round = 0; round < 2; ++round) {
                if (c.duringASave) {
                    add();
                    ASSERT_TRUE(fs::exists(VolumeJournal::pathFor(path)));
                }
                struct stat st { };
                ASSERT_EQ(::stat(path.c_str(), &st), 0);
                timespec when = st.st_mtim;
                when.tv_sec += c.change == Change::Touched ? 7 : -3600;
                if (c.change == Change::SameBytesCopiedOver) {
                    const std::string copy = folder + "/backup.vol";
                    writeFile(copy, fileBytes(path));
                    copyOver(copy, path);
                }
                setModified(path, when);
                EXPECT_TRUE(store.confirmOwnFile());
                add();
                add();
                EXPECT_TRUE(store.flush(-1));
                EXPECT_FALSE(store.replaced());
                EXPECT_TRUE(store.canWrite());
            }
            EXPECT_TRUE(store.close());
        }
        EXPECT_TRUE(notices.empty()) << notices.front().text;
        EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(path)));
        VolumeStore store(path);
        ASSERT_TRUE(store.loaded()) << store.sentences().openProblem();
        EXPECT_FALSE(store.damaged()) << store.damage();
        expectStored(store, folder, ids);
        EXPECT_EQ(store.fileCount(), static_cast<int>(ids.size()));
    }
}

// A volume whose file was replaced says whether anything waits to be saved: with nothing
// changed since its last save it says so (and whether the file it was saved in is still on the
// disk), never that changes are kept in memory; a change not yet saved still waits.
TEST(VolumeDurabilityTest, AReplacedVolumeSaysWhetherAnythingWaitsToBeSaved)
{
    enum class Replacement { MovedOver, MovedAwayFirst };
    const struct {
        const char* name;
        Replacement replacement;
        bool changeWaits;
        const char* told;
    } cases[] = {
        { "another file moved over it", Replacement::MovedOver, false, "That file is no longer on the disk" },
        { "moved away, then another file moved to its name", Replacement::MovedAwayFirst, false,
            "nothing of this session is lost" },
        { "another file moved over it with a file added since the last save", Replacement::MovedOver, true,
            nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = diskFolder();
        const std::string path = folder + "/trip.vol";
        const std::string other = folder + "/other.vol";
        volumeWithFiles(path, folder, 2);
        volumeWithFiles(other, folder, 1);
        VolumeStore store(path);
        ASSERT_TRUE(store.loaded());
        if (c.changeWaits) {
            ASSERT_GE(store.files().fileIdForPath(sourceFile(folder, 70), VolumeStore::kImportStore), 0);
        }
        if (c.replacement == Replacement::MovedAwayFirst)
            fs::rename(path, folder + "/trip old.vol");
        fs::rename(other, path);
        EXPECT_FALSE(store.confirmOwnFile());
        EXPECT_EQ(store.nothingUnsaved(), !c.changeWaits);
        EXPECT_EQ(store.fileGoneFromDisk(), c.replacement == Replacement::MovedOver);
        if (c.told != nullptr) {
            const std::string text = store.sentences().replacedNothingUnsavedText();
            EXPECT_NE(text.find("was replaced by another file"), std::string::npos) << text;
            EXPECT_NE(text.find("Nothing waits to be saved"), std::string::npos) << text;
            EXPECT_NE(text.find(c.told), std::string::npos) << text;
            EXPECT_EQ(text.find("kept in memory"), std::string::npos) << text;
        }
        store.close();
    }
}

// The check a save makes is also made when nothing is to be saved (before an original moved in
// is deleted, before the program ends): a file moved over the volume's name is found then, told
// once, and the files moved in since the open are named as existing only in memory, until the
// volume is saved to a new file, which holds them.
TEST(VolumeDurabilityTest, AReplacedFileIsFoundWithoutASaveAndNamesTheFilesMovedIntoIt)
{
    const std::string folder = diskFolder();
    const std::string path = folder + "/trip.vol";
    const std::string other = folder + "/other.vol";
    volumeWithFiles(path, folder, 2);
    volumeWithFiles(other, folder, 1);
    VolumeStore store(path);
    std::vector<VolumeNotice> notices;
    store.notices().setListener([&](const VolumeNotice& notice) { notices.push_back(notice); });
    EXPECT_TRUE(store.confirmOwnFile());
    // Saved, as a move saves before it deletes: the file is still its own, changes or not.
    for (int id = 60; id < 63; ++id) {
        ASSERT_GE(store.files().fileIdForPath(sourceFile(folder, id), VolumeStore::kImportStore), 0);
        ASSERT_TRUE(store.flush(-1));
        EXPECT_TRUE(store.confirmOwnFile());
        store.noteMovedIn(folder + "/file " + std::to_string(id) + ".dat");
    }

    fs::rename(other, path);
    EXPECT_FALSE(store.confirmOwnFile());
    EXPECT_FALSE(store.confirmOwnFile());
    EXPECT_TRUE(store.replaced());
    EXPECT_FALSE(store.overwritten());
    ASSERT_EQ(notices.size(), 1u);
    const std::string& told = notices[0].text;
    EXPECT_NE(told.find("3 files moved into the volume since it was opened exist only in memory"),
        std::string::npos)
        << told;
    for (int id = 60; id < 63; ++id)
        EXPECT_NE(told.find(folder + "/file " + std::to_string(id) + ".dat"), std::string::npos) << told;
    const std::string lost = store.sentences().closingLosesText();
    EXPECT_NE(lost.find("these 3 files are lost"), std::string::npos) << lost;
    EXPECT_NE(lost.find(folder + "/file 62.dat"), std::string::npos) << lost;

    std::string problem;
    const std::string saved = folder + "/trip kept.vol";
    ASSERT_TRUE(store.saveAs(saved, problem)) << problem;
    EXPECT_TRUE(store.movedIn().empty());
    EXPECT_TRUE(store.confirmOwnFile());
    store.close();
    VolumeStore kept(saved);
    expectStored(kept, folder, { 0, 1, 60, 61, 62 });
}

} // namespace
} // namespace quarn
