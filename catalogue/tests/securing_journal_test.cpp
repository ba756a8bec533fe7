// The securing of files outside a volume survives a kill at any instant. A child process runs a
// pass as the program does (linked photos secured with their names packed or marked, unsecured
// again, outside files enciphered and packed by the security tool, the linked files unsecured by
// the removal of the volume's password) and is killed at one instant of it: any write or sync of
// the volume or of its journals, any step of a file (its new form written, named, its record
// saved, the old one overwritten or removed, its attributes set). A second child opens the volume
// and settles what the pass left, and is killed too. Then every photo must read back whole
// through the volume's record that names it (linked ones from the file that record leads to, the
// copied one from inside the volume), no file may lie in the folder that no record names, and a
// pass cut between its files must be told in words.
//
// The number of instants tried is small in CI; QUARN_CRASH_POINTS=1000 tries every one, and
// QUARN_CRASH_SEED moves the spread.
#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "catalogue/volume_security.h"
#include "catalogue/volume_security_ops.h"
#include "core/crypto/secured_name.h"
#include "core/store/file_table.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_sentences.h"
#include "core/tests/crash_points.h"
#include "security/securing_instants.h"
#include "security/securing_job.h"
#include "security/securing_journal.h"
#include "security/securing_progress.h"
#include "security/security_options.h"
#include "security/security_tool_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace catalogue_testing;
using testing_support::ChildEnd;
using testing_support::CrashPlan;
using testing_support::crashPointCount;
using testing_support::crashSeed;
using testing_support::runChild;
namespace fs = std::filesystem;

constexpr const char* kPassword = "Amber lantern 6";

struct Photo {
    std::string name;
    Bytes bytes;
    bool linked;
};

std::vector<Photo> photos()
{
    return {
        { "beach.jpg", withHeader(kJpegHeader, 30000, 1), true },
        // More than one chunk of the copy, and a name with a space.
        { "garden path.jpg", withHeader(kJpegHeader, 140001, 2), true },
        { "harbour.png", withHeader(kPngHeader, 1025, 3), true },
        { "\xc3\x8elot.jpg", withHeader(kJpegHeader, 8, 4), true },
        { "kept inside.jpg", withHeader(kJpegHeader, 20000, 5), false },
    };
}

std::vector<Photo> outsidePhotos()
{
    return {
        { "one.jpg", withHeader(kJpegHeader, 9000, 11), false },
        { "two.png", withHeader(kPngHeader, 70000, 12), false },
        { "three.jpg", withHeader(kJpegHeader, 1, 13), false },
    };
}

enum class Pass {
    SecurePacked, // names packed (".sx!"), contents enciphered, hidden
    SecureMarked, // plain names marked ".se!"
    Unsecure, // back from packed and enciphered
    ToolOutside, // the security tool packs and enciphers files no record names
    PasswordRemoved, // the volume's own pass over its linked files when its password goes
};

struct Places {
    std::string folder;
    std::string outside;
    std::string volume;
    std::string count;
};

// The kill points of this child: the volume's writes and syncs (through the volume's hook) and
// every instant of a securing step, counted together.
void killAtInstant(SecuringInstant)
{
    ++CrashPlan::seen;
    if (CrashPlan::killAt != 0 && CrashPlan::seen >= CrashPlan::killAt)
        testing_support::dieNow();
}

// Opens the volume with its password when it has one.
bool openVolume(Volume& volume)
{
    if (volume.loaded())
        return true;
    return volume.password().HasPassword() && OpenWithVolumePassword(volume, kPassword);
}

int runPass(const Places& s, Pass pass)
{
    Volume volume(s.volume);
    if (!openVolume(volume))
        return 20;
    SecuringProgress worker(nullptr);
    VolumeSecurity secured(volume);
    if (pass == Pass::ToolOutside) {
        SecurityToolJob job;
        job.actions = SecurityToolJob::kMangle | SecurityToolJob::kEncrypt;
        job.volume = &secured;
        std::vector<std::string> paths;
        for (const Photo& photo : outsidePhotos())
            paths.push_back(s.outside + "/" + photo.name);
        job.items = ItemsToSecure(volume, paths, {});
        worker.SetJob(&SecurityToolJob::Run, &job);
        worker.Run();
        return job.anyFailed() ? 21 : volume.close() ? 0 : 22;
    }
    if (pass == Pass::PasswordRemoved) {
        struct Removal {
            Volume* volume;
            bool ok = false;
        } removal { &volume };
        worker.SetJob(
            [](void* argument, WorkerThread& w) {
                auto* r = static_cast<Removal*>(argument);
                r->ok = ChangeVolumePassword(*r->volume, nullptr, w);
                return 1;
            },
            &removal);
        worker.Run();
        return removal.ok ? (volume.close() ? 0 : 22) : 23;
    }
    SecuringJob job;
    job.secure = pass != Pass::Unsecure;
    job.volume = &secured;
    job.items = CatalogueFilesToSecure(volume, {});
    job.fileDone = [&volume] { (void)SaveVolumeNow(volume); };
    worker.SetJob(&SecuringJob::Run, &job);
    worker.Run();
    if (!job.report.failures.empty())
        return 24;
    return volume.close() ? 0 : 22;
}

void makeVolume(const Places& s, Pass pass)
{
    fs::remove_all(s.folder);
    fs::remove_all(s.outside);
    fs::remove(s.volume);
    fs::remove(s.volume + ".journal");
    fs::remove(SecuringJournal::pathFor(s.volume));
    for (const Photo& photo : photos())
        writeFile(s.folder + "/" + photo.name, photo.bytes);
    for (const Photo& photo : outsidePhotos())
        writeFile(s.outside + "/" + photo.name, photo.bytes);
    {
        Volume volume(s.volume);
        ASSERT_TRUE(volume.loaded());
        for (const Photo& photo : photos()) {
            FileItem item;
            const std::string path = s.folder + "/" + photo.name;
            ASSERT_EQ(photo.linked ? volume.addLinkByPath(item, path.c_str())
                                   : volume.addFileByPath(item, path.c_str()),
                1)
                << volume.lastAddError();
        }
        if (!photos().back().linked)
            fs::remove(s.folder + "/" + photos().back().name); // kept inside the volume alone
        ASSERT_TRUE(volume.flush(-1));
        ASSERT_TRUE(volume.password().SetPassword(kPassword, 0, nullptr));
        SecurityChoices choices;
        choices.encryption = true;
        choices.packNames = pass != Pass::SecureMarked;
        ASSERT_FALSE(ApplySecurityChoices(volume, choices));
        (void)EditSecurityOptions(volume,
            { { kAttributeOptions, ~0, kHideLinked }, { kWipeLevel, ~0, 1 }, { kFillPattern, ~0, 0 },
                { kLinkedFileOption, ~0, kLinkedFilePassword } });
        ASSERT_TRUE(volume.close());
    }
    if (pass == Pass::Unsecure || pass == Pass::PasswordRemoved) {
        ASSERT_EQ(runPass(s, Pass::SecurePacked), 0);
    }
}

// Opens the volume, settles what the pass left and checks every photo; the words told.
std::string expectWhole(const Places& s, Pass pass, bool* cutBetweenFiles)
{
    Volume volume(s.volume);
    EXPECT_TRUE(openVolume(volume)) << volume.sentences().openProblem();
    if (!volume.loaded())
        return {};
    EXPECT_FALSE(volume.damaged()) << volume.damage();
    const std::string told = SettleCutShortSecuring(volume);

    // Every photo reads back whole through the record that names it.
    const std::vector<Photo> all = photos();
    std::vector<int> found(all.size(), 0);
    std::set<std::string> named;
    int secured = 0;
    int linked = 0;
    std::vector<int> ids;
    storeOf(volume).fileTable()->forEachRecord([&](FileRecord& r) {
        ids.push_back(r.id());
        return true;
    });
    for (int id : ids) {
        FileItem item = volume.fileItem(id);
        const std::string path = item.recordText();
        const Bytes bytes = readThroughStream(item);
        bool matched = false;
        for (size_t i = 0; i < all.size(); ++i)
            if (bytes == all[i].bytes) {
                ++found[i];
                matched = true;
            }
        EXPECT_TRUE(matched) << "the record of " << path << " does not read back a photo whole ("
                             << bytes.size() << " bytes)";
        if (item.isLinked()) {
            ++linked;
            named.insert(path);
            EXPECT_TRUE(fs::exists(path)) << "the record names " << path << ", which is not there";
            secured += hiddenStateOfPath(path) != 0 ? 1 : 0;
        }
    }
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(found[i], 1) << all[i].name;
    // Nothing lies in the folder that no record names: no old file, no copy, no temp.
    for (const auto& entry : fs::directory_iterator(s.folder))
        EXPECT_TRUE(named.count(entry.path().string())) << "left in the folder: " << entry.path();
    *cutBetweenFiles = pass != Pass::ToolOutside && secured > 0 && secured < linked;

    if (pass == Pass::ToolOutside) {
        // The outside files are each whole under one name: unsecured again, every one has its
        // name and its bytes back.
        SecuringProgress worker(nullptr);
        VolumeSecurity securedVolume(volume);
        SecurityToolJob job;
        job.actions = SecurityToolJob::kUnmangle | SecurityToolJob::kDecrypt;
        job.volume = &securedVolume;
        std::vector<std::string> paths;
        int changed = 0;
        for (const auto& entry : fs::directory_iterator(s.outside)) {
            paths.push_back(entry.path().string());
            changed += hiddenStateOfPath(entry.path().string()) != 0 ? 1 : 0;
        }
        *cutBetweenFiles = changed > 0 && changed < int(outsidePhotos().size());
        job.items = ItemsToSecure(volume, paths, {});
        worker.SetJob(&SecurityToolJob::Run, &job);
        worker.Run();
        EXPECT_FALSE(job.anyFailed()) << job.ReportText();
        std::map<std::string, Bytes> now;
        for (const auto& entry : fs::directory_iterator(s.outside))
            now[entry.path().filename().string()] = readFile(entry.path().string());
        std::map<std::string, Bytes> expected;
        for (const Photo& photo : outsidePhotos())
            expected[photo.name] = photo.bytes;
        EXPECT_TRUE(now == expected) << "the outside files are not each whole under their names";
    }
    RetireSettledSecuring(volume);
    EXPECT_FALSE(fs::exists(SecuringJournal::pathFor(s.volume)));
    return told;
}

// Opens the volume and settles, as the next start does.
int settleOnly(const Places& s)
{
    Volume volume(s.volume);
    if (!openVolume(volume))
        return 30;
    (void)SettleCutShortSecuring(volume);
    return 0;
}

ChildEnd runWithKill(uint32_t killAt, const Places& s, const std::function<int()>& body)
{
    return runChild(killAt, s.count, [&] {
        setSecuringInstantHook(killAtInstant);
        const int status = body();
        setSecuringInstantHook(nullptr);
        return status;
    });
}

TEST(SecuringJournalTest, AKillAtAnyInstantOfAPassLeavesEveryPhotoWholeWhereItsRecordLeads)
{
    const struct {
        const char* name;
        Pass pass;
        const char* words; // how the words of a cut pass begin
    } cases[] = {
        { "securing with packed names", Pass::SecurePacked, "Securing files of the volume" },
        { "securing with marked names", Pass::SecureMarked, "Securing files of the volume" },
        { "unsecuring", Pass::Unsecure, "Unsecuring files of the volume" },
        { "the security tool on outside files", Pass::ToolOutside, "The Security Tool's run on files" },
        { "the password removed", Pass::PasswordRemoved, "Removing the password of the volume" },
    };
    const std::string root = freshFolder("securing-journal");
    Places s { root + "/photos", root + "/outside", root + "/photos.vol", root + "/count" };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeVolume(s, c.pass);
        if (::testing::Test::HasFatalFailure())
            return;
        const Bytes volumeBytes = readFile(s.volume);
        const std::map<std::string, Bytes> folderBefore = [&] {
            std::map<std::string, Bytes> m;
            for (const auto& entry : fs::directory_iterator(s.folder))
                m[entry.path().string()] = readFile(entry.path().string());
            return m;
        }();
        auto restore = [&] {
            fs::remove_all(s.folder);
            fs::remove_all(s.outside);
            for (const auto& [path, bytes] : folderBefore)
                writeFile(path, bytes);
            for (const Photo& photo : outsidePhotos())
                writeFile(s.outside + "/" + photo.name, photo.bytes);
            writeFile(s.volume, volumeBytes);
            fs::remove(s.volume + ".journal");
            fs::remove(SecuringJournal::pathFor(s.volume));
        };

        // The whole pass, once, to count its instants.
        restore();
        const ChildEnd whole = runWithKill(0, s, [&] { return runPass(s, c.pass); });
        ASSERT_EQ(whole.status, 0);
        ASSERT_GT(whole.operations, 10u);
        bool cut = false;
        EXPECT_EQ(expectWhole(s, c.pass, &cut), "");

        // An even spread of the instants, from a seeded start (QUARN_CRASH_POINTS=1000 takes
        // every one).
        const uint32_t points = uint32_t(crashPointCount(16));
        const uint32_t stride = std::max<uint32_t>(1, whole.operations / points);
        int killed = 0;
        int told = 0;
        for (uint32_t killAt = 1 + crashSeed(7) % stride; killAt <= whole.operations; killAt += stride) {
            SCOPED_TRACE(
                "kill at instant " + std::to_string(killAt) + " of " + std::to_string(whole.operations));
            restore();
            const ChildEnd a = runWithKill(killAt, s, [&] { return runPass(s, c.pass); });
            ASSERT_TRUE(a.killed || a.status == 0) << "the pass failed with " << a.status;
            killed += a.killed ? 1 : 0;
            // The next start is killed too, at one of its own first instants (the volume's save
            // undone, a step settled), and the start after it settles what is left.
            const ChildEnd b = runWithKill(1 + (killAt * 7) % 13, s, [&] { return settleOnly(s); });
            ASSERT_TRUE(b.killed || b.status == 0) << "the settling failed with " << b.status;
            const std::string text = expectWhole(s, c.pass, &cut);
            if (cut) {
                ++told;
                EXPECT_EQ(text.rfind(c.words, 0), 0u) << text;
                EXPECT_NE(text.find("was cut short"), std::string::npos) << text;
            }
            if (::testing::Test::HasFailure())
                return;
        }
        EXPECT_GT(killed, 0);
        EXPECT_GT(told, 0) << "no kill fell between two files";
    }
    fs::remove_all(root);
}

TEST(SecuringJournalTest, APassStoppedForTheProgramsEndFinishesItsFileAndTellsTheNextStartWhereItStopped)
{
    const std::string root = freshFolder("securing-stopped");
    Places s { root + "/photos", root + "/outside", root + "/photos.vol", root + "/count" };
    makeVolume(s, Pass::SecurePacked);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    {
        Volume volume(s.volume);
        ASSERT_TRUE(openVolume(volume));
        SecuringProgress worker(nullptr);
        VolumeSecurity secured(volume);
        SecuringJob job;
        job.volume = &secured;
        job.items = CatalogueFilesToSecure(volume, {});
        ASSERT_EQ(job.items.size(), photos().size());
        int done = 0;
        // The session ends (SIGTERM) while the second file is being secured.
        job.fileDone = [&] {
            (void)SaveVolumeNow(volume);
            if (++done == 2)
                worker.StopForProgramEnd();
        };
        worker.SetJob(&SecuringJob::Run, &job);
        worker.Run();
        EXPECT_TRUE(job.report.stoppedForEnd);
        EXPECT_EQ(job.report.processed, 2);
        ASSERT_TRUE(volume.close());
    }
    ASSERT_TRUE(fs::exists(SecuringJournal::pathFor(s.volume)));
    bool cut = false;
    const std::string text = expectWhole(s, Pass::SecurePacked, &cut);
    EXPECT_TRUE(cut);
    EXPECT_NE(text.find("was stopped when the program was asked to end"), std::string::npos) << text;
    EXPECT_NE(
        text.find("Of the 5 files to be secured: 2 were secured and 3 were not reached"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Secure Volume"), std::string::npos) << text;
    fs::remove_all(root);
}

TEST(SecuringJournalTest, AFileWhoseNewNameIsTakenIsLeftAsItWasAndNothingIsReplaced)
{
    const std::string root = freshFolder("securing-taken");
    Places s { root + "/photos", root + "/outside", root + "/photos.vol", root + "/count" };
    makeVolume(s, Pass::SecureMarked);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Another file already has the name the first photo would get.
    const std::string taken = s.folder + "/beach.jpg.se!";
    writeFile(taken, textBytes(100, 1));
    Volume volume(s.volume);
    ASSERT_TRUE(openVolume(volume));
    SecuringProgress worker(nullptr);
    VolumeSecurity secured(volume);
    SecuringJob job;
    job.volume = &secured;
    job.items = CatalogueFilesToSecure(volume, {});
    job.fileDone = [&] { (void)SaveVolumeNow(volume); };
    worker.SetJob(&SecuringJob::Run, &job);
    worker.Run();
    ASSERT_EQ(job.report.failures.size(), 1u);
    EXPECT_EQ(job.report.failures[0].path, s.folder + "/beach.jpg");
    EXPECT_NE(job.report.failures[0].reason.find("already there"), std::string::npos)
        << job.report.failures[0].reason;
    EXPECT_EQ(readFile(taken), textBytes(100, 1));
    EXPECT_EQ(readFile(s.folder + "/beach.jpg"), photos()[0].bytes);
    EXPECT_FALSE(fs::exists(SecuringJournal::pathFor(s.volume)));
    fs::remove_all(root);
}

} // namespace
} // namespace quarn
