// A volume's password set, changed or removed, with the process killed part-way: the volume
// reopens with the old pass phrase or the new one, undamaged, and every stored file (its bytes
// and its thumbnail) is exactly what was imported. Also when the next open, which undoes the
// change cut short, is killed too.
//
// Two ways of killing:
// - at named points of the change and of the undo (the volume I/O hook ends the process at the
//   n-th operation of a kind: the journal made, its records half written, a sector of the volume
//   half overwritten, the room given back, the sync, the journal retired ...);
// - from outside with SIGKILL at random instants of the whole run (open, change, close), on a
//   volume of 1,000 files. The count is small in CI; run by hand with more:
//     QUARN_REKEY_KILLS=40 core_volume_rekey_kill_test    (40 kills for each change)
//   QUARN_REKEY_SEED sets the seed of the instants, QUARN_REKEY_FILES the number of files.
#include "core/crypto/security_key.h"
#include "core/store/file_key.h"
#include "core/store/file_record.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/record_cursor.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_password.h"
#include "core/tests/crash_points.h"
#include "core/tests/volume_test_support.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int envCount(const char* name, int byDefault)
{
    const char* text = std::getenv(name);
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : byDefault;
}

// ---------------------------------------------------------------------------------------------
// The volume: files with their bytes and thumbnails

std::vector<uint8_t> contentsOf(int id)
{
    std::mt19937 random(static_cast<uint32_t>(id) * 7919u + 3u);
    std::vector<uint8_t> bytes(1 + static_cast<size_t>(random() % 30000));
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

constexpr uint32_t kThumbSide = 40;

std::vector<uint8_t> thumbnailOf(int id)
{
    std::vector<uint8_t> bytes(kThumbSide * kThumbSide * 3);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(id * 131 + i * 7);
    return bytes;
}

std::string sourcePath(const std::string& folder, int id)
{
    return folder + "/photo " + std::to_string(id) + ".dat";
}

std::vector<uint8_t> storedBytes(VolumeStore& store, FileRecord& record)
{
    RecordCursor cursor;
    cursor.Init(&store, &record);
    if (!cursor.SetIndex(-1))
        return {};
    cursor.useRecordKey();
    std::vector<uint8_t> bytes(cursor.size());
    bytes.resize(cursor.read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

bool thumbnailWhole(VolumeStore& store, FileRecord& record, int id)
{
    std::unique_ptr<Blowfish> cipher;
    if (std::optional<SecurityKey> key = fileKey(record, store))
        cipher = key->CreateCipher();
    std::vector<uint8_t> bytes(thumbnailOf(id).size());
    uint32_t info[2] = {};
    return FileRecordThumbnail(record).readThumbnail(
               store, info, bytes.data(), static_cast<uint32_t>(bytes.size()), cipher.get())
        && bytes == thumbnailOf(id);
}

// A closed volume at path holding files 0 to n - 1 (imported from folder), each with a thumbnail,
// and the pass phrase when one is given.
void makeVolume(const std::string& path, const std::string& folder, int n, const char* phrase)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    VolumeStore store(path);
    RecursiveLockGuard hold(store.lock());
    ASSERT_TRUE(store.loaded());
    for (int id = 0; id < n; ++id) {
        const std::string source = sourcePath(folder, id);
        writeFile(source, contentsOf(id));
        ASSERT_GE(store.files().fileIdForPath(source, VolumeStore::kImportStore), 0) << id;
        FileRecord* record = store.fileTable()->findByPath(source);
        ASSERT_NE(record, nullptr);
        const std::vector<uint8_t> thumb = thumbnailOf(id);
        const uint32_t info[2]
            = { kThumbSide | kThumbSide << 16, static_cast<uint32_t>(thumb.size()) << 8 | 24 };
        ASSERT_TRUE(FileRecordThumbnail(*record).storeThumbnail(store, info, thumb.data()));
    }
    if (phrase) {
        ASSERT_TRUE(store.password().SetPassword(phrase, 0, nullptr));
    }
    ASSERT_TRUE(store.close());
}

// A password change: the pass phrase before (empty: none) and after.
struct Change {
    const char* what;
    const char* before;
    const char* after;
};
constexpr Change kChanges[] = {
    { "setting", "", "first phrase" },
    { "changing", "first phrase", "second phrase" },
    { "removing", "second phrase", "" },
};

// The change, as a program does it: open, the pass phrase given, the change, close. The exit
// status of a child that runs it (0 when done).
int runChange(const std::string& path, const Change& change)
{
    VolumeStore store(path);
    if (!store.isOpen())
        return 2;
    if (*change.before && !store.password().CheckPassword(change.before))
        return 3;
    if (!store.loaded())
        return 4;
    return store.password().SetPassword(change.after, 0, nullptr) && store.close() ? 0 : 5;
}

// What a reopen finds: which pass phrase opens the volume, whether it is damaged, and how many
// files are missing or not whole (bytes or thumbnail).
struct Reopened {
    bool opened = false;
    bool inNew = false;
    bool damaged = false;
    std::string damage;
    int notWhole = 0;
};

Reopened reopen(const std::string& path, const std::string& folder, int files, const Change& change)
{
    Reopened out;
    VolumeStore store(path);
    if (!store.isOpen())
        return out;
    if (store.loaded()) {
        out.opened = true;
        out.inNew = !*change.after;
    } else if (*change.after && store.password().CheckPassword(change.after)) {
        out.opened = out.inNew = true;
    } else if (*change.before && store.password().CheckPassword(change.before)) {
        out.opened = true;
    }
    if (!out.opened)
        return out;
    out.damaged = store.damaged();
    out.damage = store.damage();
    RecursiveLockGuard hold(store.lock());
    for (int id = 0; id < files; ++id) {
        FileRecord* r = store.fileTable()->findByPath(sourcePath(folder, id));
        if (!r || storedBytes(store, *r) != contentsOf(id) || !thumbnailWhole(store, *r, id))
            ++out.notWhole;
    }
    return out;
}

std::string describe(const Reopened& r)
{
    if (!r.opened)
        return "neither pass phrase opens it";
    return std::string(r.inNew ? "in the new pass phrase" : "in the old pass phrase")
        + (r.damaged ? ", damaged (" + r.damage + ")" : "") + ", " + std::to_string(r.notWhole)
        + " files not whole";
}

bool whole(const Reopened& r)
{
    return r.opened && !r.damaged && r.notWhole == 0;
}

// The volume before each change: built once per test program run, one state after another.
struct Volumes {
    std::string folder;
    int files = 0;
    // The file before change i of kChanges.
    std::array<std::vector<uint8_t>, 3> before;
};

// The states up to the one before change `last`.
void makeVolumes(Volumes& v, const std::string& name, int files, size_t last = 2)
{
    v.folder = (fs::path(std::getenv("HOME")) / "rekey-photos" / name).string();
    v.files = files;
    const std::string path = freshPath(name + ".start.vol");
    ASSERT_NO_FATAL_FAILURE(makeVolume(path, v.folder, files, nullptr));
    v.before[0] = fileBytes(path);
    for (size_t c = 1; c <= last; ++c) {
        ASSERT_EQ(runChange(path, kChanges[c - 1]), 0);
        v.before[c] = fileBytes(path);
    }
}

void putBack(const std::string& path, const std::vector<uint8_t>& bytes)
{
    writeFile(path, bytes);
    fs::remove(VolumeJournal::pathFor(path));
}

// ---------------------------------------------------------------------------------------------
// Kills at named points (the volume I/O hook)

constexpr int kEventKinds = static_cast<int>(VolumeIoEvent::TornWriteDone);

const char* eventName(VolumeIoEvent e)
{
    switch (e) {
    case VolumeIoEvent::VolumeWrite:
        return "volume write";
    case VolumeIoEvent::VolumeReserve:
        return "room taken";
    case VolumeIoEvent::VolumeTruncate:
        return "volume cut to its size";
    case VolumeIoEvent::VolumeSync:
        return "volume synced";
    case VolumeIoEvent::JournalCreate:
        return "journal made";
    case VolumeIoEvent::JournalWrite:
        return "journal write";
    case VolumeIoEvent::JournalSync:
        return "journal synced";
    case VolumeIoEvent::JournalRetire:
        return "journal retired";
    case VolumeIoEvent::TornWriteDone:
        break;
    }
    return "?";
}

// The child's plan: end at the n-th operation of one kind (a write there is torn in half first),
// or only count the operations of every kind.
struct PointPlan {
    static inline VolumeIoEvent kind = VolumeIoEvent::VolumeWrite;
    static inline uint32_t at = 0; // 0: never
    static inline std::array<uint32_t, kEventKinds> seen {};
};

uint32_t pointHook(VolumeIoEvent event, uint32_t bytes)
{
    if (event == VolumeIoEvent::TornWriteDone)
        dieNow();
    const uint32_t n = ++PointPlan::seen[static_cast<size_t>(event)];
    if (PointPlan::at == 0 || event != PointPlan::kind || n != PointPlan::at)
        return bytes;
    if ((event == VolumeIoEvent::VolumeWrite || event == VolumeIoEvent::JournalWrite) && bytes > 1)
        return bytes / 2;
    dieNow();
}

// Runs body in a child that ends at the plan's point; whether it was killed there. With a counts
// file, the child writes there how many operations of each kind it made.
bool runToPoint(
    VolumeIoEvent kind, uint32_t at, const std::string& countsFile, const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        PointPlan::kind = kind;
        PointPlan::at = at;
        PointPlan::seen.fill(0);
        setVolumeIoHook(pointHook);
        const int status = body();
        setVolumeIoHook(nullptr);
        if (FILE* out = std::fopen(countsFile.c_str(), "w")) {
            for (uint32_t n : PointPlan::seen)
                std::fprintf(out, "%u\n", n);
            std::fclose(out);
        }
        ::_exit(status);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::array<uint32_t, kEventKinds> countsIn(const std::string& countsFile)
{
    std::array<uint32_t, kEventKinds> counts {};
    if (FILE* in = std::fopen(countsFile.c_str(), "r")) {
        for (uint32_t& n : counts)
            if (std::fscanf(in, "%u", &n) != 1)
                break;
        std::fclose(in);
    }
    return counts;
}

// A kill point: the kind of operation and which of them (0 < first; kMiddle, kLast of all).
struct Point {
    VolumeIoEvent kind;
    int which;
};
constexpr int kMiddle = -1;
constexpr int kLast = -2;

uint32_t occurrence(const Point& p, const std::array<uint32_t, kEventKinds>& counts)
{
    const uint32_t total = counts[static_cast<size_t>(p.kind)];
    if (p.which == kLast)
        return total;
    if (p.which == kMiddle)
        return (total + 1) / 2;
    return static_cast<uint32_t>(p.which) <= total ? static_cast<uint32_t>(p.which) : 0;
}

std::string pointName(const Point& p, uint32_t at)
{
    return std::string(eventName(p.kind)) + " " + std::to_string(at);
}

// Every instant of a save that matters: the journal made and its first records written half and
// synced; the first, middle and last overwrites of the volume (each torn in half); every sync of
// the journal between them; the room taken and given back; the volume synced at the end; the
// journal retired, and its scrub (most of a setting's journal writes, the last one included)
// torn.
constexpr Point kSavePoints[] = {
    { VolumeIoEvent::JournalCreate, 1 },
    { VolumeIoEvent::JournalWrite, 1 },
    { VolumeIoEvent::JournalWrite, 2 },
    { VolumeIoEvent::JournalSync, 1 },
    { VolumeIoEvent::VolumeWrite, 1 },
    { VolumeIoEvent::JournalSync, 2 },
    { VolumeIoEvent::VolumeWrite, kMiddle },
    { VolumeIoEvent::VolumeReserve, 1 },
    { VolumeIoEvent::VolumeWrite, kLast },
    { VolumeIoEvent::JournalSync, kLast },
    { VolumeIoEvent::VolumeTruncate, kLast },
    { VolumeIoEvent::VolumeSync, kLast },
    { VolumeIoEvent::JournalRetire, kLast },
    { VolumeIoEvent::JournalWrite, kMiddle },
    { VolumeIoEvent::JournalWrite, kLast },
};

// The undo at the next open: a sector put back (torn), the file cut back to its old size, the
// sync, the journal removed.
constexpr Point kUndoPoints[] = {
    { VolumeIoEvent::VolumeWrite, 1 },
    { VolumeIoEvent::VolumeWrite, kMiddle },
    { VolumeIoEvent::VolumeWrite, kLast },
    { VolumeIoEvent::VolumeTruncate, 1 },
    { VolumeIoEvent::VolumeSync, 1 },
    { VolumeIoEvent::JournalRetire, 1 },
};

// Large enough that re-enciphering it writes its journal in several rounds.
constexpr int kPointFiles = 600;

class PasswordChangeKillPoints : public ::testing::TestWithParam<size_t> { };

TEST_P(PasswordChangeKillPoints, AKillAtAnyPointOfTheChangeLeavesTheVolumeWholeInOnePassPhrase)
{
    const size_t c = GetParam();
    const Change& change = kChanges[c];
    Volumes v;
    ASSERT_NO_FATAL_FAILURE(makeVolumes(v, "points", kPointFiles, c));
    const std::string name = std::string("kill points ") + change.what;
    const std::string path = freshPath(name + ".vol");
    const std::string countsFile = freshPath(name + ".counts");
    auto body = [&] { return runChange(path, change); };
    putBack(path, v.before[c]);
    ASSERT_FALSE(runToPoint(VolumeIoEvent::VolumeWrite, 0, countsFile, body));
    const auto counts = countsIn(countsFile);
    ASSERT_GT(counts[static_cast<size_t>(VolumeIoEvent::JournalSync)], 0u);
    std::set<std::pair<VolumeIoEvent, uint32_t>> tried;
    for (const Point& point : kSavePoints) {
        const uint32_t at = occurrence(point, counts);
        if (at == 0 || !tried.insert({ point.kind, at }).second)
            continue;
        SCOPED_TRACE("killed at " + pointName(point, at));
        putBack(path, v.before[c]);
        EXPECT_TRUE(runToPoint(point.kind, at, countsFile, body));
        // A journal left that undoes nothing (killed while it was retired) may still hold what the
        // save overwrote: the volume's bytes in plain, when a password was being set. Seen through
        // a second name, it is all zeros once the next open has removed it.
        const std::string journal = VolumeJournal::pathFor(path);
        const std::string secondName = journal + ".second name";
        fs::remove(secondName);
        const bool inert = fs::exists(journal) && !VolumeJournal::read(journal).valid;
        if (inert) {
            ASSERT_EQ(::link(journal.c_str(), secondName.c_str()), 0);
        }
        const Reopened r = reopen(path, v.folder, v.files, change);
        EXPECT_TRUE(whole(r)) << describe(r);
        EXPECT_FALSE(fs::exists(journal));
        if (inert) {
            const std::vector<uint8_t> left = fileBytes(secondName);
            EXPECT_EQ(std::count(left.begin(), left.end(), uint8_t { 0 }), static_cast<long>(left.size()))
                << "the journal left behind still holds what it kept";
            fs::remove(secondName);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VolumeRekeyKillTest, PasswordChangeKillPoints, ::testing::Values(0, 1, 2),
    [](const ::testing::TestParamInfo<size_t>& info) { return std::string(kChanges[info.param].what); });

// The undo at the next open of a setting cut short half-way, killed at each of its own points:
// the open after it finds the volume as it was before the setting.
TEST(VolumeRekeyKillTest, AKillAtAnyPointOfTheUndoAtTheNextOpenLeavesTheVolumeAsBeforeTheChange)
{
    Volumes v;
    ASSERT_NO_FATAL_FAILURE(makeVolumes(v, "undo", kPointFiles, 0));
    const std::string path = freshPath(test::testName() + ".vol");
    const std::string countsFile = freshPath(test::testName() + ".counts");
    const Change& setting = kChanges[0];
    auto set = [&] { return runChange(path, setting); };
    putBack(path, v.before[0]);
    ASSERT_FALSE(runToPoint(VolumeIoEvent::VolumeWrite, 0, countsFile, set));
    const uint32_t middle = occurrence({ VolumeIoEvent::VolumeWrite, kMiddle }, countsIn(countsFile));
    putBack(path, v.before[0]);
    ASSERT_TRUE(runToPoint(VolumeIoEvent::VolumeWrite, middle, countsFile, set));
    ASSERT_TRUE(fs::exists(VolumeJournal::pathFor(path)));
    const std::vector<uint8_t> cutVolume = fileBytes(path);
    const std::vector<uint8_t> cutJournal = fileBytes(VolumeJournal::pathFor(path));
    auto openOnly = [&] {
        VolumeStore store(path);
        return store.isOpen() ? 0 : 2;
    };
    ASSERT_FALSE(runToPoint(VolumeIoEvent::VolumeWrite, 0, countsFile, openOnly));
    const auto counts = countsIn(countsFile);
    ASSERT_GT(counts[static_cast<size_t>(VolumeIoEvent::VolumeWrite)], 0u);
    std::set<std::pair<VolumeIoEvent, uint32_t>> tried;
    for (const Point& point : kUndoPoints) {
        const uint32_t at = occurrence(point, counts);
        if (at == 0 || !tried.insert({ point.kind, at }).second)
            continue;
        SCOPED_TRACE("the undo killed at " + pointName(point, at));
        writeFile(path, cutVolume);
        writeFile(VolumeJournal::pathFor(path), cutJournal);
        EXPECT_TRUE(runToPoint(point.kind, at, countsFile, openOnly));
        const Reopened r = reopen(path, v.folder, v.files, setting);
        EXPECT_TRUE(whole(r)) << describe(r);
        EXPECT_FALSE(r.inNew) << "a change cut short is undone";
    }
}

// ---------------------------------------------------------------------------------------------
// Kills from outside at random instants

// Runs body in a child and kills it with SIGKILL after `after` seconds (never when negative).
// How long the child ran, and its exit status when it was not killed.
struct ChildRun {
    bool killed = false;
    int status = -1;
    double seconds = 0;
};

ChildRun runKilledAfter(double after, const std::function<int()>& body)
{
    ChildRun run;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    if (after >= 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(after));
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(VolumeRekeyKillTest, KillsAtRandomInstantsOfPasswordChangesOnAThousandFilesLeaveEveryFileWhole)
{
    const int files = envCount("QUARN_REKEY_FILES", 1000);
    const int kills = envCount("QUARN_REKEY_KILLS", 3);
    const uint32_t seed = static_cast<uint32_t>(envCount("QUARN_REKEY_SEED", 20261216));
    Volumes v;
    ASSERT_NO_FATAL_FAILURE(makeVolumes(v, "instants", files));
    const std::string path = freshPath(test::testName() + ".vol");
    std::mt19937 random(seed);
    for (size_t c = 0; c < std::size(kChanges); ++c) {
        const Change& change = kChanges[c];
        SCOPED_TRACE(change.what);
        auto body = [&] { return runChange(path, change); };
        putBack(path, v.before[c]);
        const ChildRun full = runKilledAfter(-1, body);
        ASSERT_EQ(full.status, 0);
        std::uniform_real_distribution<double> instant(0, full.seconds * 1.05);
        int left = 0;
        int undone = 0;
        int inNew = 0;
        for (int k = 0; k < kills; ++k) {
            putBack(path, v.before[c]);
            const double at = instant(random);
            runKilledAfter(at, body);
            std::string trace = "killed at " + std::to_string(at) + " s of " + std::to_string(full.seconds);
            // Every other time, the next open (which undoes what the kill cut short) is killed too.
            if (fs::exists(VolumeJournal::pathFor(path))) {
                ++left;
                if (k % 2 == 1) {
                    const std::vector<uint8_t> cutVolume = fileBytes(path);
                    const std::vector<uint8_t> cutJournal = fileBytes(VolumeJournal::pathFor(path));
                    auto openOnly = [&] {
                        VolumeStore store(path);
                        return store.isOpen() ? 0 : 2;
                    };
                    const ChildRun undo = runKilledAfter(-1, openOnly);
                    writeFile(path, cutVolume);
                    writeFile(VolumeJournal::pathFor(path), cutJournal);
                    const double undoAt = std::uniform_real_distribution<double>(0, undo.seconds)(random);
                    runKilledAfter(undoAt, openOnly);
                    trace += ", its undo killed at " + std::to_string(undoAt) + " s";
                    ++undone;
                }
            }
            SCOPED_TRACE(trace);
            const Reopened r = reopen(path, v.folder, v.files, change);
            inNew += r.inNew ? 1 : 0;
            ASSERT_TRUE(whole(r)) << describe(r);
        }
        std::printf("%s: %d kills, every file whole; %d left a save to undo (%d of those undos killed too); "
                    "%d opened in the new pass phrase (a whole change takes %.2f s)\n",
            change.what, kills, left, undone, inNew, full.seconds);
    }
}

} // namespace
} // namespace quarn
