/*
 * Exercises hiding and unhiding files by renaming them, with real files in a scratch folder.
 * Hiding enciphers the file's title and appends a short mark; unhiding deciphers it and restores
 * the plain name in the same folder. The name object keeps the resulting path, which the tests
 * feed into the next step, and the same cipher must serve both directions. Contents are compared
 * after each rename, because a rename must neither alter a file nor overwrite another.
 */
#include "core/crypto/blowfish.h"
#include "core/crypto/secured_name.h"
#include "core/files/file_rename.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quarn {
namespace {

namespace fs = std::filesystem;

class SecuredNameFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a folder named after itself. Clearing it first matters: files left by an
        // earlier run would occupy names that the renames need and upset the count in entries().
        dir_ = fs::path(std::getenv("HOME")) / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        cipher_.SetKey(8, reinterpret_cast<const uint8_t*>("namekey!"));
    }

    std::string make(const std::string& name, const std::string& contents)
    {
        // The temporary stream closes at the end of its statement, so the contents are on disk
        // before the path is handed out.
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << contents;
        return p.string();
    }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    size_t entries() const
    {
        return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
    Blowfish cipher_;
};

TEST(HiddenState, ReadsTheMarkAfterTheLastDot)
{
    // Marks are read without regard to case: se! gives 1, sx! gives 2 and sm! gives 3. A dot in a
    // folder name does not count, so "/dir.sm!/file" gives 0.
    const std::pair<const char*, int> cases[] = {
        { "a.jpg", 0 },
        { "noext", 0 },
        { "a.jpg.se!", 1 },
        { "A.SX!", 2 },
        { "x.Sm!", 3 },
        { "/dir.sm!/file", 0 },
        { "/dir/abc.sm!", 3 },
        { "", 0 },
    };
    for (const auto& [path, state] : cases)
        EXPECT_EQ(hiddenStateOfPath(path), state) << path;
}

TEST(PathParts, SplitAtEitherSeparator)
{
    EXPECT_EQ(lastPathComponent("/a/b/c.jpg"), "c.jpg");
    EXPECT_EQ(lastPathComponent("a\\b"), "b");
    EXPECT_EQ(lastPathComponent("plain"), "plain");
    // The folder part keeps its trailing separator, so folder plus title gives back the full path.
    EXPECT_EQ(pathFolderPart("/a/b/c.jpg"), "/a/b/");
    EXPECT_EQ(pathFolderPart("plain"), "");
}

TEST_F(SecuredNameFiles, HideAndUnhideRenameInTheSameFolder)
{
    const std::string original = make("beach.jpg", "sand");
    SecuredName name(&cipher_);

    // The second argument tells whether the file is encrypted: false leads to mark 3 here, true to
    // mark 2 in the next test.
    ASSERT_TRUE(name.hide(original, false));
    const std::string hidden = name.text();
    EXPECT_EQ(hiddenStateOfPath(hidden), 3);
    EXPECT_EQ(fs::path(hidden).parent_path(), dir_);
    EXPECT_FALSE(fs::exists(original));
    EXPECT_EQ(read(hidden), "sand");

    // A packed path is left as it is.
    ASSERT_TRUE(name.hide(hidden, true));
    EXPECT_EQ(name.text(), hidden);
    EXPECT_TRUE(fs::exists(hidden));

    EXPECT_EQ(PlainNameOfSecuredFile(hidden, &cipher_), original);
    EXPECT_EQ(PlainTitleOfSecuredFile(hidden, &cipher_), "beach.jpg");
    // A path that carries no hidden mark comes back unchanged.
    EXPECT_EQ(PlainNameOfSecuredFile(original, &cipher_), original);

    ASSERT_TRUE(name.unhide(hidden, false));
    EXPECT_EQ(name.text(), original);
    EXPECT_EQ(read(original), "sand");
    // One entry left means the round trip moved the file and left no copy behind.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(SecuredNameFiles, MarksFollowTheEncryptedState)
{
    const std::string encrypted = make("notes.txt.se!", "xx");
    SecuredName name(&cipher_);
    // The se! mark is replaced, not stacked: state 1 becomes state 2 when hidden, and unhiding
    // with true brings the se! name back.
    ASSERT_TRUE(name.hide(encrypted, true));
    const std::string hidden = name.text();
    EXPECT_EQ(hiddenStateOfPath(hidden), 2);

    ASSERT_TRUE(name.unhide(hidden, true));
    EXPECT_EQ(name.text(), encrypted);
    EXPECT_TRUE(fs::exists(encrypted));
}

TEST_F(SecuredNameFiles, NeverReplacesAnotherFile)
{
    const std::string original = make("a.png", "first");
    SecuredName name(&cipher_);
    // Computes the hidden path without renaming anything. The name is the same on each call, so a
    // file planted there blocks the hide that follows.
    ASSERT_TRUE(name.hiddenPathOf(original, false));
    const std::string taken = name.text();
    std::ofstream(taken) << "someone else";

    EXPECT_FALSE(name.hide(original, false));
    EXPECT_EQ(read(original), "first");
    EXPECT_EQ(read(taken), "someone else");

    // And back: unhiding onto an existing plain name fails too.
    fs::remove(original);
    const std::string plain = make("a.png", "second");
    // The planted file's name deciphers to a.png, which exists again, so the unhide must fail and
    // leave both files as they were.
    EXPECT_FALSE(name.unhide(taken, false));
    EXPECT_EQ(read(plain), "second");
    EXPECT_EQ(read(taken), "someone else");
}

TEST_F(SecuredNameFiles, CraftedNamesCannotMoveAFileElsewhere)
{
    SecuredName coder(&cipher_);
    // Enciphers a title that contains a separator. If unhide joined the deciphered text to the
    // folder unchecked, the file would land one level up.
    ASSERT_TRUE(coder.encode("../escaped"));
    const std::string crafted = make(coder.text() + ".sm!", "data");
    EXPECT_FALSE(coder.unhide(crafted, false));
    EXPECT_TRUE(fs::exists(crafted));
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "escaped"));
    // When the deciphered title is refused, the lookup falls back to the path it was given.
    EXPECT_EQ(PlainNameOfSecuredFile(crafted, &cipher_), crafted);
}

TEST_F(SecuredNameFiles, RenameNoReplaceReportsATakenName)
{
    const std::string a = make("a", "A");
    const std::string b = make("b", "B");
    // The result is an errno value, with 0 for success, so callers can tell a taken name (EEXIST)
    // from a missing source (ENOENT).
    EXPECT_EQ(RenameNoReplace(a, b), EEXIST);
    EXPECT_EQ(read(a), "A");
    EXPECT_EQ(read(b), "B");
    EXPECT_EQ(RenameNoReplace(a, (dir_ / "c").string()), 0);
    EXPECT_EQ(read((dir_ / "c").string()), "A");
    EXPECT_EQ(RenameNoReplace((dir_ / "missing").string(), (dir_ / "d").string()), ENOENT);
}

} // namespace
} // namespace quarn
