// Settling a securing journal that a pass left: each kind of step at the moment it was cut, an
// entry torn by the program's death, a damaged entry, a file the volume no longer names, an old
// file replaced since. The journals are written entry by entry as a pass writes them; the volume
// is a fake that says which paths its records name.
#include "security/file_attributes.h"
#include "security/secured_volume.h"
#include "security/securing_journal.h"
#include "security/tests/secured_fakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using namespace secured_fakes;
using Journal = SecuringJournal;

class NamingVolume : public SecuredVolume {
public:
    int securityOption(int) const override { return 0; }
    const VolumeCiphers* keyCiphers() const override { return nullptr; }
    bool internalSecurityOn() const override { return false; }
    bool linkedKeysApply() const override { return false; }
    std::unique_ptr<SecuredItem> addFileByPath(const std::string&) override { return nullptr; }
    std::unique_ptr<SecuredItem> linkFileByPath(const std::string&) override { return nullptr; }
    bool catalogues(const std::string& path) const override { return named.count(path) != 0; }
    bool hasVolumePassword() const override { return true; }
    std::string volumePath() const override { return path; }

    std::string path;
    std::set<std::string> named;
};

FileIdentity identityOf(const std::string& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return { uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size) };
}

TEST(SecuringJournalSettling, EachStepIsFinishedOrUndoneByWhatTheVolumeAndTheDiskSay)
{
    enum class Cut { Whole, TornStep, DamagedDone };
    struct Case {
        const char* name;
        Journal::Contents contents;
        bool catalogued;
        bool oldThere;
        bool newThere;
        bool volumeNamesNew;
        bool volumeNamesOld;
        bool oldReplaced; // another file took the old name since the step began
        Cut cut;
        // Afterwards:
        bool oldStays;
        bool newStays;
        int finished;
        int undone;
        int kept;
    };
    using C = Journal::Contents;
    const Case cases[] = {
        { "secured, record saved, old not yet removed", C::Encipher, true, true, true, true, false, false,
            Cut::Whole, false, true, 1, 0, 0 },
        { "secured, copy named, record not saved", C::Encipher, true, true, true, false, true, false,
            Cut::Whole, true, false, 0, 1, 0 },
        { "unsecured, plain copy named, record not saved", C::Decipher, true, true, true, false, true, false,
            Cut::Whole, true, false, 0, 1, 0 },
        { "secured, finished whole but its end not recorded", C::Encipher, true, false, true, true, false,
            false, Cut::Whole, false, true, 1, 0, 0 },
        { "renamed, record not saved", C::Keep, true, false, true, false, true, false, Cut::Whole, true,
            false, 0, 1, 0 },
        { "the volume names neither file", C::Encipher, true, true, true, false, false, false, Cut::Whole,
            true, true, 0, 0, 1 },
        { "an outside file's new form has its name", C::Encipher, false, true, true, false, false, false,
            Cut::Whole, false, true, 1, 0, 0 },
        { "an outside file's copy never got its name", C::Encipher, false, true, false, false, false, false,
            Cut::Whole, true, false, 0, 1, 0 },
        { "the old name now leads to another file", C::Encipher, false, true, true, false, false, true,
            Cut::Whole, true, true, 1, 0, 0 },
        { "the step's entry was torn: it never began", C::Encipher, true, true, false, false, true, false,
            Cut::TornStep, true, false, 0, 0, 0 },
        { "a damaged entry ends the journal before the step's end", C::Encipher, true, false, true, true,
            false, false, Cut::DamagedDone, false, true, 1, 0, 0 },
    };
    const fs::path folder = fs::path(::testing::TempDir()) / "securing_journal_settling";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        NamingVolume volume;
        volume.path = (folder / "photos.vol").string();
        const std::string oldPath = (folder / "beach.jpg").string();
        const std::string newPath
            = (folder / (c.contents == C::Decipher ? "beach" : "beach.jpg.se!")).string();
        const std::string oldBytes(5000, 'o');
        const std::string newBytes(5008, 'n');
        writeFile(oldPath, oldBytes);
        Journal::Step step;
        step.from = oldPath;
        step.to = newPath;
        step.contents = c.contents;
        step.catalogued = c.catalogued;
        step.hidden = 1;
        step.wipe = WipeSettings { 1, 0 };
        step.old = identityOf(oldPath);
        if (c.oldReplaced) {
            fs::remove(oldPath);
            writeFile(oldPath, oldBytes + "another");
        }
        if (!c.oldThere)
            fs::remove(oldPath);
        if (c.newThere)
            writeFile(newPath, newBytes);
        if (c.volumeNamesNew)
            volume.named.insert(newPath);
        if (c.volumeNamesOld)
            volume.named.insert(oldPath);

        std::vector<uint8_t> journal = EncodeJournalEntry(
            Journal::EntryType::Begin, uint8_t(Journal::Purpose::SecureFiles), 3, nullptr, volume.path);
        auto add = [&](const std::vector<uint8_t>& entry) {
            journal.insert(journal.end(), entry.begin(), entry.end());
        };
        std::vector<uint8_t> stepEntry
            = EncodeJournalEntry(Journal::EntryType::Step, uint8_t(c.contents), 1, &step);
        if (c.cut == Cut::TornStep)
            stepEntry.resize(stepEntry.size() / 2);
        add(stepEntry);
        if (c.cut == Cut::DamagedDone) {
            std::vector<uint8_t> done = EncodeJournalEntry(Journal::EntryType::StepDone, 0, 1, nullptr);
            done[20] ^= 0x40;
            add(done);
        }
        {
            std::string bytes(journal.begin(), journal.end());
            writeFile(Journal::pathFor(volume.path), bytes);
        }

        const JournalRecovery settled = RecoverSecuringJournal(volume);
        EXPECT_TRUE(settled.found);
        EXPECT_EQ(settled.finished, c.finished);
        EXPECT_EQ(settled.undone, c.undone);
        EXPECT_EQ(settled.kept, c.kept);
        EXPECT_EQ(fs::exists(oldPath), c.oldStays);
        EXPECT_EQ(fs::exists(newPath), c.newStays);
        if (c.oldStays && !c.oldReplaced && c.contents != C::Keep) {
            EXPECT_EQ(readFile(oldPath), oldBytes);
        }
        if (c.newStays && c.contents != C::Keep) {
            EXPECT_EQ(readFile(newPath), newBytes);
        }
        if (c.finished == 1 && c.contents != C::Keep) {
            EXPECT_TRUE(IsFileHidden(newPath)); // the attributes the step was to set
        }
        if (c.contents == C::Keep && c.undone == 1) {
            EXPECT_EQ(readFile(oldPath), newBytes); // the renamed file is back under its name
        }
        // The words name the file, and say the pass was cut short.
        EXPECT_NE(settled.text.find("was cut short"), std::string::npos) << settled.text;
        if (c.finished + c.undone + c.kept > 0) {
            EXPECT_NE(settled.text.find(oldPath), std::string::npos) << settled.text;
        }
        // Settling again finds every step settled and changes nothing.
        const bool oldNow = fs::exists(oldPath);
        const bool newNow = fs::exists(newPath);
        const JournalRecovery again = RecoverSecuringJournal(volume);
        EXPECT_EQ(
            again.finished + again.undone + again.kept, settled.finished + settled.undone + settled.kept);
        EXPECT_EQ(again.text, settled.text);
        EXPECT_EQ(fs::exists(oldPath), oldNow);
        EXPECT_EQ(fs::exists(newPath), newNow);
        RetireSecuringJournal(volume.path);
        EXPECT_FALSE(fs::exists(Journal::pathFor(volume.path)));
    }
    fs::remove_all(folder);
}

TEST(SecuringJournalSettling, APassThatEndedWholeLeavesNoJournalAndOneStoppedForTheEndKeepsIt)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "securing_journal_passes";
    fs::remove_all(folder);
    fs::create_directories(folder);
    NamingVolume volume;
    volume.path = (folder / "photos.vol").string();
    const std::string journal = Journal::pathFor(volume.path);
    {
        Journal passes(volume);
        ASSERT_TRUE(passes.begin(Journal::Purpose::SetPassword, 0));
        ASSERT_TRUE(passes.begin(Journal::Purpose::SecureFiles, 2));
        EXPECT_TRUE(fs::exists(journal));
        passes.itemDone(Journal::ItemResult::Changed);
        passes.itemDone(Journal::ItemResult::Failed);
        passes.end(Journal::PassEnd::Finished);
        EXPECT_TRUE(fs::exists(journal)); // the outer pass is still open
        passes.end(Journal::PassEnd::Finished);
        EXPECT_FALSE(fs::exists(journal));

        ASSERT_TRUE(passes.begin(Journal::Purpose::RemovePassword, 0));
        ASSERT_TRUE(passes.begin(Journal::Purpose::UnsecureFiles, 3));
        passes.itemDone(Journal::ItemResult::Changed);
        passes.end(Journal::PassEnd::ProgramEnding);
        passes.end(Journal::PassEnd::Finished);
        EXPECT_TRUE(fs::exists(journal));
    }
    JournalRecovery told = RecoverSecuringJournal(volume);
    EXPECT_NE(told.text.find("Removing the password of the volume"), std::string::npos) << told.text;
    EXPECT_NE(told.text.find("was stopped when the program was asked to end"), std::string::npos)
        << told.text;
    EXPECT_NE(told.text.find("The volume still has its password."), std::string::npos) << told.text;
    EXPECT_NE(told.text.find("Of the 3 files to be unsecured: 1 was unsecured and 2 were not reached"),
        std::string::npos)
        << told.text;
    RetireSecuringJournal(volume.path);

    // Every file done and the password as asked, only the end of the whole change not written:
    // done, and said so.
    {
        Journal passes(volume);
        ASSERT_TRUE(passes.begin(Journal::Purpose::SetPassword, 0));
        ASSERT_TRUE(passes.begin(Journal::Purpose::SecureFiles, 2));
        passes.itemDone(Journal::ItemResult::Changed);
        passes.itemDone(Journal::ItemResult::Unchanged);
        passes.end(Journal::PassEnd::Finished);
    }
    told = RecoverSecuringJournal(volume);
    EXPECT_NE(told.text.find("Setting the password of the volume"), std::string::npos) << told.text;
    EXPECT_NE(told.text.find("was done whole; the program ended before it had said so."), std::string::npos)
        << told.text;
    EXPECT_EQ(told.text.find("Secure Volume"), std::string::npos) << told.text;
    RetireSecuringJournal(volume.path);

    // Ended while the password itself was being set, before the pass over the files: not done,
    // and the files are said not to have been reached.
    {
        Journal passes(volume);
        ASSERT_TRUE(passes.begin(Journal::Purpose::SetPassword, 0));
        ASSERT_TRUE(passes.begin(Journal::Purpose::SetPassword, 0));
    }
    told = RecoverSecuringJournal(volume);
    EXPECT_NE(told.text.find("was cut short"), std::string::npos) << told.text;
    EXPECT_NE(told.text.find("No file outside the volume was changed"), std::string::npos) << told.text;
    EXPECT_NE(told.text.find("Secure Volume"), std::string::npos) << told.text;
    fs::remove_all(folder);
}

// The way on that ends the words of a cut change names only what is left to do: the password
// alone once every file was unsecured, the rest of the files otherwise, and the Security Tool
// again for its own batch.
TEST(SecuringJournalSettling, TheWayOnNamesOnlyWhatIsLeftToDo)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "securing_journal_way_on";
    fs::remove_all(folder);
    fs::create_directories(folder);
    NamingVolume volume;
    volume.path = (folder / "photos.vol").string();
    struct Case {
        const char* name;
        Journal::Purpose outer; // None: the pass stands alone
        Journal::Purpose pass;
        int changed; // of 3
        const char* said;
        const char* notSaid;
    };
    using P = Journal::Purpose;
    const Case cases[] = {
        { "every file unsecured, the password left", P::RemovePassword, P::UnsecureFiles, 3,
            "To remove the password, choose Tools, Security, Security Settings", "the rest" },
        { "files left to unsecure", P::RemovePassword, P::UnsecureFiles, 1,
            "To unsecure the rest and remove the password", nullptr },
        { "the Security Tool's batch", P::None, P::ToolBatch, 1,
            "To finish, choose Tools, Security, Security Tool on the same files again", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Journal passes(volume);
            if (c.outer != P::None) {
                ASSERT_TRUE(passes.begin(c.outer, 0));
            }
            ASSERT_TRUE(passes.begin(c.pass, 3));
            for (int i = 0; i < c.changed; ++i)
                passes.itemDone(Journal::ItemResult::Changed);
            passes.end(Journal::PassEnd::ProgramEnding);
            if (c.outer != P::None)
                passes.end(Journal::PassEnd::Finished);
        }
        const JournalRecovery told = RecoverSecuringJournal(volume);
        EXPECT_NE(told.text.find(c.said), std::string::npos) << told.text;
        if (c.notSaid != nullptr) {
            EXPECT_EQ(told.text.find(c.notSaid), std::string::npos) << told.text;
        }
        RetireSecuringJournal(volume.path);
    }
    fs::remove_all(folder);
}

// The program asked to end between the passes of a password's change (the password done, the
// pass over the files not yet begun, or stopped by the signal itself): each pass that ends from
// then on keeps the journal, however its caller says it ended, so the next start tells what
// was done and what was not. Run in a child: the note is process-wide.
TEST(SecuringJournalSettling, APasswordChangeEndedAfterTheProgramWasAskedToEndIsToldAtTheNextStart)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "securing_journal_ending";
    fs::remove_all(folder);
    fs::create_directories(folder);
    NamingVolume volume;
    volume.path = (folder / "photos.vol").string();
    const std::string journal = Journal::pathFor(volume.path);
    struct Case {
        const char* name;
        bool filesPassBegun;
        const char* told;
    };
    const Case cases[] = {
        { "between the password and the files", false, "No file outside the volume was changed" },
        { "during the pass over the files", true,
            "Of the 4 files to be secured: 1 was secured and 3 were not "
            "reached" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                Journal passes(volume);
                if (!passes.begin(Journal::Purpose::SetPassword, 0)
                    || !passes.begin(Journal::Purpose::SetPassword, 0))
                    ::_exit(2);
                passes.end(Journal::PassEnd::Finished); // the password is set
                if (c.filesPassBegun) {
                    if (!passes.begin(Journal::Purpose::SecureFiles, 4))
                        ::_exit(2);
                    passes.itemDone(Journal::ItemResult::Changed);
                    Journal::NoteProgramEnding();
                    passes.end(Journal::PassEnd::Cancelled); // stopped by the signal, as a cancel stops it
                } else {
                    Journal::NoteProgramEnding();
                }
                passes.end(Journal::PassEnd::Finished);
                ::_exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        ASSERT_TRUE(fs::exists(journal));
        const JournalRecovery told = RecoverSecuringJournal(volume);
        EXPECT_NE(told.text.find("Setting the password of the volume"), std::string::npos) << told.text;
        EXPECT_NE(told.text.find("was stopped when the program was asked to end"), std::string::npos)
            << told.text;
        EXPECT_NE(told.text.find(c.told), std::string::npos) << told.text;
        RetireSecuringJournal(volume.path);
    }
    fs::remove_all(folder);
}

} // namespace
} // namespace quarn
