/*
 * Exercises the news configuration, its sessions, groups and article lists against real files in a
 * temporary folder, comparing what lands on disk with exact text and then reading it back. A
 * typical test builds a configuration, adds sessions to it, hangs groups and articles on a
 * session, and then saves, loads, clears or closes. Session pointers handed out by the
 * configuration stay owned by it, so a removed session's pointer must not be used again. The last
 * tests turn to threads: controlling calls must stop the program when made off their owner's
 * thread, while options, folders and cache work must answer from a worker.
 */
#include "news/config_access/news_config.h"
#include "news/news_config_desk.h"
#include "news/news_desk.h"
#include "news/news_folders_job.h"
#include "news/news_names.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/tests/news_test_support.h"
#include "testing/needs_assertions.h"
#include "testing/scoped_environment.h"

#include <csignal>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace quarn {
namespace {

using newstest::readFile;
using newstest::TempFolder;
using newstest::writeFile;

// Gives a test its own folder on disk, so expected file contents and directory listings cannot be
// disturbed by another test's leftovers.
class NewsFiles : public ::testing::Test {
protected:
    void SetUp() override { dir_ = temp_.path(); }
    // The list tests expect a header time given with -0000 to come out unshifted, 18:25:25 as
    // 18:25:25, so the time zone must not move it while a test runs.
    const test::ScopedUtc utc_;
    // A configuration whose folders lie in the test's folder; nothing is cleared at exit.
    std::unique_ptr<NewsConfig> makeConfig()
    {
        // A second call builds a separate object over the same three paths. Tests use that to play
        // the next program run, which knows just what the first one wrote.
        auto config = std::make_unique<NewsConfig>();
        config->setNewsFolder((dir_ / "news").c_str());
        config->setDownloadFolder((dir_ / "download").c_str());
        config->setCacheFolder((dir_ / "cache").c_str());
        // Set here so that a test ending in close() keeps its cache files. Tests about clearing at
        // the end set another mode on the returned object.
        config->options().setCacheMode(NewsOptions::kNoCache);
        return config;
    }
    TempFolder temp_; // removed last, after everything that writes into it
    std::filesystem::path dir_;
};

// With no session the file is one line of fourteen numbers. The fifth is the headers per download,
// 300 by default, and the sixth the mark-read-on-exit switch; the next test changes both and sees
// them move to 50 and 1.
TEST_F(NewsFiles, ConfigWithoutSessionsWritesOnlyTheOptions)
{
    auto config = makeConfig();
    ASSERT_TRUE(config->save());
    EXPECT_EQ(readFile(dir_ / "news" / "Config.dat"), "1 15 1 0 300 0 1 1 1 1 0 5 1 5\n");
    NewsConfig fresh;
    EXPECT_FALSE(fresh.save()); // no news folder yet
    // One program folder yields the whole layout: the cache goes below the news folder, while the
    // downloads go to a folder beside it.
    ASSERT_TRUE(fresh.setStandardFolders((dir_ / "program").c_str()));
    EXPECT_EQ(fresh.cacheFolder(), (dir_ / "program" / "news" / "cache").string());
    EXPECT_EQ(fresh.downloadPlace().base(), (dir_ / "program" / "Downloads").string());
    fresh.options().setCacheMode(NewsOptions::kNoCache);
}

// Runs in two halves: the inner block writes a configuration and ends it, then a new object loads
// the same files, so nothing checked at the end can come from memory.
TEST_F(NewsFiles, ConfigKeepsEverySessionFieldAndIsOwnerOnly)
{
    {
        auto config = makeConfig();
        config->options().setHeadersPerDownload(50);
        config->options().setMarkReadOnExit(true);
        NNTPSession* a = config->addSession("Home", "news.example.invalid", 119, true);
        a->setLoginRequired(true);
        a->setUserName("me");
        a->setPassword("s3cret pass");
        a->setNoCache('Y');
        a->setValue3(7);
        a->setServerDate("261212 101500");
        a->setTimeout(5000);
        NNTPSession* b = config->addSession("Work", "other.example.invalid", 563, false);
        // Moving the default must leave one flag set: the seventh line of the Home block becomes N
        // and that of the Work block Y.
        config->setDefaultSession(b);
        ASSERT_TRUE(config->save());
        // A session takes twelve lines and an empty one. The sixth line stays empty even though
        // Home has a password, and Work shows how unset values are written: none for the server
        // date and 10000 for the time-out.
        EXPECT_EQ(readFile(dir_ / "news" / "Config.dat"),
            "1 15 1 0 50 1 1 1 1 1 0 5 1 5\n"
            "Home\nnews.example.invalid\n119\n1\nme\n\nN\nY\nN\n7\n261212 101500\n5000\n\n"
            "Work\nother.example.invalid\n563\n0\n\n\nY\nN\nN\n0\nnone\n10000\n\n");
        struct stat st;
        ASSERT_EQ(stat((dir_ / "news" / "Config.dat").c_str(), &st), 0);
        // st_mode also carries the file type, so the mask 0777 leaves just the permission bits.
        // 0600 means the owner may read and write and others have no access.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The password is kept in a file of its own, owner-only as well.
        EXPECT_EQ(readFile(dir_ / "news" / "Passwords.dat"), "Home\ns3cret pass\n");
        ASSERT_EQ(stat((dir_ / "news" / "Passwords.dat").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // By now the host has a folder under both the news and the cache root, made without the
        // test creating either.
        EXPECT_TRUE(std::filesystem::is_directory(dir_ / "news" / "news.example.invalid"));
        EXPECT_TRUE(std::filesystem::is_directory(dir_ / "cache" / "news.example.invalid"));
        // A change after the save is written by the program's end.
        a->setNoCache('N');
        // Closing must write again: the file on disk still says 'Y' for noCache from the save
        // above, and the reload below expects 'N'.
        ASSERT_TRUE(config->close());
    }
    auto config = makeConfig();
    ASSERT_TRUE(config->load());
    EXPECT_EQ(config->options().headersPerDownload(), 50);
    EXPECT_TRUE(config->options().markReadOnExit());
    ASSERT_EQ(config->sessionCount(), 2);
    // Loading keeps the order of the file, so index 0 is Home and index 1 is Work.
    NNTPSession* a = config->sessionAt(0);
    EXPECT_EQ(a->name(), "Home");
    EXPECT_EQ(a->host(), "news.example.invalid");
    EXPECT_EQ(a->port(), 119);
    EXPECT_TRUE(a->loginRequired());
    EXPECT_EQ(a->userName(), "me");
    // Config.dat holds no password, so this value can only have been joined to the session by its
    // name from Passwords.dat.
    EXPECT_EQ(a->password(), "s3cret pass");
    EXPECT_EQ(a->noCache(), 'N');
    EXPECT_EQ(a->value3(), 7);
    EXPECT_EQ(a->serverDate(), "261212 101500");
    EXPECT_EQ(a->timeout(), 5000);
    // The word none in the file is a marker for an unset date and must come back as an empty
    // string, not as text.
    EXPECT_EQ(config->sessionAt(1)->serverDate(), "");
    EXPECT_EQ(config->getDefaultSession(), config->sessionAt(1));
}

// Feeds the loader a file that parses but holds unusual values: 2 where a switch is expected, two
// sessions both flagged as default, a time-out of 0 and a last block that ends after its port.
TEST_F(NewsFiles, ConfigReadsOddValuesSoundly)
{
    writeFile(dir_ / "news" / "Config.dat",
        "2 15 1 0 300 0 1 1 1 1 2 5 2 5\n"
        "A\nh.invalid\n119\n0\n\n\nY\nN\nN\n0\nnone\n10000\n\n"
        "B\nh.invalid\n120\n0\n\n\nY\nN\nN\n0\nnone\n0\n\n"
        "C\nh.invalid\n121\n");
    auto config = makeConfig();
    ASSERT_TRUE(config->load());
    EXPECT_TRUE(config->options().notifyNewGroups()); // a 2 for a byte option reads as on
    EXPECT_EQ(config->options().dropOldHeaders(), 2); // kept as it is: no header is dropped for its age
    // The age rule is on for the value 1 but not for 2, so an unknown value errs towards keeping
    // headers.
    EXPECT_FALSE(config->options().headerAgeRuleOn());
    ASSERT_EQ(config->sessionCount(), 2); // the cut-off third block makes no session
    EXPECT_EQ(config->getDefaultSession()->name(), "B"); // the later 'Y' wins
    // A stored time-out of 0 is replaced by the default on loading, so session B does not run with
    // no time at all.
    EXPECT_EQ(config->sessionAt(1)->timeout(), NNTPSession::kDefaultTimeoutMs);
    NewsConfig missing;
    // Without a news folder there is no file to look for, and load answers false.
    EXPECT_FALSE(missing.load());
}

// Two sessions share one host and therefore one pair of folders. What is deleted with a session
// depends on whether another session still uses that host.
TEST_F(NewsFiles, RemovingASessionKeepsFoldersItsHostStillUses)
{
    auto config = makeConfig();
    NNTPSession* a = config->addSession("A", "shared.invalid", 119, true);
    config->addSession("B", "shared.invalid", 119, true);
    writeFile(dir_ / "cache" / "shared.invalid" / "alt.test" / "5", "body");
    // The file carries the session's name inside the shared host folder, which is what lets
    // removal take A's list and leave the folder to B.
    const auto subFile = dir_ / "news" / "shared.invalid" / "A_Sub.dat";
    writeFile(subFile, "");
    ASSERT_TRUE(config->removeSession(a));
    EXPECT_FALSE(std::filesystem::exists(subFile));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "cache" / "shared.invalid" / "alt.test" / "5"));
    // Removing A must leave a usable default. Once B goes as well there is no candidate left, and
    // the answer below is null.
    EXPECT_EQ(config->getDefaultSession()->name(), "B");
    // B is the last session on the host, so this removal takes the host's news and cache folders
    // with it, including the article body that survived A.
    ASSERT_TRUE(config->removeSessionByName("B"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "cache" / "shared.invalid"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "news" / "shared.invalid"));
    EXPECT_EQ(config->getDefaultSession(), nullptr);
}

// The cache root may hold things the program did not put there. Clearing must recognise its own
// host and group folders by name and must not follow links out of the root.
TEST_F(NewsFiles, ClearingTheCacheStaysInsideTheFoldersItMade)
{
    auto config = makeConfig();
    const auto group = dir_ / "cache" / "h.invalid" / "alt.test";
    writeFile(group / "1", "a");
    writeFile(group / "article.list", "keep");
    // A folder name with spaces is not a group name, so its content has to survive both clearings.
    writeFile(dir_ / "cache" / "h.invalid" / "not a group" / "x", "stays");
    writeFile(dir_ / "cache" / "user-file.txt", "stays");
    writeFile(dir_ / "outside" / "alt.other" / "precious", "stays");
    // Links are planted at both levels, one in place of a host folder and one in place of a group
    // folder. Following either would lead to the file precious, which lies outside the cache.
    std::filesystem::create_directory_symlink(dir_ / "outside", dir_ / "cache" / "linked.invalid");
    std::filesystem::create_directory_symlink(
        dir_ / "outside" / "alt.other", dir_ / "cache" / "h.invalid" / "alt.other");

    // Passing a file name spares that file: body 1 goes while article.list stays, and so the group
    // folder stays too.
    ASSERT_TRUE(config->clearCache(true, false, "article.list"));
    EXPECT_FALSE(std::filesystem::exists(group / "1"));
    EXPECT_EQ(readFile(group / "article.list"), "keep");
    EXPECT_EQ(readFile(dir_ / "cache" / "h.invalid" / "not a group" / "x"), "stays");
    EXPECT_EQ(readFile(dir_ / "cache" / "user-file.txt"), "stays");
    EXPECT_EQ(readFile(dir_ / "outside" / "alt.other" / "precious"), "stays");

    // With true as the second argument and no file to spare, the group folder itself goes. The
    // link named alt.other sits beside it and its target must still be untouched.
    ASSERT_TRUE(config->clearCache(true, true, nullptr));
    EXPECT_FALSE(std::filesystem::exists(group));
    EXPECT_EQ(readFile(dir_ / "outside" / "alt.other" / "precious"), "stays");
}

// Separates destroying a configuration from closing it. Just close() clears the cache by its mode
// and writes Config.dat, so the three inner blocks run in an order where files from one are
// checked after the next.
TEST_F(NewsFiles, OnlyTheProgramsEndClearsTheCacheAsTheModeSaysAndSaves)
{
    const auto body = dir_ / "cache" / "h.invalid" / "alt.test" / "1";
    const auto list = dir_ / "cache" / "h.invalid" / "alt.test" / "article.list";
    const auto saved = dir_ / "news" / "Config.dat";
    writeFile(body, "a");
    writeFile(list, "l");
    // Destroyed without the program's end: nothing is cleared or written.
    {
        auto config = makeConfig();
        config->options().setCacheMode(NewsOptions::kClearAtExit);
        // Gives the object something worth saving, so that the missing Config.dat afterwards shows
        // destruction does not write.
        config->addSession("Mine", "h.invalid", 119, false);
    }
    EXPECT_TRUE(std::filesystem::exists(body));
    EXPECT_FALSE(std::filesystem::exists(saved));
    {
        auto config = makeConfig(); // mode 0: the cache is untouched at the end
        ASSERT_TRUE(config->close());
        EXPECT_EQ(config->sessionCount(), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(body));
    EXPECT_TRUE(std::filesystem::exists(saved));
    {
        auto config = makeConfig();
        config->options().setCacheMode(NewsOptions::kClearAtExit);
        ASSERT_TRUE(config->close());
    }
    EXPECT_FALSE(std::filesystem::exists(body));
    // Clearing at the end removes article bodies but spares the list of headers beside them.
    EXPECT_TRUE(std::filesystem::exists(list));
    // A save that fails is answered: a file where the news folder should be.
    std::filesystem::remove_all(dir_ / "news");
    writeFile(dir_ / "news", "not a folder");
    auto config = makeConfig();
    // The news folder's path is now a plain file, so no folder can be made there. The failure must
    // reach the caller as false, with a text that can still be read after close.
    EXPECT_FALSE(config->close());
    EXPECT_EQ(config->getErrorText(), "Error: Cannot create News Config.dat file.");
}

// Follows one list through four steps: saving subscribed groups, saving with the unsubscribed
// ones, loading with replacement and loading as a merge.
TEST_F(NewsFiles, SubscribedListFileFormatAndReadBack)
{
    auto config = makeConfig();
    NNTPSession* s = config->addSession("Mine", "h.invalid", 119, true);
    auto& list = s->subscribedList();
    // The two numbers are the last and then the first article, in the same order as they stand in
    // the file: 40 before 3.
    auto g = std::make_unique<NNTPGroup>(s, "alt.test", 40, 3, 'y');
    g->record().setArticleCount(12);
    // The list takes ownership of the group, so g is empty after this call and must not be used.
    s->files().addGroup(list, std::move(g));
    auto off = std::make_unique<NNTPGroup>(s, "alt.off", 9, 1, 'm');
    off->record().setSubscribed(0);
    s->files().addGroup(list, std::move(off));
    // The last argument decides about unsubscribed groups. With false, alt.off is left out; with
    // true, it is written as a line whose final 0 marks it as not subscribed.
    ASSERT_TRUE(s->files().saveGroupList(list, false, false));
    EXPECT_EQ(readFile(dir_ / "news" / "h.invalid" / "Mine_Sub.dat"), "alt.test 12 0 40 3 y 1\n");
    // The subscribed group has its cache and download folders by now, which is why a group name
    // has to be fit to serve as a folder name.
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "cache" / "h.invalid" / "alt.test"));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "download" / "alt.test"));
    ASSERT_TRUE(s->files().saveGroupList(list, false, true));
    EXPECT_EQ(readFile(dir_ / "news" / "h.invalid" / "Mine_Sub.dat"),
        "alt.test 12 0 40 3 y 1\nalt.off 0 0 9 1 m 0\n");

    // Lines with names that may not become folders are left out.
    writeFile(dir_ / "news" / "h.invalid" / "Mine_Sub.dat",
        "alt.test 12 0 40 3 y 1\n../../etc 1 1 1 1 y 1\nalt.off 0 0 9 1 m 0\n");
    ASSERT_TRUE(s->files().loadGroupList(list, true));
    // Replacing drops the two groups held before, and the line that climbs out with ../../ is
    // skipped without failing the load: two names remain of three lines.
    ASSERT_EQ(list.size(), 2u);
    {
        // groups() is read under the list's mutex. The block ends before the next load, so the
        // lock is not held across a call that changes the list.
        MutexLock hold(list.mutex());
        EXPECT_EQ(list.groups()[0]->name(), "alt.test");
        EXPECT_EQ(list.groups()[0]->last(), 40);
        EXPECT_EQ(list.groups()[0]->first(), 3);
        EXPECT_EQ(list.groups()[1]->record().status(), 'm');
        EXPECT_EQ(list.groups()[1]->record().subscribed(), 0);
    }
    // Without replace, only the subscribed flag of a known group is taken.
    writeFile(dir_ / "news" / "h.invalid" / "Mine_Sub.dat", "alt.off 5 5 99 1 y 1\nalt.new 0 0 1 1 y 1\n");
    ASSERT_TRUE(s->files().loadGroupList(list, false));
    // The merge keeps alt.test although the file does not name it, and appends alt.new as a third
    // group.
    ASSERT_EQ(list.size(), 3u);
    {
        MutexLock hold(list.mutex());
        EXPECT_EQ(list.groups()[1]->record().subscribed(), 1);
        // The file says 99 for alt.off but the known group keeps its 9; its subscribed flag alone
        // changed, from 0 to 1.
        EXPECT_EQ(list.groups()[1]->last(), 9);
    }
    // These two lists have fixed names, unlike the subscribed list, whose file starts with the
    // session's name.
    EXPECT_EQ(s->files().groupListFileName(NNTPGroupList::kAll), "All.dat");
    EXPECT_EQ(s->files().groupListFileName(NNTPGroupList::kNew), "New.dat");
}

// Writes four articles in different states, checks the text of the list, then loads it into a
// second group object of the same name, which finds the same file.
TEST_F(NewsFiles, ArticleListFormatAndReadBack)
{
    auto config = makeConfig();
    // Turned off so that the result does not depend on the day of the run; article 8 has no date
    // and would count as very old.
    config->options().setDropOldHeaders(0);
    NNTPSession* s = config->addSession("S", "h.invalid", 119, true);
    NNTPGroup group(s, "alt.test");
    // Bytes and lines are derived from the number, so a mixed-up field shows at once: article 5
    // has 1005 bytes and 15 lines.
    auto add = [&](int number, const char* subject, int state, bool read, const char* date) {
        auto a = std::make_unique<NNTPArticle>(s);
        a->header().setNumber(number);
        a->header().setSubject(subject);
        a->header().setAuthor("Ann <a@b.invalid>");
        a->header().setBytes(1000 + number);
        a->header().setLines(10 + number);
        a->setState(state);
        a->setRead(read);
        a->header().setDateText(date);
        group.articleList().addArticle(std::move(a), false);
    };
    add(5, "pic.jpg (1/2)", NNTPArticle::kEmpty, false, "Sat, 12 Dec 2026 18:25:25 -0000");
    add(6, "pic.jpg (2/2)", NNTPArticle::kAttachment, true, "Sat, 12 Dec 2026 18:26:00 -0000");
    // An article in the error state is not written, so the list goes from 6 straight to 8.
    add(7, "gone", NNTPArticle::kError, true, "Sat, 12 Dec 2026 18:27:00 -0000");
    // The format is line based, so a line break inside a subject would shift the fields after it.
    // It must be written as a space.
    add(8, "line\nbreak", NNTPArticle::kNotCached, false, "");
    ASSERT_TRUE(group.articleList().saveArticleList());
    // A record is number, subject, author, bytes, lines, read flag, state letter and date,
    // followed by an empty line. The missing date of article 8 becomes the start of 1970.
    EXPECT_EQ(readFile(dir_ / "cache" / "h.invalid" / "alt.test" / "article.list"),
        "5\npic.jpg (1/2)\nAnn <a@b.invalid>\n1005\n15\n0\nE\n12/12/2026 18:25:25\n\n"
        "6\npic.jpg (2/2)\nAnn <a@b.invalid>\n1006\n16\n1\nA\n12/12/2026 18:26:00\n\n"
        "8\nline break\nAnn <a@b.invalid>\n1008\n18\n0\nU\n01/01/1970 00:00:00\n\n");
    // Both parts of pic.jpg are in the list. Asking through part 1 here and through part 2 after
    // the reload must give the same answer.
    EXPECT_EQ(group.articleList().multipartState(group.articleList().findArticle(5)), 2);

    NNTPGroup again(s, "alt.test");
    ASSERT_EQ(again.articleList().loadArticleList(), 3);
    const NNTPArticle* six = again.articleList().findArticle(6);
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->header().subject(), "pic.jpg (2/2)");
    EXPECT_EQ(six->state(), NNTPArticle::kAttachment);
    EXPECT_TRUE(six->isRead());
    EXPECT_EQ(six->header().lines(), 16);
    EXPECT_EQ(six->header().date().Format(81), std::string("12/12/2026 18:26:00"));
    // The state does not survive unchanged: kNotCached is written as U, and U reads back as
    // kUnknown.
    EXPECT_EQ(again.articleList().findArticle(8)->state(), NNTPArticle::kUnknown);
    // The range comes from the loaded records, 5 to 8, although number 7 is absent between them.
    EXPECT_EQ(again.lowestHeld(), 5);
    EXPECT_EQ(again.highestHeld(), 8);
    EXPECT_EQ(again.articleList().multipartState(again.articleList().findArticle(6)), 2);
}

// A list that cannot be read whole is kept aside, byte for byte, before the next save writes a
// new one; an earlier list kept aside is not replaced; a readable list (even empty) is not.
TEST_F(NewsFiles, AnUnreadableArticleListIsKeptAsideBeforeItIsWritten)
{
    const std::string record = "5\nkept\nAnn <a@b.invalid>\n1005\n15\n1\nE\n12/12/2026 18:25:25\n\n";
    // Builds twelve lines of raw bytes. The explicit length 9 keeps the zero byte at the end of
    // the literal; without it the string would stop there.
    std::string junk;
    for (int i = 0; i < 12; ++i)
        junk += std::string("\x7f\x01\xfe junk\0", 9) + std::to_string(i) + "\n";
    // readBack is the number of records the loader can still use, and damaged tells whether a copy
    // is expected. They are independent: a list can yield a record and still be damaged.
    struct Case {
        const char* what;
        std::string content;
        bool earlierKept; // an "article.list.damaged" from before is there
        int readBack;
        bool damaged;
    };
    const Case cases[] = {
        { "junk", junk, false, 0, true },
        { "junk after a record", record + junk, false, 1, true },
        { "cut short", record + "6\nhalf\nBo\n", false, 1, true },
        { "cut short, one kept before", record + "6\nhalf\n", true, 1, true },
        { "empty", "", false, 0, false },
        { "whole", record, false, 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, because the name chosen for the copy depends on which copies
        // already lie there.
        TempFolder temp;
        NewsConfig config;
        ASSERT_TRUE(config.setStandardFolders(temp.path().c_str()));
        config.options().setDropOldHeaders(0);
        NNTPSession* s = config.addSession("S", "h.invalid", 119, true);
        // The standard layout puts the cache below the news folder, hence news/cache in this path.
        const auto folder = temp.path() / "news" / "cache" / "h.invalid" / "alt.test";
        std::filesystem::create_directories(folder);
        writeFile(folder / "article.list", c.content);
        const std::string earlier = "an earlier damaged list\n";
        if (c.earlierKept)
            writeFile(folder / "article.list.damaged", earlier);
        NNTPGroup group(s, "alt.test");
        // Loading comes before saving because it is the load that finds the damage, while the file
        // is still in its old state.
        ASSERT_EQ(group.articleList().loadArticleList(), c.readBack);
        ASSERT_TRUE(group.articleList().saveArticleList());
        // The copy takes the next free name: article.list.damaged, or article.list.damaged.2 when
        // the first is occupied.
        const auto aside = folder / (c.earlierKept ? "article.list.damaged.2" : "article.list.damaged");
        if (c.damaged) {
            EXPECT_EQ(readFile(aside), c.content);
            EXPECT_EQ(group.articleList().keptAsidePath(), aside.string());
        } else {
            EXPECT_FALSE(std::filesystem::exists(aside));
            EXPECT_EQ(group.articleList().keptAsidePath(), "");
        }
        if (c.earlierKept) {
            EXPECT_EQ(readFile(folder / "article.list.damaged"), earlier);
        }
        // The new list holds what could be read and no more: the one intact record, or nothing for
        // pure junk and for the empty file.
        EXPECT_EQ(readFile(folder / "article.list"), c.readBack == 1 ? record : "");
        // Written again: the new list is whole, nothing more is kept aside.
        ASSERT_TRUE(group.articleList().saveArticleList());
        // A needless second copy would be named .damaged.3 if an earlier one was there and
        // .damaged.2 if not, so the two checks cover both situations.
        EXPECT_FALSE(std::filesystem::exists(folder / "article.list.damaged.3"));
        EXPECT_EQ(std::filesystem::exists(folder / "article.list.damaged.2"), c.earlierKept);
    }
}

// With a limit of 5 days, an article from 10 days ago is refused and one from now is taken. The
// refused number must still widen the held range, which therefore runs from 3 to 9 with one
// article in the list.
TEST_F(NewsFiles, OldHeadersAreDroppedButStillCountAsHeld)
{
    auto config = makeConfig();
    config->options().setDropOldHeaders(1);
    config->options().setHeaderMaxAgeDays(5);
    NNTPSession* s = config->addSession("S", "h.invalid", 119, true);
    NNTPGroup group(s, "alt.test");
    DateTime old;
    old.Now();
    old.AddDays(-10);
    auto a = std::make_unique<NNTPArticle>(s);
    a->header().setNumber(3);
    a->header().setDate(old);
    EXPECT_FALSE(group.articleList().addArticle(std::move(a), true));
    auto b = std::make_unique<NNTPArticle>(s);
    b->header().setNumber(9);
    b->header().setDate(DateTime().Now());
    EXPECT_TRUE(group.articleList().addArticle(std::move(b), true));
    {
        // The article container is read under the group's mutex, and the lock is dropped again
        // before the range is asked for.
        RecursiveLockGuard guard(group.mutex());
        EXPECT_EQ(group.articles().size(), 1u);
    }
    EXPECT_EQ(group.lowestHeld(), 3);
    EXPECT_EQ(group.highestHeld(), 9);
}

// Makes a save fail in the middle by limiting the size of files the process may write, then checks
// that the earlier list is byte for byte what it was.
TEST_F(NewsFiles, FailedSaveKeepsThePreviousListWhole)
{
    auto config = makeConfig();
    config->options().setDropOldHeaders(0);
    NNTPSession* s = config->addSession("S", "h.invalid", 119, true);
    NNTPGroup group(s, "alt.test");
    // The subjects and their line ends come to at least 57 bytes an article, so 20000 of them
    // alone exceed 1,140,000 bytes.
    for (int n = 1; n <= 20000; ++n) {
        auto a = std::make_unique<NNTPArticle>(s);
        a->header().setNumber(n);
        a->header().setSubject(
            ("a subject long enough to fill the file quickly, number " + std::to_string(n)).c_str());
        a->header().setAuthor("Ann <a@b.invalid>");
        a->setState(NNTPArticle::kEmpty);
        group.articleList().addArticle(std::move(a), false);
    }
    ASSERT_TRUE(group.articleList().saveArticleList());
    const auto path = dir_ / "cache" / "h.invalid" / "alt.test" / "article.list";
    const std::string saved = readFile(path);
    // 1 << 20 is 1,048,576 bytes, the limit set below. A smaller list would be saved without
    // trouble and the test would show nothing.
    ASSERT_GT(saved.size(), 1u << 20);

    // Files may grow to 1 MB only: the next save fails part-way.
    group.articleList().findArticle(7)->setRead(true);
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. Ignored, the
    // write returns an error instead, and that is the path under test.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    // Copying the old values leaves the hard limit as it was, so the soft limit can be raised
    // again afterwards.
    rlimit small = before;
    small.rlim_cur = 1u << 20;
    const bool limited = setrlimit(RLIMIT_FSIZE, &small) == 0;
    // The result is only stored here. The limit and the signal handler apply to the whole process,
    // and an ASSERT returns from the test at once, so both are restored before anything is
    // checked.
    const bool ok = limited && group.articleList().saveArticleList();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(limited);
    EXPECT_FALSE(ok);
    EXPECT_EQ(readFile(path), saved);
    // The failed attempt must not leave a partly written file beside the list either.
    EXPECT_EQ(newstest::filesBelow(path.parent_path()), (std::vector<std::string> { "article.list" }));
    NNTPGroup again(s, "alt.test");
    EXPECT_EQ(again.articleList().loadArticleList(), 20000);
}

// Counts the notices of the aspects it is attached for.
class NoticeCount : public Observer {
public:
    void Update(Subject*, const char*, const char*) override { ++count; }
    int count = 0;
};

// Repeated failures give one notice, and a successful save arms the notice again. The count
// therefore goes 1 after two failures and 2 after a success followed by another failure.
TEST_F(NewsFiles, AnArticleListThatCannotBeWrittenIsToldOnceUntilASaveSucceeds)
{
    auto config = makeConfig();
    NNTPSession* s = config->addSession("S", "h.invalid", 119, true);
    NNTPGroup group(s, "alt.test");
    auto article = std::make_unique<NNTPArticle>(s);
    article->header().setNumber(1);
    article->setState(NNTPArticle::kEmpty);
    group.articleList().addArticle(std::move(article), false);
    NoticeCount told;
    group.Attach(&told, NNTPGroup::kListNotSavedEvent);
    // A file where the group's folder belongs: the read marks cannot be written there.
    const auto folder = dir_ / "cache" / "h.invalid" / "alt.test";
    const auto block = [&] {
        // The whole folder is removed because by the second use it holds an article.list; a plain
        // remove would fail on it.
        std::filesystem::remove_all(folder);
        writeFile(folder, "in the way");
    };
    block();
    EXPECT_FALSE(group.articleList().keepArticleList());
    EXPECT_FALSE(group.articleList().keepArticleList());
    EXPECT_EQ(told.count, 1);
    // Taking the blocking file away is enough, since the next save makes the group's folder
    // itself.
    std::filesystem::remove(folder);
    EXPECT_TRUE(group.articleList().keepArticleList());
    EXPECT_TRUE(std::filesystem::exists(folder / "article.list"));
    block();
    EXPECT_FALSE(group.articleList().keepArticleList());
    EXPECT_EQ(told.count, 2);
    // told is declared after group and so is destroyed first. Detaching keeps the group from
    // holding a pointer to it beyond that.
    group.DetachAll(&told);
}

// The host name alone is not enough to tell servers apart. Port 119 keeps the plain name and other
// ports add @ and the number. Such a folder name is refused if the port is empty, not numeric,
// zero-led or above 65535, or if there is a second @.
TEST_F(NewsFiles, ServersOnOneHostKeepTheirCachesApart)
{
    auto config = makeConfig();
    NNTPSession* standard = config->addSession("Standard", "news.invalid", 119, true);
    NNTPSession* other = config->addSession("Other", "news.invalid", 1119, true);
    NNTPSession* third = config->addSession("Third", "news.invalid", 2119, true);
    EXPECT_EQ(standard->cacheFolder(), (dir_ / "cache" / "news.invalid").string());
    EXPECT_EQ(other->cacheFolder(), (dir_ / "cache" / "news.invalid@1119").string());
    EXPECT_EQ(third->cacheFolder(), (dir_ / "cache" / "news.invalid@2119").string());
    NNTPGroup a(other, "alt.test");
    NNTPGroup b(third, "alt.test");
    // Both groups are called alt.test on the same host, so only the port in the folder name keeps
    // their lists from overwriting one another.
    EXPECT_NE(a.articleList().articleListPath(), b.articleList().articleListPath());
    writeFile(dir_ / "cache" / "news.invalid@2119" / "alt.test" / "4", "body");
    // Removing one server's session leaves the other's cache; clearing the cache clears both.
    ASSERT_TRUE(config->removeSession(other));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "cache" / "news.invalid@1119"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "cache" / "news.invalid@2119" / "alt.test" / "4"));
    // Clearing has to recognise host@port names as cache folders too, or the body under port 2119
    // would stay behind.
    EXPECT_TRUE(config->clearCache(true, false, "article.list"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "cache" / "news.invalid@2119" / "alt.test" / "4"));
    // Names no server gives are left alone.
    for (const char* name :
        { "news.invalid@", "news.invalid@x", "news.invalid@0119", "news.invalid@70000", "a@1@2" })
        EXPECT_FALSE(NewsNames::isValidCacheFolderName(name)) << name;
}

// The move happens in two steps: load still accepts a password on the sixth line of a session
// block, and the next save writes it to the passwords file and leaves that line empty.
TEST_F(NewsFiles, APasswordStoredInTheConfigBeforeMovesToThePasswordsFile)
{
    // An ofstream does not create missing folders, so the news folder has to exist before the file
    // is written by hand.
    std::filesystem::create_directories(dir_ / "news");
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before load opens it.
        std::ofstream(dir_ / "news" / "Config.dat")
            << "1 15 1 0 50 1 1 1 1 1 0 5 1 5\n"
               "Home\nnews.example.invalid\n119\n1\nme\nold secret\nY\nN\nN\n0\nnone\n10000\n\n";
    }
    auto config = makeConfig();
    ASSERT_TRUE(config->load());
    ASSERT_EQ(config->sessionCount(), 1);
    EXPECT_EQ(config->sessionAt(0)->password(), "old secret");
    ASSERT_TRUE(config->save());
    EXPECT_EQ(readFile(config->configFilePath()).find("old secret"), std::string::npos);
    EXPECT_EQ(readFile(config->passwordFilePath()), "Home\nold secret\n");
    // Loads from the rewritten files, where the password can come only from the passwords file.
    auto again = makeConfig();
    ASSERT_TRUE(again->load());
    EXPECT_EQ(again->sessionAt(0)->password(), "old secret");
}

// The session list, the default session, the sessions listener, loading, saving and closing,
// and the news and download folders belong to the thread that made the configuration: each of
// those calls from another thread stops the program where assertions are on, as does asking for
// the program's one configuration from another thread than the one that asked first. So do the
// calls that thread alone makes elsewhere: the desks' requests (also one naming no session), the
// folders job, a session's list thread, time-out, kept flags and filter, and what controls a
// group's worker (start, stop, queueing, clearing).
TEST_F(NewsFiles, SessionCallsFromAnotherThreadStopTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    (void)NewsConfig::global(); // made here, so this thread's
    auto config = makeConfig();
    NNTPSession* home = config->addSession("Home", "news.example.invalid", 119, true);
    ASSERT_NE(home, nullptr);
    // append hands back a plain pointer to the group, which the session's list owns from here on.
    NNTPGroup* group = home->subscribedList().append(std::make_unique<NNTPGroup>(home, "alt.test"));
    // Leaves a Config.dat on disk, so the load entry below has a file it could read if the thread
    // check did not stop it.
    ASSERT_TRUE(config->save());
    const std::string program = (dir_ / "program").string();
    // The closures capture by reference and include removeSession(home) and config.reset(). If one
    // of them took effect in this process, the later entries would use dead objects, so a new
    // entry must also be a call that is stopped.
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "addSession", [&] { (void)config->addSession("Away", "news.example.invalid", 119, false); } },
        { "addSessionObject",
            [&] { (void)config->addSessionObject(std::make_unique<NNTPSession>(), false); } },
        { "removeSession", [&] { (void)config->removeSession(home); } },
        { "removeSessionByName", [&] { (void)config->removeSessionByName("Home"); } },
        { "removeAllSessions", [&] { config->removeAllSessions(); } },
        { "findSession", [&] { (void)config->findSession("Home"); } },
        { "setDefaultSession", [&] { config->setDefaultSession(home); } },
        { "getDefaultSession", [&] { (void)config->getDefaultSession(); } },
        { "resetDefaultSession", [&] { config->resetDefaultSession(); } },
        { "firstSession", [&] { (void)config->firstSession(); } },
        { "nextSession", [&] { (void)config->nextSession(0); } },
        { "sessionAt", [&] { (void)config->sessionAt(0); } },
        { "sessionCount", [&] { (void)config->sessionCount(); } },
        { "getSessionNames",
            [&] {
                std::vector<std::string> names;
                config->getSessionNames(names);
            } },
        { "setSessionsListener", [&] { config->setSessionsListener([] {}); } },
        { "announceSessions", [&] { config->announceSessions(); } },
        { "load", [&] { (void)config->load(); } },
        { "save", [&] { (void)config->save(); } },
        { "close", [&] { (void)config->close(); } },
        { "setStandardFolders", [&] { (void)config->setStandardFolders(program.c_str()); } },
        { "setNewsFolder", [&] { (void)config->setNewsFolder(program.c_str()); } },
        { "setDownloadFolder", [&] { (void)config->setDownloadFolder(program.c_str()); } },
        { "destroyed", [&] { config.reset(); } },
        { "global", [] { (void)NewsConfig::global(); } },
        { "a desk's request", [&] { (void)NewsDesk(*config).hasSession("Home"); } },
        { "a desk's request naming no session", [&] { (void)NewsDesk(*config).hasGroup({}); } },
        { "the config desk's load when loaded", [&] { (void)NewsConfigDesk(*config).loadIfUnset(program); } },
        { "the config desk's folders", [&] { (void)NewsConfigDesk(*config).takeDownloadFolders(); } },
        { "a folders job started",
            [&] {
                NewsFoldersJob job(*config);
                job.start();
            } },
        { "a session's list download", [&] { (void)home->startListDownload(); } },
        { "a session stopped", [&] { (void)home->stop(); } },
        { "a session's time-out", [&] { (void)home->timeout(); } },
        { "a session's time-out set", [&] { home->setTimeout(5000); } },
        { "a session's kept flag", [&] { (void)home->flag2(); } },
        { "a session's kept value set", [&] { home->setValue3(1); } },
        { "a session's filter", [&] { (void)home->filters(); } },
        { "a group's worker started", [&] { (void)group->start(NNTPGroup::kWorkQueue); } },
        { "a group's worker stopped", [&] { (void)group->stop(); } },
        { "a group's queue", [&] { group->queueMarker(NNTPArticle::kDownloadHeaders); } },
        { "a group's articles cleared", [&] { group->clearArticles(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);
}

// A session without a configuration is controlled by the thread that made it, and a group without a
// session by the thread that made the group: their controlling calls are checked there too.
TEST_F(NewsFiles, ASessionOrGroupWithoutConfigurationBelongsToTheThreadThatMadeIt)
{
    QUARN_NEEDS_ASSERTIONS();
    NNTPSession lone;
    // This group has a session and belongs to that session's thread, while orphan below is given a
    // null session and answers to the thread that built it.
    NNTPGroup* group = lone.subscribedList().append(std::make_unique<NNTPGroup>(&lone, "alt.test"));
    ASSERT_NE(group, nullptr);
    NNTPGroup orphan(nullptr, "alt.orphan");
    // On the thread that made them the calls go on.
    lone.setTimeout(4000);
    EXPECT_EQ(lone.timeout(), 4000);
    // Stopping a group whose worker was never started succeeds.
    EXPECT_TRUE(orphan.stop());
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "a lone session's time-out", [&] { (void)lone.timeout(); } },
        { "a lone session's filter", [&] { (void)lone.filters(); } },
        { "a lone session's list download", [&] { (void)lone.startListDownload(); } },
        { "its group's worker started", [&] { (void)group->start(NNTPGroup::kWorkQueue); } },
        { "its group's queue", [&] { group->queueMarker(NNTPArticle::kDownloadHeaders); } },
        { "a group without a session stopped", [&] { (void)orphan.stop(); } },
        { "a group without a session cleared", [&] { orphan.clearArticles(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);
}

// What the group, session and list workers and the folders job's worker use answers any thread:
// the options and switches, the folders and the download place, and the cache moved and cleared.
TEST_F(NewsFiles, TheFoldersOptionsAndCacheAnswerAnyThread)
{
    auto config = makeConfig();
    NNTPSession* home = config->addSession("Home", "news.example.invalid", 119, true);
    ASSERT_NE(home, nullptr);
    // One article body marks the cache's content, so it can be followed through the move and then
    // the clearing.
    writeFile(dir_ / "cache" / "news.example.invalid" / "alt.test" / "7", "body");
    const std::filesystem::path moved = dir_ / "moved-cache";
    // The worker stores its answers in these variables and the checks come after join, which
    // orders its writes before the reads on this thread.
    std::string newsFolder;
    std::string plain;
    std::string downloads;
    std::string placeFolder;
    int32_t headers = 0;
    bool offline = false;
    bool moving = false;
    CacheMoveResult taken;
    std::string cacheAfter;
    bool bodyMoved = false;
    bool hostCleared = false;
    bool cleared = false;
    std::thread worker([&] {
        config->options().setHeadersPerDownload(42);
        headers = config->options().headersPerDownload();
        config->setWorkOffline(true);
        offline = config->workOffline();
        config->setCacheMoving(true);
        moving = config->cacheMoving();
        // Set back before takeCacheRoot, so the real move below does not start with the flag left
        // over from this probe.
        config->setCacheMoving(false);
        newsFolder = config->newsFolder();
        plain = config->plainDownloadFolderFor("alt.test");
        downloads = config->downloadFolder();
        config->setDownloadClashAction(DownloadPlace::kRename);
        placeFolder = config->downloadPlace().folderFor("alt.test");
        // Moves the files and switches the root in one call: the next two lines see the new cache
        // folder and the body already inside it.
        taken = config->takeCacheRoot(moved.string());
        cacheAfter = config->cacheFolder();
        // Has to be noted here, because the clearing on the next line removes the body.
        bodyMoved = std::filesystem::exists(moved / "news.example.invalid" / "alt.test" / "7");
        hostCleared = config->clearHostCache("news.example.invalid", false);
        cleared = config->clearCache(true, false, nullptr);
    });
    worker.join();
    EXPECT_EQ(headers, 42);
    EXPECT_TRUE(offline);
    EXPECT_TRUE(moving);
    EXPECT_EQ(newsFolder, (dir_ / "news").string());
    EXPECT_EQ(plain, (dir_ / "download" / "alt.test").string());
    EXPECT_EQ(downloads, (dir_ / "download").string());
    EXPECT_EQ(placeFolder, (dir_ / "download" / "alt.test").string());
    // Set on the worker and read on this thread, so the value belongs to the configuration and not
    // to the calling thread.
    EXPECT_EQ(config->downloadPlace().clashAction(), DownloadPlace::kRename);
    EXPECT_TRUE(taken.ok) << taken.errorText;
    EXPECT_EQ(cacheAfter, moved.string());
    EXPECT_TRUE(bodyMoved);
    EXPECT_TRUE(hostCleared);
    EXPECT_TRUE(cleared);
    EXPECT_FALSE(std::filesystem::exists(moved / "news.example.invalid" / "alt.test" / "7"));
    // The session, on its configuration's thread, finds its cache where it moved.
    EXPECT_EQ(config->findSession("Home")->cacheFolder(), (moved / "news.example.invalid").string());
}

} // namespace
} // namespace quarn
