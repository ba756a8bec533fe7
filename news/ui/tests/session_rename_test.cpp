// Renaming a session moves its own list and filter files and nothing else; names that would
// climb out of the session's folder or name another file are refused.
#include "news/news_config.h"
#include "news/nntp_session.h"
#include "news/tests/news_test_support.h"
#include "news/ui/session_rename.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

namespace fs = std::filesystem;

class SessionRename : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config_.setStandardFolders(temp_.path().c_str()));
        session_ = config_.addSession("Home", "news.example.invalid", 119, true);
        other_ = config_.addSession("Work", "news.example.invalid", 119, true);
        ASSERT_NE(session_, nullptr);
        folder_ = session_->getFolder();
        for (const char* file : { "Home_Sub.dat", "Home_Filter.dat", "Work_Sub.dat", "All.dat" })
            newstest::writeFile(fs::path(folder_) / file, file);
        fs::create_directories(temp_.path() / "keep");
        newstest::writeFile(temp_.path() / "keep" / "mine", "x");
    }

    newstest::TempFolder temp_;
    NewsConfig config_;
    NNTPSession* session_ = nullptr;
    NNTPSession* other_ = nullptr;
    std::string folder_;
};

TEST_F(SessionRename, OnlyTheSessionsOwnFilesTakeTheNewName)
{
    ASSERT_EQ(RenameSession(config_, *session_, "Holiday"), RenameResult::kRenamed);
    EXPECT_EQ(session_->name(), "Holiday");
    EXPECT_EQ(newstest::readFile(fs::path(folder_) / "Holiday_Sub.dat"), "Home_Sub.dat");
    EXPECT_EQ(newstest::readFile(fs::path(folder_) / "Holiday_Filter.dat"), "Home_Filter.dat");
    EXPECT_FALSE(fs::exists(fs::path(folder_) / "Home_Sub.dat"));
    EXPECT_TRUE(fs::exists(fs::path(folder_) / "Work_Sub.dat"));
    EXPECT_TRUE(fs::exists(fs::path(folder_) / "All.dat"));
}

TEST_F(SessionRename, NamesThatLeaveTheFolderOrClashAreRefused)
{
    const struct {
        const char* name;
        RenameResult result;
    } cases[] = {
        { "", RenameResult::kInvalidName },
        { "..", RenameResult::kInvalidName },
        { "../../keep", RenameResult::kInvalidName },
        { "a/b", RenameResult::kInvalidName },
        { "Work", RenameResult::kNameInUse },
        { "Home", RenameResult::kUnchanged },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RenameSession(config_, *session_, c.name), c.result) << c.name;
        EXPECT_EQ(session_->name(), "Home") << c.name;
    }
    EXPECT_TRUE(fs::exists(fs::path(folder_) / "Home_Sub.dat"));
    EXPECT_TRUE(fs::exists(temp_.path() / "keep" / "mine"));
}

} // namespace
} // namespace quarn
