#include "news/config_access/news_config.h"
#include "news/news_config_desk.h"
#include "news/news_desk.h"
#include "news/tests/news_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarn {
namespace {

using newstest::readFile;
using newstest::TempFolder;
using newstest::writeFile;
namespace fs = std::filesystem;

class NewsConfigDeskTest : public ::testing::Test {
protected:
    // A configuration below the test's folder that clears nothing at its end.
    void SetUp() override
    {
        ASSERT_TRUE(config_.setStandardFolders(program().c_str()));
        config_.options().setCacheMode(NewsOptions::kNoCache);
    }
    fs::path program() const { return temp_.path() / "program"; }

    TempFolder temp_; // removed last, after everything that writes into it
    NewsConfig config_;
    NewsConfigDesk desk_ { config_ };
};

// Every option differs from a new configuration's, so an option the copy or its return forgets
// shows; the value also survives "Config.dat" and a fresh load.
TEST_F(NewsConfigDeskTest, OptionsTravelAsOneValueAndAreKept)
{
    const NewsOptionValues defaults;
    EXPECT_EQ(NewsOptions().values(), defaults);
    NewsOptionValues changed;
    changed.notifyNewGroups = false;
    changed.newGroupsIntervalMinutes = 7;
    changed.notifyFilterApplied = false;
    changed.singleClickOpensGroup = true;
    changed.headersPerDownload = 42;
    changed.markReadOnExit = true;
    changed.autoCombineDecode = false;
    changed.combineDialogOnClick = false;
    changed.autoDisplayAttachments = false;
    changed.option9 = false;
    changed.cacheMode = NewsOptions::kClearAtExit;
    changed.cacheMaxAgeDays = 9;
    changed.dropOldHeaders = 0;
    changed.headerMaxAgeDays = 11;
    desk_.setOptions(changed);
    EXPECT_EQ(desk_.options(), changed);
    EXPECT_EQ(config_.options().headersPerDownload(), 42); // the workers read the same options
    ASSERT_TRUE(desk_.save().ok);

    NewsConfig again;
    NewsConfigDesk againDesk(again);
    EXPECT_EQ(againDesk.loadFrom(program().string()), NewsConfigDesk::Loaded::kLoaded);
    EXPECT_EQ(againDesk.options(), changed);
    again.options().setCacheMode(NewsOptions::kNoCache);
}

TEST_F(NewsConfigDeskTest, LoadingTellsWhatItFoundAndWhatItKeeps)
{
    // Nothing saved yet: the folders are there, the file is not.
    NewsConfig fresh;
    NewsConfigDesk freshDesk(fresh);
    EXPECT_EQ(freshDesk.loadFrom(program().string()), NewsConfigDesk::Loaded::kNoConfig);
    EXPECT_TRUE(fs::is_directory(program() / "news"));

    ASSERT_EQ(desk_.addServer("Kept", "127.0.0.1", 119), NewsConfigDesk::ServerAdded::kAdded);
    ASSERT_TRUE(desk_.save().ok);
    ASSERT_EQ(desk_.addServer("Unsaved", "127.0.0.1", 119), NewsConfigDesk::ServerAdded::kAdded);
    // With a news folder set, a load when unset keeps what is held; a load drops it for the file.
    EXPECT_EQ(desk_.loadIfUnset(program().string()), NewsConfigDesk::Loaded::kLoaded);
    EXPECT_EQ(NewsDesk(config_).sessionNames(), (std::vector<std::string> { "Kept", "Unsaved" }));
    EXPECT_EQ(desk_.loadFrom(program().string()), NewsConfigDesk::Loaded::kLoaded);
    EXPECT_EQ(NewsDesk(config_).sessionNames(), std::vector<std::string> { "Kept" });

    // Without a news folder yet, a load when unset reads the file.
    NewsConfig unset;
    NewsConfigDesk unsetDesk(unset);
    EXPECT_EQ(unsetDesk.loadIfUnset(program().string()), NewsConfigDesk::Loaded::kLoaded);
    EXPECT_EQ(unsetDesk.sessionCount(), 1);

    // A file where the folders would go: told, and nothing is read.
    writeFile(temp_.path() / "blocked", "a file");
    NewsConfig blocked;
    NewsConfigDesk blockedDesk(blocked);
    EXPECT_EQ(blockedDesk.loadFrom((temp_.path() / "blocked").string()), NewsConfigDesk::Loaded::kNoFolders);
    EXPECT_EQ(blockedDesk.sessionCount(), 0);
    EXPECT_EQ(readFile(temp_.path() / "blocked"), "a file");
}

// A save that cannot write answers with the error the user is told and the file it concerns,
// and the file saved before stays whole; so does the program's end.
TEST_F(NewsConfigDeskTest, AFailedSaveIsToldWithItsFile)
{
    ASSERT_EQ(desk_.addServer("Server", "127.0.0.1", 119), NewsConfigDesk::ServerAdded::kAdded);
    const NewsConfigSaved first = desk_.save();
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.path, (program() / "news" / NewsConfig::kConfigFileName).string());
    const std::string before = readFile(first.path);

    // The folder the file is written through becomes a file: every write fails.
    const fs::path news = program() / "news";
    fs::rename(news, program() / "news.moved");
    writeFile(news, "not a folder");
    for (const NewsConfigSaved& saved : { desk_.save(), desk_.close() }) {
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.errorText, "Error: Cannot create News Config.dat file.");
        EXPECT_EQ(saved.path, (news / NewsConfig::kConfigFileName).string());
    }
    EXPECT_EQ(readFile(program() / "news.moved" / NewsConfig::kConfigFileName), before);
}

TEST_F(NewsConfigDeskTest, AServerIsAddedOnlyUnderANewNameAndTheListenerHearsIt)
{
    int heard = 0;
    desk_.setSessionsListener([&heard] { ++heard; });
    ASSERT_EQ(desk_.addServer("Server", "first.invalid", 119), NewsConfigDesk::ServerAdded::kAdded);
    EXPECT_EQ(NewsDesk(config_).defaultSession(), "Server");
    EXPECT_TRUE(fs::is_directory(config_.findSession("Server")->getFolder()));
    EXPECT_EQ(desk_.addServer("Server", "second.invalid", 563), NewsConfigDesk::ServerAdded::kNameInUse);
    EXPECT_EQ(NewsDesk(config_).sessionHost("Server"), "first.invalid");
    EXPECT_EQ(desk_.sessionCount(), 1);
    desk_.announceSessions();
    EXPECT_EQ(heard, 1);
    desk_.setSessionsListener({});
    desk_.announceSessions();
    EXPECT_EQ(heard, 1);
}

TEST_F(NewsConfigDeskTest, FoldersAndCacheClearingAnswerAsTheConfigDoes)
{
    EXPECT_EQ(desk_.cacheFolder(), (program() / "news" / "cache").string());
    EXPECT_EQ(desk_.downloadFolderFor("alt.pictures"), config_.downloadPlace().folderFor("alt.pictures"));
    EXPECT_FALSE(desk_.downloadFolderFor("alt.pictures").empty());

    const fs::path group = program() / "news" / "cache" / "h.invalid" / "alt.test";
    writeFile(group / "1", "body");
    writeFile(group / "article.list", "headers");
    ASSERT_TRUE(desk_.clearCache(NewsConfigDesk::CacheClear::kBodies));
    EXPECT_FALSE(fs::exists(group / "1"));
    EXPECT_EQ(readFile(group / "article.list"), "headers");
    ASSERT_TRUE(desk_.clearCache(NewsConfigDesk::CacheClear::kEverything));
    EXPECT_FALSE(fs::exists(group));
}

} // namespace
} // namespace quarn
