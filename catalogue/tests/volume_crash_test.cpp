// A volume that survives a crash: a child process adds files (by copy and by move, some with an
// annotation) and saves after each, and is killed at a point of that loop drawn from a seeded
// schedule (every write, sync and journal step of the saves can be hit; a write at the point is
// torn). A second child may open the volume after it, undoing the cut save, and be killed too.
// Every reopen must find the volume undamaged, with every file reported saved there with its
// bytes, and no file with wrong bytes.
//
// The number of points is small in CI; scripts/fuzz-crash.sh runs many more
// (QUARN_CRASH_POINTS, QUARN_CRASH_SEED).
#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/store/file_table.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store_sentences.h"
#include "core/tests/crash_points.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace catalogue_testing;
using testing_support::ChildEnd;
using testing_support::crashPointCount;
using testing_support::crashSchedule;
using testing_support::crashSeed;
using testing_support::reportedLines;
using testing_support::reportLine;
using testing_support::runChild;
namespace fs = std::filesystem;

constexpr int kBaseFiles = 10;
constexpr int kFirstChildFiles = 8;
constexpr int kSecondChildFiles = 4;

std::string nameOf(int id)
{
    static const char* const kExtensions[] = { "jpg", "png", "txt" };
    return "file " + std::to_string(id) + "." + kExtensions[id % 3];
}

Bytes contentsOf(int id)
{
    std::mt19937 random(static_cast<uint32_t>(id) * 2654435761u + 7u);
    size_t size = random() % 40000;
    if (id % 11 == 3)
        size += 100000; // several data blocks
    switch (id % 3) {
    case 0:
        return withHeader(kJpegHeader, size, static_cast<uint32_t>(id));
    case 1:
        return withHeader(kPngHeader, size, static_cast<uint32_t>(id));
    default:
        return textBytes(size, static_cast<uint32_t>(id));
    }
}

std::string annotationOf(int id)
{
    return "Title " + std::to_string(id) + "\x01" + "About file " + std::to_string(id);
}

// The child's loop: each file written, added (every third moved in), annotated (every fourth)
// and saved; its id reported once the save succeeded.
int addAndSave(
    const std::string& volumePath, const std::string& folder, int first, int count, const std::string& log)
{
    Volume volume(volumePath);
    if (!volume.loaded() || volume.damaged())
        return 10;
    const int holiday = volume.addCategory("Holiday", -1);
    if (holiday < 0)
        return 11;
    volume.selectCategory(holiday);
    for (int id = first; id < first + count; ++id) {
        const std::string path = folder + "/" + nameOf(id);
        writeFile(path, contentsOf(id));
        FileItem item;
        const int added = id % 3 == 1 ? volume.moveFileByPath(item, path.c_str())
                                      : volume.addFileByPath(item, path.c_str());
        if (!added)
            return 12;
        if (id % 4 == 0 && !item.properties().setAnnotation(annotationOf(id).c_str()))
            return 13;
        if (!volume.flush(-1))
            return 14;
        reportLine(log, std::to_string(id));
    }
    return volume.close() ? 0 : 15;
}

int idOfPath(const std::string& path)
{
    const size_t space = path.rfind(' ');
    const size_t dot = path.rfind('.');
    if (space == std::string::npos || dot == std::string::npos || dot < space)
        return -1;
    return std::stoi(path.substr(space + 1, dot - space - 1));
}

// Opens the volume (undoing a cut save) and checks it: undamaged, every saved file there with
// its bytes, its annotation and its category, and every file it holds one of ours, whole.
void expectSurvived(const std::string& volumePath, const std::set<int>& saved)
{
    Volume volume(volumePath);
    ASSERT_TRUE(volume.loaded()) << volume.sentences().openProblem();
    EXPECT_FALSE(volume.damaged()) << volume.damage();
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(volumePath)));
    FileTable* files = storeOf(volume).fileTable();
    ASSERT_NE(files, nullptr);
    const int holiday = [&] {
        RecursiveLockGuard hold(storeOf(volume).lock());
        return categoryTableOf(volume)->findExact("Holiday", -1);
    }();
    std::set<int> present;
    std::vector<int> ids;
    files->forEachRecord([&](FileRecord& r) {
        ids.push_back(r.id());
        return true;
    });
    for (int fileId : ids) {
        FileItem item = volume.fileItem(fileId);
        const std::string path = item.recordText();
        const int id = idOfPath(path);
        ASSERT_GE(id, 0) << "a file that was never added: " << path;
        EXPECT_EQ(readThroughStream(item), contentsOf(id)) << path;
        if (id % 4 == 0 && saved.count(id)) {
            EXPECT_EQ(item.properties().annotationTitle(), "Title " + std::to_string(id)) << path;
            EXPECT_EQ(item.properties().annotationDescription(), "About file " + std::to_string(id)) << path;
        }
        ShortList categories;
        item.categories(categories);
        EXPECT_GE(categories.find(static_cast<uint16_t>(holiday)), 0) << path;
        present.insert(id);
    }
    for (int id : saved)
        EXPECT_TRUE(present.count(id)) << "saved file " << id << " is missing";
}

std::set<int> savedIn(const std::string& log)
{
    std::set<int> ids;
    for (const std::string& line : reportedLines(log))
        ids.insert(std::stoi(line));
    return ids;
}

TEST(VolumeCrashTest, AKillAtAnyPointOfAnAddAndSaveLoopLosesNoSavedFileAndLeavesNoDamage)
{
    const std::string folder = freshFolder("crash-sources");
    const std::string base = freshVolumePath("crash-base.vol");
    const std::string path = freshVolumePath("crash.vol");
    const std::string log = freshVolumePath("crash.log");
    const std::string countFile = freshVolumePath("crash.count");
    std::set<int> baseIds;
    for (int id = 0; id < kBaseFiles; ++id)
        baseIds.insert(id);
    ASSERT_EQ(addAndSave(base, folder, 0, kBaseFiles, log), 0);
    const Bytes baseBytes = readFile(base);
    auto fresh = [&] {
        writeFile(path, baseBytes);
        fs::remove(VolumeJournal::pathFor(path));
        fs::remove(log);
    };

    // How many disk operations one child's loop takes.
    fresh();
    const ChildEnd whole
        = runChild(0, countFile, [&] { return addAndSave(path, folder, 100000, kFirstChildFiles, log); });
    ASSERT_EQ(whole.status, 0);
    ASSERT_GT(whole.operations, 0u);
    expectSurvived(path, savedIn(log));

    const uint32_t seed = crashSeed(30303);
    const std::vector<uint32_t> points = crashSchedule(seed, crashPointCount(24), whole.operations);
    std::mt19937 second(seed + 1);
    int round = 0;
    int killed = 0;
    for (uint32_t killAt : points) {
        ++round;
        SCOPED_TRACE("round " + std::to_string(round) + ", kill at operation " + std::to_string(killAt)
            + " of " + std::to_string(whole.operations) + ", seed " + std::to_string(seed));
        fresh();
        const int first = 1000 * round;
        const ChildEnd a = runChild(
            killAt, countFile, [&] { return addAndSave(path, folder, first, kFirstChildFiles, log); });
        ASSERT_TRUE(a.killed || a.status == 0) << "the loop failed with " << a.status;
        killed += a.killed ? 1 : 0;
        // Every other round a second run opens the cut volume (undoing the cut save) and goes
        // on, and may be killed too, also while it undoes.
        if (round % 2 == 0) {
            const uint32_t secondKill = static_cast<uint32_t>(second() % (whole.operations / 2 + 1));
            const ChildEnd b = runChild(secondKill, countFile,
                [&] { return addAndSave(path, folder, first + 500, kSecondChildFiles, log); });
            ASSERT_TRUE(b.killed || b.status == 0) << "the second loop failed with " << b.status;
        }
        std::set<int> saved = baseIds;
        for (int id : savedIn(log))
            saved.insert(id);
        expectSurvived(path, saved);
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(killed, 0);
    fs::remove_all(folder);
}

// A file moved into the volume loses its source only once the volume file on disk holds it: a
// copy of the file taken right after the move, while the volume is still open, has it whole.
TEST(VolumeCrashTest, AMovedFileLosesItsSourceOnlyOnceTheVolumeFileOnDiskHoldsIt)
{
    const std::string folder = freshFolder("moved-sources");
    const std::string path = freshVolumePath("moved.vol");
    const std::string copy = freshVolumePath("moved-copy.vol");
    Volume volume(path);
    ASSERT_TRUE(volume.loaded());
    for (int id : { 3, 14, 25 }) {
        const std::string source = folder + "/" + nameOf(id);
        writeFile(source, contentsOf(id));
        FileItem item;
        ASSERT_TRUE(volume.moveFileByPath(item, source.c_str()));
        EXPECT_EQ(volume.lastAddError(), "");
        EXPECT_FALSE(fs::exists(source));
        EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(path))) << "the save is complete";
        writeFile(copy, readFile(path));
        Volume onDisk(copy);
        ASSERT_TRUE(onDisk.loaded());
        EXPECT_FALSE(onDisk.damaged());
        RecursiveLockGuard hold(storeOf(onDisk).lock());
        FileRecord* r = storeOf(onDisk).fileTable()->findByPath(source);
        ASSERT_NE(r, nullptr) << source;
        FileItem stored = onDisk.fileItem(r->id());
        EXPECT_EQ(readThroughStream(stored), contentsOf(id));
    }
}

} // namespace
} // namespace quarn
