// A volume whose file another program replaces while it is open (another file moved over its
// name, or its name removed) loses nothing that exists only in it: files moved in keep a name that
// leads to their copies from before their originals go; what the volume holds is kept at once
// beside its old name at the next free "(kept)" name, never over a file; a keep that cannot be
// written (a full disk) says why and no original goes meanwhile; the next open of the volume
// finds what a killed program kept and says where; a kill at any instant of an import by move
// into a volume replaced at any instant leaves every file in its folder or in a volume a name
// leads to, with its bytes.
#include "catalogue/kept_volume.h"

#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store_sentences.h"
#include "core/tests/crash_points.h"
#include "testing/scoped_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {
namespace {

using namespace catalogue_testing;
using testing_support::ChildEnd;
using testing_support::crashHook;
using testing_support::crashPointCount;
using testing_support::crashSchedule;
using testing_support::crashSeed;
using testing_support::runChild;
namespace fs = std::filesystem;

Bytes photoBytes(int i)
{
    return withHeader(kJpegHeader, 20000 + 1500 * static_cast<size_t>(i % 7), static_cast<uint32_t>(i) + 11);
}

// A folder with the user's volume "trip.vol" (one file kept in it), another program's
// "other.vol" (two files) and photos to move in, "camera/photo <i>.jpg".
struct Scene {
    explicit Scene(const std::string& name, int photos = 4)
        : root(freshFolder(name))
    {
        {
            Volume made(trip());
            FileItem item;
            writeFile(root + "/beach.jpg", photoBytes(100));
            EXPECT_EQ(made.addFileByPath(item, (root + "/beach.jpg").c_str()), 1);
            EXPECT_TRUE(made.close());
        }
        {
            Volume made(other());
            FileItem item;
            for (int i = 0; i < 2; ++i) {
                const std::string harbour = root + "/harbour " + std::to_string(i) + ".jpg";
                writeFile(harbour, photoBytes(200 + i));
                EXPECT_EQ(made.addFileByPath(item, harbour.c_str()), 1);
            }
            EXPECT_TRUE(made.close());
        }
        otherBytes = readFile(other());
        for (int i = 0; i < photos; ++i)
            writeFile(photo(i), photoBytes(i));
    }
    std::string trip() const { return root + "/trip.vol"; }
    std::string other() const { return root + "/other.vol"; }
    std::string kept(int n = 1) const
    {
        return root + "/trip (kept" + (n == 1 ? std::string() : " " + std::to_string(n)) + ").vol";
    }
    std::string photo(int i) const { return root + "/camera/photo " + std::to_string(i) + ".jpg"; }
    std::string link() const { return KeptVolumes::linkPathFor(trip()); }
    // Another program moves its file over the volume's name (mv other.vol trip.vol).
    void replace() const { fs::rename(other(), trip()); }

    std::string root;
    Bytes otherBytes;
};

ino_t inodeOf(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The bytes the volume at path holds for the file added from `original`; empty when none.
Bytes storedIn(const std::string& volumePath, const std::string& original)
{
    Volume volume(volumePath, Volume::kOpenExisting);
    if (!volume.loaded())
        return {};
    EXPECT_FALSE(volume.damaged()) << volumePath << ": " << volume.damage();
    FileItem item(&volume, original.c_str());
    if (item.resolve() != 1)
        return {};
    return readThroughStream(item);
}

bool contains(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(KeptVolume, KeptNamesAreTheNextFreeOnesAndHiddenNamesBelongToTheirVolume)
{
    const std::string root = freshFolder("kept-names");
    const std::string trip = root + "/trip.vol";
    EXPECT_EQ(KeptVolumes::linkPathFor(trip), root + "/.trip.vol.keep");
    const struct {
        const char* link;
        std::string volume;
    } links[] = {
        { ".trip.vol.keep", trip },
        { ".trip.vol.keep.new", trip },
        { ".trip (kept).vol.keep", root + "/trip (kept).vol" },
        { "trip.vol.keep", "" },
        { ".keep", "" },
        { ".trip.vol", "" },
    };
    for (const auto& c : links)
        EXPECT_EQ(KeptVolumes::volumeOfLink(root + "/" + c.link), c.volume) << c.link;

    // A name is free only when neither the file, nor a save under way to it, nor its journal is there.
    const struct {
        const char* taken; // made before
        const char* next;
    } names[] = {
        { nullptr, "trip (kept).vol" },
        { "trip (kept).vol", "trip (kept 2).vol" },
        { "trip (kept 2).vol.part", "trip (kept 3).vol" },
        { "trip (kept 3).vol.journal", "trip (kept 4).vol" },
    };
    for (const auto& c : names) {
        if (c.taken != nullptr)
            writeFile(root + "/" + c.taken, Bytes { 1 });
        EXPECT_EQ(KeptVolumes::nextKeptPath(trip), root + "/" + c.next)
            << (c.taken ? c.taken : "nothing taken");
    }
}

// The hidden name is made before the first original goes and goes when the volume closes on its
// own file; a volume closed after its file was replaced gives that file (as last saved, with every
// file moved in) a kept name, told, and keeps the hidden name until the caller has told it.
TEST(KeptVolume, FilesMovedInAlwaysHaveANameThatLeadsToTheirCopies)
{
    Scene scene("kept-link");
    {
        Volume volume(scene.trip());
        FileItem item;
        ASSERT_EQ(volume.moveFileByPath(item, scene.photo(0).c_str()), 1) << volume.lastAddError();
        EXPECT_EQ(volume.lastAddError(), "");
        EXPECT_FALSE(fs::exists(scene.photo(0)));
        EXPECT_EQ(inodeOf(scene.link()), inodeOf(scene.trip()));
        EXPECT_TRUE(volume.movedInKeptOnDisk());
        ASSERT_TRUE(volume.close());
        EXPECT_EQ(volume.keptAtClose(), "");
    }
    EXPECT_FALSE(fs::exists(scene.link())) << "closed on its own file";

    Volume volume(scene.trip());
    FileItem item;
    for (int i : { 1, 2 })
        ASSERT_EQ(volume.moveFileByPath(item, scene.photo(i).c_str()), 1) << volume.lastAddError();
    const ino_t file = inodeOf(scene.trip());
    scene.replace();
    // Whatever happens to this program now, the file with the photos has a name on the disk.
    EXPECT_EQ(inodeOf(scene.link()), file);
    ASSERT_TRUE(volume.close());
    ASSERT_EQ(volume.keptAtClose(), scene.kept());
    EXPECT_EQ(volume.keptAtCloseLink().path, scene.link());
    EXPECT_NE(KeptVolumes::keptAtCloseText(scene.trip(), scene.kept(), 2).find("2 files moved into it"),
        std::string::npos);
    for (int i : { 1, 2 })
        EXPECT_EQ(storedIn(scene.kept(), scene.photo(i)), photoBytes(i)) << i;
    EXPECT_EQ(storedIn(scene.kept(), scene.root + "/beach.jpg"), photoBytes(100));
    EXPECT_EQ(readFile(scene.trip()), scene.otherBytes);
    EXPECT_TRUE(fs::exists(scene.link())) << "the hidden name goes once the user was told";
    EXPECT_TRUE(KeptVolumes::removeLink(volume.keptAtCloseLink()));
    EXPECT_FALSE(fs::exists(scene.link()));
}

TEST(KeptVolume, AReplacedVolumeIsKeptAtOnceAtTheNextFreeNameWithItsChangesAndFilesMovedIn)
{
    Scene scene("kept-at-once");
    writeFile(scene.kept(), Bytes { 7, 7, 7 }); // another kept volume from before, never written over
    Volume volume(scene.trip());
    FileItem item;
    for (int i : { 0, 1 })
        ASSERT_EQ(volume.moveFileByPath(item, scene.photo(i).c_str()), 1) << volume.lastAddError();
    scene.replace();
    // A change after the replacement finds it: nothing is written to the other program's file.
    EXPECT_GE(volume.addCategory("Made after", -1), 0);
    EXPECT_FALSE(volume.flush(-1));
    ASSERT_TRUE(volume.replaced());
    EXPECT_EQ(readFile(scene.trip()), scene.otherBytes);

    const KeptCopy kept = volume.keepReplaced();
    ASSERT_TRUE(kept.kept()) << kept.problem;
    EXPECT_EQ(kept.from, scene.trip());
    EXPECT_EQ(kept.to, scene.kept(2));
    EXPECT_EQ(kept.movedIn, 2u);
    EXPECT_TRUE(kept.changes);
    EXPECT_EQ(volume.path(), scene.kept(2));
    EXPECT_FALSE(volume.replaced());
    EXPECT_FALSE(volume.ownFileLost()) << "it goes on in the kept file";
    EXPECT_EQ(readFile(scene.kept()), (Bytes { 7, 7, 7 }));
    const std::string text = KeptVolumes::keptText(kept);
    for (const std::string& part : { "\"" + scene.trip() + "\"", "\"" + scene.kept(2) + "\"",
             std::string("its changes since its last save and the 2 files moved into it") })
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    // Until the user is told, the old name's hidden name leads to the kept volume.
    EXPECT_EQ(inodeOf(scene.link()), inodeOf(scene.kept(2)));

    // The import goes on into the kept volume, which gets a hidden name of its own.
    ASSERT_EQ(volume.moveFileByPath(item, scene.photo(2).c_str()), 1) << volume.lastAddError();
    EXPECT_FALSE(fs::exists(scene.photo(2)));
    EXPECT_EQ(inodeOf(KeptVolumes::linkPathFor(scene.kept(2))), inodeOf(scene.kept(2)));
    volume.keptTold();
    EXPECT_FALSE(fs::exists(scene.link()));
    ASSERT_TRUE(volume.close());
    EXPECT_FALSE(fs::exists(KeptVolumes::linkPathFor(scene.kept(2))));

    for (int i : { 0, 1, 2 })
        EXPECT_EQ(storedIn(scene.kept(2), scene.photo(i)), photoBytes(i)) << i;
    Volume reopened(scene.kept(2), Volume::kOpenExisting);
    ASSERT_TRUE(reopened.loaded());
    {
        RecursiveLockGuard hold(storeOf(reopened).lock());
        EXPECT_GE(categoryTableOf(reopened)->findExact("Made after", -1), 0)
            << "the change made after the replacement";
    }
    EXPECT_EQ(readFile(scene.trip()), scene.otherBytes);
}

// A volume replaced while it holds nothing that exists only in it is not kept: nothing to keep.
TEST(KeptVolume, NothingIsKeptOfAReplacedVolumeThatHoldsNothingOfItsOwn)
{
    Scene scene("kept-nothing");
    Volume volume(scene.trip());
    EXPECT_FALSE(volume.ownFileLost());
    EXPECT_TRUE(volume.nothingHeldOnlyHere());
    scene.replace();
    // The look finds the file replaced; what would be lost with it is nothing.
    EXPECT_TRUE(volume.ownFileLost());
    EXPECT_TRUE(volume.nothingHeldOnlyHere());
    const KeptCopy kept = volume.keepReplaced();
    EXPECT_EQ(kept.outcome, KeptCopy::Outcome::NothingToKeep);
    EXPECT_FALSE(fs::exists(scene.kept()));
    EXPECT_FALSE(fs::exists(scene.link()));
    EXPECT_EQ(volume.path(), scene.trip());
}

TEST(KeptVolume, AKeepThatFindsNoRoomIsToldAndNoOriginalGoesMeanwhile)
{
    Scene scene("kept-no-room");
    const std::string flag = scene.root + "/no room";
    test::ScopedEnvironment noRoom("QUARN_TEST_NO_ROOM", flag.c_str());
    {
        Volume volume(scene.trip());
        FileItem item;
        for (int i : { 0, 1 })
            ASSERT_EQ(volume.moveFileByPath(item, scene.photo(i).c_str()), 1) << volume.lastAddError();
        scene.replace();
        writeFile(flag, Bytes {});
        EXPECT_TRUE(volume.ownFileLost());
        EXPECT_FALSE(volume.nothingHeldOnlyHere()) << "the files moved in live only in it";
        const KeptCopy kept = volume.keepReplaced();
        ASSERT_EQ(kept.outcome, KeptCopy::Outcome::Failed);
        EXPECT_NE(kept.problem.find("the disk is full"), std::string::npos) << kept.problem;
        EXPECT_EQ(kept.to, scene.kept());
        EXPECT_FALSE(fs::exists(scene.kept()));
        EXPECT_FALSE(fs::exists(scene.kept() + ".part"));
        EXPECT_EQ(volume.path(), scene.trip());
        const std::string text = KeptVolumes::keepFailedText(kept, volume.movedInKeptOnDisk());
        for (const char* part :
            { "the disk is full", "no other original is deleted", "The 2 files moved into it are safe" })
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        // The next photo stays where it is.
        EXPECT_EQ(volume.moveFileByPath(item, scene.photo(2).c_str()), 0);
        EXPECT_EQ(readFile(scene.photo(2)), photoBytes(2));
        // The user closes it without saving it elsewhere: its file, as last saved, gets a kept name.
        volume.close();
        ASSERT_EQ(volume.keptAtClose(), scene.kept());
    }
    fs::remove(flag);
    noRoom.restore();
    for (int i : { 0, 1 })
        EXPECT_EQ(storedIn(scene.kept(), scene.photo(i)), photoBytes(i)) << i;
    EXPECT_EQ(readFile(scene.trip()), scene.otherBytes);
}

// The next open settles the hidden names of the volume's folder: each case in a folder of its own.
TEST(KeptVolume, TheNextOpenFindsWhatAProgramThatEndedKeptAndSaysWhere)
{
    enum class Was { Same, Replaced, Removed, KeptBefore, KeptOfAnother, AnothersOwn, HeldByAProgram };
    const struct {
        Was was;
        bool told;
        const char* says; // a part of what is told
        bool linkStays; // before the caller removes what it told of
    } cases[] = {
        { Was::Same, false, "", false },
        { Was::Replaced, true, "was replaced by another file", true },
        { Was::Removed, true, "was moved away or removed", true },
        { Was::KeptBefore, true, "was saved beside it as", true },
        { Was::KeptOfAnother, true, "holds what the program kept of", true },
        { Was::AnothersOwn, false, "", true },
        { Was::HeldByAProgram, false, "", true },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(n));
        const std::string root = freshFolder("kept-settle-" + std::to_string(n++));
        const std::string trip = root + "/trip.vol";
        const std::string link = KeptVolumes::linkPathFor(trip);
        writeFile(trip, Bytes(5000, 1));
        std::string linked = trip; // the file the hidden name names
        std::string expectKept;
        int held = -1;
        switch (c.was) {
        case Was::Same:
            break;
        case Was::Replaced:
        case Was::HeldByAProgram:
            writeFile(root + "/old.vol", Bytes(5000, 2));
            linked = root + "/old.vol";
            expectKept = root + "/trip (kept).vol";
            break;
        case Was::Removed:
            writeFile(root + "/old.vol", Bytes(5000, 2));
            linked = root + "/old.vol";
            fs::remove(trip);
            expectKept = root + "/trip (kept).vol";
            break;
        case Was::KeptBefore:
            writeFile(root + "/trip (kept).vol", Bytes(3, 9));
            writeFile(root + "/trip (kept 2).vol", Bytes(5000, 2));
            linked = root + "/trip (kept 2).vol";
            expectKept = linked;
            break;
        case Was::KeptOfAnother:
            writeFile(root + "/beach.vol", Bytes(5000, 3));
            break;
        case Was::AnothersOwn:
            writeFile(root + "/beach.vol", Bytes(5000, 3));
            linked = root + "/beach.vol";
            break;
        }
        const std::string made = c.was == Was::KeptOfAnother || c.was == Was::AnothersOwn
            ? KeptVolumes::linkPathFor(root + "/beach.vol")
            : link;
        ASSERT_EQ(::link(linked.c_str(), made.c_str()), 0);
        if (c.was == Was::Replaced || c.was == Was::HeldByAProgram || c.was == Was::Removed)
            fs::remove(linked); // only the hidden name leads to it now
        if (c.was == Was::HeldByAProgram) {
            held = ::open(made.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        }

        const KeptVolumes::Settled settled = KeptVolumes::settleLinks(trip);
        if (held >= 0)
            ::close(held);
        EXPECT_EQ(!settled.notices.empty(), c.told);
        if (c.told) {
            ASSERT_EQ(settled.notices.size(), 1u);
            EXPECT_NE(settled.notices[0].find(c.says), std::string::npos) << settled.notices[0];
            EXPECT_NE(settled.notices[0].find(c.was == Was::KeptOfAnother ? root + "/beach.vol" : expectKept),
                std::string::npos)
                << settled.notices[0];
            ASSERT_EQ(settled.toldThen.size(), 1u);
        }
        if (!expectKept.empty() && c.was != Was::HeldByAProgram) {
            EXPECT_EQ(readFile(expectKept), Bytes(5000, 2));
            EXPECT_EQ(inodeOf(expectKept), inodeOf(made));
        }
        if (c.was == Was::HeldByAProgram) {
            EXPECT_FALSE(fs::exists(root + "/trip (kept).vol"));
        }
        if (c.was == Was::KeptBefore) {
            EXPECT_EQ(readFile(root + "/trip (kept).vol"), Bytes(3, 9));
        }
        EXPECT_EQ(fs::exists(made), c.linkStays);
        for (const KeptLink& told : settled.toldThen)
            EXPECT_TRUE(KeptVolumes::removeLink(told));
        if (c.told) {
            EXPECT_FALSE(fs::exists(made));
        }
        if (c.was != Was::Removed) {
            EXPECT_EQ(readFile(trip), Bytes(5000, 1)) << "the file at the volume's name is left as it is";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Kills at any instant of an import by move, into a volume replaced at any instant.

struct ReplacePlan {
    static inline uint32_t replaceAt = 0; // the disk operation at which another file takes the name
    static inline uint32_t seen = 0;
    static inline std::string from;
    static inline std::string to;
};

uint32_t replacingHook(VolumeIoEvent event, uint32_t bytes)
{
    if (event != VolumeIoEvent::TornWriteDone && ++ReplacePlan::seen == ReplacePlan::replaceAt)
        ::rename(ReplacePlan::from.c_str(), ReplacePlan::to.c_str());
    return crashHook(event, bytes);
}

// The program's import by move: each photo moved in; once the volume is found replaced, it is
// kept beside its name and the import goes on there.
int importByMove(const Scene& scene, int photos, uint32_t replaceAt)
{
    ReplacePlan::replaceAt = replaceAt;
    ReplacePlan::seen = 0;
    ReplacePlan::from = scene.other();
    ReplacePlan::to = scene.trip();
    setVolumeIoHook(replacingHook);
    Volume volume(scene.trip());
    if (!volume.loaded())
        return 10;
    for (int i = 0; i < photos; ++i) {
        FileItem item;
        (void)volume.moveFileByPath(item, scene.photo(i).c_str());
        if (volume.replaced())
            (void)volume.keepReplaced();
    }
    return volume.close() ? 0 : 11;
}

// After the run (and the next open's settling): every photo is in its folder with its bytes, or
// in a volume that a name leads to and that the user was told of (trip.vol itself when it was
// never replaced).
void expectNothingLost(const Scene& scene, int photos, const KeptVolumes::Settled& settled)
{
    std::vector<std::string> volumes;
    if (readFile(scene.trip()) != scene.otherBytes)
        volumes.push_back(scene.trip());
    for (int n = 1; n <= 4; ++n)
        if (fs::exists(scene.kept(n)) && contains(settled.notices, "\"" + scene.kept(n) + "\""))
            volumes.push_back(scene.kept(n));
    for (int i = 0; i < photos; ++i) {
        SCOPED_TRACE(scene.photo(i));
        if (fs::exists(scene.photo(i))) {
            EXPECT_EQ(readFile(scene.photo(i)), photoBytes(i));
            continue;
        }
        bool found = false;
        for (const std::string& v : volumes)
            found = found || storedIn(v, scene.photo(i)) == photoBytes(i);
        EXPECT_TRUE(found) << "lost";
    }
    EXPECT_TRUE(readFile(scene.trip()) == scene.otherBytes || readFile(scene.other()) == scene.otherBytes)
        << "the other program's file was changed";
}

TEST(KeptVolumeCrash, AKillAtAnyInstantOfAMoveIntoAVolumeReplacedAtAnyInstantLosesNoFile)
{
    constexpr int kPhotos = 8;
    const std::string countFile = freshVolumePath("kept-crash.count");
    // How many disk operations a whole run takes, replaced half-way.
    uint32_t operations = 0;
    {
        Scene scene("kept-crash-count", kPhotos);
        const ChildEnd whole = runChild(0, countFile, [&] { return importByMove(scene, kPhotos, 0); });
        ASSERT_EQ(whole.status, 0);
        operations = whole.operations;
        ASSERT_GT(operations, 0u);
    }
    const uint32_t seed = crashSeed(74003);
    const int rounds = crashPointCount(24);
    const std::vector<uint32_t> replaceAt = crashSchedule(seed, rounds, operations);
    std::mt19937 random(seed + 1);
    int killed = 0;
    for (int round = 0; round < rounds; ++round) {
        // The kill at or after the replacement: soon after it (before it is found, or while the
        // volume is kept) in every other round, anywhere later in the others, or never (a run
        // to its end).
        const uint32_t at = replaceAt[static_cast<size_t>(round)];
        const uint32_t after = round % 2 == 0 ? 12 : operations / 2 + 2;
        const uint32_t killAt = round % 6 == 5 ? 0 : at + static_cast<uint32_t>(random() % after);
        SCOPED_TRACE("round " + std::to_string(round) + ": replaced at operation " + std::to_string(at)
            + ", killed at " + std::to_string(killAt) + " of " + std::to_string(operations) + ", seed "
            + std::to_string(seed));
        Scene scene("kept-crash", kPhotos);
        const ChildEnd end = runChild(killAt, countFile, [&] { return importByMove(scene, kPhotos, at); });
        ASSERT_TRUE(end.killed || end.status == 0) << "the run failed with " << end.status;
        killed += end.killed ? 1 : 0;
        // The next start.
        const bool linked = fs::exists(scene.link());
        const KeptVolumes::Settled settled = KeptVolumes::settleLinks(scene.trip());
        expectNothingLost(scene, kPhotos, settled);
        // A copy to a kept volume that the kill cut short is gone once what it copied is kept.
        for (int n = 1; linked && n <= 4; ++n)
            EXPECT_FALSE(fs::exists(scene.kept(n) + ".part")) << scene.kept(n);
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(killed, 0);
}

struct Hook {
    static inline std::string from, to;
    static inline int syncs = 0;
    static inline bool wrote = false;
    static uint32_t hook(VolumeIoEvent event, uint32_t bytes)
    {
        // The third photo's save: its journal is made durable, then the name is taken, a write of
        // the save lands in the replaced file, and the program dies at the next step.
        if (wrote)
            testing_support::dieNow();
        if (event == VolumeIoEvent::JournalSync && ++syncs == 3)
            ::rename(from.c_str(), to.c_str());
        wrote = syncs >= 3 && event == VolumeIoEvent::VolumeWrite;
        return bytes;
    }
};

// Another file takes the volume's name in the middle of a save: the save's journal stays beside
// the name, but it is the replaced file's. Killed then, the next open gives that file a kept name
// and its journal with it, so the kept volume opens whole; the other program's file opens as it was.
TEST(KeptVolumeCrash, AJournalLeftByASaveCutShortGoesWithTheFileItBelongsTo)
{
    Scene scene("kept-journal");
    const std::string countFile = freshVolumePath("kept-journal.count");
    Hook::from = scene.other();
    Hook::to = scene.trip();
    const ChildEnd end = runChild(0, countFile, [&] {
        setVolumeIoHook(&Hook::hook);
        Volume volume(scene.trip());
        FileItem item;
        for (int i = 0; i < 4; ++i)
            (void)volume.moveFileByPath(item, scene.photo(i).c_str());
        return 0;
    });
    ASSERT_TRUE(end.killed);
    ASSERT_EQ(readFile(scene.trip()), scene.otherBytes);
    ASSERT_TRUE(fs::exists(VolumeJournal::pathFor(scene.trip())));

    const KeptVolumes::Settled settled = KeptVolumes::settleLinks(scene.trip());
    ASSERT_TRUE(contains(settled.notices, "\"" + scene.kept() + "\""))
        << ::testing::PrintToString(settled.notices);
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(scene.trip())));
    EXPECT_TRUE(fs::exists(VolumeJournal::pathFor(scene.kept())));
    int movedIn = 0;
    for (int i = 0; i < 4; ++i) {
        if (fs::exists(scene.photo(i))) {
            EXPECT_EQ(readFile(scene.photo(i)), photoBytes(i));
            continue;
        }
        ++movedIn;
        EXPECT_EQ(storedIn(scene.kept(), scene.photo(i)), photoBytes(i)) << i;
    }
    EXPECT_EQ(movedIn, 2);
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(scene.kept()))) << "applied by the kept volume's open";
    Volume now(scene.trip(), Volume::kOpenExisting);
    ASSERT_TRUE(now.loaded());
    EXPECT_FALSE(now.damaged());
    EXPECT_EQ(now.fileCount(), 2);
    EXPECT_TRUE(now.sentences().openNotices().empty()) << "no journal of another file was found beside it";
}

} // namespace
} // namespace quarn
