#include "catalogue/download_dirs.h"
#include "news/config_access/news_config.h"
#include "news/news_config_desk.h"
#include "news/news_desk.h"
#include "news/news_folders_job.h"
#include "news/news_names.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/tests/fake_news_server.h"
#include "news/tests/news_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>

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

// The shared records of the news and its cache set for one test, as they were again after it.
class RecordBases {
public:
    RecordBases(const std::string& news, const std::string& cache)
        : news_(*DownloadDirs::get(DownloadDirs::kNews))
        , cache_(*DownloadDirs::get(DownloadDirs::kNewsCache))
    {
        set(news, cache);
    }
    ~RecordBases()
    {
        *DownloadDirs::get(DownloadDirs::kNews) = news_;
        *DownloadDirs::get(DownloadDirs::kNewsCache) = cache_;
    }
    static void set(const std::string& news, const std::string& cache)
    {
        DownloadDirs::get(DownloadDirs::kNews)->setBase(news.c_str());
        DownloadDirs::get(DownloadDirs::kNewsCache)->setBase(cache.c_str());
    }

private:
    const DownloadDirs news_;
    const DownloadDirs cache_;
};

// The records' folders taken: decoded files go below the news record's base by its group
// level, and the cache with its lists and bodies moves whole to the cache record's base, where
// a new start finds it again. Going back moves it back.
TEST_F(NewsConfigDeskTest, TakingTheRecordsMovesTheCacheWhole)
{
    const fs::path oldRoot = program() / "news" / "cache";
    const fs::path group = "news.invalid/alt.pictures";
    const std::map<std::string, std::string> files = { { "article.list", "headers" },
        { "decoded.list", "7\tharbour.jpg\t\tharbour.jpg\n" }, { "7", "body seven" }, { "8", "body eight" } };
    for (const auto& [name, bytes] : files)
        writeFile(oldRoot / group / name, bytes);
    writeFile(oldRoot / "notes.txt", "the user's");
    const fs::path newRoot = temp_.path() / "root" / "Cache";
    RecordBases bases((temp_.path() / "root" / "News").string(), newRoot.string());

    const NewsFoldersTaken taken = desk_.takeDownloadFolders();
    EXPECT_TRUE(taken.ok) << taken.errorText;
    EXPECT_EQ(desk_.cacheFolder(), newRoot.string());
    EXPECT_EQ(
        desk_.downloadFolderFor("alt.pictures"), (temp_.path() / "root" / "News" / "alt.pictures").string());
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(readFile(newRoot / group / name), bytes) << name;
        EXPECT_FALSE(fs::exists(oldRoot / group / name)) << name;
    }
    EXPECT_EQ(readFile(oldRoot / "notes.txt"), "the user's");

    NewsConfig again;
    ASSERT_TRUE(again.setStandardFolders(program().c_str()));
    EXPECT_EQ(again.cacheFolder(), newRoot.string());

    // Taken again unchanged: nothing moves. Back to the old root: everything goes back.
    EXPECT_TRUE(desk_.takeDownloadFolders().ok);
    EXPECT_EQ(readFile(newRoot / group / "7"), "body seven");
    RecordBases::set((temp_.path() / "root" / "News").string(), oldRoot.string());
    EXPECT_TRUE(desk_.takeDownloadFolders().ok);
    EXPECT_EQ(desk_.cacheFolder(), oldRoot.string());
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(readFile(oldRoot / group / name), bytes) << name;
}

// A cache that cannot follow its record stays, whole, where it is, and is still used; the
// user is told why. An empty record leaves the news without a cache and moves nothing.
TEST_F(NewsConfigDeskTest, ACacheThatCannotMoveStaysInUse)
{
    const fs::path oldRoot = program() / "news" / "cache";
    const fs::path body = oldRoot / "news.invalid" / "alt.pictures" / "7";
    writeFile(body, "body seven");
    writeFile(temp_.path() / "file", "a file where a folder should be");
    struct Case {
        const char* what;
        std::string root;
        bool told;
        std::string cacheFolder;
    };
    const Case cases[] = {
        { "below a file", (temp_.path() / "file" / "Cache").string(), true, oldRoot.string() },
        { "inside the old root", (oldRoot / "inner").string(), true, oldRoot.string() },
        { "no root", "", false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(config_.setCacheFolder(oldRoot.c_str()));
        RecordBases bases((temp_.path() / "News").string(), c.root);
        const NewsFoldersTaken taken = desk_.takeDownloadFolders();
        EXPECT_EQ(taken.ok, !c.told);
        if (c.told) {
            EXPECT_NE(taken.errorText.find(oldRoot.string()), std::string::npos) << taken.errorText;
            EXPECT_NE(taken.errorText.find(c.root), std::string::npos) << taken.errorText;
        }
        EXPECT_EQ(desk_.cacheFolder(), c.cacheFolder);
        EXPECT_EQ(readFile(body), "body seven");
    }
}

// The move never runs under a working group: a worker still busy once the wait for rest is over
// (here stuck in a server's greeting) is asked to stop and the move waits for it to end;
// meanwhile no worker starts. Once the cache is whole at the new root the stopped worker starts
// again, there.
TEST_F(NewsConfigDeskTest, AMoveStopsTheGroupWorkersFirstAndLetsThemGoOn)
{
    newstest::FakeNewsServer server({ .greet = false }); // the worker stays busy in the greeting
    NNTPSession* session = config_.addSession("Fake", "127.0.0.1", server.port(), true);
    ASSERT_NE(session, nullptr);
    session->setTimeout(60000);
    NNTPGroup* group = session->subscribedList().append(
        std::make_unique<NNTPGroup>(session, newstest::FakeNewsServer::kGroup));
    const fs::path oldRoot = program() / "news" / "cache";
    const fs::path groupFolder
        = fs::path(NewsNames::cacheFolderName("127.0.0.1", server.port())) / newstest::FakeNewsServer::kGroup;
    const std::map<std::string, std::string> files
        = { { "7", "body seven" }, { "8", std::string(300000, 'b') } };
    for (const auto& [name, bytes] : files)
        writeFile(oldRoot / groupFolder / name, bytes);
    ASSERT_TRUE(group->start(NNTPGroup::kLoadAndCheck));
    const auto waitUntil = [](const std::function<bool()>& test) {
        while (!test())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    waitUntil([&] { return server.connections() > 0; });

    const fs::path newRoot = temp_.path() / "root" / "Cache";
    RecordBases bases((temp_.path() / "root" / "News").string(), newRoot.string());
    NewsFoldersJob job(config_, 200);
    job.start();
    EXPECT_TRUE(config_.cacheMoving());
    NNTPGroup other(session, "alt.other");
    EXPECT_FALSE(other.start(NNTPGroup::kWorkQueue)) << "a worker started while the cache moves";
    waitUntil([&] { return job.done(); });
    EXPECT_FALSE(group->isRunning()) << "the cache moved under a running worker";
    EXPECT_FALSE(job.progressLine().has_value());

    const NewsFoldersTaken taken = job.finish();
    EXPECT_TRUE(taken.ok) << taken.errorText;
    EXPECT_FALSE(config_.cacheMoving());
    EXPECT_EQ(desk_.cacheFolder(), newRoot.string());
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(readFile(newRoot / groupFolder / name), bytes) << name;
        EXPECT_FALSE(fs::exists(oldRoot / groupFolder / name)) << name;
    }
    EXPECT_TRUE(group->isRunning()) << "the stopped worker was not started again";
    EXPECT_EQ(group->cacheFolder(), (newRoot / groupFolder).string());
    EXPECT_TRUE(group->stop());
    EXPECT_TRUE(other.start(NNTPGroup::kWorkQueue));
    EXPECT_TRUE(other.stop());
    config_.removeAllSessions();
}

// A move that fails part way (one server folder cannot go: the new root holds a file of its
// name) puts back what had moved, so that the old root, still in use, holds the whole cache.
TEST_F(NewsConfigDeskTest, AMoveThatFailsPartWayPutsBackWhatHadMoved)
{
    const fs::path oldRoot = program() / "news" / "cache";
    const std::map<std::string, std::string> files = { { "a.invalid/alt.one/article.list", "list one" },
        { "a.invalid/alt.one/7", "body seven" }, { "b.invalid/alt.two/article.list", "list two" } };
    for (const auto& [name, bytes] : files)
        writeFile(oldRoot / name, bytes);
    const fs::path newRoot = temp_.path() / "root" / "Cache";
    writeFile(newRoot / "b.invalid", "a file of the user's");
    RecordBases bases((temp_.path() / "root" / "News").string(), newRoot.string());

    const NewsFoldersTaken taken = desk_.takeDownloadFolders();
    EXPECT_FALSE(taken.ok);
    EXPECT_NE(taken.errorText.find("b.invalid"), std::string::npos) << taken.errorText;
    EXPECT_EQ(desk_.cacheFolder(), oldRoot.string());
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(readFile(oldRoot / name), bytes) << name;
    EXPECT_FALSE(fs::exists(newRoot / "a.invalid"));
    EXPECT_EQ(readFile(newRoot / "b.invalid"), "a file of the user's");
}

// A session stored by an earlier version with a port no server can listen on is named with its
// port once the configuration is read, its subscribed list is left as it was at the end (no
// failure to write it), the port stays in "Config.dat" until the user mends it, and a mended
// port is kept.
TEST_F(NewsConfigDeskTest, PortsOutOfRangeAreToldKeptAndMended)
{
    auto block = [](const std::string& name, const std::string& port) {
        return name + "\n127.0.0.1\n" + port + "\n0\n\n\nN\nN\nN\n0\nnone\n10000\n\n";
    };
    writeFile(program() / "news" / "Config.dat",
        "1 15 1 0 300 0 1 1 1 1 0 5 1 5\n" + block("Far", "70000") + block("Zero", "0") + block("Below", "-7")
            + block("Low", "1") + block("High", "65535") + block("Std", "119"));
    const std::string farList = "alt.kept 10 1 0 0 1 1\n";
    writeFile(program() / "news" / "Far_Sub.dat", farList);
    ASSERT_EQ(desk_.loadFrom(program().string()), NewsConfigDesk::Loaded::kLoaded);
    ASSERT_EQ(config_.sessionCount(), 6);

    const auto bad = desk_.portsOutOfRange();
    ASSERT_EQ(bad.size(), 3u);
    const std::pair<const char*, int32_t> expected[] = { { "Far", 70000 }, { "Zero", 0 }, { "Below", -7 } };
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(bad[i].session, expected[i].first);
        EXPECT_EQ(bad[i].port, expected[i].second);
    }
    const std::string text = NewsConfigDesk::portsOutOfRangeText(bad);
    for (const char* part : { "\"Far\"", "70000", "\"Zero\"", "port 0,", "\"Below\"", "-7" })
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(NewsConfigDesk::portsOutOfRangeText({}), "");

    // The end of the program: every session's counts are kept or left, none refused.
    NewsDesk desk(config_);
    for (const char* name : { "Far", "Zero", "Below", "Low", "High", "Std" })
        EXPECT_EQ(desk.keepGroupCounts(name), NewsDesk::Answer::kDone) << name;
    EXPECT_EQ(readFile(program() / "news" / "Far_Sub.dat"), farList);
    ASSERT_TRUE(desk_.save().ok);
    const std::string saved = readFile(program() / "news" / "Config.dat");
    EXPECT_NE(saved.find("Far\n127.0.0.1\n70000\n"), std::string::npos) << saved;

    // Mended in its properties: no longer told, and kept so.
    auto settings = desk.sessionSettings("Far");
    ASSERT_TRUE(settings.has_value());
    settings->port = 1119;
    const SettingsStored stored = desk.applySessionSettings("Far", *settings);
    EXPECT_EQ(stored.rename, RenameResult::kUnchanged);
    EXPECT_TRUE(stored.groupsSaved);
    ASSERT_TRUE(desk_.save().ok);
    NewsConfig fresh;
    NewsConfigDesk freshDesk(fresh);
    ASSERT_EQ(freshDesk.loadFrom(program().string()), NewsConfigDesk::Loaded::kLoaded);
    ASSERT_EQ(freshDesk.portsOutOfRange().size(), 2u);
    EXPECT_EQ(freshDesk.portsOutOfRange()[0].session, "Zero");
    EXPECT_EQ(fresh.findSession("Far")->port(), 1119);
}

} // namespace
} // namespace quarn
