// The securing job over real files: what is on disk after each kind of job, and which files the
// closing message lists.
#include "core/crypto/blowfish.h"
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
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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
        SecuringReport report;
        if (c.trouble == Trouble::DiskFull)
            withFileSizeLimit(8192, [&] { report = runJob(job); });
        else
            report = runJob(job);
        EXPECT_EQ(report.processed, 2);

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

} // namespace
} // namespace quarn
