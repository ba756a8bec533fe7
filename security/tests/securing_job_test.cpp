// The securing job over real files: what is on disk after each kind of job, and which files the
// closing message lists.
#include "core/crypto/blowfish.h"
#include "core/crypto/secured_name.h"
#include "core/crypto/security_key.h"
#include "core/store/volume_ciphers.h"
#include "security/secure_file.h"
#include "security/secured_contents.h"
#include "security/secured_item.h"
#include "security/secured_volume.h"
#include "security/securing_job.h"
#include "security/securing_progress.h"
#include "security/tests/secured_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using namespace secured_fakes;

// A linked file: catalogued, its data in a file on disk, its key record kept here.
class LinkedItem : public DiskItem {
public:
    explicit LinkedItem(std::string path)
        : DiskItem(std::move(path), FileKind::Linked, 1)
    { }
};

class LinkedVolume : public SecuredVolume {
public:
    LinkedVolume()
    {
        options[kAccessMode] = kAccessLinked;
        options[kLinkedFileOption] = kLinkedVolumePassword;
        options[kWipeLevel] = 1;
    }
    int securityOption(int word) const override { return word >= 0 && word < 8 ? options[word] : 0; }
    const VolumeCiphers* keyCiphers() const override { return &ciphers; }
    bool internalSecurityOn() const override { return false; }
    bool linkedKeysApply() const override { return true; }
    std::unique_ptr<SecuredItem> addFileByPath(const std::string&) override { return nullptr; }
    std::unique_ptr<SecuredItem> linkFileByPath(const std::string&) override { return nullptr; }

    int options[8] = {};
    SlotCiphers ciphers { "slot key " };
};

SecuringReport runJob(SecuringJob& job)
{
    SecuringProgress worker(nullptr);
    worker.SetJob(&SecuringJob::Run, &job);
    worker.Run();
    return job.report;
}

// Runs `what` with the process's file-size limit set to `bytes` (a disk that fills up).
template <typename F> void withFileSizeLimit(rlim_t bytes, F what)
{
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    what();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}

enum class Job { Secure, Unsecure, Wipe };
enum class Trouble { None, ReadOnly, Vanished, DiskFull };

TEST(SecuringJob, EachJobLeavesTheRightBytesOnDiskAndListsWhatFailed)
{
    const struct {
        const char* name;
        Job job;
        Trouble trouble;
    } cases[] = {
        { "secure", Job::Secure, Trouble::None },
        { "secure read-only", Job::Secure, Trouble::ReadOnly },
        { "secure vanished", Job::Secure, Trouble::Vanished },
        { "secure disk full", Job::Secure, Trouble::DiskFull },
        { "unsecure", Job::Unsecure, Trouble::None },
        { "unsecure read-only", Job::Unsecure, Trouble::ReadOnly },
        { "unsecure vanished", Job::Unsecure, Trouble::Vanished },
        { "unsecure disk full", Job::Unsecure, Trouble::DiskFull },
        { "wipe", Job::Wipe, Trouble::None },
        { "wipe read-only", Job::Wipe, Trouble::ReadOnly },
        { "wipe vanished", Job::Wipe, Trouble::Vanished },
    };
    const fs::path folder = fs::path(::testing::TempDir()) / "securing_job_table";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string plain(20000, 'p');
        const std::string keep(3000, 'k'); // a second file that every job must get through
        const std::string path = (folder / "a.jpg").string();
        const std::string other = (folder / "b.jpg").string();
        writeFile(path, plain);
        writeFile(other, keep);

        LinkedVolume volume;
        SecuringJob job;
        job.volume = &volume;
        job.items.push_back(std::make_unique<LinkedItem>(path));
        job.items.push_back(std::make_unique<LinkedItem>(other));
        std::vector<std::pair<std::string, std::string>> renames;
        job.renamed = [&](const std::string& from, const std::string& to) { renames.emplace_back(from, to); };

        std::string enciphered;
        if (c.job == Job::Unsecure) {
            // Secure both first, then unsecure the same items.
            job.secure = true;
            ASSERT_TRUE(runJob(job).failures.empty());
            job.report = {};
            renames.clear();
            enciphered = readFile(path + ".se!");
            ASSERT_EQ(enciphered.size(), plain.size() + 8);
        }
        const std::string now = c.job == Job::Unsecure ? path + ".se!" : path;
        if (c.trouble == Trouble::ReadOnly) {
            ASSERT_EQ(::chmod(now.c_str(), 0444), 0);
        }
        if (c.trouble == Trouble::Vanished)
            fs::remove(now);

        if (c.job == Job::Wipe) {
            for (const std::string& p : { now, other }) {
                SecureFile file(p, wipeSettingsOf(volume));
                EXPECT_EQ(file.wipe(), !(p == now && c.trouble == Trouble::Vanished));
            }
            EXPECT_FALSE(fs::exists(now));
            EXPECT_FALSE(fs::exists(other));
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);
            continue;
        }

        job.secure = c.job == Job::Secure;
        // The owner hears of every file, done or failed, to save the volume after each.
        int filesDone = 0;
        job.fileDone = [&] { ++filesDone; };
        SecuringReport report;
        if (c.trouble == Trouble::DiskFull)
            withFileSizeLimit(8192, [&] { report = runJob(job); });
        else
            report = runJob(job);
        EXPECT_EQ(report.processed, 2);
        EXPECT_EQ(filesDone, 2);

        const bool fails = c.trouble == Trouble::Vanished || c.trouble == Trouble::DiskFull;
        if (fails) {
            ASSERT_EQ(report.failures.size(), 1u);
            EXPECT_EQ(report.failures[0].path, now);
            EXPECT_FALSE(report.failures[0].reason.empty());
            const std::string text = SecuringFailureText(job.secure, report.failures);
            EXPECT_NE(text.find(now), std::string::npos);
            EXPECT_NE(text.find(report.failures[0].reason), std::string::npos);
        } else {
            EXPECT_TRUE(report.failures.empty());
            EXPECT_TRUE(SecuringFailureText(job.secure, report.failures).empty());
        }

        // The troubled file: as it was after a failure, else in its new form.
        if (c.trouble == Trouble::Vanished) {
            EXPECT_FALSE(fs::exists(path));
            EXPECT_FALSE(fs::exists(path + ".se!"));
        } else if (c.trouble == Trouble::DiskFull) {
            EXPECT_EQ(readFile(now), c.job == Job::Secure ? plain : enciphered);
        } else if (c.job == Job::Secure) {
            EXPECT_FALSE(fs::exists(path));
            const std::string secured = readFile(path + ".se!");
            EXPECT_EQ(secured.size(), plain.size() + 8);
            EXPECT_EQ(secured.find(std::string(64, 'p')), std::string::npos);
        } else {
            EXPECT_FALSE(fs::exists(path + ".se!"));
            EXPECT_EQ(readFile(path), plain);
        }
        if (c.trouble == Trouble::ReadOnly) {
            struct stat st { };
            ASSERT_EQ(::stat(job.items[0]->path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0444u); // the new form keeps the file's mode
        }
        // Nothing half-written is left beside the files.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.rfind("a.jpg", 0) == 0 || name.rfind("b.jpg", 0) == 0) << name;
        }
        // The other file always gets through, and the list hears of every new name.
        if (c.job == Job::Secure) {
            EXPECT_EQ(readFile(other + ".se!").size(), keep.size() + 8);
            EXPECT_NE(std::find(renames.begin(), renames.end(), std::pair { other, other + ".se!" }),
                renames.end());
        } else {
            EXPECT_EQ(readFile(other), keep);
            EXPECT_NE(std::find(renames.begin(), renames.end(), std::pair { other + ".se!", other }),
                renames.end());
        }
    }
    fs::remove_all(folder);
}

// The temp names in a folder, sorted.
std::vector<std::string> tempNamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (IsSecuringTempName(name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SecuringJob, APassKilledMidWriteLeavesTheFileWholeAndTheNextPassClearsItsOwnerOnlyCopy)
{
    const struct {
        const char* name;
        bool killedWhileSecuring;
        bool anotherFileMissing; // a copy may then be the only one of that file: kept and told
    } cases[] = {
        { "killed securing", true, false },
        { "killed unsecuring", false, false },
        { "killed securing, a file of the folder missing", true, true },
    };
    const fs::path root = fs::path(::testing::TempDir()) / "securing_job_killed";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        const fs::path folder = root / "photos";
        fs::create_directories(folder);
        fs::create_directories(root / "elsewhere");
        const std::string plain(300000, 'p');
        const std::string path = (folder / "a.jpg").string();
        writeFile(path, plain);
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

        LinkedVolume volume;
        volume.options[kWipeLevel] = 0; // the copy is overwritten all the same
        SecuringJob job;
        job.volume = &volume;
        job.items.push_back(std::make_unique<LinkedItem>(path));
        if (!c.killedWhileSecuring) {
            job.secure = true;
            ASSERT_TRUE(runJob(job).failures.empty());
            job.report = {};
        }
        const std::string before = job.items[0]->path();
        const std::string whole = readFile(before);

        // A child runs the pass and is killed by the system at its write: the file-size limit
        // ends it with SIGXFSZ in the middle of the new copy.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit small {};
            ::getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 100000;
            ::setrlimit(RLIMIT_FSIZE, &small);
            std::signal(SIGXFSZ, SIG_DFL);
            job.secure = c.killedWhileSecuring;
            (void)runJob(job);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

        // The file is whole under its name; the cut copy beside it is its owner's only.
        EXPECT_EQ(readFile(before), whole);
        const std::vector<std::string> left = tempNamesIn(folder);
        ASSERT_EQ(left.size(), 1u);
        const fs::path leftover = folder / left[0];
        struct stat st { };
        ASSERT_EQ(::lstat(leftover.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << (st.st_mode & 0777);
        if (!c.killedWhileSecuring) {
            EXPECT_NE(readFile(leftover.string()).find(std::string(64, 'p')), std::string::npos);
        }

        // Names like the program's that are not its copies stay as they are: a link to a file
        // elsewhere, a name one letter longer, the name inside a longer one, a folder.
        const fs::path outside = root / "elsewhere" / "diary.txt";
        writeFile(outside.string(), "dear diary");
        fs::create_symlink(outside, folder / ".quarn-secure-Link01");
        writeFile((folder / ".quarn-secure-Abcdef7").string(), "mine");
        writeFile((folder / "x.quarn-secure-Abcdef").string(), "mine too");
        fs::create_directory(folder / ".quarn-secure-Dir001");

        // The next pass over the folder.
        if (c.anotherFileMissing)
            job.items.push_back(std::make_unique<LinkedItem>((folder / "gone.jpg").string()));
        job.secure = true;
        job.report = {};
        const SecuringReport report = runJob(job);
        const std::string text = SecuringReportText(true, report);
        if (c.anotherFileMissing) {
            EXPECT_TRUE(fs::exists(leftover));
            EXPECT_EQ(report.leftoversKept, std::vector<std::string> { leftover.string() });
            EXPECT_NE(text.find(leftover.string()), std::string::npos) << text;
        } else {
            EXPECT_FALSE(fs::exists(leftover));
            EXPECT_EQ(report.leftoversRemoved, std::vector<std::string> { leftover.string() });
            EXPECT_TRUE(report.leftoversKept.empty());
            EXPECT_EQ(text.find(leftover.string()), std::string::npos) << text;
        }
        EXPECT_TRUE(fs::is_symlink(folder / ".quarn-secure-Link01"));
        EXPECT_EQ(readFile(outside.string()), "dear diary");
        EXPECT_EQ(readFile((folder / ".quarn-secure-Abcdef7").string()), "mine");
        EXPECT_EQ(readFile((folder / "x.quarn-secure-Abcdef").string()), "mine too");
        EXPECT_TRUE(fs::is_directory(folder / ".quarn-secure-Dir001"));

        // And the file itself went through whole: secured now, and back to its bytes.
        EXPECT_EQ(readFile(path + ".se!").size(), plain.size() + 8);
        job.items.resize(1);
        job.secure = false;
        job.report = {};
        EXPECT_TRUE(runJob(job).failures.empty());
        EXPECT_EQ(readFile(path), plain);
    }
    fs::remove_all(root);
}

TEST(SecuringJob, ClearingLeftoversBesideARunningPassNeverTakesTheCopyItIsWriting)
{
    // The clearing a volume's open starts may meet a pass over the same folder: it must clear
    // the true leftover and never touch the copy the pass is writing, whichever comes first.
    const fs::path folder = fs::path(::testing::TempDir()) / "securing_job_meeting";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string plain(2 * 1024 * 1024, '\0');
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 131 % 251);
    const std::string path = (folder / "film.mov").string();
    writeFile(path, plain);
    const fs::path old = folder / ".quarn-secure-Old001";
    writeFile(old.string(), plain.substr(0, 4096));
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    Blowfish cipher;
    const std::string key = "meeting key";
    cipher.SetKey(int(key.size()), reinterpret_cast<const uint8_t*>(key.data()));

    std::atomic<bool> passOver { false };
    std::vector<std::string> removed;
    std::vector<std::string> kept;
    std::thread clearing([&] {
        while (!passOver.load()) {
            LeftoverSweep sweep = ClearSecuringLeftovers({ path }, WipeSettings {});
            removed.insert(removed.end(), sweep.removed.begin(), sweep.removed.end());
            kept.insert(kept.end(), sweep.kept.begin(), sweep.kept.end());
        }
    });
    for (int i = 0; i < 40; ++i) {
        const ContentsOutcome done = TransformFileContents(path, i % 2 == 0, cipher, WipeSettings {});
        EXPECT_EQ(done.result, ContentsResult::Done) << i << " errno " << done.error;
    }
    passOver = true;
    clearing.join();

    EXPECT_EQ(readFile(path), plain);
    EXPECT_EQ(removed, std::vector<std::string> { old.string() });
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(tempNamesIn(folder).empty());
    fs::remove_all(folder);
}

TEST(SecuringJob, NamesOfAnyBytesArePackedAndAFileEncipheredButNotRenamedIsNotToldAsLeftAlone)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "securing_job_names";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string accentedLong;
    for (int i = 0; i < 120; ++i)
        accentedLong += "\xc3\xa9"; // 240 bytes: a plain name, but its packed form is too long
    const std::vector<std::string> names = { "caf\xc3\xa9.jpg", "\xc3\x89t\xc3\xa9 \xc3\xa0 N\xc3\xaemes.jpg",
        "\xe5\x86\x99\xe7\x9c\x9f.png", accentedLong + ".jpg" };
    LinkedVolume volume;
    volume.options[kSecuredFilesMode] = kMangleLinked;
    SecuringJob job;
    job.volume = &volume;
    for (const std::string& name : names) {
        writeFile((folder / name).string(), std::string(5000, 'p'));
        job.items.push_back(std::make_unique<LinkedItem>((folder / name).string()));
    }
    job.secure = true;
    const SecuringReport secured = runJob(job);

    // Every name that fits is packed and enciphered; the one whose packed name is too long is
    // enciphered and marked, and told as such.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const std::string now = std::string(lastPathComponent(job.items[i]->path()));
        SCOPED_TRACE(now);
        EXPECT_EQ(hiddenStateOfPath(now), 2);
        for (char c : now.substr(0, now.size() - 4))
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
        EXPECT_EQ(readFile(job.items[i]->path()).size(), 5008u);
    }
    const std::string longPath = (folder / names.back()).string();
    EXPECT_EQ(job.items.back()->path(), longPath + ".se!");
    EXPECT_EQ(readFile(longPath + ".se!").size(), 5008u);
    ASSERT_EQ(secured.failures.size(), 1u);
    EXPECT_EQ(secured.failures[0].path, longPath);
    EXPECT_TRUE(secured.failures[0].contentsChanged);
    const std::string text = SecuringReportText(true, secured);
    EXPECT_NE(text.find(longPath), std::string::npos) << text;
    EXPECT_NE(text.find("were enciphered"), std::string::npos) << text;
    EXPECT_EQ(text.find("left as they were"), std::string::npos) << text;

    // Unsecuring gives every file its name and bytes back.
    job.secure = false;
    job.report = {};
    EXPECT_TRUE(runJob(job).failures.empty());
    for (const std::string& name : names) {
        EXPECT_EQ(readFile((folder / name).string()), std::string(5000, 'p')) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
        std::ptrdiff_t(names.size()));
    fs::remove_all(folder);
}

} // namespace
} // namespace quarn
