// A stored file removed from the volume gives its data blocks back: the next files stored take
// them in place of growing the volume's file, in the same session and after a reopen, and every
// file stored in them reads back whole. While the walk of the stored chains is left for later
// after an open, new blocks go at the end of the file; once it has run, the freed blocks serve.
// A kill at any disk operation of a removal of many stored files and the import after it loses
// no file that was not removed and leaves the volume whole.
#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "core/store/file_table.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store_repair.h"
#include "core/store/volume_store_sentences.h"
#include "core/tests/crash_points.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace catalogue_testing;
namespace fs = std::filesystem;

constexpr int kPhotos = 12;

// Sizes from a few KiB to a little over one MiB, so that several size classes of blocks are
// freed and taken again. The bytes differ by batch: a stale block read back shows.
Bytes photoOf(int batch, int i)
{
    static const size_t kSizes[] = { 3000, 17000, 60000, 140000, 380000, 520000, 1100000 };
    const size_t size = kSizes[i % (sizeof kSizes / sizeof kSizes[0])] + static_cast<size_t>(i) * 37;
    const uint32_t seed = static_cast<uint32_t>(batch * 1000 + i + 1);
    return i % 2 == 0 ? withHeader(kJpegHeader, size, seed) : withHeader(kPngHeader, size, seed);
}

std::string photoName(int batch, int i)
{
    return "batch " + std::to_string(batch) + " photo " + std::to_string(i) + (i % 2 == 0 ? ".jpg" : ".png");
}

// Stores a batch by copy; the ids of the files added.
std::vector<int> storeBatch(Volume& volume, const std::string& folder, int batch)
{
    std::vector<int> ids;
    for (int i = 0; i < kPhotos; ++i) {
        const std::string path = folder + "/" + photoName(batch, i);
        writeFile(path, photoOf(batch, i));
        FileItem item;
        EXPECT_TRUE(volume.addFileByPath(item, path.c_str())) << path;
        ids.push_back(item.fileId());
    }
    return ids;
}

// Every file the volume holds reads back whole, and the volume holds exactly the batches named.
void expectWhole(Volume& volume, const std::vector<int>& batches)
{
    std::map<std::string, Bytes> expected;
    for (int batch : batches)
        for (int i = 0; i < kPhotos; ++i)
            expected[photoName(batch, i)] = photoOf(batch, i);
    std::vector<int> ids;
    storeOf(volume).fileTable()->forEachRecord([&](FileRecord& r) {
        ids.push_back(r.id());
        return true;
    });
    EXPECT_EQ(ids.size(), expected.size());
    for (int id : ids) {
        FileItem item = volume.fileItem(id);
        const std::string name = fs::path(item.recordText()).filename().string();
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << "a file that should not be there: " << name;
        EXPECT_TRUE(readThroughStream(item) == it->second) << name << " does not read whole";
    }
}

void removeAll(Volume& volume, const std::vector<int>& ids)
{
    for (int id : ids) {
        FileItem item = volume.fileItem(id);
        EXPECT_TRUE(item.removeFromVolume()) << id;
    }
}

uint64_t photoBytes(int batch)
{
    uint64_t n = 0;
    for (int i = 0; i < kPhotos; ++i)
        n += photoOf(batch, i).size();
    return n;
}

TEST(VolumeSpaceReuse, RemovedFilesGiveTheirBlocksToTheNextFilesStored)
{
    enum class Reopen { No, WalkAtOpen, WalkLaterDone };
    struct Case {
        const char* name;
        Reopen reopen;
    } const cases[] = {
        { "in the same session", Reopen::No },
        { "after a reopen that walks the chains", Reopen::WalkAtOpen },
        { "after a reopen whose walk ran later", Reopen::WalkLaterDone },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = freshFolder("space-reuse");
        const std::string path = freshVolumePath("space-reuse.vol");
        {
            Volume volume(path);
            ASSERT_TRUE(volume.loaded());
            const std::vector<int> first = storeBatch(volume, folder, 1);
            ASSERT_TRUE(volume.flush(-1));
            removeAll(volume, first);
            ASSERT_TRUE(volume.flush(-1));
            if (c.reopen == Reopen::No) {
                const uint64_t before = fs::file_size(path);
                storeBatch(volume, folder, 2);
                ASSERT_TRUE(volume.flush(-1));
                // The file records, paths and thumbnails may take a little; the photos' bytes
                // go where the removed photos lay.
                EXPECT_LT(fs::file_size(path), before + photoBytes(2) / 10);
                expectWhole(volume, { 2 });
                EXPECT_FALSE(volume.damaged()) << volume.damage();
            }
            ASSERT_TRUE(volume.close());
        }
        if (c.reopen != Reopen::No) {
            const uint64_t before = fs::file_size(path);
            const uint32_t flags = c.reopen == Reopen::WalkAtOpen
                ? VolumeStore::kOpenExisting
                : VolumeStore::kOpenExisting | VolumeStore::kCheckThumbnailsLater;
            Volume volume(path, flags);
            ASSERT_TRUE(volume.loaded());
            ASSERT_FALSE(volume.damaged()) << volume.damage();
            if (c.reopen == Reopen::WalkLaterDone) {
                ASSERT_TRUE(storeOf(volume).repairs().checkDataChains());
            }
            storeBatch(volume, folder, 2);
            ASSERT_TRUE(volume.flush(-1));
            EXPECT_LT(fs::file_size(path), before + photoBytes(2) / 10);
            ASSERT_TRUE(volume.close());
        }
        Volume reopened(path, VolumeStore::kOpenExisting);
        ASSERT_TRUE(reopened.loaded());
        EXPECT_FALSE(reopened.damaged()) << reopened.damage();
        expectWhole(reopened, { 2 });
        fs::remove_all(folder);
    }
}

// Until the walk left for later has run, a free block might lie inside a live chain that a
// damage bent: the files stored meanwhile go at the end of the file and still read whole; the
// blocks freed before serve again once the walk is done.
TEST(VolumeSpaceReuse, FreeBlocksWaitForTheWalkLeftForLater)
{
    const std::string folder = freshFolder("space-reuse-later");
    const std::string path = freshVolumePath("space-reuse-later.vol");
    {
        Volume volume(path);
        ASSERT_TRUE(volume.loaded());
        removeAll(volume, storeBatch(volume, folder, 1));
        ASSERT_TRUE(volume.close());
    }
    uint64_t before = fs::file_size(path);
    {
        Volume volume(path, VolumeStore::kOpenExisting | VolumeStore::kCheckThumbnailsLater);
        ASSERT_TRUE(volume.loaded());
        ASSERT_TRUE(storeOf(volume).dataChainsUnchecked());
        storeBatch(volume, folder, 2);
        ASSERT_TRUE(volume.flush(-1));
        EXPECT_GE(fs::file_size(path), before + photoBytes(2)) << "a free block was taken before the walk";
        expectWhole(volume, { 2 });
        before = fs::file_size(path);
        ASSERT_TRUE(storeOf(volume).repairs().checkDataChains());
        EXPECT_FALSE(storeOf(volume).dataChainsUnchecked());
        storeBatch(volume, folder, 3);
        ASSERT_TRUE(volume.flush(-1));
        EXPECT_LT(fs::file_size(path), before + photoBytes(3) / 10);
        ASSERT_TRUE(volume.close());
    }
    Volume reopened(path, VolumeStore::kOpenExisting);
    ASSERT_TRUE(reopened.loaded());
    EXPECT_FALSE(reopened.damaged()) << reopened.damage();
    expectWhole(reopened, { 2, 3 });
    fs::remove_all(folder);
}

// The child's run: the walk left for later done as the program does it, then the first ten
// photos of the first batch removed in one save, then the second batch imported, each in a save
// of its own. What was saved is reported as it happens.
int removeThenImport(const std::string& path, const std::string& folder, const std::string& log)
{
    using testing_support::reportLine;
    Volume volume(path, VolumeStore::kOpenExisting | VolumeStore::kCheckThumbnailsLater);
    if (!volume.loaded() || volume.damaged())
        return 10;
    if (!storeOf(volume).repairs().checkDataChains())
        return 11;
    std::vector<int> doomed;
    storeOf(volume).fileTable()->forEachRecord([&](FileRecord& r) {
        doomed.push_back(r.id());
        return true;
    });
    std::vector<std::string> names;
    for (int id : doomed) {
        FileItem item = volume.fileItem(id);
        const std::string name = fs::path(item.recordText()).filename().string();
        if (name.rfind("batch 1 photo ", 0) != 0 || std::stoi(name.substr(14)) >= 10)
            continue;
        if (!item.removeFromVolume())
            return 12;
        names.push_back(name);
    }
    if (!volume.flush(-1))
        return 13;
    for (const std::string& name : names)
        reportLine(log, "removed " + name);
    for (int i = 0; i < kPhotos; ++i) {
        FileItem item;
        const std::string source = folder + "/" + photoName(2, i);
        if (!volume.addFileByPath(item, source.c_str()))
            return 14;
        if (!volume.flush(-1))
            return 15;
        reportLine(log, "added " + photoName(2, i));
    }
    return volume.close() ? 0 : 16;
}

TEST(VolumeSpaceReuse, AKillDuringARemovalAndTheImportAfterItLosesNoOtherFile)
{
    using testing_support::ChildEnd;
    using testing_support::crashPointCount;
    using testing_support::crashSchedule;
    using testing_support::crashSeed;
    using testing_support::reportedLines;
    using testing_support::runChild;
    const std::string folder = freshFolder("space-reuse-kills");
    const std::string base = freshVolumePath("space-reuse-kills-base.vol");
    const std::string path = freshVolumePath("space-reuse-kills.vol");
    const std::string log = freshVolumePath("space-reuse-kills.log");
    const std::string countFile = freshVolumePath("space-reuse-kills.count");
    {
        Volume volume(base);
        ASSERT_TRUE(volume.loaded());
        storeBatch(volume, folder, 1);
        ASSERT_TRUE(volume.close());
    }
    for (int i = 0; i < kPhotos; ++i)
        writeFile(folder + "/" + photoName(2, i), photoOf(2, i));
    const Bytes baseBytes = readFile(base);
    auto fresh = [&] {
        writeFile(path, baseBytes);
        fs::remove(VolumeJournal::pathFor(path));
        fs::remove(log);
    };

    fresh();
    const ChildEnd whole = runChild(0, countFile, [&] { return removeThenImport(path, folder, log); });
    ASSERT_EQ(whole.status, 0);
    ASSERT_GT(whole.operations, 0u);
    EXPECT_LT(fs::file_size(path), baseBytes.size() + photoBytes(2) / 4)
        << "the removed photos' room was not taken again";

    const uint32_t seed = crashSeed(7474);
    int killed = 0;
    for (uint32_t killAt : crashSchedule(seed, crashPointCount(24), whole.operations)) {
        SCOPED_TRACE("kill at operation " + std::to_string(killAt) + " of " + std::to_string(whole.operations)
            + ", seed " + std::to_string(seed));
        fresh();
        const ChildEnd end = runChild(killAt, countFile, [&] { return removeThenImport(path, folder, log); });
        ASSERT_TRUE(end.killed || end.status == 0) << "the run failed with " << end.status;
        killed += end.killed ? 1 : 0;
        std::set<std::string> removed;
        std::set<std::string> added;
        for (const std::string& line : reportedLines(log)) {
            if (line.rfind("removed ", 0) == 0)
                removed.insert(line.substr(8));
            else
                added.insert(line.substr(6));
        }
        // Every photo there reads whole; the first batch's are there unless their removal was
        // saved, the second batch's once their save was told.
        Volume volume(path, VolumeStore::kOpenExisting);
        ASSERT_TRUE(volume.loaded()) << volume.sentences().openProblem();
        EXPECT_FALSE(volume.damaged()) << volume.damage();
        std::vector<int> ids;
        storeOf(volume).fileTable()->forEachRecord([&](FileRecord& r) {
            ids.push_back(r.id());
            return true;
        });
        std::set<std::string> present;
        for (int id : ids) {
            FileItem item = volume.fileItem(id);
            const std::string name = fs::path(item.recordText()).filename().string();
            const int batch = name.rfind("batch 2 ", 0) == 0 ? 2 : 1;
            const int i = std::stoi(name.substr(name.rfind(' ') + 1));
            EXPECT_TRUE(readThroughStream(item) == photoOf(batch, i)) << name << " does not read whole";
            present.insert(name);
        }
        // The ten removals are one save: all of them took place or none did.
        int doomedLeft = 0;
        for (int i = 0; i < kPhotos; ++i) {
            const std::string first = photoName(1, i);
            if (i >= 10)
                EXPECT_TRUE(present.count(first)) << first << " is missing";
            else
                doomedLeft += present.count(first) ? 1 : 0;
            if (added.count(photoName(2, i))) {
                EXPECT_TRUE(present.count(photoName(2, i))) << photoName(2, i) << " is missing";
            }
        }
        EXPECT_TRUE(doomedLeft == 0 || (doomedLeft == 10 && removed.empty()))
            << doomedLeft << " of the ten left";
        // The volume goes on: a photo stored now reads whole too.
        FileItem more;
        const std::string source = folder + "/" + photoName(3, 0);
        writeFile(source, photoOf(3, 0));
        ASSERT_TRUE(volume.addFileByPath(more, source.c_str()));
        ASSERT_TRUE(volume.flush(-1));
        EXPECT_TRUE(readThroughStream(more) == photoOf(3, 0));
        EXPECT_FALSE(volume.damaged()) << volume.damage();
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(killed, 0);
    fs::remove_all(folder);
}

} // namespace
} // namespace quarn
