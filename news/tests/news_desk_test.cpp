// The engine as the user interface asks it: every request names its session, group and article,
// the answers are copies, and a request on a session or group that is gone says so and changes
// nothing.
#include "news/config_access/news_config.h"
#include "news/news_desk.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/tests/news_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace quarn {
namespace {

namespace fs = std::filesystem;

class NewsDeskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config_.setStandardFolders(temp_.path().c_str()));
        config_.setWorkOffline(true);
        session_ = config_.addSession("Offline", "news.example", 119, true);
        ASSERT_NE(session_, nullptr);
        session_->files().addGroup(
            session_->subscribedList(), std::make_unique<NNTPGroup>(session_, "alt.one"));
        group_ = session_->subscribedList().find("alt.one");
        ASSERT_NE(group_, nullptr);
        for (int32_t number : { 5, 6 }) {
            auto article = std::make_unique<NNTPArticle>(session_);
            article->header().setNumber(number);
            article->header().setSubject("harbour.png (" + std::to_string(number - 4) + "/2)");
            article->header().setAuthor("poster@example");
            article->setState(NNTPArticle::kEmpty);
            ASSERT_TRUE(group_->articleList().addArticle(std::move(article), false));
        }
    }

    newstest::TempFolder temp_;
    NewsConfig config_;
    NNTPSession* session_ = nullptr;
    NNTPGroup* group_ = nullptr;
    NewsDesk desk_ { config_ };
};

TEST_F(NewsDeskTest, CopiesNameTheirGroupAndFollowTheGroupAsItIsNow)
{
    const NewsGroupId id { "Offline", "alt.one" };
    const std::optional<GroupSummary> summary = desk_.group(id);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->session, "Offline");
    EXPECT_EQ(summary->name, "alt.one");
    EXPECT_EQ(summary->unreadCount, 2);
    EXPECT_EQ(summary->subscribed, 1);
    EXPECT_EQ(desk_.articleCount(id), 2u);
    EXPECT_EQ(desk_.sessionHost("Offline"), "news.example");

    // A copy is the article as the group had it when asked: a later change shows in the next copy
    // only.
    std::optional<ArticleInfo> before = desk_.setAction(id, 6, 3);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->row.number, 6);
    EXPECT_EQ(before->row.subject, "harbour.png (2/2)");
    EXPECT_EQ(before->row.groupName, "alt.one");
    EXPECT_EQ(before->action, 3);
    EXPECT_EQ(desk_.resetArticle(id, 6), NewsDesk::Answer::kDone);
    EXPECT_EQ(desk_.markAllRead(id), NewsDesk::Answer::kDone);
    EXPECT_EQ(desk_.group(id)->unreadCount, 0) << "marked read, yet counted unread";
    EXPECT_EQ(before->row.state, NNTPArticle::kEmpty);
    EXPECT_EQ(desk_.article(id, 6)->row.state, NNTPArticle::kNoAttachment);
    // Both parts are known: the post is whole.
    EXPECT_EQ(desk_.multipartState(id, 5), 2);
    EXPECT_EQ(desk_.resetArticle(id, 99), NewsDesk::Answer::kRefused);
    EXPECT_FALSE(desk_.article(id, 99));
}

TEST_F(NewsDeskTest, ARequestOnASessionOrGroupThatIsGoneSaysSoAndQueuesNothing)
{
    const NewsGroupId kGone[]
        = { { "Offline", "alt.two" }, { "Other", "alt.one" }, { "", "alt.one" }, { "Offline", "" } };
    for (const NewsGroupId& id : kGone) {
        SCOPED_TRACE(id.session + " / " + id.group);
        EXPECT_FALSE(desk_.hasGroup(id));
        EXPECT_FALSE(desk_.group(id));
        EXPECT_FALSE(desk_.articleCount(id));
        EXPECT_FALSE(desk_.busy(id));
        EXPECT_FALSE(desk_.queuedCount(id));
        EXPECT_TRUE(desk_.rows(id, 0, 10).empty());
        EXPECT_FALSE(desk_.article(id, 5));
        EXPECT_FALSE(desk_.setAction(id, 5, 2));
        EXPECT_EQ(desk_.queueBatch(id, { 5, 6 }, 2), 0u);
        EXPECT_FALSE(desk_.queueAlone(id, 5, 2));
        EXPECT_EQ(desk_.queueSet(id, { 5, 6 }, 2), 0u);
        EXPECT_FALSE(desk_.queueWholePost(id, 5, 2));
        EXPECT_EQ(desk_.queueCompleteSets(id, 2), 0);
        EXPECT_EQ(desk_.multipartState(id, 5), 1);
        for (NewsDesk::Answer answer : { desk_.open(id, nullptr, {}), desk_.detach(id, nullptr),
                 desk_.stop(id, true), desk_.saveReadMarks(id), desk_.leave(id, true, true),
                 desk_.markAllRead(id), desk_.queueMarker(id, NNTPArticle::kDownloadHeaders),
                 desk_.resetArticle(id, 5), desk_.resetAllArticles(id), desk_.removeGroup(id) })
            EXPECT_EQ(answer, NewsDesk::Answer::kGone);
    }
    // The group that is there was left alone.
    EXPECT_EQ(group_->queuedCount(), 0u);
    EXPECT_EQ(desk_.article({ "Offline", "alt.one" }, 5)->row.state, NNTPArticle::kEmpty);
    EXPECT_FALSE(desk_.sessionHost("Other"));
    EXPECT_FALSE(desk_.sessionFilters("Other"));
    EXPECT_TRUE(desk_.subscribedGroups("Other").empty());
}

TEST_F(NewsDeskTest, ASessionGoneAnswersGoneToEverySessionRequestAndNothingIsMade)
{
    for (const std::string session : { "Other", "" }) {
        SCOPED_TRACE(session);
        EXPECT_FALSE(desk_.sessionSettings(session));
        EXPECT_FALSE(desk_.readGroupLists(session));
        EXPECT_FALSE(desk_.listDownload(session));
        EXPECT_EQ(desk_.renameSession(session, "Renamed"), RenameResult::kGone);
        SessionSettings settings;
        settings.name = "Renamed";
        settings.server = "news.example";
        EXPECT_EQ(desk_.applySessionSettings(session, settings).rename, RenameResult::kGone);
        for (NewsDesk::Answer answer :
            { desk_.removeSession(session), desk_.addGroups(session, { GroupListEntry { "alt.new" } }),
                desk_.applySubscriptions(session, { GroupChoice { GroupListEntry { "alt.new" }, true } }),
                desk_.startListDownload(session), desk_.stopListDownload(session) })
            EXPECT_EQ(answer, NewsDesk::Answer::kGone);
    }
    EXPECT_EQ(desk_.sessionNames(), std::vector<std::string> { "Offline" });
    EXPECT_FALSE(desk_.hasGroup({ "Offline", "alt.new" }));
}

// What the sheet reads is what it stores: settings given back whole come out again as given, the
// new name with them, and the session's list is written under that name.
TEST_F(NewsDeskTest, SettingsStoredAreReadBackUnderTheNewName)
{
    SessionSettings settings = *desk_.sessionSettings("Offline");
    EXPECT_EQ(settings.name, "Offline");
    EXPECT_EQ(settings.server, "news.example");
    EXPECT_TRUE(settings.makeDefault); // the only session is the default one
    settings.name = "Renamed";
    settings.server = "news.other.example";
    settings.port = 1119;
    settings.timeoutMs = 2500;
    settings.loginRequired = true;
    settings.user = "reader";
    settings.password = "secret";
    settings.filters.setEnabled(true);
    settings.filters.setMinSize(7);
    const SettingsStored stored = desk_.applySessionSettings("Offline", settings);
    EXPECT_EQ(stored.rename, RenameResult::kRenamed);
    EXPECT_EQ(stored.name, "Renamed");
    EXPECT_TRUE(stored.groupsSaved);
    EXPECT_TRUE(stored.filterSaved);
    EXPECT_FALSE(desk_.sessionSettings("Offline"));
    const std::optional<SessionSettings> read = desk_.sessionSettings("Renamed");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->server, "news.other.example");
    EXPECT_EQ(read->port, 1119);
    EXPECT_EQ(read->timeoutMs, 2500);
    EXPECT_TRUE(read->loginRequired);
    EXPECT_EQ(read->user, "reader");
    EXPECT_EQ(read->password, "secret");
    EXPECT_TRUE(read->filters.enabled());
    EXPECT_EQ(read->filters.minSize(), 7);
    EXPECT_TRUE(desk_.hasGroup({ "Renamed", "alt.one" }));
    EXPECT_TRUE(fs::exists(fs::path(session_->getFolder()) / "Renamed_Sub.dat"));

    // A refused name stores nothing else either.
    settings.name = "../out";
    settings.server = "news.third.example";
    EXPECT_EQ(desk_.applySessionSettings("Renamed", settings).rename, RenameResult::kInvalidName);
    EXPECT_EQ(desk_.sessionSettings("Renamed")->server, "news.other.example");
}

// The session sheet's default button shows which session is the default one: the settings read
// say so for that session alone, a session given back with the button pressed becomes the
// default, one given back with it clear changes nothing, and "Config.dat" (line 7 of each
// session's block) and a configuration loaded from it agree.
TEST_F(NewsDeskTest, TheDefaultSessionIsTheOneTheSettingsSayAndConfigDatKeepsIt)
{
    SessionSettings second;
    second.name = "Second";
    second.server = "news.second.example";
    ASSERT_FALSE(desk_.addSession(second).name.empty());
    SessionSettings third;
    third.name = "Third";
    third.server = "news.third.example";
    ASSERT_FALSE(desk_.addSession(third).name.empty());

    const auto defaultsShown = [&] {
        std::vector<std::string> shown;
        for (const std::string& name : desk_.sessionNames())
            if (desk_.sessionSettings(name)->makeDefault)
                shown.push_back(name);
        return shown;
    };
    // What line 7 of each session's block says, in the file's order.
    const auto defaultLines = [&] {
        std::istringstream file(newstest::readFile(fs::path(config_.newsFolder()) / "Config.dat"));
        std::string line, flags;
        std::getline(file, line); // the options
        for (int n = 1; std::getline(file, line); ++n) {
            if (n == 7)
                flags += line;
            if (n == 13)
                n = 0;
        }
        return flags;
    };
    const auto loadedDefault = [&] {
        NewsConfig loaded;
        EXPECT_TRUE(loaded.setStandardFolders(temp_.path().c_str()));
        EXPECT_TRUE(loaded.load());
        const NNTPSession* session = loaded.getDefaultSession();
        return session != nullptr ? std::string(session->name()) : std::string();
    };

    const struct {
        const char* session;
        bool pressed;
        const char* shown;
        const char* lines;
    } steps[] = {
        { "Third", true, "Third", "NNY" },
        { "Offline", false, "Third", "NNY" },
        { "Third", false, "Third", "NNY" },
        { "Second", true, "Second", "NYN" },
        { "Offline", true, "Offline", "YNN" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.session) + (step.pressed ? " pressed" : " not pressed"));
        SessionSettings settings = *desk_.sessionSettings(step.session);
        settings.makeDefault = step.pressed;
        ASSERT_EQ(desk_.applySessionSettings(step.session, settings).rename, RenameResult::kUnchanged);
        EXPECT_EQ(desk_.defaultSession(), step.shown);
        EXPECT_EQ(defaultsShown(), std::vector<std::string> { step.shown });
        ASSERT_TRUE(config_.save());
        EXPECT_EQ(defaultLines(), step.lines);
        EXPECT_EQ(loadedDefault(), step.shown);
    }
}

TEST_F(NewsDeskTest, ARemovedGroupIsGoneForEveryLaterRequestAndItsListIsWritten)
{
    const NewsGroupId id { "Offline", "alt.one" };
    const fs::path listFile = fs::path(session_->getFolder()) / "Offline_Sub.dat";
    ASSERT_TRUE(session_->files().saveGroupList(session_->subscribedList(), false, false));
    ASSERT_NE(newstest::readFile(listFile).find("alt.one"), std::string::npos);
    EXPECT_EQ(desk_.removeGroup(id), NewsDesk::Answer::kDone);
    EXPECT_FALSE(desk_.hasGroup(id));
    EXPECT_EQ(desk_.stop(id, false), NewsDesk::Answer::kGone);
    EXPECT_FALSE(desk_.article(id, 5));
    // The subscribed list on the disk no longer names it.
    ASSERT_TRUE(fs::exists(listFile));
    const std::string list = newstest::readFile(listFile);
    EXPECT_EQ(list.find("alt.one"), std::string::npos) << list;
}

TEST_F(NewsDeskTest, LeavingWithoutACacheDropsOnlyThatGroupsBodiesAndKeepsItsHeaderList)
{
    session_->files().addGroup(session_->subscribedList(), std::make_unique<NNTPGroup>(session_, "alt.two"));
    NNTPGroup* two = session_->subscribedList().find("alt.two");
    for (NNTPGroup* g : { group_, two }) {
        newstest::writeFile(fs::path(g->cacheFolder()) / "7", "body");
        ASSERT_TRUE(g->articleList().saveArticleList());
    }
    EXPECT_EQ(desk_.leave({ "Offline", "alt.one" }, false, false), NewsDesk::Answer::kDone);
    EXPECT_TRUE(fs::exists(fs::path(group_->cacheFolder()) / "7"));
    EXPECT_EQ(desk_.leave({ "Offline", "alt.one" }, true, true), NewsDesk::Answer::kDone);
    EXPECT_FALSE(fs::exists(fs::path(group_->cacheFolder()) / "7"));
    EXPECT_TRUE(fs::exists(group_->articleList().articleListPath()));
    EXPECT_TRUE(fs::exists(fs::path(two->cacheFolder()) / "7"));
    // markRead: what has no attachment is read, and the group counts nothing unread.
    EXPECT_EQ(desk_.article({ "Offline", "alt.one" }, 5)->row.state, NNTPArticle::kNoAttachment);
    EXPECT_EQ(desk_.group({ "Offline", "alt.one" })->unreadCount, 0);
}

// The group list shows at the next start what the last run kept of each group's total and unread
// count: a run that never reads a group's articles keeps them as they were, and reading the group's
// cache back counts none of its articles twice.
TEST_F(NewsDeskTest, AGroupsCountsAreKeptForTheNextStartAndReadingItsCacheCountsNothingTwice)
{
    const NewsGroupId id { "Offline", "alt.one" };
    group_->articleList().findArticle(5)->setRead(true);
    ASSERT_TRUE(group_->articleList().saveArticleList());
    ASSERT_EQ(desk_.keepGroupCounts("Offline"), NewsDesk::Answer::kDone);
    ASSERT_TRUE(config_.save());

    const auto counts = [&](NewsConfig& config) {
        NNTPGroup* group = config.findSession("Offline")->subscribedList().find("alt.one");
        return group == nullptr
            ? std::pair<int, int> { -1, -1 }
            : std::pair<int, int> { group->record().articleCount(), group->record().unreadCount() };
    };
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        NewsConfig next;
        ASSERT_TRUE(next.setStandardFolders(temp_.path().c_str()));
        ASSERT_TRUE(next.load());
        NewsDesk desk(next);
        const std::optional<GroupSummary> shown = desk.group(id);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->articleCount, 2);
        EXPECT_EQ(shown->unreadCount, 1) << "asking for the group's label lost its unread count";
        // Kept again without the group being opened: the counts stay.
        ASSERT_EQ(desk.keepGroupCounts("Offline"), NewsDesk::Answer::kDone);
        NewsConfig after;
        ASSERT_TRUE(after.setStandardFolders(temp_.path().c_str()));
        ASSERT_TRUE(after.load());
        EXPECT_EQ(counts(after), (std::pair<int, int> { 2, 1 }));
        // Opened (offline, from its cache), in either run: two articles, one unread.
        NNTPGroup* group = next.findSession("Offline")->subscribedList().find("alt.one");
        ASSERT_EQ(group->articleList().loadArticleList(), 2);
        EXPECT_EQ(counts(next), (std::pair<int, int> { 2, 2 - 1 }));
        EXPECT_EQ(group->articleList().countUnread(), 1);
        ASSERT_EQ(desk.keepGroupCounts("Offline"), NewsDesk::Answer::kDone);
    }

    // A list that cannot be written is said so.
    const std::string path = desk_.groupListPath("Offline");
    ASSERT_FALSE(path.empty());
    fs::remove(path);
    fs::create_directories(fs::path(path) / "in the way");
    EXPECT_EQ(desk_.keepGroupCounts("Offline"), NewsDesk::Answer::kRefused);
    EXPECT_EQ(desk_.keepGroupCounts("Gone"), NewsDesk::Answer::kGone);
}

} // namespace
} // namespace quarn
