// A repair never writes to the damaged volume: it repairs a copy beside it and puts that copy in
// its place with one rename, once it is whole and saved, keeping the damaged bytes under a name of
// their own. A cancel at any stage, a failure (a full disk), or a kill at any instant leaves the
// volume's file either exactly as it was or the repaired one, with nothing of the work left
// beside it for long: the next repair (or an open) clears it.
#include "catalogue/tests/repair_test_photos.h"
#include "catalogue/volume_repair.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_repair.h"
#include "core/tests/crash_points.h"
#include "testing/scoped_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace repair_testing;

// The damage of the report that asked for this work: the first 512 bytes of the file-record block
// and the page of stored-data records zeroed.
Bytes bothDamages(const Healthy& h)
{
    Bytes b = h.bytes;
    zero(b, fileRecordBlock(b), 512);
    zero(b, pageOf(b, VolumeHeader::kDataDirectorySlot, 0), kPageBytes);
    return b;
}

// A folder of its own with the damaged volume in it; the photos' originals are moved away for the
// test's life (only the volume holds them, as after an import by move).
struct Scene {
    explicit Scene(const std::string& name, const Healthy& healthy)
        : h(healthy)
        , folder(fs::path(std::getenv("HOME")) / "repair-file" / name)
        , path((folder / "trip.vol").string())
        , damaged(bothDamages(healthy))
        , camera(fs::path(healthy.path).parent_path() / "camera")
        , away(fs::path(healthy.path).parent_path() / "camera-away")
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeFile(path, damaged);
        fs::rename(camera, away);
    }
    ~Scene() { fs::rename(away, camera); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // What lies in the folder beside the volume (names only).
    std::set<std::string> beside() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename() != "trip.vol")
                names.insert(e.path().filename().string());
        return names;
    }
    // How many of the photos the volume at the path holds whole (each once at most counted).
    int photosKept() const
    {
        const std::vector<KeptFile> kept = keptFiles(path);
        int n = 0;
        for (const Photo& p : h.photos)
            n += std::any_of(kept.begin(), kept.end(), [&](const KeptFile& k) { return k.bytes == p.bytes; })
                ? 1
                : 0;
        return n;
    }

    const Healthy& h;
    const fs::path folder;
    const std::string path;
    const Bytes damaged;
    const fs::path camera;
    const fs::path away;
};

TEST(VolumeRepairFile, TheRepairedCopyTakesTheVolumesNameAndTheDamagedBytesAreKeptBesideIt)
{
    Scene scene("repaired", healthyVolume());
    VolumeRepairRun run;
    std::set<RepairStage> told;
    {
        Volume damaged(scene.path, VolumeStore::kOpenExisting);
        ASSERT_TRUE(damaged.loaded());
        ASSERT_TRUE(damaged.damaged());
        run = RepairVolumeFile(damaged, [&](RepairStage stage, uint64_t done, uint64_t total) {
            told.insert(stage);
            EXPECT_TRUE(total == 0 || done <= total) << static_cast<int>(stage);
            return true;
        });
        EXPECT_FALSE(damaged.isOpen()) << "the damaged volume still holds the file";
    }
    ASSERT_EQ(run.end, VolumeRepairRun::End::Repaired) << run.failure;
    ASSERT_NE(run.volume, nullptr);
    EXPECT_TRUE(run.volume->loaded());
    EXPECT_FALSE(run.volume->damaged()) << run.volume->damage();
    EXPECT_TRUE(run.volume->canWrite());
    (void)run.volume->close();
    EXPECT_EQ(told,
        (std::set<RepairStage> {
            RepairStage::Copying, RepairStage::Mending, RepairStage::Searching, RepairStage::Saving }));
    EXPECT_EQ(run.copyPath, (scene.folder / "trip (damaged copy).vol").string());
    EXPECT_EQ(readFile(run.copyPath), scene.damaged);
    EXPECT_EQ(scene.beside(), std::set<std::string> { "trip (damaged copy).vol" });
    EXPECT_EQ(scene.photosKept(), kPhotos);
    EXPECT_TRUE(run.report.nothingLost());
}

TEST(VolumeRepairFile, ACancelAtAnyStageLeavesTheVolumeAsItWasAndNothingBesideIt)
{
    struct Cancel {
        const char* when;
        RepairStage stage;
        int call; // the how-manieth report of that stage answers false (from 1)
    };
    const Cancel cancels[] = {
        { "as the copy begins", RepairStage::Copying, 1 },
        { "half-way through the copy", RepairStage::Copying, 2 },
        { "while the files are mended", RepairStage::Mending, 5 },
        { "while lost stored data is looked for", RepairStage::Searching, 1 },
        { "before the repair is saved", RepairStage::Saving, 1 },
        { "after it was saved, before it takes the volume's name", RepairStage::Saving, 2 },
    };
    Scene scene("cancelled", healthyVolume());
    for (const Cancel& c : cancels) {
        SCOPED_TRACE(c.when);
        writeFile(scene.path, scene.damaged);
        Volume damaged(scene.path, VolumeStore::kOpenExisting);
        ASSERT_TRUE(damaged.loaded());
        int calls = 0;
        bool asked = false;
        const VolumeRepairRun run = RepairVolumeFile(damaged, [&](RepairStage stage, uint64_t, uint64_t) {
            if (stage != c.stage || ++calls < c.call)
                return true;
            asked = true;
            return false;
        });
        ASSERT_TRUE(asked) << "the repair never reached that point";
        EXPECT_EQ(run.end, VolumeRepairRun::End::Cancelled) << run.failure;
        EXPECT_TRUE(damaged.isOpen());
        EXPECT_TRUE(damaged.damaged());
        EXPECT_EQ(readFile(scene.path), scene.damaged);
        EXPECT_TRUE(scene.beside().empty()) << *scene.beside().begin();
        // And the next repair ends it.
        VolumeRepairRun again = RepairVolumeFile(damaged);
        ASSERT_EQ(again.end, VolumeRepairRun::End::Repaired) << again.failure;
        again.volume.reset();
        EXPECT_EQ(scene.photosKept(), kPhotos);
        fs::remove(again.copyPath);
    }
}

TEST(VolumeRepairFile, ARepairWithoutRoomOnDiskFailsSayingSoAndLeavesTheVolumeAsItWas)
{
    Scene scene("no-room", healthyVolume());
    const fs::path flag = scene.folder.parent_path() / "no-room-flag";
    writeFile(flag.string(), { 1 });
    test::ScopedEnvironment noRoom("QUARN_TEST_NO_ROOM", flag.c_str());
    VolumeRepairRun run;
    {
        Volume damaged(scene.path, VolumeStore::kOpenExisting);
        ASSERT_TRUE(damaged.loaded());
        run = RepairVolumeFile(damaged);
        EXPECT_TRUE(damaged.isOpen());
    }
    noRoom.restore();
    EXPECT_EQ(run.end, VolumeRepairRun::End::Failed);
    EXPECT_EQ(run.failure, "the disk is full");
    EXPECT_EQ(readFile(scene.path), scene.damaged);
    EXPECT_TRUE(scene.beside().empty());
}

TEST(VolumeRepairFile, WhatARepairCutShortLeftIsClearedByTheNextOne)
{
    Scene scene("leftovers", healthyVolume());
    writeFile(RepairWorkPath(scene.path), Bytes(5000, 7));
    writeFile(VolumeJournal::pathFor(RepairWorkPath(scene.path)), Bytes(100, 3));
    RemoveRepairLeftovers(scene.path);
    EXPECT_TRUE(scene.beside().empty());
    writeFile(RepairWorkPath(scene.path), Bytes(5000, 7));
    Volume damaged(scene.path, VolumeStore::kOpenExisting);
    ASSERT_TRUE(damaged.loaded());
    VolumeRepairRun run = RepairVolumeFile(damaged);
    ASSERT_EQ(run.end, VolumeRepairRun::End::Repaired) << run.failure;
    run.volume.reset();
    EXPECT_EQ(scene.beside(), std::set<std::string> { "trip (damaged copy).vol" });
    EXPECT_EQ(scene.photosKept(), kPhotos);
}

TEST(VolumeRepairFile, AProtectedVolumeIsRepairedWithTheKeysItWasOpenedWith)
{
    constexpr const char* kSecret = "sea shells";
    const Healthy& h = healthyVolume("repair-protected");
    const fs::path folder = fs::path(std::getenv("HOME")) / "repair-file" / "protected";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "trip.vol").string();
    writeFile(path, h.bytes);
    {
        Volume volume(path, VolumeStore::kOpenExisting);
        ASSERT_TRUE(volume.loaded());
        ASSERT_TRUE(volume.password().SetPassword(kSecret, 0, nullptr));
        ASSERT_TRUE(volume.close());
    }
    // The first 512 bytes of the file records: the files whose records went are found again
    // through their stored data's records.
    Bytes bytes = readFile(path);
    zero(bytes, fileRecordBlock(bytes), 512);
    writeFile(path, bytes);
    VolumeRepairRun run;
    {
        Volume damaged(path, VolumeStore::kOpenExisting);
        ASSERT_FALSE(damaged.loaded());
        ASSERT_TRUE(damaged.password().CheckPassword(kSecret));
        ASSERT_TRUE(damaged.damaged());
        run = RepairVolumeFile(damaged);
    }
    ASSERT_EQ(run.end, VolumeRepairRun::End::Repaired) << run.failure;
    // Opened again with the keys it was opened with: its pass phrase is not asked again.
    ASSERT_NE(run.volume, nullptr);
    EXPECT_TRUE(run.volume->loaded());
    EXPECT_FALSE(run.volume->damaged()) << run.volume->damage();
    (void)run.volume->close();
    EXPECT_EQ(readFile(run.copyPath), bytes);
    Volume repaired(path, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    ASSERT_TRUE(repaired.password().CheckPassword(kSecret));
    EXPECT_FALSE(repaired.damaged()) << repaired.damage();
    int whole = 0;
    storeOf(repaired).fileTable()->forEachRecord([&](FileRecord& record) {
        FileItem item(&repaired, &record);
        const Bytes read = catalogue_testing::readThroughStream(item);
        whole
            += std::any_of(h.photos.begin(), h.photos.end(), [&](const Photo& p) { return p.bytes == read; })
            ? 1
            : 0;
        return true;
    });
    EXPECT_EQ(whole, kPhotos);
}

// A kill at any instant of the repair (every write, sync and journal step of the copy's save, and
// every step the repair reports), then the next start: the volume is the damaged one byte for byte
// or the repaired one whole, and a repair then made keeps every photo.
TEST(VolumeRepairFile, AKillAtAnyInstantLeavesTheOldVolumeOrTheRepairedOneAndNothingIsLost)
{
    Scene scene("killed", healthyVolume());
    const std::string count = (scene.folder.parent_path() / "killed-count").string();
    auto repairInChild = [&](uint32_t killAt) {
        return testing_support::runChild(killAt, count, [&] {
            Volume damaged(scene.path, VolumeStore::kOpenExisting);
            if (!damaged.loaded())
                return 2;
            const VolumeRepairRun run = RepairVolumeFile(damaged, [](RepairStage, uint64_t, uint64_t) {
                if (++testing_support::CrashPlan::seen == testing_support::CrashPlan::killAt)
                    testing_support::dieNow();
                return true;
            });
            return run.end == VolumeRepairRun::End::Repaired ? 0 : 1;
        });
    };
    const testing_support::ChildEnd whole = repairInChild(0);
    ASSERT_EQ(whole.status, 0);
    ASSERT_GT(whole.operations, 20u);
    EXPECT_EQ(scene.photosKept(), kPhotos);
    // Points spread over the whole run, the first and the last among them.
    std::vector<uint32_t> points;
    const uint32_t n = whole.operations;
    for (uint32_t k = 1; k <= n; k += std::max<uint32_t>(1, n / 40))
        points.push_back(k);
    points.push_back(n);
    int old = 0;
    int repaired = 1; // the run that was not killed
    for (uint32_t k : points) {
        SCOPED_TRACE("killed at point " + std::to_string(k) + " of " + std::to_string(n));
        for (const auto& e : fs::directory_iterator(scene.folder))
            fs::remove(e.path());
        writeFile(scene.path, scene.damaged);
        const testing_support::ChildEnd end = repairInChild(k);
        EXPECT_TRUE(end.killed || end.status == 0);
        if (readFile(scene.path) == scene.damaged) {
            ++old;
        } else {
            ++repaired;
            EXPECT_EQ(scene.photosKept(), kPhotos);
        }
        // The next start: the volume opens (damaged or whole) and a repair keeps every photo.
        Volume next(scene.path, VolumeStore::kOpenExisting);
        ASSERT_TRUE(next.loaded());
        if (next.damaged()) {
            const VolumeRepairRun run = RepairVolumeFile(next);
            ASSERT_EQ(run.end, VolumeRepairRun::End::Repaired) << run.failure;
        }
        (void)next.close();
        EXPECT_EQ(scene.photosKept(), kPhotos);
        for (const std::string& name : scene.beside())
            EXPECT_EQ(name.find("(damaged copy"), 0u + std::string("trip ").size()) << name;
    }
    std::printf(
        "kills: %zu; the old volume after %d, the repaired one after %d\n", points.size(), old, repaired);
    EXPECT_GT(old, 0);
}

} // namespace
} // namespace quarn
