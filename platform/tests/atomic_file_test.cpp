#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned modeOf(const fs::path& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The names in a folder, so that a temporary file left behind shows.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_
            = fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder_);
        target_ = folder_ / "list.txt";
        std::ofstream(target_) << "old";
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    fs::path target_;
};

TEST_F(AtomicFileTest, TheTargetIsReplacedOnlyByACommitAndNoTemporaryFileStays)
{
    {
        AtomicFile file;
        ASSERT_TRUE(file.open(target_));
        ASSERT_TRUE(file.write("new "));
        std::fprintf(file.stream(), "%d", 42);
        EXPECT_EQ(fileText(target_), "old") << "replaced before the commit";
        ASSERT_TRUE(file.commit()) << file.error();
        EXPECT_TRUE(file.error().empty());
    }
    EXPECT_EQ(fileText(target_), "new 42");
    EXPECT_EQ(namesIn(folder_), std::vector<std::string> { "list.txt" });

    // Let go without a commit, or discarded: the target stays as it was.
    {
        AtomicFile file;
        ASSERT_TRUE(file.open(target_));
        ASSERT_TRUE(file.write("half"));
    }
    AtomicFile discarded;
    ASSERT_TRUE(discarded.open(target_));
    ASSERT_TRUE(discarded.write("half"));
    discarded.discard();
    EXPECT_FALSE(discarded.commit());
    EXPECT_EQ(fileText(target_), "new 42");
    EXPECT_EQ(namesIn(folder_), std::vector<std::string> { "list.txt" });
}

TEST_F(AtomicFileTest, EachFailureLeavesTheTargetAndSaysWhy)
{
    // The target's place holds a folder: everything is written, the rename cannot be made.
    const fs::path folderInPlace = folder_ / "taken";
    fs::create_directories(folderInPlace / "inside");
    AtomicFile file;
    ASSERT_TRUE(file.open(folderInPlace));
    ASSERT_TRUE(file.write("bytes"));
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.errorNumber(), EISDIR);
    EXPECT_FALSE(file.error().empty());
    EXPECT_TRUE(fs::is_directory(folderInPlace / "inside"));

    // A folder that does not exist is not made unless asked for.
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(folder_ / "missing" / "a.txt", "x", {}, &error));
    EXPECT_EQ(error, std::strerror(ENOENT));
    AtomicFile::Options make;
    make.createFolders = true;
    ASSERT_TRUE(WriteFileAtomically(folder_ / "made" / "deeper" / "a.txt", "x", make, &error)) << error;
    EXPECT_EQ(fileText(folder_ / "made" / "deeper" / "a.txt"), "x");
    EXPECT_EQ(modeOf(folder_ / "made" / "deeper"), 0700u);

    // A file where a folder should be.
    EXPECT_FALSE(WriteFileAtomically(target_ / "a.txt", "x", make, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(fileText(target_), "old");
    EXPECT_EQ(namesIn(folder_), (std::vector<std::string> { "list.txt", "made", "taken" }));
}

TEST_F(AtomicFileTest, TheNewFileIsOwnerOnlyOrSharedAsTheUmaskSays)
{
    const mode_t before = ::umask(027);
    AtomicFile::Options shared;
    shared.access = AtomicFile::Access::Shared;
    const struct {
        const char* name;
        AtomicFile::Options options;
        unsigned mode;
    } cases[] = {
        { "settings.ini", {}, 0600u },
        { "export.csv", shared, 0640u },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFileAtomically(folder_ / c.name, "x", c.options)) << c.name;
        EXPECT_EQ(modeOf(folder_ / c.name), c.mode) << c.name;
    }
    ::umask(before);
}

TEST_F(AtomicFileTest, KeepingTheOldBytesAppendsToThem)
{
    AtomicFile::Options keep;
    keep.keepOld = true;
    AtomicFile file;
    ASSERT_TRUE(file.open(target_, keep));
    ASSERT_TRUE(file.write(" and more"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(fileText(target_), "old and more");
    // A target not there yet starts empty.
    ASSERT_TRUE(file.open(folder_ / "fresh.txt", keep));
    ASSERT_TRUE(file.write("first"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(fileText(folder_ / "fresh.txt"), "first");
}

TEST_F(AtomicFileTest, ALongNameStillGetsATemporaryFileBesideIt)
{
    const fs::path longName = folder_ / (std::string(250, 'n') + ".txt");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(longName, "long", {}, &error)) << error;
    EXPECT_EQ(fileText(longName), "long");
    EXPECT_EQ(namesIn(folder_).size(), 2u);
}

// A link in the target's place is replaced by the file, never written through.
TEST_F(AtomicFileTest, ALinkInTheTargetsPlaceIsReplacedNotFollowed)
{
    const fs::path elsewhere = folder_ / "elsewhere.txt";
    std::ofstream(elsewhere) << "keep me";
    const fs::path link = folder_ / "link.txt";
    fs::create_symlink(elsewhere, link);
    ASSERT_TRUE(WriteFileAtomically(link, "new", {}));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(fileText(link), "new");
    EXPECT_EQ(fileText(elsewhere), "keep me");
}

} // namespace
} // namespace quarn
