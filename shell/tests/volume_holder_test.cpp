#include "core/store/volume_store_password.h"
#include "shell_test_support.h"

#include "catalogue/volume_repair.h"
#include "core/store/file_record.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/volume_format.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_repair.h"
#include "shell/app/volume_holder.h"

#include "catalogue/file_item.h"
#include "catalogue/kept_volume.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "testing/scoped_environment.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

using namespace quarn::testing;

class VolumeHolderTest : public ::testing::Test {
protected:
    fs::path file(const char* name) const { return home_.root() / "home" / name; }

    FreshHome home_;
    ScriptedPrompts prompts_;
};

TEST_F(VolumeHolderTest, CreatesOpensAndClosesAVolume)
{
    VolumeHolder holder;
    VolumeOpenResult created = holder.create(file("new.vol"));
    ASSERT_TRUE(created.ok()) << created.message;
    EXPECT_TRUE(created.created);
    EXPECT_TRUE(holder.isOpen());
    EXPECT_EQ(holder.path(), file("new.vol").string());
    EXPECT_EQ(fs::file_size(file("new.vol")), kNewVolumeSize);
    EXPECT_TRUE(holder.close());
    EXPECT_FALSE(holder.isOpen());
    EXPECT_EQ(holder.path(), "");

    VolumeOpenResult opened = holder.open(file("new.vol"), &prompts_);
    ASSERT_TRUE(opened.ok()) << opened.message;
    EXPECT_FALSE(opened.created);
    ASSERT_NE(holder.get(), nullptr);
    EXPECT_TRUE(holder.get()->loaded());
}

TEST_F(VolumeHolderTest, RefusesWhatIsNotAVolumeAndLeavesItAsItWas)
{
    std::ofstream(file("text.vol")) << std::string(90000, 't');
    std::ofstream(file("tiny.vol")) << "x";
    fs::create_directories(file("dir.vol"));
    const struct {
        fs::path path;
        VolumeProblem problem;
    } cases[] = {
        { file("none.vol"), VolumeProblem::Missing },
        { file("no-folder/none.vol"), VolumeProblem::Missing },
        { file("dir.vol"), VolumeProblem::NotAFile },
        { file("text.vol"), VolumeProblem::NotAVolume },
        { file("tiny.vol"), VolumeProblem::NotAVolume },
        { fs::path(), VolumeProblem::Missing },
    };
    for (const auto& c : cases) {
        VolumeHolder holder;
        VolumeOpenResult result = holder.open(c.path, &prompts_);
        EXPECT_EQ(result.problem, c.problem) << c.path;
        EXPECT_FALSE(result.message.empty());
        EXPECT_FALSE(holder.isOpen());
    }
    EXPECT_FALSE(fs::exists(file("none.vol")));
    EXPECT_EQ(fs::file_size(file("text.vol")), 90000u);
    EXPECT_EQ(fs::file_size(file("tiny.vol")), 1u);

    // A file the user may not write is refused before it is touched.
    if (geteuid() != 0) {
        VolumeHolder maker;
        ASSERT_TRUE(maker.create(file("locked.vol")).ok());
        maker.close();
        fs::permissions(file("locked.vol"), fs::perms::owner_read);
        VolumeHolder holder;
        EXPECT_EQ(holder.open(file("locked.vol"), &prompts_).problem, VolumeProblem::NoAccess);
    }
}

TEST_F(VolumeHolderTest, CreateNeverOverwritesButTakesOverAnEmptyFile)
{
    std::ofstream(file("taken.vol")) << "keep me";
    VolumeHolder holder;
    EXPECT_EQ(holder.create(file("taken.vol")).problem, VolumeProblem::Exists);
    std::ifstream in(file("taken.vol"));
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "keep me");
    EXPECT_EQ(holder.create(file("missing-folder/a.vol")).problem, VolumeProblem::CannotCreate);

    std::ofstream(file("empty.vol")).close();
    VolumeOpenResult result = holder.create(file("empty.vol"));
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(fs::file_size(file("empty.vol")), kNewVolumeSize);
}

TEST_F(VolumeHolderTest, AVolumeWithAPasswordOpensOnlyWithIt)
{
    {
        VolumeHolder maker;
        ASSERT_TRUE(maker.create(file("secret.vol")).ok());
        ASSERT_TRUE(maker.get()->password().SetPassword("open sesame", 0, nullptr));
    }
    VolumeHolder holder;
    prompts_.passwords = { "wrong", "open sesame" };
    VolumeOpenResult result = holder.open(file("secret.vol"), &prompts_);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(prompts_.passwordAsked, (std::vector<bool> { false, true }));
    EXPECT_TRUE(holder.get()->loaded());
    holder.close();

    prompts_.passwordAsked.clear();
    prompts_.passwords = { "wrong" }; // then cancel
    result = holder.open(file("secret.vol"), &prompts_);
    EXPECT_EQ(result.problem, VolumeProblem::PasswordCancelled);
    EXPECT_FALSE(holder.isOpen());
    EXPECT_EQ(prompts_.passwordAsked, (std::vector<bool> { false, true }));
    // Without anyone to ask, such a volume is refused.
    EXPECT_EQ(holder.open(file("secret.vol"), nullptr).problem, VolumeProblem::PasswordCancelled);
    EXPECT_TRUE(prompts_.waits.empty());
}

TEST_F(VolumeHolderTest, WrongPasswordsSlowTheNextTryButTheRightOneAlwaysOpens)
{
    {
        VolumeHolder maker;
        ASSERT_TRUE(maker.create(file("secret.vol")).ok());
        ASSERT_TRUE(maker.get()->password().SetPassword("open sesame", 0, nullptr));
    }
    VolumeHolder holder;
    prompts_.passwords = { "a", "b", "c", "d", "e", "f", "g", "h", "open sesame" };
    VolumeOpenResult result = holder.open(file("secret.vol"), &prompts_);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_TRUE(holder.get()->loaded());
    // Three free tries, then a wait before each further one, doubling up to 30 seconds.
    EXPECT_EQ(prompts_.waits, (std::vector<int> { 2, 4, 8, 16, 30, 30 }));
    holder.close();

    // A new open starts counting afresh.
    prompts_.waits.clear();
    prompts_.passwords = { "x", "open sesame" };
    ASSERT_TRUE(holder.open(file("secret.vol"), &prompts_).ok());
    EXPECT_TRUE(prompts_.waits.empty());
}

// A new volume whose category chain's first block links far outside the file; its bytes.
std::string makeDamaged(const fs::path& path)
{
    fs::remove(path);
    {
        VolumeHolder maker;
        EXPECT_TRUE(maker.create(path).ok());
    }
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        uint8_t slot[4];
        f.seekg(VolumeHeader::kCategorySlot);
        f.read(reinterpret_cast<char*>(slot), 4);
        uint32_t first = slot[0] | slot[1] << 8 | slot[2] << 16 | static_cast<uint32_t>(slot[3]) << 24;
        EXPECT_NE(first, 0u);
        const uint8_t far[4] = { 0xF0, 0xFF, 0xFF, 0x7F };
        f.seekp(first + blockBodyBytes(BlockKind::CategoryBlock) + 4);
        f.write(reinterpret_cast<const char*>(far), 4);
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(VolumeHolderTest, ADamagedVolumeOpensOnlyWhenTheUserAgrees)
{
    const std::string before = makeDamaged(file("damaged.vol"));

    VolumeHolder holder;
    prompts_.yesNo = { false };
    VolumeOpenResult refused = holder.open(file("damaged.vol"), &prompts_);
    EXPECT_EQ(refused.problem, VolumeProblem::Damaged);
    ASSERT_EQ(prompts_.questions.size(), 1u);
    EXPECT_NE(prompts_.questions[0].find("is damaged"), std::string::npos) << prompts_.questions[0];
    EXPECT_FALSE(holder.isOpen());

    prompts_.yesNo = { true };
    EXPECT_TRUE(holder.open(file("damaged.vol"), &prompts_).ok());
    EXPECT_TRUE(holder.isOpen());
    holder.close();
    std::ifstream in(file("damaged.vol"), std::ios::binary);
    EXPECT_EQ(
        std::string(std::istreambuf_iterator<char>(in), {}), before); // opening and closing wrote nothing
}

// Repair, chosen in the damage question or later for a volume opened for reading: the damaged
// file is kept beside it (its bytes as they were, named in the notice), the volume is then whole
// and can be written, and a second repair numbers its copy instead of replacing one.
TEST_F(VolumeHolderTest, ARepairKeepsACopyOfTheDamagedFileBesideItAndLeavesTheVolumeWhole)
{
    struct Case {
        const char* name;
        bool fromTheQuestion;
        const char* copy;
    };
    for (const Case& c : { Case { "in the question", true, "damaged (damaged copy).vol" },
             Case { "held read-only, then repaired", false, "damaged (damaged copy 2).vol" } }) {
        SCOPED_TRACE(c.name);
        const std::string before = makeDamaged(file("damaged.vol"));
        VolumeHolder holder;
        if (c.fromTheQuestion) {
            prompts_.buttons = { "Repair" };
            ASSERT_TRUE(holder.open(file("damaged.vol"), &prompts_).ok());
        } else {
            prompts_.buttons = { "Open Read-Only" };
            ASSERT_TRUE(holder.open(file("damaged.vol"), &prompts_).ok());
            ASSERT_TRUE(holder.get()->damaged());
            EXPECT_EQ(holder.takeRepairNotice(), "");
            ASSERT_TRUE(holder.repairHeld(&prompts_).ok());
        }
        ASSERT_TRUE(holder.isOpen());
        EXPECT_FALSE(holder.get()->damaged()) << holder.get()->damage();
        EXPECT_TRUE(holder.get()->canWrite());
        const std::string notice = holder.takeRepairNotice();
        const fs::path copy = file(c.copy);
        EXPECT_NE(
            notice.find("was repaired. A copy of the damaged volume was kept as \"" + copy.string() + "\""),
            std::string::npos)
            << notice;
        EXPECT_NE(notice.find("Kept: 0 files."), std::string::npos) << notice;
        EXPECT_EQ(bytesOf(copy), before);
        EXPECT_EQ(holder.takeRepairNotice(), "") << "told once";
        EXPECT_TRUE(holder.close());
        ASSERT_TRUE(holder.open(file("damaged.vol"), nullptr).ok()) << "the next open finds it whole";
        holder.close();
    }
}

// A repair killed half-way leaves its work copy (as large as the volume) and that copy's journal
// beside the volume: the next open that holds the volume for writing clears them, whether the
// volume is whole or opened damaged for reading.
TEST_F(VolumeHolderTest, WhatARepairCutShortLeftBesideTheVolumeIsClearedByTheNextOpen)
{
    struct Case {
        const char* name;
        bool damaged;
    };
    for (const Case& c :
        { Case { "a whole volume", false }, Case { "a damaged volume opened to be read", true } }) {
        SCOPED_TRACE(c.name);
        const fs::path volume = file("left.vol");
        if (c.damaged) {
            (void)makeDamaged(volume);
        } else {
            fs::remove(volume);
            VolumeHolder maker;
            ASSERT_TRUE(maker.create(volume).ok());
        }
        const fs::path work = RepairWorkPath(volume.string());
        const fs::path journal = VolumeJournal::pathFor(work.string());
        std::ofstream(work) << std::string(70000, 'w');
        std::ofstream(journal) << "j";
        VolumeHolder holder;
        prompts_.buttons = { "Open Read-Only" };
        ASSERT_TRUE(holder.open(volume, &prompts_).ok());
        EXPECT_FALSE(fs::exists(work));
        EXPECT_FALSE(fs::exists(journal));
        holder.close();
    }
}

// A stored thumbnail's chain cut short does not hold up the open (the walk of the chains is left
// for the idle time after the window's start): the volume opens without a question, and the walk
// run afterwards tells the damage through the notice callback and holds the writes.
TEST_F(VolumeHolderTest, CopiesLeftByACutShortSecuringBesideLinkedFilesAreClearedAtTheOpen)
{
    // Three folders: one with its linked photo in place, one whose linked photo is gone (a copy
    // there may be its only one), one the volume has no file in.
    const fs::path photos = file("photos");
    const fs::path moved = file("moved");
    const fs::path other = file("other");
    for (const fs::path& folder : { photos, moved, other })
        fs::create_directories(folder);
    auto writeCopy = [](const fs::path& at) {
        std::ofstream(at, std::ios::binary) << "the first plain bytes of a photo";
        fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    };
    std::ofstream(photos / "beach.jpg", std::ios::binary) << "a photo";
    const fs::path cleared = photos / ".quarn-secure-Ab12Cd";
    const fs::path onlyCopy = moved / ".quarn-secure-Ef34Gh";
    const fs::path notOurs = other / ".quarn-secure-Ij56Kl";
    for (const fs::path& copy : { cleared, onlyCopy, notOurs })
        writeCopy(copy);

    const fs::path path = file("linked.vol");
    {
        VolumeStore store(path.string());
        ASSERT_TRUE(store.loaded());
        ASSERT_NE(store.files().addPathRecord((photos / "beach.jpg").string()), nullptr);
        ASSERT_NE(store.files().addPathRecord((moved / "harbour.jpg").string()), nullptr);
        ASSERT_TRUE(store.close());
    }

    VolumeHolder holder;
    std::mutex lock;
    std::vector<std::string> told;
    holder.setLeftoversCallback([&](const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        told.push_back(text);
    });
    ASSERT_TRUE(holder.open(path, &prompts_).ok());
    holder.waitForLeftovers();

    EXPECT_FALSE(fs::exists(fs::symlink_status(cleared)));
    EXPECT_TRUE(fs::exists(onlyCopy));
    EXPECT_TRUE(fs::exists(notOurs));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(onlyCopy.string()), std::string::npos) << told[0];
    EXPECT_EQ(told[0].find(cleared.string()), std::string::npos) << told[0];
    EXPECT_TRUE(holder.close());
}

// The linked files are read a page of records at a time: a copy beside a file on the first page,
// on one in the middle and on the last, partly filled, page is cleared all the same.
TEST_F(VolumeHolderTest, CopiesBesideLinkedFilesOnEveryPageOfRecordsAreCleared)
{
    constexpr int kFiles = 2 * 100 + 50; // two full pages of records and half of a third
    const std::map<int, fs::path> placed
        = { { 0, file("first") }, { 120, file("middle") }, { kFiles - 1, file("last") } };
    std::vector<fs::path> copies;
    for (const auto& [id, folder] : placed) {
        fs::create_directories(folder);
        std::ofstream(folder / "photo.jpg", std::ios::binary) << "a photo";
        copies.push_back(folder / ".quarn-secure-Mn78Op");
        std::ofstream(copies.back(), std::ios::binary) << "the first plain bytes of a photo";
        fs::permissions(
            copies.back(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    }
    const fs::path path = file("pages.vol");
    {
        VolumeStore store(path.string());
        ASSERT_TRUE(store.loaded());
        for (int n = 0; n < kFiles; ++n) {
            const auto at = placed.find(n);
            const std::string name = at != placed.end() ? (at->second / "photo.jpg").string()
                                                        : "/nowhere/picture " + std::to_string(n) + ".jpg";
            FileRecord* record = store.files().addPathRecord(name);
            ASSERT_NE(record, nullptr);
            ASSERT_EQ(record->id(), n);
        }
        ASSERT_TRUE(store.close());
    }

    VolumeHolder holder;
    std::atomic<int> told { 0 };
    holder.setLeftoversCallback([&](const std::string&) { ++told; });
    ASSERT_TRUE(holder.open(path, &prompts_).ok());
    holder.waitForLeftovers();
    for (const fs::path& copy : copies)
        EXPECT_FALSE(fs::exists(fs::symlink_status(copy))) << copy;
    EXPECT_EQ(told.load(), 0) << "every file beside a copy is in place";
    EXPECT_TRUE(holder.close());
}

// The program's holder leaves the sweep for the idle time after the window's start: the open
// leaves the copy alone, the deferred work clears it, and a later open (a volume opened again
// while the program runs) is swept at its own idle time again.
TEST_F(VolumeHolderTest, CopiesAreClearedByTheDeferredWorkWhenTheSweepWaitsForTheStart)
{
    const fs::path photos = file("held");
    fs::create_directories(photos);
    std::ofstream(photos / "quay.jpg", std::ios::binary) << "a photo";
    const fs::path copy = photos / ".quarn-secure-Qr90St";
    auto writeCopy = [&] {
        std::ofstream(copy, std::ios::binary) << "the first plain bytes of a photo";
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    };
    const fs::path path = file("held.vol");
    {
        VolumeStore store(path.string());
        ASSERT_TRUE(store.loaded());
        ASSERT_NE(store.files().addPathRecord((photos / "quay.jpg").string()), nullptr);
        ASSERT_TRUE(store.close());
    }

    VolumeHolder holder;
    holder.setLeftoversAfterStart(true);
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open == 0 ? "the start's open" : "a later open");
        writeCopy();
        ASSERT_TRUE(holder.open(path, &prompts_).ok());
        holder.waitForLeftovers();
        EXPECT_TRUE(fs::exists(copy)) << "the open itself leaves it";
        holder.runDeferredChecks();
        holder.waitForLeftovers();
        EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
        EXPECT_TRUE(holder.close());
    }
}

TEST_F(VolumeHolderTest, AThumbnailCutShortIsFoundByTheWalkAfterTheOpen)
{
    const fs::path path = file("thumbnails.vol");
    uint32_t cut = 0;
    {
        VolumeStore store(path.string());
        ASSERT_TRUE(store.loaded());
        const std::vector<uint8_t> thumbnail(2100, 0x5A); // three blocks
        const uint32_t info[2] = { 0x00200020u, static_cast<uint32_t>(thumbnail.size()) << 8 };
        // The chains stored last are walked at the open; the one bent here is followed by more
        // than those.
        RecursiveLockGuard hold(store.lock());
        for (int n = 0; n < 3 + VolumeStoreRepair::kTailChains + 8; ++n) {
            FileRecord* record
                = store.files().addPathRecord("/nowhere/picture " + std::to_string(n) + ".jpg");
            ASSERT_NE(record, nullptr);
            ASSERT_TRUE(FileRecordThumbnail(*record).storeThumbnail(store, info, thumbnail.data()));
            if (n == 1)
                cut = record->thumbBlock();
        }
        ASSERT_TRUE(store.close());
    }
    {
        // The chain's first block links to itself.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        const uint8_t self[4] = { static_cast<uint8_t>(cut), static_cast<uint8_t>(cut >> 8),
            static_cast<uint8_t>(cut >> 16), static_cast<uint8_t>(cut >> 24) };
        f.seekp(cut + FileRecord::kThumbBlockData + 4);
        f.write(reinterpret_cast<const char*>(self), 4);
    }
    VolumeHolder holder;
    std::mutex lock;
    std::vector<VolumeNotice> told;
    holder.setNoticeCallback([&](const VolumeNotice& notice) {
        std::lock_guard<std::mutex> guard(lock);
        told.push_back(notice);
    });
    ASSERT_TRUE(holder.open(path, &prompts_).ok());
    EXPECT_TRUE(prompts_.questions.empty());
    EXPECT_FALSE(holder.get()->damaged()) << holder.get()->damage();
    holder.runDeferredChecks();
    for (int i = 0; i < 1000 && storeOf(*holder.get()).thumbnailChainsUnchecked(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(storeOf(*holder.get()).thumbnailChainsUnchecked());
    EXPECT_TRUE(holder.get()->damaged());
    EXPECT_FALSE(holder.get()->canWrite());
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].kind, VolumeNotice::Kind::Damaged);
    }
    holder.close();
}

// A volume's file holding files moved in keeps a hidden second name while the volume is open;
// the program is killed after another program moved its file over the volume's name. The next
// open of that name finds the file the program had, gives it a kept name beside the volume and
// says so, once: the hidden name goes when the words have been shown. The open of the file now at
// the name goes on as usual; a name that leads nowhere any more is refused with the same words.
TEST_F(VolumeHolderTest, AnOpenTellsWhereAProgramThatEndedKeptTheVolumeItHad)
{
    enum class Then { Replaced, Removed, RemovedAndMadeAgain };
    for (const Then then : { Then::Replaced, Then::Removed, Then::RemovedAndMadeAgain }) {
        const bool removed = then != Then::Replaced;
        SCOPED_TRACE(static_cast<int>(then));
        const fs::path folder = home_.root() / "home" / ("then " + std::to_string(static_cast<int>(then)));
        fs::create_directories(folder);
        const fs::path trip = folder / "trip.vol";
        const fs::path photo = folder / "photo.jpg";
        std::ofstream(photo, std::ios::binary) << std::string(30000, 'p');
        {
            VolumeHolder other;
            ASSERT_TRUE(other.create(folder / "other.vol").ok());
        }
        // The program that is killed: a child, so that nothing of it closes.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            VolumeHolder holder;
            if (!holder.create(trip).ok())
                _exit(2);
            FileItem item;
            if (holder.get()->moveFileByPath(item, photo.c_str()) != 1 || fs::exists(photo))
                _exit(3);
            if (removed)
                fs::remove(trip);
            else
                fs::rename(folder / "other.vol", trip);
            ::kill(::getpid(), SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
        const fs::path hidden = KeptVolumes::linkPathFor(trip.string());
        ASSERT_TRUE(fs::exists(hidden));

        const fs::path kept = folder / "trip (kept).vol";
        // The next start opens the volume, or makes it anew where it is gone (the installation
        // folder's own volume).
        VolumeHolder holder;
        const VolumeOpenResult result
            = then == Then::RemovedAndMadeAgain ? holder.create(trip) : holder.open(trip, &prompts_);
        EXPECT_EQ(result.ok(), then != Then::Removed) << result.message;
        std::vector<std::string> told = holder.takeKeptNotices();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("\"" + kept.string() + "\""), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(removed ? "was moved away or removed" : "was replaced by another file"),
            std::string::npos)
            << told[0];
        EXPECT_TRUE(fs::exists(hidden)) << "gone before the words were shown";
        holder.keptNoticesShown();
        EXPECT_FALSE(fs::exists(hidden));
        holder.close();
        // The photo is in the kept volume, whole.
        VolumeHolder keptHolder;
        ASSERT_TRUE(keptHolder.open(kept, &prompts_).ok());
        FileItem item(keptHolder.get(), photo.c_str());
        ASSERT_EQ(item.resolve(), 1);
        EXPECT_EQ(item.dataSize(), 30000);
        EXPECT_TRUE(keptHolder.takeKeptNotices().empty()) << "told once";
    }
}

// The holder follows its volume to where it was kept; a replaced volume that could not be kept
// and is closed has its file (as last saved) given a kept name, told by the holder.
TEST_F(VolumeHolderTest, TheHolderFollowsAKeptVolumeAndTellsWhatAClosePutBeside)
{
    const fs::path folder = home_.root() / "home" / "following";
    fs::create_directories(folder);
    const fs::path trip = folder / "trip.vol";
    {
        VolumeHolder other;
        ASSERT_TRUE(other.create(folder / "other.vol").ok());
        ASSERT_TRUE(other.create(folder / "other2.vol").ok());
    }
    VolumeHolder holder;
    ASSERT_TRUE(holder.create(trip).ok());
    for (int i = 0; i < 2; ++i) {
        const fs::path photo = folder / ("photo " + std::to_string(i) + ".jpg");
        std::ofstream(photo, std::ios::binary) << std::string(20000 + i, 'p');
        FileItem item;
        ASSERT_EQ(holder.get()->moveFileByPath(item, photo.c_str()), 1);
    }
    fs::rename(folder / "other.vol", trip);
    ASSERT_FALSE(storeOf(*holder.get()).confirmOwnFile());
    bool ranElsewhere = false;
    const KeptCopy kept = holder.keepReplaced([&](const std::function<void()>& work) {
        std::thread worker(work);
        worker.join();
        ranElsewhere = true;
    });
    EXPECT_TRUE(ranElsewhere);
    ASSERT_TRUE(kept.kept()) << kept.problem;
    EXPECT_EQ(holder.path(), (folder / "trip (kept).vol").string());
    EXPECT_EQ(kept.movedIn, 2u);

    // The kept volume is replaced in its turn, and this time no room is left to keep it.
    const fs::path flag = folder / "no room";
    test::ScopedEnvironment noRoom("QUARN_TEST_NO_ROOM", flag.c_str());
    const fs::path photo = folder / "photo 2.jpg";
    std::ofstream(photo, std::ios::binary) << std::string(25000, 'q');
    FileItem item;
    ASSERT_EQ(holder.get()->moveFileByPath(item, photo.c_str()), 1);
    ASSERT_FALSE(fs::exists(photo));
    fs::rename(folder / "other2.vol", folder / "trip (kept).vol");
    std::ofstream(flag).close();
    ASSERT_FALSE(storeOf(*holder.get()).confirmOwnFile());
    const KeptCopy failed = holder.keepReplaced();
    EXPECT_EQ(failed.outcome, KeptCopy::Outcome::Failed);
    EXPECT_TRUE(holder.get()->movedInKeptOnDisk());
    holder.close();
    fs::remove(flag);
    noRoom.restore();
    const std::vector<std::string> told = holder.takeKeptNotices();
    const fs::path second = folder / "trip (kept) (kept).vol";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("\"" + second.string() + "\""), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("1 file moved into it"), std::string::npos) << told[0];
    holder.keptNoticesShown();
    EXPECT_FALSE(fs::exists(KeptVolumes::linkPathFor((folder / "trip (kept).vol").string())));
    ASSERT_TRUE(holder.open(second, &prompts_).ok());
    FileItem moved(holder.get(), photo.c_str());
    EXPECT_EQ(moved.resolve(), 1);
}

// The tables read again after the walk that followed the open (a change undone, a repair) are
// unwalked once more: the walk is done anew, and the blocks a removed file freed serve the next
// file stored in the same session, not only after the next open.
TEST_F(VolumeHolderTest, TheWalkAfterTheOpenIsDoneAgainOnceTheTablesAreReadAgain)
{
    const fs::path path = file("reloaded.vol");
    const fs::path photo = file("harbour.jpg");
    std::string bytes("\xff\xd8\xff\xe0", 4);
    for (int i = 0; bytes.size() < 300000; ++i)
        bytes.push_back(static_cast<char>(0x80 | ((i * 2654435761u) >> 25)));
    std::ofstream(photo, std::ios::binary) << bytes;
    {
        Volume volume(path.string());
        ASSERT_TRUE(volume.loaded());
        FileItem stored;
        ASSERT_TRUE(volume.addFileByPath(stored, photo.c_str()));
        ASSERT_TRUE(stored.removeFromVolume());
        ASSERT_TRUE(volume.close());
    }
    VolumeHolder holder;
    ASSERT_TRUE(holder.open(path, &prompts_).ok());
    // As the idle time after the start does: asked again until the walk has ended.
    auto walked = [&holder] {
        for (int i = 0; i < 1000 && storeOf(*holder.get()).dataChainsUnchecked(); ++i) {
            holder.runDeferredChecks();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !storeOf(*holder.get()).dataChainsUnchecked();
    };
    ASSERT_TRUE(storeOf(*holder.get()).dataChainsUnchecked());
    ASSERT_TRUE(walked());
    ASSERT_TRUE(holder.get()->load(nullptr));
    EXPECT_TRUE(storeOf(*holder.get()).dataChainsUnchecked()) << "a load leaves the chains for later";
    EXPECT_TRUE(walked()) << "the walk was not done again";
    const uintmax_t before = fs::file_size(path);
    FileItem again;
    ASSERT_TRUE(holder.get()->addFileByPath(again, photo.c_str()));
    ASSERT_TRUE(holder.get()->flush(-1));
    EXPECT_LT(fs::file_size(path), before + bytes.size() / 4) << "the freed blocks were not taken";
    EXPECT_FALSE(holder.get()->damaged()) << holder.get()->damage();
    EXPECT_TRUE(holder.close());
}

} // namespace
} // namespace quarn
