/*
 * Drives an NNTPGroup's worker thread against news servers and checks what it leaves in the
 * article list, the cache folder, the download folder and the status text. One set of tests posts
 * articles to an INN server over a separate raw connection and has the group read them back; the
 * other runs the group against a scripted fake server that stalls, drops, refuses or garbles
 * replies. The usual path is to make the group, attach an EventLog, start the worker, wait for the
 * headers, queue articles or markers, wait again, then check. Events are recorded on the worker's
 * thread and read on the test's, so the log has its own mutex, and the article list is walked
 * under the group's mutex. Article pointers belong to the group, and a group has to be gone before
 * its session is removed and before its log is destroyed.
 */
#include "catalogue/download_catalogue.h"
#include "news/article_orders.h"
#include "news/attachment_decoder.h"
#include "news/config_access/news_config.h"
#include "news/group_articles.h"
#include "news/nntp_client.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/tests/fake_news_server.h"
#include "news/tests/news_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quarn {
namespace {

using newstest::innPeer;
using newstest::randomBytes;
using newstest::RawNntp;
using newstest::readFile;
using newstest::run;
using newstest::shellQuote;
using newstest::splitLines;
using newstest::TempFolder;
using newstest::writeFile;

// Collects a group's events (they arrive on its worker thread).
class EventLog : public Observer {
public:
    // The log attaches only to groups, so the NNTPArticle events in this list are seen because the
    // group passes them on. An event missing from the list is never recorded, and a count of it
    // would stay 0.
    static constexpr const char* kEvents[]
        = { NNTPGroup::kStatusEvent, NNTPGroup::kErrorEvent, NNTPGroup::kSessionErrorEvent,
              NNTPGroup::kGroupEvent, NNTPGroup::kListGroupEvent, NNTPGroup::kNewGroupsEvent,
              NNTPGroup::kArticleEvent, NNTPArticle::kDownloadingEvent, NNTPArticle::kDownloadCompleteEvent,
              NNTPArticle::kPartDownloadCompleteEvent, NNTPArticle::kErrorEvent };

    // Attach before the group is started, otherwise the first events of the worker are missed and
    // the exact counts in the tests no longer hold. The log must outlive the group it watches.
    void watch(NNTPGroup& group)
    {
        for (const char* event : kEvents)
            group.Attach(this, event);
    }
    // Runs on the thread that raises the event. It stores the event's name with the number of the
    // article in hand, then wakes a waiting test.
    void Update(Subject* subject, const char* className, const char* aspect) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The cast holds because watch() attaches to nothing but groups.
        auto* group = static_cast<NNTPGroup*>(subject);
        // Only events raised under the class name "NNTPGroup" look up the article in hand. The
        // others, and group events with no current article, are stored with number 0, which no
        // held article has, since valid numbers start at 1.
        NNTPArticle* current = std::strcmp(className, "NNTPGroup") == 0 ? group->currentArticle() : nullptr;
        // The number is copied now because the worker moves on to another article after the event;
        // a later look at currentArticle() would name the wrong one.
        events_.push_back({ aspect, current ? current->header().number() : 0 });
        changed_.notify_all();
    }
    // Counts from the start of the log, since events are never cleared. A test that waits for a
    // second article event therefore waits for a count of 2, not for another 1.
    int count(const std::string& event) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& e : events_)
            n += e.first == event;
        return n;
    }
    // Gives the article numbers in the order the events arrived, repeats included, which lets a
    // test check the order of downloads as well as their number.
    std::vector<int> numbersOf(const std::string& event) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> numbers;
        for (const auto& e : events_)
            if (e.first == event)
                numbers.push_back(e.second);
        return numbers;
    }
    // Waits (at most 30 s) until the test holds.
    bool waitFor(const std::function<bool()>& test)
    {
        // The test runs once at the start, again after each wake-up, and a last time when the 30
        // seconds are over; that last result is what is returned.
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            // The tests passed in call count() or numbersOf(), which lock mutex_ themselves. It is
            // not recursive, so it has to be free while the test runs. Leaving it free also lets
            // the worker record events while the test holds the group's mutex.
            lock.unlock();
            bool ok = test();
            // wait_for expects the lock to be held again when its predicate returns.
            lock.lock();
            return ok;
        });
    }

private:
    // Guards events_. It is mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Pairs of event name and article number, only ever appended to.
    std::vector<std::pair<std::string, int>> events_;
};

// Holds one news session to the INN server named by the test parameter, a second connection that
// only posts, and the groups a test makes, each with its own log.
class GroupWithInn : public ::testing::TestWithParam<newstest::InnKind> {
protected:
    void SetUp() override
    {
        peer_ = innPeer(GetParam());
        // A failed assertion in SetUp keeps the test body from running, so no test goes on without
        // a server to talk to.
        ASSERT_GT(peer_.port, 0) << "QUARN_INN_PEER is not set";
        dir_ = temp_.path();
        config_ = std::make_unique<NewsConfig>();
        config_->setNewsFolder((dir_ / "news").c_str());
        config_->setDownloadFolder((dir_ / "download").c_str());
        config_->setCacheFolder((dir_ / "cache").c_str());
        // Fetched bodies are still expected as files under cacheFolder() in this mode; several
        // tests read them there.
        config_->options().setCacheMode(NewsOptions::kNoCache);
        session_ = config_->addSession("Test", "127.0.0.1", peer_.port, true);
        session_->setLoginRequired(true);
        session_->setUserName(peer_.user.c_str());
        session_->setPassword(peer_.password.c_str());
        // Posting goes over its own connection, so it does not disturb the session under test or
        // its selected group.
        poster_ = std::make_unique<RawNntp>(peer_.port);
        ASSERT_TRUE(poster_->login(peer_));
    }
    // The workers use the session and report to the logs, so they are stopped here, while config_
    // and logs_ still exist.
    void TearDown() override
    {
        for (auto& g : groups_)
            g->stop();
    }

    // Groups and logs are held by pointer, so a reference returned earlier stays good when the
    // vectors grow for a second group. The n-th group made has the n-th log: after two calls,
    // log(1) belongs to the second group.
    NNTPGroup& makeGroup(const char* name)
    {
        groups_.push_back(std::make_unique<NNTPGroup>(session_, name));
        logs_.push_back(std::make_unique<EventLog>());
        logs_.back()->watch(*groups_.back());
        return *groups_.back();
    }
    EventLog& log(size_t index = 0) { return *logs_[index]; }

    // Starts the worker and waits for its header download.
    void loadHeaders(NNTPGroup& group, size_t index, size_t expected)
    {
        // The index must be the one of this group's log, because only the events in that log wake
        // the wait below.
        ASSERT_TRUE(group.start(NNTPGroup::kLoadAndCheck));
        ASSERT_TRUE(log(index).waitFor([&] {
            // The worker adds articles while this runs, so the state and the size of the list are
            // read together under the group's mutex.
            RecursiveLockGuard guard(group.mutex());
            // The size may be larger than expected: two tests post to "quarn.test.orders", so a
            // group can hold articles the calling test did not post.
            return group.getState() == NNTPGroup::kHeadersEnded && group.articles().size() >= expected;
        })) << group.getErrorText();
    }

    // The uuencoded text of data, cut into `parts` pieces of whole lines.
    std::vector<std::string> uuencodedParts(const std::string& data, const std::string& name, int parts)
    {
        writeFile(dir_ / "tool" / "input", data);
        const auto out = dir_ / "tool" / "input.uu";
        // The command's result is checked with EXPECT, not ASSERT, because an ASSERT can't be used
        // in a function that returns a value.
        EXPECT_EQ(run("uuencode " + shellQuote((dir_ / "tool" / "input").string()) + " " + name + " > "
                      + shellQuote(out.string())),
            0);
        const auto lines = splitLines(readFile(out));
        std::vector<std::string> pieces(static_cast<size_t>(parts));
        // Rounds up, so that i / each stays below parts. With 892 lines and 3 parts, each is (892
        // + 2) / 3 = 298, the pieces get 298, 298 and 296 lines, and the last index is 891 / 298 =
        // 2. Rounding down to 297 would give 891 / 297 = 3, one past the end.
        const size_t each = (lines.size() + static_cast<size_t>(parts) - 1) / static_cast<size_t>(parts);
        for (size_t i = 0; i < lines.size(); ++i)
            pieces[i / each] += lines[i] + "\n";
        return pieces;
    }

    // Returns the first article whose subject matches exactly, or null when none does. The mutex
    // is held only for the search; the pointer stays the group's and is good as long as the
    // article remains in its list.
    NNTPArticle* articleWithSubject(NNTPGroup& group, const std::string& subject)
    {
        RecursiveLockGuard guard(group.mutex());
        for (const auto& a : group.articles())
            if (a->header().subject() == subject)
                return a.get();
        return nullptr;
    }

    // The server's cache folder: host and port.
    std::filesystem::path cacheFolder() const
    {
        return dir_ / "cache" / ("127.0.0.1@" + std::to_string(peer_.port));
    }

    // The place where a decoded file is expected: a folder named after the group, then the name
    // the post gave the file.
    std::filesystem::path downloaded(const char* group, const char* name) const
    {
        return dir_ / "download" / group / name;
    }

    // The order of these members matters, since they are destroyed from the last to the first: the
    // groups go before the logs they report to, and both go before config_, which holds the
    // session the groups use.
    newstest::InnPeer peer_;
    TempFolder temp_; // removed last, after everything that writes into it
    std::filesystem::path dir_;
    std::unique_ptr<NewsConfig> config_;
    // Points at the session made by config_ and is not owned here.
    NNTPSession* session_ = nullptr;
    std::unique_ptr<RawNntp> poster_;
    // Runs parallel to groups_: the same index means the same group.
    std::vector<std::unique_ptr<EventLog>> logs_;
    std::vector<std::unique_ptr<NNTPGroup>> groups_;
};

TEST_P(GroupWithInn, HeadersGoIntoArticleListAndBodiesIntoTheCache)
{
    const char* name = "quarn.test.headers";
    for (int i = 1; i <= 5; ++i) {
        std::string body = "Note number " + std::to_string(i) + "\n";
        // NNTP doubles a dot at the start of a line on the wire, and the reader has to take one
        // off again. These two lines show whether a body comes back with exactly the dots it was
        // posted with.
        if (i == 1)
            body += ".hidden line\n..two dots\n";
        ASSERT_TRUE(poster_->post(name, "note " + std::to_string(i), body));
    }
    // With five articles on the server and a limit of 3, the first load should take the newest
    // three: 5 - 3 + 1 = 3, so numbers 3 to 5.
    config_->options().setHeadersPerDownload(3);
    NNTPGroup& group = makeGroup(name);
    loadHeaders(group, 0, 3);
    EXPECT_EQ(group.xoverLow(), 3);
    EXPECT_EQ(group.xoverHigh(), 5);
    {
        // The guard ends with this block, so that the worker is not kept from the list during the
        // waits that follow.
        RecursiveLockGuard guard(group.mutex());
        ASSERT_EQ(group.articles().size(), 3u);
        EXPECT_EQ(group.articles()[0]->header().subject(), "note 3");
        EXPECT_EQ(group.articles()[0]->header().author(), "Quarn Tester <tester@quarn-test.invalid>");
        EXPECT_GT(group.articles()[0]->header().bytes(), 0);
        EXPECT_TRUE(group.articles()[0]->header().date().IsMoreThanADay());
    }
    // The list is saved once the header reply has ended.
    std::vector<std::string> list;
    // The saved list has nine lines for each article, so three articles make 27. The file is read
    // again until it has them all, because the worker writes it after the headers have already
    // been reported as loaded.
    ASSERT_TRUE(log().waitFor([&] {
        list = splitLines(readFile(cacheFolder() / name / "article.list"));
        return list.size() == 27u;
    }));
    // Of an article's nine lines, the first is its number and the second its subject.
    EXPECT_EQ(list[0], "3");
    EXPECT_EQ(list[1], "note 3");
    EXPECT_EQ(list[6], "E");

    // Older headers on request: below the lowest held.
    group.queueMarker(NNTPArticle::kDownloadHeaders);
    // Articles 1 and 2 join the three already held, which makes five.
    ASSERT_TRUE(log().waitFor([&] {
        RecursiveLockGuard guard(group.mutex());
        return group.articles().size() == 5;
    }));
    // The second request spans three numbers again, just below the lowest held: 3 - 3 = 0 up to 3
    // - 1 = 2. The low end is 0 although no article has that number.
    EXPECT_EQ(group.xoverLow(), 0);
    EXPECT_EQ(group.xoverHigh(), 2);

    NNTPArticle* first = group.articleList().findArticle(1);
    ASSERT_NE(first, nullptr);
    group.queueDownload(first);
    // The group's article event comes when the article is fully dealt with, so the cache file, the
    // state and takeDecoded() can be checked after it.
    ASSERT_TRUE(log().waitFor([&] { return log().count(NNTPGroup::kArticleEvent) == 1; }));
    // A body is cached in a file named after its article number.
    const std::string body = readFile(cacheFolder() / name / "1");
    EXPECT_NE(body.find("Subject: note 1\n"), std::string::npos);
    // The file has plain line feeds, and the dots are as they were before posting: one before
    // "hidden line", two before "two dots".
    EXPECT_NE(body.find("\nNote number 1\n.hidden line\n..two dots\n"), std::string::npos);
    EXPECT_EQ(first->kind(), NNTPArticle::kComplete);
    EXPECT_TRUE(first->isRead());
    EXPECT_EQ(first->state(), NNTPArticle::kNoAttachment);
    EXPECT_GE(log().count(NNTPArticle::kDownloadingEvent), 1);
    // An article without an attachment is also handed out by takeDecoded() once its download is
    // done.
    EXPECT_EQ(group.takeDecoded(), first);
    EXPECT_TRUE(group.stop());
    EXPECT_FALSE(group.isRunning());
}

// Only the second part is queued here. The group has to find the other two by their subjects,
// fetch them and join all three in part order.
TEST_P(GroupWithInn, UuencodedPostOutOfOrderIsCombinedAutomatically)
{
    const char* name = "quarn.test.uu";
    const std::string data = randomBytes(40000, 21);
    const auto parts = uuencodedParts(data, "data.bin", 3);
    // The parts are posted as 3, 1, 2, so their order by article number differs from their order
    // in the post. Joining by article number would give a damaged file.
    for (int part : { 3, 1, 2 })
        ASSERT_TRUE(poster_->post(
            name, "data.bin (" + std::to_string(part) + "/3)", parts[static_cast<size_t>(part - 1)]));
    NNTPGroup& group = makeGroup(name);
    loadHeaders(group, 0, 3);
    NNTPArticle* second = articleWithSubject(group, "data.bin (2/3)");
    ASSERT_NE(second, nullptr);
    // The result is 2 when every part of the post is in the list. Other tests here see 0 when a
    // part is missing and 1 for an article that stands alone.
    EXPECT_EQ(group.articleList().multipartState(second), 2);
    group.queueDownload(second);
    ASSERT_TRUE(log().waitFor([&] { return log().count(NNTPGroup::kArticleEvent) == 1; }));
    EXPECT_EQ(readFile(downloaded(name, "data.bin")), data);
    // Each of the three parts is announced once as a part, while the post as a whole raises a
    // single article event.
    EXPECT_EQ(log().count(NNTPArticle::kPartDownloadCompleteEvent), 3);
    for (int part = 1; part <= 3; ++part) {
        NNTPArticle* a = articleWithSubject(group, "data.bin (" + std::to_string(part) + "/3)");
        EXPECT_EQ(a->state(), NNTPArticle::kAttachment);
        EXPECT_EQ(a->decodedFileName(), downloaded(name, "data.bin").string());
    }
    // The post is handed out once, through its last part; a second call finds nothing left.
    EXPECT_EQ(group.takeDecoded(), articleWithSubject(group, "data.bin (3/3)"));
    EXPECT_EQ(group.takeDecoded(), nullptr);
}

TEST_P(GroupWithInn, MimeAttachmentIsDecoded)
{
    const char* name = "quarn.test.mime";
    const std::string data = randomBytes(12000, 5);
    writeFile(dir_ / "tool" / "photo.bin", data);
    // mpack writes a finished MIME message with the subject "photo" into "whole", and the subject
    // is how the article is found below. The command runs inside the folder so that the attachment
    // is named photo.bin without a path.
    ASSERT_EQ(run("cd " + shellQuote((dir_ / "tool").string()) + " && mpack -s photo -o whole photo.bin"), 0);
    ASSERT_TRUE(poster_->postMessage(name, readFile(dir_ / "tool" / "whole")));
    NNTPGroup& group = makeGroup(name);
    loadHeaders(group, 0, 1);
    NNTPArticle* article = articleWithSubject(group, "photo");
    ASSERT_NE(article, nullptr);
    group.queueDownload(article);
    ASSERT_TRUE(log().waitFor([&] { return log().count(NNTPGroup::kArticleEvent) == 1; }));
    EXPECT_EQ(readFile(downloaded(name, "photo.bin")), data);
    EXPECT_EQ(article->state(), NNTPArticle::kAttachment);
}

// Covers a message that mpack cut into several partial messages. Queueing the first piece is
// enough: the group fetches the rest and decodes the joined message.
TEST_P(GroupWithInn, PartialMessagesAreJoinedAndDecoded)
{
    const char* name = "quarn.test.partial";
    const std::string data = randomBytes(15000, 9);
    writeFile(dir_ / "tool" / "split.bin", data);
    // 15000 bytes become 20000 characters in base64, so pieces of at most 7000 come to at least
    // three. That is why the test insists on a count of 3 or more.
    ASSERT_EQ(
        run("cd " + shellQuote((dir_ / "tool").string()) + " && mpack -s pieces -m 7000 -o part split.bin"),
        0);
    int count = 0;
    // The pieces are part.01, part.02 and so on; the loop ends at the first name that does not
    // exist. Both the file names and the subject built below put a fixed "0" before the number,
    // which fits up to nine pieces.
    for (int i = 1; std::filesystem::exists(dir_ / "tool" / ("part.0" + std::to_string(i))); ++i) {
        ASSERT_TRUE(poster_->postMessage(name, readFile(dir_ / "tool" / ("part.0" + std::to_string(i)))));
        ++count;
    }
    ASSERT_GE(count, 3);
    NNTPGroup& group = makeGroup(name);
    loadHeaders(group, 0, static_cast<size_t>(count));
    NNTPArticle* first = articleWithSubject(group, "pieces (01/0" + std::to_string(count) + ")");
    ASSERT_NE(first, nullptr);
    group.queueDownload(first);
    ASSERT_TRUE(log().waitFor([&] { return log().count(NNTPGroup::kArticleEvent) == 1; }));
    EXPECT_EQ(readFile(downloaded(name, "split.bin")), data);
    EXPECT_EQ(first->state(), NNTPArticle::kAttachment);
}

// Parts 1 and 3 are posted and part 2 never is. No file may be made from the two that exist.
TEST_P(GroupWithInn, PostWithAMissingPartStaysIncomplete)
{
    const char* name = "quarn.test.missing";
    const auto parts = uuencodedParts(randomBytes(30000, 4), "gap.bin", 3);
    ASSERT_TRUE(poster_->post(name, "gap.bin (1/3)", parts[0]));
    ASSERT_TRUE(poster_->post(name, "gap.bin (3/3)", parts[2]));
    NNTPGroup& group = makeGroup(name);
    loadHeaders(group, 0, 2);
    NNTPArticle* one = articleWithSubject(group, "gap.bin (1/3)");
    NNTPArticle* three = articleWithSubject(group, "gap.bin (3/3)");
    // 0 stands for a post with a part missing from the list.
    EXPECT_EQ(group.articleList().multipartState(one), 0);
    group.queueDownload(one);
    group.queueDownload(three);
    // With the post incomplete, each queued part raises its own article event, so two are awaited,
    // where a complete post raises one.
    ASSERT_TRUE(log().waitFor([&] { return log().count(NNTPGroup::kArticleEvent) == 2; }));
    EXPECT_FALSE(std::filesystem::exists(downloaded(name, "gap.bin")));
    // Each part says so itself, and which part is missing.
    for (NNTPArticle* part : { one, three }) {
        EXPECT_EQ(part->state(), NNTPArticle::kIncomplete);
        EXPECT_EQ(part->stateNote(), "Part 2 of 3 is missing.");
        EXPECT_EQ(part->stateDescription(), "Incomplete - Part 2 of 3 is missing.");
        EXPECT_TRUE(part->decodedFiles().empty());
    }
    // Fetching the parts does not change this: part 2 is still not in the list.
    EXPECT_EQ(group.articleList().multipartState(three), 0);
    // The status ends on what the post lacks (the part's own step said "parts are missing" first).
    EXPECT_TRUE(log().waitFor([&] {
        return group.getStatusText().find("gap.bin: Part 2 of 3 is missing.") != std::string::npos;
    })) << group.getStatusText();
    // Not even the folder of the group is made when nothing was decoded.
    EXPECT_TRUE(newstest::filesBelow(dir_ / "download").empty());
}

TEST_P(GroupWithInn, MarkedSetIsDecodedAtItsEnd)
{
    const char* name = "quarn.test.sets";
    const std::string data = randomBytes(20000, 13);
    const auto parts = uuencodedParts(data, "set.bin", 2);
    ASSERT_TRUE(poster_->post(name, "set.bin (1/2)", parts[0]));
    ASSERT_TRUE(poster_->post(name, "set.bin (2/2)", parts[1]));
    NNTPGroup& group = makeGroup(name);
    loadHeaders(group, 0, 2);
    NNTPArticle* a1 = articleWithSubject(group, "set.bin (1/2)");
    NNTPArticle* a2 = articleWithSubject(group, "set.bin (2/2)");
    {
        // Held across the whole block so that the worker can't take the begin marker and run on
        // before the articles and the end marker are queued behind it. The group's mutex is
        // recursive, so the queue calls can be made while it is held.
        RecursiveLockGuard guard(group.mutex());
        // Names the articles that belong together; they are then queued, in the same order,
        // between the two set markers.
        ASSERT_TRUE(group.queueDecodeRequest({ a1, a2 }));
        group.queueMarker(NNTPArticle::kSetBegin);
        group.queueDownload(a1);
        group.queueDownload(a2);
        group.queueMarker(NNTPArticle::kSetEnd);
    }
    ASSERT_TRUE(log().waitFor([&] { return log().count(NNTPGroup::kArticleEvent) == 1; }));
    EXPECT_EQ(readFile(downloaded(name, "set.bin")), data);
    // A marked set does not go through the automatic joining, which would have announced each part
    // separately, three times in the test with three parts.
    EXPECT_EQ(log().count(NNTPArticle::kPartDownloadCompleteEvent), 0);
    const auto completes = log().numbersOf(NNTPArticle::kDownloadCompleteEvent);
    ASSERT_GE(completes.size(), 2u);
    // The last two completed downloads are the set's articles in the order they were queued. Only
    // the end of the list is compared, so earlier events do not matter.
    EXPECT_EQ(completes[completes.size() - 2], a1->header().number());
    EXPECT_EQ(completes.back(), a2->header().number());
    // The set is handed out once, through its last article.
    EXPECT_EQ(group.takeDecoded(), a2);
    EXPECT_EQ(group.takeDecoded(), nullptr);
}

TEST_P(GroupWithInn, RowsAreCopiedAPageAtATimeInTheGroupsOrder)
{
    const char* name = "quarn.test.orders";
    for (const char* subject : { "row one", "row two", "row three" })
        ASSERT_TRUE(poster_->post(name, subject, std::string(subject) + " body\n"));
    NNTPGroup& group = makeGroup(name);
    loadHeaders(group, 0, 3);
    // The expected order is copied under the mutex, so the rows can be compared without holding
    // it.
    std::vector<int32_t> held;
    {
        RecursiveLockGuard guard(group.mutex());
        for (const auto& a : group.articles())
            held.push_back(a->header().number());
    }
    const GroupArticles articles(group);
    ASSERT_EQ(articles.size(), held.size());
    struct Page {
        size_t first;
        size_t count;
        size_t expected;
    };
    const size_t n = held.size();
    // Each page is a start, a length and the rows expected. With three articles, starting at 1 and
    // asking for 3 gives 2 rows, and starting at 2 and asking for 5 gives 1. A start at or past
    // the end, or a length of 0, gives an empty page and not an error.
    for (const Page& page : { Page { 0, 2, 2 }, Page { 1, n, n - 1 }, Page { n - 1, 5, 1 }, Page { n, 5, 0 },
             Page { n + 10, 5, 0 }, Page { 0, 0, 0 } }) {
        const std::vector<ArticleRow> rows = articles.rows(page.first, page.count);
        ASSERT_EQ(rows.size(), page.expected) << "from " << page.first << ", " << page.count << " rows";
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].number, held[page.first + i]);
            EXPECT_EQ(rows[i].groupName, name);
        }
    }
    const std::vector<ArticleRow> last = articles.rows(n - 1, 1);
    ASSERT_EQ(last.size(), 1u);
    // The caller owns the copy, so it can be read without the group's mutex, whatever the worker
    // does to the original.
    const std::unique_ptr<NNTPArticle> copy = articles.copyLast();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->header().number(), last[0].number);
    EXPECT_EQ(articleRow(*copy).subject, last[0].subject);
    EXPECT_EQ(articles.copy(held.front())->header().number(), held.front());
    // A number in the valid range that the group does not hold gives null.
    EXPECT_EQ(articles.copy(2147483000), nullptr);
}

TEST_P(GroupWithInn, OrdersQueueTheArticlesTheyNameWithTheirAction)
{
    const char* name = "quarn.test.orders";
    const std::string data = randomBytes(18000, 31);
    const auto parts = uuencodedParts(data, "orders.bin", 2);
    ASSERT_TRUE(poster_->post(name, "orders.bin (1/2)", parts[0]));
    ASSERT_TRUE(poster_->post(name, "orders.bin (2/2)", parts[1]));
    ASSERT_TRUE(poster_->post(name, "orders note", "a note of its own\n"));
    NNTPGroup& group = makeGroup(name);
    loadHeaders(group, 0, 3);
    // Orders name articles by number and not by pointer, so the numbers are taken here once.
    const int32_t first = articleWithSubject(group, "orders.bin (1/2)")->header().number();
    const int32_t second = articleWithSubject(group, "orders.bin (2/2)")->header().number();
    const int32_t note = articleWithSubject(group, "orders note")->header().number();
    constexpr int32_t kNotHeld = 2147483000;
    // These two action numbers are only stored and read back in this test; what counts is that
    // each article ends up with the one it was given.
    constexpr int kOpen = 2;
    constexpr int kShowFiles = 3;
    ArticleOrders orders(group);
    GroupArticles articles(group);

    // What the group does not hold, or holds outside a post, queues nothing.
    EXPECT_EQ(articles.multipartState(first), 2);
    EXPECT_EQ(articles.multipartState(note), 1);
    EXPECT_EQ(articles.multipartState(kNotHeld), 1);
    // Each kind of order has its own way to say that nothing was queued: 0 from a batch, false
    // from a single article or a whole post, null from setting an action.
    EXPECT_EQ(orders.queueBatch({}, kOpen), 0u);
    EXPECT_EQ(orders.queueBatch({ kNotHeld }, kOpen), 0u);
    EXPECT_FALSE(orders.queueAlone(kNotHeld, kOpen));
    EXPECT_FALSE(orders.queueWholePost(note, kOpen));
    EXPECT_FALSE(orders.queueWholePost(kNotHeld, kOpen));
    EXPECT_EQ(orders.setAction(kNotHeld, kOpen), nullptr);
    EXPECT_EQ(orders.setActionIfDecoded(first, kShowFiles), nullptr); // not decoded yet
    // Confirms that none of the refused orders left something in the queue.
    EXPECT_EQ(group.queuedCount(), 0u);

    // Asked from its second part, the whole post is fetched, joined and decoded once.
    ASSERT_TRUE(orders.queueWholePost(second, kOpen));
    ASSERT_TRUE(log().waitFor([&] { return log().count(NNTPGroup::kArticleEvent) == 1; }));
    EXPECT_EQ(readFile(downloaded(name, "orders.bin")), data);
    // The result holds the article and the paths of its files, so both can be used without going
    // back to the group.
    const DecodedArticle decoded = articles.takeDecoded();
    ASSERT_NE(decoded.article, nullptr);
    // The action given with the order travels with the article and is still there when the decoded
    // post is collected.
    EXPECT_EQ(decoded.article->afterDownloadAction(), kOpen);
    EXPECT_EQ(decoded.files, std::vector<std::string> { downloaded(name, "orders.bin").string() });
    EXPECT_EQ(articles.takeDecoded().article, nullptr);
    for (int32_t part : { first, second })
        EXPECT_EQ(articles.copy(part)->state(), NNTPArticle::kAttachment) << part;
    // A post decoded before is not queued again; its articles take an action of their own.
    EXPECT_EQ(orders.queueCompleteSets(kOpen), 0);
    // The same call gave null before the download, when the article was not yet decoded; now it
    // sets the action and returns the article.
    const std::unique_ptr<NNTPArticle> shown = orders.setActionIfDecoded(first, kShowFiles);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->afterDownloadAction(), kShowFiles);
    EXPECT_EQ(orders.setActionIfDecoded(note, kShowFiles), nullptr);

    // A batch passes over the numbers the group does not hold.
    EXPECT_EQ(orders.queueBatch({ kNotHeld, note }, kOpen), 1u);
    // The log already holds the downloads of the two parts, so the wait looks for the note's own
    // number and not for a count.
    ASSERT_TRUE(log().waitFor([&] {
        const auto completes = log().numbersOf(NNTPArticle::kDownloadCompleteEvent);
        return std::find(completes.begin(), completes.end(), note) != completes.end();
    }));
    const std::unique_ptr<NNTPArticle> fetched = articles.copy(note);
    EXPECT_EQ(fetched->afterDownloadAction(), kOpen);
    EXPECT_NE(fetched->state(), NNTPArticle::kEmpty);
}

TEST_P(GroupWithInn, StoppingOneGroupLeavesTheOther)
{
    ASSERT_TRUE(poster_->post("quarn.test.first", "first", "first body\n"));
    ASSERT_TRUE(poster_->post("quarn.test.second", "second", "second body\n"));
    NNTPGroup& first = makeGroup("quarn.test.first");
    NNTPGroup& second = makeGroup("quarn.test.second");
    loadHeaders(first, 0, 1);
    loadHeaders(second, 1, 1);
    // start() returns false when the worker is already running, and the mode passed with it
    // changes nothing.
    EXPECT_FALSE(second.start(NNTPGroup::kWorkQueue)); // a running worker is left as it is
    EXPECT_TRUE(first.stop());
    EXPECT_FALSE(first.isRunning());
    EXPECT_TRUE(second.isRunning());
    // The stop asked of the first group must not show up as a stop request in the second.
    EXPECT_FALSE(second.checkForKillThread());
    // Having the second group fetch an article shows that its worker and the session they share
    // still work, not merely that the thread is alive.
    second.queueDownload(second.articleList().findArticle(1));
    ASSERT_TRUE(log(1).waitFor([&] { return log(1).count(NNTPGroup::kArticleEvent) == 1; }));
    EXPECT_NE(readFile(cacheFolder() / "quarn.test.second" / "1").find("second body"), std::string::npos);
    EXPECT_TRUE(first.start(NNTPGroup::kWorkQueue)); // a stopped group starts again
}

// Both groups use one session and each holds an article number 1. An article number means
// something only in the group selected on the server, so the right group has to be selected before
// each fetch, or one cache would get the other's body.
TEST_P(GroupWithInn, GroupsSharingTheConnectionGetTheirOwnArticles)
{
    ASSERT_TRUE(poster_->post("quarn.test.select.a", "from a", "body of a\n"));
    ASSERT_TRUE(poster_->post("quarn.test.select.b", "from b", "body of b\n"));
    NNTPGroup& a = makeGroup("quarn.test.select.a");
    NNTPGroup& b = makeGroup("quarn.test.select.b");
    loadHeaders(a, 0, 1);
    loadHeaders(b, 1, 1);
    a.queueDownload(a.articleList().findArticle(1));
    b.queueDownload(b.articleList().findArticle(1));
    ASSERT_TRUE(log(0).waitFor([&] { return log(0).count(NNTPGroup::kArticleEvent) == 1; }));
    ASSERT_TRUE(log(1).waitFor([&] { return log(1).count(NNTPGroup::kArticleEvent) == 1; }));
    EXPECT_NE(readFile(cacheFolder() / "quarn.test.select.a" / "1").find("body of a"), std::string::npos);
    EXPECT_NE(readFile(cacheFolder() / "quarn.test.select.b" / "1").find("body of b"), std::string::npos);
}

TEST_P(GroupWithInn, OfflineReadsTheCache)
{
    const char* name = "quarn.test.offline";
    ASSERT_TRUE(poster_->post(name, "kept", "kept body\n"));
    ASSERT_TRUE(poster_->post(name, "never fetched", "other body\n"));
    NNTPGroup& group = makeGroup(name);
    loadHeaders(group, 0, 2);
    NNTPArticle* kept = articleWithSubject(group, "kept");
    group.queueDownload(kept);
    ASSERT_TRUE(log().waitFor([&] { return log().count(NNTPGroup::kArticleEvent) == 1; }));
    // The worker is stopped before the offline switch, so it can't be in the middle of a fetch
    // when the mode changes.
    ASSERT_TRUE(group.stop());

    config_->setWorkOffline(true);
    // Makes the group forget what it loaded for this article, so that its text can only come from
    // the cache file.
    group.articleList().resetArticle(kept->header().number());
    NNTPArticle* other = articleWithSubject(group, "never fetched");
    // Queued without another start(): the queue of a stopped group is still expected to be worked
    // through. This article goes first, so it is done by the time the second one reports its
    // error.
    group.queueDownload(kept);
    group.queueDownload(other);
    // Exactly one of the two fails, the one whose body was never fetched.
    ASSERT_TRUE(log().waitFor([&] { return log().count(NNTPArticle::kErrorEvent) == 1; }));
    EXPECT_NE(kept->bodyText().find("kept body"), std::string::npos);
    EXPECT_EQ(other->state(), NNTPArticle::kNotCached);
    EXPECT_STREQ(ArticleStates::stateText(other->state()), "The article is not cached.");
}

TEST_P(GroupWithInn, FilesOfArticlesNotedDecodedBeforeAKillAreFoundAndCataloguedOnceByTheNextRun)
{
    const char* name = "quarn.test.found.again";
    const std::string bytes[] = { randomBytes(9000, 21), randomBytes(7000, 22) };
    const char* files[] = { "harbour.bin", "lighthouse.bin" };
    for (int i = 0; i < 2; ++i) {
        writeFile(dir_ / "tool" / files[i], bytes[i]);
        const std::string post = std::string(files[i]) + ".post";
        // The subject is set to the file name, which lets the loop further down find each article
        // by the name of its file.
        ASSERT_EQ(run("cd " + shellQuote((dir_ / "tool").string()) + " && mpack -s " + files[i] + " -o "
                      + post + " " + files[i]),
            0);
        ASSERT_TRUE(poster_->postMessage(name, readFile(dir_ / "tool" / post)));
    }
    NNTPGroup& group = makeGroup(name);
    loadHeaders(group, 0, 2);
    std::vector<int32_t> numbers;
    for (const char* file : files) {
        NNTPArticle* article = articleWithSubject(group, file);
        ASSERT_NE(article, nullptr);
        numbers.push_back(article->header().number());
    }
    ASSERT_EQ(ArticleOrders(group).queueBatch(numbers, 0), 2u);
    // The moment a kill falls at: the batch is noted decoded in the article list, nothing is in
    // the volume yet. What is on disk then is all the next run has.
    const std::string list = group.articleList().articleListPath();
    const std::string decodedList = group.articleList().decodedListPath();
    // Counts the articles noted as decoded in the saved list by looking for lines that hold
    // nothing but "A".
    auto notedDecoded = [&] {
        const std::string text = readFile(list);
        size_t decoded = 0;
        // The search goes on one character after the last match and not behind it, because the
        // line feed that ends one match may also begin the next. In "\nA\nA\n" the matches start
        // at 0 and 2, and both are counted.
        for (size_t at = text.find("\nA\n"); at != std::string::npos; at = text.find("\nA\n", at + 1))
            ++decoded;
        return decoded;
    };
    // At most 3000 rounds of 10 ms, so about 30 seconds.
    for (int wait = 0; wait < 3000 && notedDecoded() < 2; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(notedDecoded(), 2u);
    // Both lists are read before the worker is stopped, since an orderly stop may write them
    // again, which a killed program would not do.
    const std::string listThen = readFile(list);
    const std::string decodedThen = readFile(decodedList);
    ASSERT_TRUE(group.stop());
    // The groups are destroyed before the logs they are attached to.
    groups_.clear();
    logs_.clear();
    // Puts the lists back as they were at the chosen moment, after the group is gone and can no
    // longer write over them.
    writeFile(list, listThen);
    writeFile(decodedList, decodedThen);

    const std::string volumePath = (dir_ / "found.vol").string();
    // Both runs start from the same lists and the same volume file. The first has to add the two
    // files, the second has to recognise them as already catalogued.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // The next start: the group's articles are read from its cache.
        NNTPGroup next(session_, name);
        // The group is never started: loading its saved list is enough to know which files were
        // decoded, and no server is asked.
        ASSERT_EQ(next.articleList().loadArticleList(), 2);
        const std::vector<ArticleInfo> found = GroupArticles(next).decodedOnDisk();
        ASSERT_EQ(found.size(), 2u);
        // Opened anew in each run, so the second one sees only what the first wrote to disk.
        Volume volume(volumePath);
        ASSERT_TRUE(volume.loaded());
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_EQ(
                found[i].decodedFiles, std::vector<std::string> { downloaded(name, files[i]).string() });
            EXPECT_EQ(found[i].decodedFileName, downloaded(name, files[i]).string());
            DownloadedFile download;
            download.kind = Volume::kSourceNews;
            download.group = name;
            download.subject = found[i].row.subject;
            download.path = found[i].decodedFiles.front();
            download.onlyIfOutside = true;
            const DownloadCatalogueResult result = catalogueDownload(volume, download);
            EXPECT_EQ(result.outcome,
                run == 1 ? DownloadCatalogued::kAdded : DownloadCatalogued::kAlreadyCatalogued)
                << result.error;
            EXPECT_EQ(readFile(downloaded(name, files[i])), bytes[i]);
        }
        // Stays at 2 after the second run as well.
        EXPECT_EQ(volume.findFileIndex(), 2) << "each file is in the volume once";
        // The second run reads the volume from its file, so the first has to have written it out
        // by then.
        ASSERT_TRUE(volume.flush(-1));
    }
    // Nothing else lies in the download folder: no numbered copy.
    size_t inFolder = 0;
    // Counts every entry directly in the folder, so a second copy under another name would make
    // the total 3.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_ / "download" / name))
        ++inFolder;
    EXPECT_EQ(inFolder, 2u);
}

TEST_P(GroupWithInn, ADamagedDecodedListLosesOnlyItsDamagedLines)
{
    const char* name = "quarn.test.found.again";
    NNTPGroup& group = makeGroup(name);
    // Articles as a cache would hold them: 1 and 2 noted decoded, 3 not.
    for (int32_t number = 1; number <= 3; ++number) {
        // The articles are built by hand, and no server or download is involved in this test.
        auto article = std::make_unique<NNTPArticle>(session_);
        article->header().setNumber(number);
        article->header().setSubject(("post " + std::to_string(number)).c_str());
        article->setState(number < 3 ? NNTPArticle::kAttachment : NNTPArticle::kNoAttachment);
        ASSERT_TRUE(group.articleList().addArticle(std::move(article), false));
    }
    ASSERT_TRUE(group.articleList().saveArticleList());
    // Written after saveArticleList(), so that the save can't replace it. A good line has the
    // article number and three more fields, separated by tabs. The fourth line here has no number,
    // and the fifth has a number but no further fields.
    writeFile(group.articleList().decodedListPath(),
        "1\ta.jpg\t\ta.jpg\n"
        "2\t../../etc/passwd\t\t../../etc/passwd\n" // a name must be a name of the download folder
        "3\tc.jpg\t\tc.jpg\n" // not noted decoded
        "x\td.jpg\t\td.jpg\n"
        "1\n");
    // A second group of the same name reads the files just written, as a later start of the
    // program would.
    NNTPGroup next(session_, name);
    ASSERT_EQ(next.articleList().loadArticleList(), 3);
    RecursiveLockGuard guard(next.mutex());
    // The good line is still used although others in the list are damaged, and its bare file name
    // becomes a full path in the group's download folder.
    EXPECT_EQ(next.articleList().findArticle(1)->decodedFiles(),
        std::vector<std::string> { downloaded(name, "a.jpg").string() });
    EXPECT_TRUE(next.articleList().findArticle(2)->decodedFiles().empty());
    EXPECT_TRUE(next.articleList().findArticle(3)->decodedFiles().empty());
}

// --- against a fake server: what a real one cannot be made to do ------------------------

using newstest::FakeArticle;
using newstest::FakeNewsServer;
using newstest::FakeServerPlan;

// Waits (polling; the test's own timeout bounds it) until the test holds.
void waitUntil(const std::function<bool()>& test)
{
    // Polls instead of waiting on an EventLog, because many of the conditions are counters of the
    // fake server or states of the group, which need not come with an event.
    while (!test())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Says how far a case drives the group, and so which of the expected values in FakeCase are
// compared.
enum class Act {
    kStop, // start the worker, stop it where the server leaves it waiting
    kHeaders, // load the headers
    kDownload, // load the headers, then download the target article
};

// One row of the table below. Every member has a default, so a row names only what it is about.
// Designated initialisers must follow the order of declaration, so a new member has to go where
// the rows that use it can name it in order.
struct FakeCase {
    const char* name = "";
    FakeServerPlan plan {};
    Act act = Act::kDownload;
    // The default is the number that oneArticle() gives its only article.
    int32_t target = 1;
    std::vector<int32_t> held {}; // kHeaders: the article numbers taken
    // Only the start is compared, over the length of this text. An empty one therefore matches
    // whatever the error text is.
    std::string error {}; // how the group's (kHeaders) or article's (kDownload) error text starts
    // The default is for rows that do not compare a state; a kDownload row has to set it.
    int state = -1; // kDownload: the target's state
    std::string note {}; // kDownload: its state note
    // Left empty, it demands that nothing at all was written there, not even a folder.
    std::vector<std::string> downloads {}; // kDownload: everything left below the download folder
    bool cached = false; // kDownload: the target's body is in the cache
    // kDownload: the target is queued in a batch (markers 8 and 9), whose end says this
    std::string batchEnd {};
};

// GoogleTest finds this function by the parameter's type and uses it to print a case by name
// instead of as raw bytes.
void PrintTo(const FakeCase& c, std::ostream* os)
{
    *os << c.name;
}

// A plan with a single article numbered 1. The last two arguments choose how the server answers
// for it and which header lines it has besides the usual ones.
FakeServerPlan oneArticle(const std::string& subject, const std::string& body,
    FakeArticle::Reply reply = FakeArticle::kWhole, const std::string& headers = std::string())
{
    FakeServerPlan plan;
    plan.articles.push_back({ 1, subject, body, reply, headers });
    return plan;
}

// The boundary "b" has to match the "--b" lines in the bodies sent with these headers.
const char* const kMimeMixed = "Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n";

// Builds a body of many tiny text parts, closed by "--b--". Without that closing line the message
// would count as cut off.
std::string manyTextParts(int parts)
{
    std::string body;
    for (int i = 0; i < parts; ++i)
        body += "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: 7bit\n\nline " + std::to_string(i)
            + "\n";
    return body + "--b--\n";
}

// Long enough that a server stopping halfway has already sent many whole lines, so there is a
// piece of a body that could wrongly be kept.
std::string longBody()
{
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += "line " + std::to_string(i) + " of a long article body\n";
    return body;
}

class GroupWithFakeServer : public ::testing::TestWithParam<FakeCase> { };

TEST_P(GroupWithFakeServer, EndsAsTheCaseSays)
{
    const FakeCase& c = GetParam();
    FakeNewsServer server(c.plan);
    TempFolder temp;
    const auto dir = temp.path();
    NewsConfig config;
    config.setNewsFolder((dir / "news").c_str());
    config.setDownloadFolder((dir / "download").c_str());
    config.setCacheFolder((dir / "cache").c_str());
    config.options().setCacheMode(NewsOptions::kNoCache);
    NNTPSession* session = config.addSession("Fake", "127.0.0.1", server.port(), true);
    session->setLoginRequired(true);
    session->setUserName("reader");
    session->setPassword("secret");
    EventLog log;
    {
        // The group lives in an inner block: it is destroyed before removeAllSessions() takes away
        // its session, and before the log it reports to.
        NNTPGroup group(session, FakeNewsServer::kGroup);
        log.watch(group);
        ASSERT_TRUE(group.start(NNTPGroup::kLoadAndCheck));
        switch (c.act) {
        case Act::kStop:
            // Stuck in the greeting or the login: the stop still ends the worker.
            waitUntil([&] {
                // A server that never greets can only be seen by its connection. One that stalls
                // in the login has already received the password command, so that is the sign
                // awaited.
                return c.plan.greet ? server.receivedCommand("authinfo pass") : server.connections() > 0;
            });
            EXPECT_TRUE(group.stop());
            EXPECT_FALSE(group.isRunning());
            break;
        case Act::kHeaders: {
            // A refused reply may end the worker before the headers are ever finished, so either
            // outcome ends the wait.
            waitUntil([&] { return !group.isRunning() || group.getState() == NNTPGroup::kHeadersEnded; });
            std::vector<int32_t> held;
            {
                RecursiveLockGuard guard(group.mutex());
                for (const auto& a : group.articles())
                    held.push_back(a->header().number());
            }
            EXPECT_EQ(held, c.held);
            EXPECT_EQ(group.getErrorText().substr(0, c.error.size()), c.error) << group.getErrorText();
            break;
        }
        case Act::kDownload: {
            waitUntil([&] { return group.getState() == NNTPGroup::kHeadersEnded; });
            NNTPArticle* article = group.articleList().findArticle(c.target);
            ASSERT_NE(article, nullptr);
            // The start marker goes before the article and the end marker after it, so the group
            // sums up the batch once the article is done.
            if (!c.batchEnd.empty())
                group.queueMarker(NNTPArticle::kBatchStart);
            group.queueDownload(article);
            if (!c.batchEnd.empty()) {
                group.queueMarker(NNTPArticle::kBatchEnd);
                // rfind with position 0 tests whether the text begins with these words. It matches
                // "Download incomplete: ..." and "Download failed: ..." but no status that has
                // them further on.
                waitUntil([&] { return group.getStatusText().rfind("Download ", 0) == 0; });
                EXPECT_EQ(group.getStatusText(), c.batchEnd);
            }
            // An article ends with one of two events: the article event when its body came, or the
            // error event when it did not.
            waitUntil([&] {
                return log.count(NNTPGroup::kArticleEvent) + log.count(NNTPArticle::kErrorEvent) > 0;
            });
            EXPECT_EQ(article->state(), c.state) << ArticleStates::stateText(article->state());
            EXPECT_EQ(article->stateNote(), c.note);
            EXPECT_EQ(article->getErrorText().substr(0, c.error.size()), c.error) << article->getErrorText();
            EXPECT_EQ(newstest::filesBelow(dir / "download"), c.downloads);
            // A body that arrived whole stays in the cache even when it could not be decoded; one
            // that was cut off by the server does not.
            EXPECT_EQ(article->isCached(), c.cached);
            // Never a piece of a body: only whole bodies and the lists (or a list being
            // saved, under the writer's hidden temporary name) are in the cache.
            for (const auto& name : newstest::filesBelow(group.cacheFolder()))
                EXPECT_TRUE(name == "article.list" || name.rfind(".article.list.tmp-", 0) == 0
                    || name == "decoded.list" || name.rfind(".decoded.list.tmp-", 0) == 0
                    || name == std::to_string(c.target))
                    << name;
            break;
        }
        }
    }
    // Comes after the block above, when no group uses the session any more.
    config.removeAllSessions();
}

// Some text, a begin line and one full data line, whose leading "M" stands for 45 bytes. Neither
// the empty closing line nor "end" follows, so the data stops short.
const std::string kCutUu
    = "Some words.\n\nbegin 644 cut.bin\nM86)C9&5F9VAI:FML;6YO<\'%R<W1U=G=X>7I!0D-$149\'2$E*2TQ-3D]045)3\n";

// Names have to be unique and made of letters and digits, as they become test names. The
// out-of-range numbers are chosen to catch a cut to 32 bits: 4294967297 is 2^32 + 1 and would turn
// into article 1, 4294967296 would turn into 0. The largest number that fits, 2147483647, must
// still be taken. In the small uuencoded bodies, "#" announces three bytes and "`" is the empty
// line before "end".
INSTANTIATE_TEST_SUITE_P(Cases, GroupWithFakeServer,
    ::testing::Values(FakeCase { .name = "NeverGreets", .plan = { .greet = false }, .act = Act::kStop },
        FakeCase { .name = "StallsInLogin", .plan = { .stallLogin = true }, .act = Act::kStop },
        FakeCase { .name = "NumbersOutOfRangeAreRefused",
            .plan = { .extraOverview = { "9223372036854775808\tbeyond 2^63", "4294967297\tbeyond 2^32",
                          "0\tzero", "-5\tnegative", "not a number\tgarbage" },
                .articles = { { 2147483647, "the last number", "body\n" } } },
            .act = Act::kHeaders,
            .held = { 2147483647 },
            .error = "NNTP Server sent an article number outside 1 to 2147483647: " },
        FakeCase { .name = "GroupNumberOutOfRange",
            .plan = { .groupReply = "211 5 1 4294967296 fake.group" },
            .act = Act::kHeaders,
            .error
            = "NNTP Server sent an article number outside 1 to 2147483647: 211 5 1 4294967296 fake.group" },
        FakeCase { .name = "GarbageForGroup",
            .plan = { .groupReply = "hello there" },
            .act = Act::kHeaders,
            .error = "hello there" },
        FakeCase { .name = "DropsMidArticle",
            .plan = oneArticle("dropped", longBody(), FakeArticle::kDropHalf),
            .act = Act::kDownload,
            .error = "NNTP Server connection closed.",
            .state = NNTPArticle::kEmpty },
        FakeCase { .name = "APartDroppedMidArticleEndsTheBatchIncomplete",
            .plan = { .articles = { { 1, "set.bin (1/2)", longBody(), FakeArticle::kDropHalf },
                          { 2, "set.bin (2/2)", "more\n" } } },
            .act = Act::kDownload,
            .error = "NNTP Server connection closed.",
            .state = NNTPArticle::kEmpty,
            .batchEnd = "Download incomplete: set.bin: Part 1 of 2 could not be fetched." },
        FakeCase { .name = "ASingleArticleDroppedEndsTheBatchIncomplete",
            .plan = oneArticle("dropped", longBody(), FakeArticle::kDropHalf),
            .act = Act::kDownload,
            .error = "NNTP Server connection closed.",
            .state = NNTPArticle::kEmpty,
            .batchEnd = "Download incomplete: dropped: The article could not be fetched." },
        FakeCase { .name = "AYencPostEndsTheBatchFailedNamingIt",
            .plan
            = oneArticle("\"y.bin\" yEnc (1/1)", "=ybegin line=128 size=3 name=y.bin\nabc\n=yend size=3\n"),
            .act = Act::kDownload,
            .state = NNTPArticle::kFailed,
            .note = AttachmentDecoder::kYencNote,
            .cached = true,
            .batchEnd
            = std::string("Download failed: \"y.bin\" yEnc (1/1): ") + AttachmentDecoder::kYencNote },
        FakeCase { .name = "UuencodedDataCutOff",
            .plan = oneArticle("cut", kCutUu),
            .act = Act::kDownload,
            .state = NNTPArticle::kIncomplete,
            .note = "The uuencoded data stops before its end line.",
            .cached = true },
        FakeCase { .name = "YencIsNotDecoded",
            .plan = oneArticle("y.bin", "=ybegin line=128 size=3 name=y.bin\nabc\n=yend size=3\n"),
            .act = Act::kDownload,
            .state = NNTPArticle::kFailed,
            .note = AttachmentDecoder::kYencNote,
            .cached = true },
        FakeCase { .name = "RefusedNameSaysSo",
            .plan = oneArticle("dots", "begin 644 ..\n#86)C\n`\nend\n"),
            .act = Act::kDownload,
            .error = "The file name \"..\" was refused.",
            .state = NNTPArticle::kNoAttachment,
            .note = "The file name \"..\" was refused.",
            .cached = true },
        FakeCase { .name = "HiddenNameLosesItsDots",
            .plan = oneArticle("hidden", "begin 644 .hidden\n#86)C\n`\nend\n"),
            .act = Act::kDownload,
            .state = NNTPArticle::kAttachment,
            .downloads = { "fake.group", "fake.group/hidden" },
            .cached = true },
        FakeCase { .name = "NoEmptyPreamble",
            .plan = oneArticle("pic", "begin 644 pic.bin\n#86)C\n`\nend\n"),
            .act = Act::kDownload,
            .state = NNTPArticle::kAttachment,
            .downloads = { "fake.group", "fake.group/pic.bin" },
            .cached = true },
        FakeCase { .name = "TextBeforeTheDataIsKept",
            .plan = oneArticle("pic", "Look:\n\nbegin 644 pic.bin\n#86)C\n`\nend\n"),
            .act = Act::kDownload,
            .state = NNTPArticle::kAttachment,
            .downloads = { "fake.group", "fake.group/1_article_preamble.txt", "fake.group/pic.bin" },
            .cached = true },
        FakeCase { .name = "ManyTextPartsLeaveNothing",
            .plan = oneArticle("texts", manyTextParts(2000), FakeArticle::kWhole, kMimeMixed),
            .act = Act::kDownload,
            .state = NNTPArticle::kNoAttachment,
            .cached = true },
        FakeCase { .name = "Base64CutOff",
            .plan = oneArticle("b64",
                "--b\nContent-Type: application/octet-stream; name=c.bin\nContent-Transfer-Encoding: "
                "base64\n\n"
                "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=\nQUJD\n",
                FakeArticle::kWhole, kMimeMixed),
            .act = Act::kDownload,
            .state = NNTPArticle::kIncomplete,
            .note = "The MIME message is cut off.",
            .cached = true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GroupWithFakeServerPost, StopEndsAConnectTheServerNeverAnswers)
{
    // A listener whose queue is full: the next connect is never answered (as a host that drops
    // packets), and the session would wait a minute for it.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, so the system picks a free one.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // With a backlog of 0, Linux still lets one finished connection wait to be accepted. The
    // filler below takes that place, and accept() is never called to free it.
    ASSERT_EQ(::listen(listener, 0), 0);
    // Reads back the port the system chose, which the filler and the session both need.
    socklen_t length = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    TempFolder temp;
    NewsConfig config;
    config.setNewsFolder((temp.path() / "news").c_str());
    config.setDownloadFolder((temp.path() / "download").c_str());
    config.setCacheFolder((temp.path() / "cache").c_str());
    config.options().setCacheMode(NewsOptions::kNoCache);
    NNTPSession* session = config.addSession("Silent", "127.0.0.1", ntohs(a.sin_port), true);
    // A minute is much longer than the test should take, so the stop has to break off the connect
    // itself and can't rely on the time-out.
    session->setTimeout(60000);
    {
        NNTPGroup group(session, FakeNewsServer::kGroup);
        ASSERT_TRUE(group.start(NNTPGroup::kLoadAndCheck));
        // This status shows that the worker has reached the connect step; the short sleep after it
        // lets the call really begin.
        waitUntil([&] { return group.getStatusText() == "Connecting to News Server..."; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // into the connect
        EXPECT_TRUE(group.stop());
        EXPECT_FALSE(group.isRunning());
    }
    config.removeAllSessions();
    ::close(filler);
    ::close(listener);
}

// The parts of "m.bin" (the data uuencoded), article n answered with replies[n - 1].
FakeServerPlan uuPartsPlan(const std::filesystem::path& tool, const std::string& data,
    const std::vector<FakeArticle::Reply>& replies)
{
    // Article n carries part n, so a test can use one number for both. The text is made by
    // uuencode, so joining all bodies in order gives back data.
    writeFile(tool / "m.bin", data);
    EXPECT_EQ(run("uuencode " + shellQuote((tool / "m.bin").string()) + " m.bin > "
                  + shellQuote((tool / "m.uu").string())),
        0);
    const auto lines = splitLines(readFile(tool / "m.uu"));
    FakeServerPlan plan;
    const auto parts = static_cast<int32_t>(replies.size());
    // Always at least one line more than an exact share, so the last part is never left with a
    // remainder too many. 9000 bytes give 200 data lines and 203 in all: 203 / 3 + 1 = 68, and the
    // parts get 68, 68 and 67 lines.
    const size_t each = lines.size() / replies.size() + 1;
    for (int32_t part = 1; part <= parts; ++part) {
        std::string body;
        // The smaller of the two bounds stops the last part at the end of the text: its range
        // would run to 204, but there are only 203 lines.
        for (size_t i = (part - 1) * each; i < std::min(lines.size(), part * each); ++i)
            body += lines[i] + "\n";
        plan.articles.push_back({ part, "m.bin (" + std::to_string(part) + "/" + std::to_string(parts) + ")",
            body, replies[static_cast<size_t>(part - 1)] });
    }
    return plan;
}

TEST(GroupWithFakeServerPost, MissingMiddlePartLeavesThePostIncompleteUntilItComes)
{
    TempFolder temp;
    const auto dir = temp.path();
    // Three parts made by uuencode; the server has lost the middle one (430).
    const std::string data = randomBytes(9000, 17);
    const FakeServerPlan plan
        = uuPartsPlan(dir / "tool", data, { FakeArticle::kWhole, FakeArticle::kGone, FakeArticle::kWhole });
    FakeNewsServer server(plan);
    NewsConfig config;
    config.setNewsFolder((dir / "news").c_str());
    config.setDownloadFolder((dir / "download").c_str());
    config.setCacheFolder((dir / "cache").c_str());
    config.options().setCacheMode(NewsOptions::kNoCache);
    NNTPSession* session = config.addSession("Fake", "127.0.0.1", server.port(), true);
    EventLog log;
    {
        NNTPGroup group(session, FakeNewsServer::kGroup);
        log.watch(group);
        ASSERT_TRUE(group.start(NNTPGroup::kLoadAndCheck));
        waitUntil([&] { return group.getState() == NNTPGroup::kHeadersEnded; });
        NNTPArticle* one = group.articleList().findArticle(1);
        NNTPArticle* two = group.articleList().findArticle(2);
        NNTPArticle* three = group.articleList().findArticle(3);
        ASSERT_TRUE(one && two && three);
        // Only part 1 is queued; parts 2 and 3 are asked for because they belong to the same post.
        group.queueDownload(one);
        waitUntil([&] { return log.count(NNTPGroup::kArticleEvent) == 1; });
        // Nothing is glued from the parts that came: nothing is written under the post's name.
        EXPECT_TRUE(newstest::filesBelow(dir / "download").empty());
        for (NNTPArticle* part : { one, three }) {
            EXPECT_EQ(part->state(), NNTPArticle::kIncomplete);
            EXPECT_EQ(part->stateNote(), "Part 2 of 3 is missing.");
        }
        // The part the server refused keeps the refusal and its code for itself, while the two
        // that came say what their post lacks.
        EXPECT_EQ(two->state(), NNTPArticle::kError);
        EXPECT_EQ(two->refusedCode(), 430);
        EXPECT_EQ(server.articleRequests(2), 1);

        // The part comes back: the next download asks for it again and decodes the post.
        server.setReply(2, FakeArticle::kWhole);
        // Queueing the same part again starts a new attempt at the whole post, although that part
        // already has its body.
        group.queueDownload(one);
        waitUntil([&] { return log.count(NNTPGroup::kArticleEvent) == 2; });
        EXPECT_EQ(server.articleRequests(2), 2);
        EXPECT_EQ(server.articleRequests(1), 1); // its whole body was in the cache
        EXPECT_EQ(readFile(dir / "download" / FakeNewsServer::kGroup / "m.bin"), data);
        for (NNTPArticle* part : { one, two, three }) {
            EXPECT_EQ(part->state(), NNTPArticle::kAttachment);
            // The notes of the first attempt are cleared once the post is decoded.
            EXPECT_EQ(part->stateNote(), "");
        }
        // The listing names folders as well as files, so one decoded file gives two entries.
        EXPECT_EQ(newstest::filesBelow(dir / "download"),
            (std::vector<std::string> {
                FakeNewsServer::kGroup, std::string(FakeNewsServer::kGroup) + "/m.bin" }));
    }
    config.removeAllSessions();
}

// Whether the test comes true within the time (checked every 10 ms).
bool within(std::chrono::milliseconds time, const std::function<bool()>& test)
{
    // The steady clock is not moved by changes to the system's time, so the limit stays the one
    // asked for.
    const auto end = std::chrono::steady_clock::now() + time;
    while (!test()) {
        // The time is looked at only after the test has failed, so the test runs at least once,
        // and a result that came true during the last sleep still counts.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The three parts of "m.bin" on a fake server, each answered as the test says, their headers
// loaded into a group of a session that keeps no cache.
class PartsOnFakeServer : public ::testing::Test {
protected:
    void start(const std::vector<FakeArticle::Reply>& replies, int timeoutMs = NNTPSession::kDefaultTimeoutMs)
    {
        const auto dir = temp_.path();
        // The server has to run first, because the session needs its port.
        server_ = std::make_unique<FakeNewsServer>(uuPartsPlan(dir / "tool", data_, replies));
        config_.setNewsFolder((dir / "news").c_str());
        config_.setDownloadFolder((dir / "download").c_str());
        config_.setCacheFolder((dir / "cache").c_str());
        config_.options().setCacheMode(NewsOptions::kNoCache);
        NNTPSession* session = config_.addSession("Fake", "127.0.0.1", server_->port(), true);
        session->setTimeout(timeoutMs);
        group_ = std::make_unique<NNTPGroup>(session, FakeNewsServer::kGroup);
        // The log is attached before the start, so the exact counts in the tests include the
        // events of the header load.
        log_.watch(*group_);
        ASSERT_TRUE(group_->start(NNTPGroup::kLoadAndCheck));
        waitUntil([&] { return group_->getState() == NNTPGroup::kHeadersEnded; });
        // Article n goes to parts_[n - 1], so parts_[1] is the middle part in the tests with three
        // replies.
        for (int32_t n = 1; n <= static_cast<int32_t>(replies.size()); ++n) {
            parts_.push_back(group_->articleList().findArticle(n));
            ASSERT_NE(parts_.back(), nullptr);
        }
    }
    // The group goes first, as it works with a session of config_. The pointers in parts_ are of
    // no use after this.
    void TearDown() override
    {
        group_.reset();
        config_.removeAllSessions();
    }
    std::vector<std::string> downloads() const { return newstest::filesBelow(temp_.path() / "download"); }
    std::string status() const { return group_->getStatusText(); }

    TempFolder temp_;
    // A fixed size and seed, so every test of this fixture posts the same bytes. It is declared
    // before server_ because the plan is built from it.
    const std::string data_ = randomBytes(9000, 29);
    std::unique_ptr<FakeNewsServer> server_;
    NewsConfig config_;
    EventLog log_;
    std::unique_ptr<NNTPGroup> group_;
    std::vector<NNTPArticle*> parts_;
};

// A part cut off and fetched again later in the batch leaves nothing said of it: the batch ends
// completed, the post decoded whole.
TEST_F(PartsOnFakeServer, APartCutOffAndFetchedAgainInTheBatchEndsItCompleted)
{
    start({ FakeArticle::kDropHalfOnce, FakeArticle::kWhole, FakeArticle::kWhole });
    ASSERT_EQ(
        ArticleOrders(*group_).queueBatch({ 1, 2, 3 }, 4, NNTPArticle::kBatchStart, NNTPArticle::kBatchEnd),
        3u);
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] { return status() == "Download completed."; }))
        << status();
    // One request that was cut off and one that brought the whole body.
    EXPECT_EQ(server_->articleRequests(1), 2);
    EXPECT_EQ(readFile(temp_.path() / "download" / FakeNewsServer::kGroup / "m.bin"), data_);
    for (NNTPArticle* part : parts_)
        EXPECT_EQ(part->state(), NNTPArticle::kAttachment);
}

// A set whose middle part is cut off every time decodes nothing: the parts that came say which
// part could not be fetched, the one that did not is as it was, and the batch says the same.
TEST_F(PartsOnFakeServer, ASetWhosePartDidNotComeDecodesNothingAndThePartsThatCameSaySo)
{
    start({ FakeArticle::kWhole, FakeArticle::kDropHalf, FakeArticle::kWhole });
    ASSERT_TRUE(ArticleOrders(*group_).queueWholePost(1, 2));
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return log_.count(NNTPGroup::kArticleEvent) == 1; }));
    const std::string said = "Download incomplete: m.bin: Part 2 of 3 could not be fetched.";
    // Waits for the empty queue as well as the text, so the states are compared only after the
    // worker has nothing left to take.
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        return group_->queuedCount() == 0 && status() == said;
    })) << status();
    for (NNTPArticle* part : { parts_[0], parts_[2] }) {
        EXPECT_EQ(part->state(), NNTPArticle::kIncomplete);
        EXPECT_EQ(part->stateNote(), "Part 2 of 3 could not be fetched.");
    }
    // A part that broke off gets no note of its own; it is back to the state of an article never
    // fetched and can be queued again.
    EXPECT_EQ(parts_[1]->state(), NNTPArticle::kEmpty);
    EXPECT_TRUE(downloads().empty());
}

// The parts of one post given out of their order are joined in their part order: the file is
// the one posted, whichever order the user confirmed.
TEST_F(PartsOnFakeServer, PartsGivenOutOfTheirOrderAreJoinedInPartOrder)
{
    start({ FakeArticle::kWhole, FakeArticle::kWhole, FakeArticle::kWhole });
    // The order asked for is 1, 3, 2. Joined that way, the file would have its middle and last
    // thirds swapped, which the comparison with data_ would show.
    ASSERT_EQ(ArticleOrders(*group_).queueSet({ 1, 3, 2 }, 2), 3u);
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return log_.count(NNTPGroup::kArticleEvent) == 1; }));
    EXPECT_EQ(readFile(temp_.path() / "download" / FakeNewsServer::kGroup / "m.bin"), data_);
    for (NNTPArticle* part : parts_)
        EXPECT_EQ(part->state(), NNTPArticle::kAttachment);
    // A marked set that decodes should leave no text about a completed or incomplete download in
    // the status.
    EXPECT_EQ(status().find("Download"), std::string::npos) << status();
}

// A set given without one of its parts is not decoded around the gap: no file is made, the
// articles stay as they were, and the page says which part the set lacks.
TEST_F(PartsOnFakeServer, ASetGivenWithoutAPartIsNotDecodedAndSaysWhichPartItLacks)
{
    start({ FakeArticle::kWhole, FakeArticle::kWhole, FakeArticle::kWhole });
    // Part 2 is left out, and the other two are given in reverse order. Both are accepted into the
    // queue, hence the 2; the gap is reported when the set is worked on.
    ASSERT_EQ(ArticleOrders(*group_).queueSet({ 3, 1 }, 2), 2u);
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        return group_->queuedCount() == 0
            && status() == "Download incomplete: m.bin: Part 2 of 3 is not marked.";
    })) << status();
    // The marked parts are in the same state as the unmarked one.
    for (NNTPArticle* part : parts_)
        EXPECT_EQ(part->state(), NNTPArticle::kEmpty);
    EXPECT_TRUE(downloads().empty());
}

// A server that falls silent in the middle of part 2, and gives no greeting to the next
// connection: part 2 is told as soon as its time-out has passed, with the time-out named and
// the group's error event (the page's box) after that one time-out, without calling the
// download incomplete while part 3 is still being tried; the batch ends saying that parts 2
// and 3 could not be fetched (not that the download stopped); part 1 says its post is
// incomplete, parts 2 and 3 are as they were.
TEST_F(PartsOnFakeServer, AServerThatFallsSilentEndsTheBatchSayingWhatDidNotCome)
{
    // A time-out of one second keeps the two waits short: one for the rest of part 2, the other
    // for the greeting of the next connection.
    start({ FakeArticle::kWhole, FakeArticle::kFreezeHalf, FakeArticle::kWhole }, 1000);
    ASSERT_TRUE(ArticleOrders(*group_).queueWholePost(1, 2));
    // This text is replaced when the batch ends, so it is awaited first, while part 3 is still
    // being tried.
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        return status() == "m.bin: Part 2 of 3 could not be fetched. NNTP Server did not reply in time.";
    })) << status();
    // Part 2 has caused the only error event so far; the failed connection after it is counted
    // separately, as a session error.
    EXPECT_EQ(log_.count(NNTPGroup::kErrorEvent), 1);
    EXPECT_EQ(group_->getErrorText(), NNTPClient::kTimedOutText);
    // The server gives no further greeting, so the worker ends by itself and the status it leaves
    // is the last one.
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return !group_->isRunning(); }));
    EXPECT_EQ(status(), "Download incomplete: m.bin: Parts 2 and 3 of 3 could not be fetched.");
    EXPECT_EQ(log_.count(NNTPGroup::kSessionErrorEvent), 1);
    EXPECT_EQ(parts_[0]->state(), NNTPArticle::kIncomplete);
    EXPECT_EQ(parts_[0]->stateNote(), "Parts 2 and 3 of 3 could not be fetched.");
    EXPECT_EQ(parts_[1]->state(), NNTPArticle::kEmpty);
    EXPECT_EQ(parts_[2]->state(), NNTPArticle::kEmpty);
    EXPECT_TRUE(downloads().empty());
}

// How a server lets go of the connection the group's next command is sent on.
struct LetGo {
    const char* name;
    FakeServerPlan plan;
    bool whole; // the article comes
    int requests; // how often the article is asked for
};

void PrintTo(const LetGo& c, std::ostream* os)
{
    *os << c.name;
}

// A server with one small article that closes a connection after 400 ms without a command. The
// words are its goodbye line, and reset makes it break the connection off instead of closing it
// normally.
FakeServerPlan idleClosing(const std::string& words, bool reset)
{
    FakeServerPlan plan = oneArticle("a.bin", "begin 644 a.bin\n#86)C\n`\nend\n");
    plan.idleCloseMs = 400;
    plan.idleWords = words;
    plan.idleReset = reset;
    return plan;
}

class GroupOnALetGoConnection : public ::testing::TestWithParam<LetGo> { };

// A connection the server closed while it lay idle (silently, after a goodbye line, or with a
// reset), or that it closes the moment the next command arrives, is opened again once at that
// command, before anything is called failed: the article comes and nothing is told. A server that
// closes every time fails the article after that one second try, told as the close it was.
TEST_P(GroupOnALetGoConnection, IsOpenedAgainOnceAtTheNextCommand)
{
    const LetGo& c = GetParam();
    FakeNewsServer server(c.plan);
    TempFolder temp;
    const auto dir = temp.path();
    NewsConfig config;
    config.setNewsFolder((dir / "news").c_str());
    config.setDownloadFolder((dir / "download").c_str());
    config.setCacheFolder((dir / "cache").c_str());
    NNTPSession* session = config.addSession("Fake", "127.0.0.1", server.port(), true);
    // Longer than the 20 seconds the test allows below, so a group that waited for a time-out
    // instead of noticing the closed connection would fail here.
    session->setTimeout(60000);
    EventLog log;
    {
        NNTPGroup group(session, FakeNewsServer::kGroup);
        log.watch(group);
        ASSERT_TRUE(group.start(NNTPGroup::kLoadAndCheck));
        waitUntil([&] { return group.getState() == NNTPGroup::kHeadersEnded; });
        // The order must not be queued while the connection is still open, or the article would
        // come over it and nothing would have to be opened again.
        if (c.plan.idleCloseMs > 0)
            waitUntil([&] { return server.idleClosed() > 0; });
        NNTPArticle* article = group.articleList().findArticle(1);
        ASSERT_NE(article, nullptr);
        ASSERT_EQ(
            ArticleOrders(group).queueBatch({ 1 }, 4, NNTPArticle::kBatchStart, NNTPArticle::kBatchEnd), 1u);
        ASSERT_TRUE(within(std::chrono::seconds(20), [&] {
            return group.getStatusText().rfind("Download ", 0) == 0;
        })) << group.getStatusText();
        // Tells the two ways of closing apart. A connection lost while idle costs no extra
        // request, as the command is first received on the new one: 1. A server that closes on
        // receiving the command has been asked already, so the second try makes it 2.
        EXPECT_EQ(server.articleRequests(1), c.requests);
        if (c.whole) {
            EXPECT_EQ(group.getStatusText(), "Download completed.");
            EXPECT_EQ(article->state(), NNTPArticle::kAttachment);
            EXPECT_EQ(log.count(NNTPArticle::kErrorEvent), 0);
        } else {
            EXPECT_EQ(group.getStatusText(), "Download incomplete: a.bin: The article could not be fetched.");
            EXPECT_EQ(article->getErrorText(), NNTPClient::kClosedText);
        }
        // Even the article that fails is told only in its own error text and in the batch's last
        // status, not through the events of the group or the session.
        EXPECT_EQ(log.count(NNTPGroup::kErrorEvent) + log.count(NNTPGroup::kSessionErrorEvent), 0);
    }
    config.removeAllSessions();
}

// The last two cases both expect two requests. They differ in whether the server closes only the
// first time, so that the second try succeeds, or each time, so that the article fails.
INSTANTIATE_TEST_SUITE_P(Servers, GroupOnALetGoConnection,
    ::testing::Values(LetGo { "ClosedWhileIdle", idleClosing("", false), true, 1 },
        LetGo { "ClosedWhileIdleAfterAGoodbye", idleClosing("400 Idle timeout.\r\n", false), true, 1 },
        LetGo { "ResetWhileIdle", idleClosing("", true), true, 1 },
        LetGo { "ClosedAsTheCommandCame",
            oneArticle("a.bin", "begin 644 a.bin\n#86)C\n`\nend\n", FakeArticle::kCloseUnansweredOnce), true,
            2 },
        LetGo { "ClosedEveryTimeTheCommandCame",
            oneArticle("a.bin", "begin 644 a.bin\n#86)C\n`\nend\n", FakeArticle::kCloseUnanswered), false,
            2 }),
    [](const auto& info) { return std::string(info.param.name); });

// Articles the server no longer has leave the list when the group is next selected: every one
// when the server says the group is empty, those below its lowest number otherwise; the status
// says so, and "article.list" no longer holds them.
TEST(GroupWithFakeServerPost, ArticlesGoneFromTheServerLeaveTheList)
{
    struct Case {
        const char* name;
        const char* groupReply;
        int32_t below; // the server keeps the articles from this number on
        std::vector<int32_t> left;
        const char* status;
    };
    // The numbers after 211 are the count, the lowest and the highest article. An empty group is
    // written with the lowest above the highest, here 4 and 3. In "Expired" the lowest is 3, so
    // articles 1 and 2 have to go and one is left. An empty status means that the text is not
    // compared.
    const Case cases[] = {
        { "Emptied", "211 0 4 3 fake.group", INT32_MAX, {},
            "0 article headers downloaded. The group fake.group is empty on the server: the 3 articles "
            "listed are no longer there." },
        { "Expired", "211 1 3 3 fake.group", 3, { 3 },
            "0 article headers downloaded. 2 articles are no longer on the server and were taken off the "
            "list." },
        { "AllThere", "211 3 1 3 fake.group", 1, { 1, 2, 3 }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServerPlan plan;
        for (int32_t n = 1; n <= 3; ++n)
            plan.articles.push_back({ n, "post " + std::to_string(n), "line\n" });
        FakeNewsServer server(plan);
        TempFolder temp;
        NewsConfig config;
        config.setNewsFolder((temp.path() / "news").c_str());
        config.setDownloadFolder((temp.path() / "download").c_str());
        config.setCacheFolder((temp.path() / "cache").c_str());
        NNTPSession* session = config.addSession("Fake", "127.0.0.1", server.port(), true);
        {
            NNTPGroup group(session, FakeNewsServer::kGroup);
            ASSERT_TRUE(group.start(NNTPGroup::kLoadAndCheck));
            waitUntil([&] { return group.getState() == NNTPGroup::kHeadersEnded; });
            ASSERT_EQ(group.articleList().findArticle(3) != nullptr, true);
            // Changed only after the headers were loaded, so the group holds three articles the
            // server may no longer have.
            server.setGroupReply(c.groupReply);
            server.dropArticlesBelow(c.below);
            // Cleared so that the text compared below can only come from the step queued next.
            group.setStatusText("");
            // Asking for headers makes the group select itself on the server again, and the new
            // reply is what shows which articles are gone.
            group.queueMarker(NNTPArticle::kDownloadHeaders);
            ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return group.queuedCount() == 0; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the step ends
            std::vector<int32_t> left;
            {
                RecursiveLockGuard guard(group.mutex());
                for (const auto& a : group.articles())
                    left.push_back(a->header().number());
            }
            EXPECT_EQ(left, c.left);
            if (c.left.size() < 3) {
                // None of the articles was read, so the unread count has to shrink to the number
                // still listed.
                EXPECT_EQ(group.record().unreadCount(), static_cast<int>(c.left.size()));
            }
            if (*c.status != '\0') {
                EXPECT_EQ(group.getStatusText(), c.status);
            }
            // The file has nine lines for each article left: 9 for the one in "Expired", 27 when
            // all three stay, none for the emptied group.
            EXPECT_EQ(splitLines(readFile(group.articleList().articleListPath())).size(), 9 * c.left.size());
        }
        config.removeAllSessions();
    }
}

// Every case against both servers: the one that serves readers at once, and the one set up
// as a stock install is, which greets the local host in transit mode.
INSTANTIATE_TEST_SUITE_P(Peers, GroupWithInn,
    ::testing::Values(newstest::InnKind::kReaders, newstest::InnKind::kStock), [](const auto& info) {
        return std::string(info.param == newstest::InnKind::kStock ? "StockInn" : "ReaderInn");
    });

} // namespace
} // namespace quarn
