// Renaming a session moves its own list and filter files and nothing else; names that would
// climb out of the session's folder or name another file are refused; and a rename while the
// session's workers connect and write its list is safe: each of them sees one name, whole, and
// no list is written under a name the session no longer has.
#include "news/config_access/news_config.h"
#include "news/news_desk.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/tests/news_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quarn {
namespace {

namespace fs = std::filesystem;

class SessionRename : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config_.setStandardFolders(temp_.path().c_str()));
        session_ = config_.addSession("Home", "news.example.invalid", 119, true);
        ASSERT_NE(config_.addSession("Work", "news.example.invalid", 119, true), nullptr);
        ASSERT_NE(session_, nullptr);
        folder_ = session_->getFolder();
        for (const char* file : { "Home_Sub.dat", "Home_Filter.dat", "Work_Sub.dat", "All.dat" })
            newstest::writeFile(fs::path(folder_) / file, file);
        fs::create_directories(temp_.path() / "keep");
        newstest::writeFile(temp_.path() / "keep" / "mine", "x");
    }

    newstest::TempFolder temp_;
    NewsConfig config_;
    NewsDesk desk_ { config_ };
    NNTPSession* session_ = nullptr;
    std::string folder_;
};

TEST_F(SessionRename, OnlyTheSessionsOwnFilesTakeTheNewName)
{
    ASSERT_EQ(desk_.renameSession("Home", "Holiday"), RenameResult::kRenamed);
    EXPECT_EQ(session_->name(), "Holiday");
    EXPECT_FALSE(desk_.hasSession("Home"));
    EXPECT_EQ(newstest::readFile(fs::path(folder_) / "Holiday_Sub.dat"), "Home_Sub.dat");
    EXPECT_EQ(newstest::readFile(fs::path(folder_) / "Holiday_Filter.dat"), "Home_Filter.dat");
    EXPECT_FALSE(fs::exists(fs::path(folder_) / "Home_Sub.dat"));
    EXPECT_TRUE(fs::exists(fs::path(folder_) / "Work_Sub.dat"));
    EXPECT_TRUE(fs::exists(fs::path(folder_) / "All.dat"));
    EXPECT_EQ(desk_.renameSession("Home", "Again"), RenameResult::kGone);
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
        EXPECT_EQ(desk_.renameSession("Home", c.name), c.result) << c.name;
        EXPECT_EQ(session_->name(), "Home") << c.name;
    }
    EXPECT_EQ(
        desk_.renameSession("Home", std::string(NNTPSession::kMaxText + 1, 'n')), RenameResult::kInvalidName);
    EXPECT_TRUE(fs::exists(fs::path(folder_) / "Home_Sub.dat"));
    EXPECT_TRUE(fs::exists(temp_.path() / "keep" / "mine"));
}

// A file of the new name in the way refuses the rename and leaves every file where it was, the
// one renamed before the clash too: the session must find its list under the name it keeps.
TEST_F(SessionRename, AClashHalfwayPutsBackWhatWasRenamed)
{
    newstest::writeFile(fs::path(folder_) / "Holiday_Filter.dat", "someone else's");
    EXPECT_EQ(desk_.renameSession("Home", "Holiday"), RenameResult::kFileError);
    EXPECT_EQ(session_->name(), "Home");
    EXPECT_EQ(newstest::readFile(fs::path(folder_) / "Home_Sub.dat"), "Home_Sub.dat");
    EXPECT_EQ(newstest::readFile(fs::path(folder_) / "Home_Filter.dat"), "Home_Filter.dat");
    EXPECT_EQ(newstest::readFile(fs::path(folder_) / "Holiday_Filter.dat"), "someone else's");
    EXPECT_FALSE(fs::exists(fs::path(folder_) / "Holiday_Sub.dat"));
}

// A session removed takes its own files with it (and no other session's), so that another
// session of the same server can take its name afterwards, its own files following.
TEST_F(SessionRename, TheNameOfARemovedSessionIsFreeForAnotherOfTheSameServer)
{
    newstest::writeFile(fs::path(folder_) / "Work_Filter.dat", "Work_Filter.dat");
    ASSERT_TRUE(config_.removeSessionByName("Work"));
    EXPECT_FALSE(fs::exists(fs::path(folder_) / "Work_Sub.dat"));
    EXPECT_FALSE(fs::exists(fs::path(folder_) / "Work_Filter.dat"));
    EXPECT_EQ(newstest::readFile(fs::path(folder_) / "Home_Filter.dat"), "Home_Filter.dat");
    EXPECT_TRUE(fs::exists(fs::path(folder_) / "All.dat"));

    ASSERT_EQ(desk_.renameSession("Home", "Work"), RenameResult::kRenamed);
    EXPECT_EQ(newstest::readFile(fs::path(folder_) / "Work_Sub.dat"), "Home_Sub.dat");
    EXPECT_EQ(newstest::readFile(fs::path(folder_) / "Work_Filter.dat"), "Home_Filter.dat");
}

// The session is renamed back and forth while its list thread downloads the server's group list
// from the private INN (each download connects, which reads the name and the host) and another
// worker writes the subscribed list (whose file is named after the session). Built with the
// thread sanitizer this proves the name is never read while it is written; in any build, a list
// written under the old name after the rename would stand in the way of the next rename back.
TEST(SessionRenameWhileWorking, WorkersSeeOneNameAndTheListFollowsIt)
{
    const newstest::InnPeer peer = newstest::innPeer();
    ASSERT_NE(peer.port, 0) << "QUARN_INN_PEER is not set";
    newstest::TempFolder temp;
    NewsConfig config;
    ASSERT_TRUE(config.setStandardFolders(temp.path().c_str()));
    NNTPSession* session = config.addSession("Even", "127.0.0.1", peer.port, true);
    ASSERT_NE(session, nullptr);
    session->setLoginRequired(true);
    session->setUserName(peer.user.c_str());
    session->setPassword(peer.password.c_str());
    session->files().addGroup(session->subscribedList(), std::make_unique<NNTPGroup>(session, "alt.kept"));
    ASSERT_TRUE(session->files().saveGroupList(session->subscribedList(), false, false));
    NewsDesk desk(config);

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 };
    std::atomic<int> badNames { 0 };
    std::thread writer([&] {
        while (!stop.load()) {
            const std::string name = session->name();
            if (name != "Even" && name != "Odd")
                badNames.fetch_add(1);
            if (session->files().saveGroupList(session->subscribedList(), false, false))
                saves.fetch_add(1);
        }
    });
    const char* const names[] = { "Even", "Odd" };
    int downloads = 0;
    // At least 200 renames, and on until the writer has saved a few times (a loaded machine may
    // not run it at all during the first ones); always an even number, so the name is "Even".
    constexpr int kRenames = 200;
    constexpr int kMostRenames = 20000;
    for (int i = 1; i <= kMostRenames; ++i) {
        if (!session->listThreadRunning() && session->startListDownload())
            ++downloads;
        ASSERT_EQ(desk.renameSession(names[(i - 1) % 2], names[i % 2]), RenameResult::kRenamed) << i;
        if (i >= kRenames && i % 2 == 0 && saves.load() >= 3)
            break;
    }
    stop.store(true);
    writer.join();
    EXPECT_TRUE(session->stop());

    EXPECT_EQ(badNames.load(), 0);
    EXPECT_GT(saves.load(), 0);
    EXPECT_GT(downloads, 0);
    EXPECT_EQ(session->name(), "Even");
    const fs::path folder = session->getFolder();
    EXPECT_NE(newstest::readFile(folder / "Even_Sub.dat").find("alt.kept"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "Odd_Sub.dat"));
}

} // namespace
} // namespace quarn
