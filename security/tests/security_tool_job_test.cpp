// The security tool's job over real files: each set of actions leaves the right bytes, name and
// attributes on disk, whatever the volume's options say, and failed files are listed.
#include "core/crypto/blowfish.h"
#include "core/crypto/secured_name.h"
#include "core/crypto/security_key.h"
#include "core/store/volume_ciphers.h"
#include "security/file_attributes.h"
#include "security/secured_item.h"
#include "security/secured_volume.h"
#include "security/securing_progress.h"
#include "security/security_tool_job.h"
#include "security/tests/secured_fakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using namespace secured_fakes;

// Options that ask for nothing at all: the tool acts regardless.
class QuietVolume : public SecuredVolume {
public:
    // Two options have a value, and any other word reads as 0.
    int securityOption(int word) const override
    {
        return word == kExternalFileOption ? externalOption
            : word == kLinkedFileOption    ? kLinkedVolumePassword
                                           : 0;
    }
    // A null here is how the tests model a volume without a password.
    const VolumeCiphers* keyCiphers() const override { return withKeys ? &ciphers : nullptr; }
    bool internalSecurityOn() const override { return false; }
    bool linkedKeysApply() const override { return true; }
    std::unique_ptr<SecuredItem> addFileByPath(const std::string&) override { return nullptr; }
    std::unique_ptr<SecuredItem> linkFileByPath(const std::string&) override { return nullptr; }

    bool withKeys = true;
    // The starting value is the volume password; the option test below puts the other choices
    // here.
    int externalOption = kExternalVolumePassword;
    SlotCiphers ciphers { "tool key " };
};

// Runs one set of actions on one item and returns a copy of the report. job.files is not emptied,
// so it grows from call to call; the tests that use this helper look at report.failures alone.
SecuringReport run(SecurityToolJob& job, int actions, SecuredItem* item)
{
    job.actions = actions;
    job.report = {};
    job.items.clear();
    // The item lives on the test's stack and is merely lent to the unique_ptr. It has to be
    // released before the next items.clear() or the end of the job, either of which would delete
    // it.
    job.items.push_back(std::unique_ptr<SecuredItem>(item));
    // There is no dialog to tell, so the worker gets no target; Run still carries the job through
    // to its end before the report is read.
    SecuringProgress worker(nullptr);
    worker.SetJob(&SecurityToolJob::Run, &job);
    worker.Run();
    (void)job.items.front().release(); // the test keeps the item
    return job.report;
}

TEST(SecurityToolJob, EachActionLeavesTheFileAsAskedAndUndoingRestoresItByteForByte)
{
    for (const FileKind kind : { FileKind::External, FileKind::Linked }) {
        SCOPED_TRACE(kind == FileKind::External ? "external" : "linked");
        const fs::path folder = fs::path(std::getenv("HOME")) / "security_tool_job";
        // Leftovers of an earlier pass would upset the count of directory entries at the end of
        // the loop.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string path = (folder / "photo.jpg").string();
        // A long run of one letter makes surviving plain text easy to spot: 64 of them in a row
        // must not occur in the enciphered file.
        const std::string plain(1500, 'q');
        writeFile(path, plain);
        QuietVolume volume;
        SecurityToolJob job;
        job.volume = &volume;
        DiskItem item(path, kind, 2);

        // Encipher and make read-only: ".se!", 8 bytes longer, the owner may not write.
        ASSERT_TRUE(
            run(job, SecurityToolJob::kEncrypt | SecurityToolJob::kSetReadOnly, &item).failures.empty());
        // The item follows its file: after the rename path() gives the new name, and the next run
        // starts from there.
        EXPECT_EQ(item.path(), path + ".se!");
        EXPECT_FALSE(fs::exists(path));
        const std::string enciphered = readFile(item.path());
        EXPECT_EQ(enciphered.size(), plain.size() + 8);
        EXPECT_EQ(enciphered.find(std::string(64, 'q')), std::string::npos);
        EXPECT_TRUE(IsFileReadOnly(item.path()));

        // Packed name: ".sx!" (enciphered and packed), the plain name nowhere in it.
        ASSERT_TRUE(run(job, SecurityToolJob::kMangle, &item).failures.empty());
        EXPECT_EQ(hiddenStateOfPath(item.path()), 2);
        EXPECT_EQ(item.path().find("photo"), std::string::npos);
        // Packing touches the name alone: the bytes are those of the first run. The file was still
        // read-only from that run when it was renamed.
        EXPECT_EQ(readFile(item.path()), enciphered);

        // Everything undone at once: the original name, bytes and write permission.
        ASSERT_TRUE(run(job,
            SecurityToolJob::kUnmangle | SecurityToolJob::kDecrypt | SecurityToolJob::kClearReadOnly, &item)
                        .failures.empty());
        // The plain name is recovered although the packed one showed no trace of it.
        EXPECT_EQ(item.path(), path);
        EXPECT_EQ(readFile(path), plain);
        EXPECT_FALSE(IsFileReadOnly(path));
        // A single entry is left, so no working copy or renamed twin stays behind after the three
        // runs.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

TEST(SecurityToolJob, AttributesNeedNoPasswordAndFailedFilesAreListedUntouched)
{
    const fs::path folder = fs::path(std::getenv("HOME")) / "security_tool_job_fail";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "notes.txt").string();
    writeFile(path, "some notes");
    QuietVolume volume;
    volume.withKeys = false; // a volume without a password
    SecurityToolJob job;
    job.volume = &volume;
    DiskItem item(path, FileKind::External, 2);

    // Changing the attribute needs no ciphers, so it succeeds with keyCiphers returning null.
    EXPECT_TRUE(run(job, SecurityToolJob::kSetReadOnly, &item).failures.empty());
    EXPECT_TRUE(IsFileReadOnly(path));

    // Enciphering cannot be done without a key: the file is listed and left as it was.
    SecuringReport report = run(job, SecurityToolJob::kEncrypt, &item);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].path, path);
    // The wording is left open here; what counts is that the user gets some reason.
    EXPECT_FALSE(report.failures[0].reason.empty());
    EXPECT_EQ(readFile(path), "some notes");

    // A file gone before its turn is listed as not found.
    DiskItem gone((folder / "gone.jpg").string(), FileKind::External, 2);
    report = run(job, SecurityToolJob::kClearReadOnly, &gone);
    // One failure and not two, because run empties the report before it starts.
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].reason, "the file was not found");
}

// None of the three options asks for the volume password, yet the tool enciphers the file and
// brings it back; the password option itself is what the other tests run with.
TEST(SecurityToolJob, AnExternalFileIsEncipheredWhateverTheExternalOptionSaysAndComesBack)
{
    for (const int option : { kExternalLeaveAsIs, kExternalCopyIntoVolume, kExternalLinkIntoVolume }) {
        SCOPED_TRACE(option);
        const fs::path folder = fs::path(::testing::TempDir()) / "security_tool_job_option";
        // The passes share one folder, so each clears what the one before left.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string path = (folder / "beach.bmp").string();
        writeFile(path, std::string(3000, 'b'));
        QuietVolume volume;
        volume.externalOption = option;
        SecurityToolJob job;
        job.volume = &volume;
        DiskItem item(path, FileKind::External, 2);
        ASSERT_TRUE(run(job, SecurityToolJob::kEncrypt, &item).failures.empty());
        // 3000 bytes of content and the 8 that enciphering adds.
        EXPECT_EQ(readFile(item.path()).size(), 3008u);
        // The same item is passed again: its path already names the enciphered file.
        ASSERT_TRUE(run(job, SecurityToolJob::kDecrypt, &item).failures.empty());
        EXPECT_EQ(readFile(path), std::string(3000, 'b'));
    }
}

TEST(SecurityToolJob, EachFileIsReportedWithWhatWasDoneAndWhatCouldNotBe)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "security_tool_job_report";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string plain = (folder / "plain.jpg").string();
    const std::string linked = (folder / "linked.jpg").string();
    writeFile(plain, std::string(1200, 'p'));
    writeFile(linked, std::string(1200, 'l'));
    fs::create_hard_link(linked, folder / "second name.jpg"); // its contents cannot be replaced
    QuietVolume volume;
    SecurityToolJob job;
    job.volume = &volume;
    // Three files, three outcomes: one gets both actions, one gets the second action only, and one
    // gets neither because it does not exist.
    job.actions = SecurityToolJob::kEncrypt | SecurityToolJob::kSetReadOnly;
    // Here the job owns its items, so the test works without the run helper, which would take them
    // back after the run.
    job.items.push_back(std::make_unique<DiskItem>(plain, FileKind::External, 2));
    job.items.push_back(std::make_unique<DiskItem>(linked, FileKind::External, 2));
    job.items.push_back(std::make_unique<DiskItem>((folder / "gone.jpg").string(), FileKind::External, 2));
    SecuringProgress worker(nullptr);
    worker.SetJob(&SecurityToolJob::Run, &job);
    worker.Run();

    // The file that could not be enciphered was still made read-only, and each says so.
    EXPECT_TRUE(IsFileReadOnly(plain + ".se!"));
    EXPECT_TRUE(IsFileReadOnly(linked));
    EXPECT_EQ(readFile(linked), std::string(1200, 'l'));
    // One line per file, in the order of the items: what was done, then after a semicolon what was
    // not and why. A changed name follows in brackets.
    EXPECT_EQ(job.ReportText(),
        plain + ": enciphered, made read-only (now plain.jpg.se!)\n" + linked
            + ": made read-only; not enciphered: it is not a plain file, or it has other links\n"
            + (folder / "gone.jpg").string() + ": nothing done; the file was not found\n");
    EXPECT_TRUE(job.anyFailed());
    // The linked file counts as failed although it was made read-only: one refused action is
    // enough. The failures keep the order of the items, so it comes before the missing file.
    ASSERT_EQ(job.report.failures.size(), 2u);
    EXPECT_EQ(job.report.failures[0].path, linked);

    // Undone together: made writable first, so deciphering a read-only file is not refused.
    job.actions = SecurityToolJob::kDecrypt | SecurityToolJob::kClearReadOnly;
    // Keeps the first item alone; its path already ends in .se! from the run above, and the next
    // report begins with that name.
    job.items.erase(job.items.begin() + 1, job.items.end());
    // Emptied along with the report, so that the text below tells of the new run alone.
    job.files.clear();
    job.report = {};
    // A worker takes one job in its life, so a second run needs a new one.
    SecuringProgress again(nullptr);
    again.SetJob(&SecurityToolJob::Run, &job);
    again.Run();
    // The order of the words is the order of the work: write permission came back before the
    // contents were replaced.
    EXPECT_EQ(job.ReportText(), plain + ".se!: made read-write, deciphered (now plain.jpg)\n");
    EXPECT_EQ(readFile(plain), std::string(1200, 'p'));
    EXPECT_FALSE(IsFileReadOnly(plain));
    EXPECT_FALSE(job.anyFailed());

    // Many files: those done whole are counted, the one that was not found is still named.
    job.actions = SecurityToolJob::kEncrypt;
    job.items.clear();
    job.files.clear();
    job.report = {};
    // The <= is meant: it makes one file more than kFilesNamed, which takes the report past the
    // point where it lists files line by line. Were the limit 10, there would be 11 files here.
    for (size_t i = 0; i <= SecurityToolJob::kFilesNamed; ++i) {
        const std::string many = (folder / ("many " + std::to_string(i) + ".jpg")).string();
        // The lengths run 100, 101, 102 and so on, so the files do not all end at the same place
        // within a cipher block.
        writeFile(many, std::string(100 + i, 'm'));
        job.items.push_back(std::make_unique<DiskItem>(many, FileKind::External, 2));
    }
    job.items.push_back(std::make_unique<DiskItem>((folder / "gone.jpg").string(), FileKind::External, 2));
    SecuringProgress many(nullptr);
    many.SetJob(&SecurityToolJob::Run, &job);
    many.Run();
    // The missing file is left out of the count, which covers the kFilesNamed + 1 files done
    // whole.
    EXPECT_EQ(job.ReportText(),
        std::to_string(SecurityToolJob::kFilesNamed + 1) + " files: enciphered\n"
            + (folder / "gone.jpg").string() + ": nothing done; the file was not found\n");
}

} // namespace
} // namespace quarn
