// The news controller on its own: engine events reach the page by posting (an engine thread
// never waits for the user-interface thread, so a stop that waits for the worker cannot
// deadlock), and leaving a group empties that group's cached bodies only.
#include "news/config_access/news_config.h"
#include "news/news_desk.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/tests/news_test_support.h"
#include "news/ui/news_interface.h"
#include "news/ui/news_list_texts.h"
#include "news/ui/news_tab.h"
#include "shell/controls/list_ctrl_ex.h"
#include "shell/tests/shell_test_support.h"
#include "testing/needs_assertions.h"

#include <QLabel>
#include <QTreeView>

#include <functional>
#include <thread>

namespace quarn {
namespace {

namespace fs = std::filesystem;

using quarn::testing::PumpUntil;
using quarn::testing::QtApplicationEnvironment;
using quarn::testing::TestApplication;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class NewsInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        NewsConfig& config = NewsConfig::global();
        config.removeAllSessions();
        ASSERT_TRUE(config.setStandardFolders(temp_.path().c_str()));
        config.setWorkOffline(true);
        config.options().setCacheMode(NewsOptions::kNoCache);
        session_ = config.addSession("Offline", "127.0.0.1", 1, true);
        ASSERT_NE(session_, nullptr);
        for (const char* name : { "alt.one", "alt.two" })
            session_->files().addGroup(
                session_->subscribedList(), std::make_unique<NNTPGroup>(session_, name));
    }
    void TearDown() override
    {
        news_.reset();
        NewsConfig::global().removeAllSessions();
        NewsConfig::global().setWorkOffline(false);
    }

    newstest::TempFolder temp_;
    NNTPSession* session_ = nullptr;
    std::unique_ptr<NewsInterface> news_ = std::make_unique<NewsInterface>();
};

TEST_F(NewsInterfaceTest, EngineEventsArePostedSoTheWorkerNeverWaitsForThePage)
{
    NewsTab tab(*news_);
    NNTPGroup* group = session_->subscribedList().find("alt.one");
    group->setStatusText("Headers 1 to 5");
    // The event comes on another thread while this thread handles no events at all: it must
    // return at once (a send would wait here for ever).
    std::thread worker([&] { news_->Update(group, "NNTPGroup", NNTPGroup::kStatusEvent); });
    worker.join();
    EXPECT_EQ(tab.status()->text().toStdString(), "Ready");
    ASSERT_TRUE(PumpUntil([&] { return tab.status()->text() == QStringLiteral("Headers 1 to 5"); }));

    // An empty status text and events of other subjects change nothing.
    group->setStatusText("");
    news_->Update(group, "NNTPGroup", NNTPGroup::kStatusEvent);
    news_->Update(group, "NNTPSession", NNTPGroup::kStatusEvent);
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.status()->text().toStdString(), "Headers 1 to 5");
}

// The controller is the user-interface thread's: its update only posts, and what a worker could
// reach besides (a notice handled, a refusal told, the program's end, a command) stops the
// program where assertions are on, before it races the page, naming what was reached.
TEST_F(NewsInterfaceTest, TheControllerReachedFromAWorkerStopsTheProgramNamingIt)
{
    QUARN_NEEDS_ASSERTIONS();
    const struct {
        const char* call;
        std::function<void()> make;
        const char* report;
    } calls[] = {
        { "a notice handled", [&] { news_->processNotice(std::make_unique<NewsNotice>()); },
            "processNotice: used off the user-interface thread" },
        { "a refusal told", [&] { news_->tellRefused("/tmp/a.jpg", "refused"); },
            "tellRefused: used off the user-interface thread" },
        { "the program's end", [&] { news_->requestStop(); },
            "requestStop: used off the user-interface thread" },
        { "the group let go", [&] { (void)news_->closeGroup(); },
            "closeGroup: used off the user-interface thread" },
        { "a session shown", [&] { news_->displayNewsGroups("Offline"); },
            "displayNewsGroups: used off the user-interface thread" },
        { "a stop", [&] { (void)news_->stopDownload(false); },
            "stopDownload: used off the user-interface thread" },
        { "destroyed", [&] { news_.reset(); }, "NewsInterface: destroyed off the user-interface thread" },
    };
    for (const auto& c : calls)
        EXPECT_DEATH(
            {
                std::thread worker(c.make);
                worker.join();
            },
            c.report)
            << c.call;
}

TEST_F(NewsInterfaceTest, LeavingAGroupEmptiesOnlyThatGroupsCachedBodies)
{
    ListCtrlEx list;
    news_->setupGroupList(&list);
    NNTPGroup* one = session_->subscribedList().find("alt.one");
    NNTPGroup* two = session_->subscribedList().find("alt.two");
    for (NNTPGroup* g : { one, two }) {
        newstest::writeFile(fs::path(g->cacheFolder()) / "7", "body");
        ASSERT_TRUE(g->articleList().saveArticleList());
    }
    ASSERT_TRUE(news_->displayNewsArticles("Offline", "alt.one", 1));
    ASSERT_TRUE(news_->displayNewsArticles("Offline", "alt.two", 1));
    EXPECT_FALSE(fs::exists(fs::path(one->cacheFolder()) / "7"));
    EXPECT_TRUE(fs::exists(one->articleList().articleListPath()));
    EXPECT_TRUE(fs::exists(fs::path(two->cacheFolder()) / "7"));
    // Opening the group that is shown again neither leaves nor refills it.
    EXPECT_FALSE(news_->displayNewsArticles("Offline", "alt.two", 1));
    EXPECT_TRUE(fs::exists(fs::path(two->cacheFolder()) / "7"));
}

TEST_F(NewsInterfaceTest, AttachmentsAreShownOnlyFromInsideTheGroupsDownloadFolder)
{
    std::vector<std::pair<std::string, int>> shown;
    news_->setFileShower([&](const std::string& path, int mode) { shown.emplace_back(path, mode); });
    const std::string folder = NewsConfig::global().downloadPlace().folderFor("alt.one");
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder);
    newstest::writeFile(fs::path(folder) / "harbour.png", "picture");
    newstest::writeFile(temp_.path() / "outside.png", "elsewhere");
    fs::create_symlink(temp_.path() / "outside.png", fs::path(folder) / "link.png");

    // Stored names are cut to their last component and looked for in the group's folder; a
    // link or a missing file is not shown.
    EXPECT_EQ(NewsInterface::downloadedPath("alt.one", "../../harbour.png"),
        (fs::path(folder) / "harbour.png").string());
    EXPECT_EQ(NewsInterface::downloadedPath("alt.one", ".."), "");
    EXPECT_EQ(NewsInterface::downloadedPath("../alt.one", "harbour.png"), "");
    ArticleInfo article;
    article.row.groupName = "alt.one";
    article.row.state = NNTPArticle::kAttachment;
    article.decodedFiles = { (temp_.path() / "outside.png").string(),
        (fs::path(folder) / "link.png").string(), (fs::path(folder) / "gone.png").string() };
    EXPECT_EQ(news_->showAttachments(article), 0);
    EXPECT_TRUE(shown.empty());

    // With no attachment shown, the article's own decoded file is (by the double-click settings).
    article.decodedFileName = "/somewhere/else/harbour.png";
    EXPECT_EQ(news_->showAttachments(article), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, (fs::path(folder) / "harbour.png").string());
    EXPECT_EQ(shown[0].second, NewsInterface::kShowDoubleClick);

    // Nothing is shown while another page of the left pane is active, or for a failed article.
    news_->setNewsPageShown([] { return false; });
    EXPECT_EQ(news_->showAttachments(article), 0);
    news_->setNewsPageShown([] { return true; });
    article.row.state = NNTPArticle::kError;
    EXPECT_EQ(news_->showAttachments(article), 0);
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(NewsInterfaceTest, ADecodedNoticeFindsItsArticleByItsNamesAndDoesNothingOnceItIsGone)
{
    std::vector<std::string> shown;
    news_->setFileShower([&](const std::string& path, int) { shown.push_back(path); });
    const std::string folder = NewsConfig::global().downloadPlace().folderFor("alt.one");
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder);
    const fs::path file = fs::path(folder) / "harbour.png";
    newstest::writeFile(file, "picture");
    auto article = std::make_unique<NNTPArticle>(session_);
    article->header().setNumber(7);
    article->setState(NNTPArticle::kAttachment);
    article->setAfterDownloadAction(NewsInterface::kActionOpen);
    article->setDecodedNames(file.string(), "");
    session_->subscribedList().find("alt.one")->articleList().addArticle(std::move(article), false);

    auto notice = [](const char* session, const char* group, int32_t number) {
        auto n = std::make_unique<NewsNotice>();
        n->code = news_notice::kDecodedReady;
        n->sessionName = session;
        n->groupName = group;
        n->number = number;
        n->files = { "harbour.png" };
        return n;
    };
    // The notice names the article; what is shown is what the group holds when it arrives.
    news_->processNotice(notice("Offline", "alt.one", 7));
    EXPECT_EQ(shown, std::vector<std::string> { file.string() });

    // An article, group or session that is not there (any more) is not found: nothing is shown.
    const struct {
        const char* session;
        const char* group;
        int32_t number;
    } gone[] = { { "Offline", "alt.one", 8 }, { "Offline", "alt.two", 7 }, { "Other", "alt.one", 7 } };
    for (const auto& g : gone) {
        news_->processNotice(notice(g.session, g.group, g.number));
        EXPECT_EQ(shown.size(), 1u) << g.session << " " << g.group << " " << g.number;
    }
    ASSERT_TRUE(session_->files().removeGroup(session_->subscribedList(), "alt.one", false));
    news_->processNotice(notice("Offline", "alt.one", 7));
    EXPECT_EQ(shown.size(), 1u);
}

// The controller keeps the names of the group it shows, never the group: a group removed behind
// its back is gone for every later command, which then does nothing (no stale object is used).
TEST_F(NewsInterfaceTest, AGroupRemovedWhileShownIsGoneForEveryLaterCommand)
{
    ListCtrlEx list;
    NewsTab tab(*news_);
    news_->setupGroupList(&list);
    NNTPGroup* one = session_->subscribedList().find("alt.one");
    auto article = std::make_unique<NNTPArticle>(session_);
    article->header().setNumber(7);
    article->header().setSubject("harbour.png");
    ASSERT_TRUE(one->articleList().addArticle(std::move(article), false));
    ASSERT_TRUE(one->articleList().saveArticleList());
    ASSERT_TRUE(tab.openNewsGroup("alt.one", "Offline"));
    EXPECT_EQ(news_->currentGroup(), (NewsGroupId { "Offline", "alt.one" }));
    // The worker loads the headers from the cache meanwhile.
    ASSERT_TRUE(PumpUntil([&] {
        news_->fillArticleList();
        return list.GetItemCount() == 1;
    }));
    ASSERT_TRUE(session_->files().removeGroup(session_->subscribedList(), "alt.one", false));

    // The rows shown stay; what would touch the group finds it gone.
    list.SetCheckState(0, NewsInterface::kMarked);
    for (int command : { NewsInterface::kCmdDownloadMarked, NewsInterface::kCmdNextHeaders,
             NewsInterface::kCmdDownloadAll, NewsInterface::kCmdMarkAll })
        news_->onArticleCommand(command);
    news_->openArticle(7);
    EXPECT_EQ(news_->queueCompleteSets(), 0);
    EXPECT_TRUE(news_->stopDownload(true));
    auto status = std::make_unique<NewsNotice>();
    status->code = news_notice::kStatusText;
    status->sessionName = "Offline";
    status->groupName = "alt.one";
    status->text = "Headers 1 to 5";
    news_->processNotice(std::move(status));
    EXPECT_EQ(tab.status()->text().toStdString(), "Headers 1 to 5");
    EXPECT_EQ(list.GetItemCount(), 1);
    ASSERT_NE(tab.groupItem("Offline", "alt.one"), nullptr);
    tab.updateGroupItem("Offline", "alt.one");
    EXPECT_EQ(tab.groupItem("Offline", "alt.one"), nullptr);
    // Opening another group leaves the gone one without touching it.
    EXPECT_TRUE(news_->displayNewsArticles("Offline", "alt.two", 1));
    EXPECT_EQ(news_->currentGroup(), (NewsGroupId { "Offline", "alt.two" }));
    EXPECT_EQ(news_->closeGroup(), "");
    EXPECT_TRUE(news_->currentGroup().empty());
}

// After Stop the article that was being fetched shows its state as the other articles not had
// do ("-"), not how far its body had come; a percentage still on its way from the worker does not
// bring the number back.
TEST_F(NewsInterfaceTest, StopPutsTheStateOfTheArticleBeingFetchedBack)
{
    constexpr int kState = 2; // the article list's "State" column
    ListCtrlEx list;
    NewsTab tab(*news_);
    news_->setupGroupList(&list);
    NNTPGroup* one = session_->subscribedList().find("alt.one");
    for (int32_t number : { 7, 8 }) {
        auto article = std::make_unique<NNTPArticle>(session_);
        article->header().setNumber(number);
        article->header().setSubject("harbour" + std::to_string(number) + ".png");
        ASSERT_TRUE(one->articleList().addArticle(std::move(article), false));
    }
    ASSERT_TRUE(one->articleList().saveArticleList());
    ASSERT_TRUE(tab.openNewsGroup("alt.one", "Offline"));
    ASSERT_TRUE(PumpUntil([&] {
        news_->fillArticleList();
        return list.GetItemCount() == 2;
    }));
    const auto downloading = [](int32_t number, int percent) {
        auto notice = std::make_unique<NewsNotice>();
        notice->code = news_notice::kDownloading;
        notice->sessionName = "Offline";
        notice->groupName = "alt.one";
        notice->number = number;
        notice->percent = percent;
        return notice;
    };
    news_->processNotice(downloading(7, 40));
    EXPECT_EQ(list.GetItemText(0, kState), "40%");
    EXPECT_EQ(list.GetItemText(1, kState), "-");

    EXPECT_TRUE(news_->stopDownload(false));
    EXPECT_EQ(tab.status()->text().toStdString(), "Download stopped.");
    EXPECT_EQ(list.GetItemText(0, kState), "-");
    news_->processNotice(downloading(7, 60)); // sent before the worker stopped
    EXPECT_EQ(list.GetItemText(0, kState), "-");
    EXPECT_EQ(list.GetItemText(1, kState), "-");
}

TEST(NewsColumnWidths, SettingsTextGivesOneWidthPerColumnAndDefaultsFillTheRest)
{
    const std::vector<int> defaults = { 200, 60, 60, 200 };
    const struct {
        std::string text;
        std::vector<int> widths;
    } kCases[] = {
        { "", defaults }, { "150 40 45 300", { 150, 40, 45, 300 } },
        { "150,40", { 150, 40, 60, 200 } }, // missing widths keep their defaults
        { "0 -5 x 90 1 2 3", { 200, 5, 90, 1 } }, // a zero width is no width; extra ones are not read
        { std::string(48, ' ') + "77", { 7, 60, 60, 200 } }, // only the first 49 characters count
    };
    for (const auto& c : kCases)
        EXPECT_EQ(NewsListTexts::parseColumnWidths(c.text, defaults), c.widths) << c.text;
}

TEST_F(NewsInterfaceTest, TheGroupListShowsSubscribedAndVisitedGroupsInTheStoredWidths)
{
    session_->subscribedList().find("alt.two")->record().setSubscribed(0);
    session_->files().addGroup(
        session_->subscribedList(), std::make_unique<NNTPGroup>(session_, "alt.three"));
    session_->subscribedList().find("alt.three")->record().setSubscribed(2);
    ListCtrlEx list;
    news_->setColumnWidths("150 40", "");
    news_->setupGroupList(&list);
    news_->displayNewsGroups("Offline");
    std::vector<std::string> names;
    for (int i = 0; i < list.GetItemCount(); ++i)
        names.push_back(list.GetItemText(i, 0));
    EXPECT_EQ(names, (std::vector<std::string> { "alt.one", "alt.three" }));
    EXPECT_EQ(news_->rowPicture(0), NewsInterface::kPictureGroup);
    EXPECT_EQ(news_->rowPicture(1), NewsInterface::kPictureVisitedGroup);
    EXPECT_EQ(list.reportView()->columnWidth(0), 150);
    EXPECT_EQ(list.reportView()->columnWidth(1), 40);
    EXPECT_EQ(list.reportView()->columnWidth(2), 60);
}

TEST(NewsRowTexts, SizeAndStateColumns)
{
    const struct {
        int state;
        int picture;
    } kPictures[] = { { NNTPArticle::kUnknown, NewsInterface::kPictureNew },
        { NNTPArticle::kEmpty, NewsInterface::kPictureNew },
        { NNTPArticle::kNotCached, NewsInterface::kPictureNew },
        { NNTPArticle::kAttachment, NewsInterface::kPictureFile },
        { NNTPArticle::kNoAttachment, NewsInterface::kPictureNoFile },
        { NNTPArticle::kIncomplete, NewsInterface::kPictureNoFile },
        { NNTPArticle::kError, NewsInterface::kPictureError }, { 9, NewsInterface::kPictureError } };
    for (const auto& c : kPictures)
        EXPECT_EQ(NewsInterface::articlePicture(c.state), c.picture) << c.state;
    EXPECT_EQ(NewsListTexts::sizeText(0), "1KB");
    EXPECT_EQ(NewsListTexts::sizeText(2047), "1KB");
    EXPECT_EQ(NewsListTexts::sizeText(2048), "2KB");
    EXPECT_EQ(NewsListTexts::stateText(NNTPArticle::kUnknown, false), "-");
    EXPECT_EQ(NewsListTexts::stateText(NNTPArticle::kAttachment, false), "Attachment");
    EXPECT_EQ(NewsListTexts::stateText(NNTPArticle::kIncomplete, true), "100%");
    EXPECT_EQ(GroupNameOfItemText("alt.binaries.x (12)"), "alt.binaries.x");
}

// The combine dialog offers the parts of one post in the order their subjects number them,
// whatever order the list had them in; lines of several posts, or not parts, stay as given.
TEST(NewsListTexts, TheCombineDialogOffersThePartsOfOnePostInTheirOrder)
{
    using Lines = std::vector<std::pair<int32_t, std::string>>;
    const struct {
        Lines given;
        Lines offered;
    } kCases[] = {
        { { { 7, "pear.bmp (3/3)" }, { 5, "pear.bmp (1/3)" }, { 6, "pear.bmp [2/3]" } },
            { { 5, "pear.bmp (1/3)" }, { 6, "pear.bmp [2/3]" }, { 7, "pear.bmp (3/3)" } } },
        // A part posted twice keeps its two lines, in the list's order.
        { { { 9, "p (2/2)" }, { 4, "p (1/2)" }, { 3, "p (1/2)" } },
            { { 4, "p (1/2)" }, { 3, "p (1/2)" }, { 9, "p (2/2)" } } },
        { { { 2, "a (2/2)" }, { 1, "b (1/2)" } }, { { 2, "a (2/2)" }, { 1, "b (1/2)" } } },
        { { { 2, "z part" }, { 1, "a (1/2)" } }, { { 2, "z part" }, { 1, "a (1/2)" } } },
        { {}, {} },
    };
    for (const auto& c : kCases)
        EXPECT_EQ(NewsListTexts::inPartOrder(c.given), c.offered)
            << (c.given.empty() ? "" : c.given[0].second);
}

} // namespace
} // namespace quarn
