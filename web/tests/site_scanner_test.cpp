// The site scanner without a network: numbered options, entries and the two trees, the tree
// walker, notices, and how links are sorted into pages, files and dropped links.
#include "testing/needs_assertions.h"
#include "web/scan_media_types.h"
#include "web/site_scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quarn {
namespace {

// Takes messages until the queue has none left and returns them in the order taken. The queue is
// empty afterwards, so a second call returns only what was sent since the first; the tree tests
// count the notices of a single step this way.
std::vector<Message> drain(QueueMessageTarget& target)
{
    std::vector<Message> all;
    Message m;
    while (target.take(m))
        all.push_back(m);
    return all;
}

TEST(SiteScannerOptions, NumberedOptionsSetTheirFields)
{
    SiteScanner s;
    // The readers that take no lock of their own are read under the scanner's.
    RecursiveLockGuard held(s.lock());
    // A number outside the known options is refused with false, below the range as well as above
    // it, so a caller can tell a refused option from one that was set.
    EXPECT_FALSE(s.options().setOption(SiteScanner::kRefused, 1));
    EXPECT_FALSE(s.options().setOption(24, 1));
    EXPECT_FALSE(s.options().setOption(-1, 1));
    EXPECT_TRUE(s.options().setOption(SiteScanner::kMaxDepth, 3));
    EXPECT_EQ(s.options().option(SiteScanner::kMaxDepth), 3);
    // 5000000000 does not fit in 32 bits. Cutting it to its low 32 bits would leave 705032704, a
    // real limit nobody asked for; the call succeeds and the option reads as no limit instead.
    EXPECT_TRUE(s.options().setOption(SiteScanner::kMaxPages, 5000000000LL));
    EXPECT_EQ(s.options().option(SiteScanner::kMaxPages), SiteScanner::kNoLimit) << "numbers are 32-bit";
    EXPECT_EQ(s.options().option(SiteScanner::kMaxSize), SiteScanner::kNoLimit);
    EXPECT_EQ(s.options().option(SiteScanner::kGetFileSize), 1);

    EXPECT_EQ(s.options().pageTypes(), (std::vector<std::string> { "html", "htm", "asp" }));
    // The text replaces the whole default list. Semicolon, comma, space, dot, colon and tab all
    // separate names, empty pieces between them are dropped, order and letter case stay as given,
    // and a name is cut to 9 characters, so "verylongextension" becomes "verylonge".
    EXPECT_TRUE(s.options().setOption(SiteScanner::kPageTypes, "htm;;HTML, php.cgi:verylongextension\tx"));
    EXPECT_EQ(s.options().pageTypes(),
        (std::vector<std::string> { "htm", "HTML", "php", "cgi", "verylonge", "x" }));

    EXPECT_EQ(s.options().wantedKinds(), (std::vector<int32_t> { 1, 2, 3, 4, 5, 0 }));
    // The list is cleared before a kind is added, so that it holds the added 2 alone and not also
    // the six kinds it starts with.
    s.options().setOption(SiteScanner::kClearKinds, 0);
    s.options().setOption(SiteScanner::kAddKind, 2);
    EXPECT_EQ(s.options().wantedKinds(), (std::vector<int32_t> { 2 }));

    // Types are included by extension but asked for by code: these three names turn on the codes
    // 12, 22 and 2. The dot before "jpg" is taken as a separator, as in the page types above.
    s.options().setOption(SiteScanner::kIncludeNames, "wav mp3;.jpg");
    EXPECT_TRUE(s.options().typeIncluded(12));
    EXPECT_TRUE(s.options().typeIncluded(22));
    EXPECT_TRUE(s.options().typeIncluded(2));
    s.options().setOption(SiteScanner::kClearIncluded, 0);
    EXPECT_FALSE(s.options().typeIncluded(12));
    // 80 and 79 are tried as a pair to pin the edge of the range: the first code outside it must
    // leave no mark, the last one inside it must still work.
    s.options().setOption(SiteScanner::kExcludeType, 80);
    EXPECT_FALSE(s.options().typeExcluded(80)) << "codes above 79 change nothing";
    s.options().setOption(SiteScanner::kExcludeType, 79);
    EXPECT_TRUE(s.options().typeExcluded(79));

    s.options().setOption(SiteScanner::kDownloadFolder, "/tmp/somewhere");
    EXPECT_EQ(s.options().downloadFolder(), "/tmp/somewhere");

    // This option reaches beyond the scanner: it changes the default headers that HttpClient hands
    // out through a static call. Turning it off again below both checks the empty text and leaves
    // no header behind for tests that run later in this process.
    s.options().setOption(SiteScanner::kKeepAlive, 1);
    EXPECT_EQ(HttpClient::defaultHeaders().text, "Connection: keep-alive\r\n");
    s.options().setOption(SiteScanner::kKeepAlive, 0);
    EXPECT_TRUE(HttpClient::defaultHeaders().text.empty());
}

// The settings' readers that take no lock of their own answer only under the scanner's lock:
// read without it they stop the program where assertions are on, before they race a setter.
TEST(SiteScannerOptions, ReadersThatTakeNoLockStopTheProgramWithoutTheScannersLock)
{
    // The deaths expected below come from assertions, so the test means something only in a build
    // that has them.
    QUARN_NEEDS_ASSERTIONS();
    SiteScanner s;
    const SiteScanOptions& options = s.options();
    // One row for each reader: the name to print when a check fails, and a call to make. The
    // closures hold the options by reference, so they must run while the scanner above is alive.
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "downloadFolder", [&] { (void)options.downloadFolder(); } },
        { "pageTypes", [&] { (void)options.pageTypes(); } },
        { "wantedKinds", [&] { (void)options.wantedKinds(); } },
        { "typeIncluded", [&] { (void)options.typeIncluded(2); } },
        { "typeExcluded", [&] { (void)options.typeExcluded(2); } },
        { "isPageExtension", [&] { (void)options.isPageExtension("html"); } },
    };
    // Each call dies in a child process, so this process goes on to the next row. The text must
    // appear in the child's error output, which keeps a crash for some other reason from passing.
    // The loop has to run before the guard below is taken, because under the lock the readers
    // would answer and not die.
    for (const auto& c : calls)
        EXPECT_DEATH(c.make(), "heldByCurrentThread") << c.call;
    // Under the lock each answers.
    RecursiveLockGuard held(s.lock());
    // Returning at all is the check here; the values are dropped.
    for (const auto& c : calls)
        c.make();
}

// Calls every name a page, whatever its extension. Asked about "a.jpg", which the usual rule does
// not take for a page, its answer shows which rule was used.
int everyNameIsAPage(const char*)
{
    return ScanMediaTypes::kPageType;
}

// The media-type rules are set at start-up: set before anything reads a type they hold; once a
// type was read, other rules stop the program where assertions are on (a scan under way would
// meet two rules), and putting the rules in place again passes.
TEST(ScanMediaTypesRules, RulesAreSetBeforeTheFirstReadOnly)
{
    QUARN_NEEDS_ASSERTIONS();
    // The rules are shared by the whole process, so they are changed in a child that exits at
    // once, and this process keeps its own. Exit code 0 means the new rule answered. This check
    // must stay ahead of the Detect call further down, which reads a type in this process itself.
    EXPECT_EXIT(
        {
            ScanMediaTypes::Set(&everyNameIsAPage, nullptr);
            std::exit(ScanMediaTypes::Detect("a.jpg") == ScanMediaTypes::kPageType ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "set before the first read";
    // KindOf counts as a read just as Detect does: after it, a different rule must end the child
    // with the quoted message.
    EXPECT_DEATH(
        {
            (void)ScanMediaTypes::KindOf(2);
            ScanMediaTypes::Set(&everyNameIsAPage, nullptr);
        },
        "Set after a reader read");
    (void)ScanMediaTypes::Detect("a.jpg");
    // Both calls come after a read and must pass. The first names the rules already in use, and
    // the second gives null for both; the page type of "a.html" is the same afterwards.
    ScanMediaTypes::Set(&ScanMediaTypes::DetectByExtension, &ScanMediaTypes::ClassOfType);
    ScanMediaTypes::Set(nullptr, nullptr);
    EXPECT_EQ(ScanMediaTypes::Detect("a.html"), ScanMediaTypes::kPageType);
}

TEST(WebEntries, HashNameAndKey)
{
    // The hash ignores letter case and a closing slash, so the spellings of a folder address with
    // and without its slash fall on the same value and can be found as one entry.
    EXPECT_EQ(WebEntry::HashOf("Ab/"), WebEntry::HashOf("ab"));
    // Pins the formula for a single character: 'a' is 97, so the hash is 97 * 11 + 3 = 1070.
    EXPECT_EQ(WebEntry::HashOf("a"), static_cast<uint32_t>('a' * 11 + 3));
    EXPECT_EQ(WebEntry::NameOf("http://h/dir/pic.jpg"), "pic.jpg");
    // A closing slash does not count as an empty last part; the name is the part before it.
    EXPECT_EQ(WebEntry::NameOf("http://h/dir/sub/"), "sub");
    EXPECT_EQ(WebEntry::KeyOf("http://h/dir/"), "http://h/dir");
    EXPECT_EQ(WebEntry::KeyOf("http://h/dir"), "http://h/dir");
}

TEST(SiteTrees, LinksBuildAFolderTreeAndALinkTree)
{
    QueueMessageTarget window;
    SiteScanner s;
    s.setNotifyTarget(&window);
    // The node returned is the one in the folder tree, not the one in the link tree; the parent
    // and depth checks below rely on that.
    SiteNode* pic = s.addLinkText("http://h.test/a/b/pic.jpg", "http://h.test/index.html");
    ASSERT_NE(pic, nullptr);
    // The lock is recursive, so this thread can go on calling addLinkText below while it holds the
    // guard and follows node pointers.
    RecursiveLockGuard guard(s.lock());
    // Folder tree: site, /a, /a/b, the file.
    ASSERT_EQ(s.rootCount(SiteScanner::kFolderTree), 1);
    SiteNode* site = s.rootAt(SiteScanner::kFolderTree, 0);
    EXPECT_STREQ(site->entry->url.getText(), "http://h.test/") << "an address without a path gets its '/'";
    ASSERT_NE(site->firstChild, nullptr);
    EXPECT_STREQ(site->firstChild->entry->url.getText(), "http://h.test/a");
    EXPECT_EQ(site->firstChild->isFolder, 1);
    EXPECT_EQ(pic->parent->parent, site->firstChild);
    // The depth counts steps from the root: the site is 0, /a is 1, /a/b is 2 and the file is 3.
    EXPECT_EQ(pic->depth, 3);
    EXPECT_EQ(pic->isFolder, 0);
    EXPECT_EQ(pic->entry->type, 2);
    EXPECT_EQ(pic->entry->mediaKind, 1);
    EXPECT_EQ(pic->entry->name, "pic.jpg");
    // Link tree: the referrer as root, the address below it.
    ASSERT_EQ(s.rootCount(SiteScanner::kLinkTree), 1);
    SiteNode* start = s.rootAt(SiteScanner::kLinkTree, 0);
    EXPECT_STREQ(start->entry->url.getText(), "http://h.test/index.html");
    ASSERT_NE(start->firstChild, nullptr);
    EXPECT_EQ(start->firstChild->entry, pic->entry) << "both trees share the entry";
    // An entry counts the nodes that show it: here one in the folder tree and one in the link
    // tree.
    EXPECT_EQ(pic->entry->refCount, 2);

    // Notice 4 for every new folder node and once for the link; nothing to a thread.
    std::vector<Message> notices = drain(window);
    // Four nodes are new in the folder tree (the site, /a, /a/b and the file), and the link itself
    // adds one more: 4 + 1 = 5. Draining here also empties the queue for the count of the repeated
    // link below.
    EXPECT_EQ(notices.size(), 5u);
    for (const Message& m : notices) {
        EXPECT_EQ(m.id, kMsgScanNotice);
        EXPECT_EQ(m.wParam, static_cast<WParam>(SiteScanner::kNodeChanged));
    }
    EXPECT_EQ(notices.back().lParam, static_cast<LParam>(pic->id)) << "a notice names its node by id";

    // The same address again: the same folder node, one notice, nothing new.
    EXPECT_EQ(s.addLinkText("http://h.test/a/b/pic.jpg", "http://h.test/index.html"), pic);
    EXPECT_EQ(drain(window).size(), 1u);
    EXPECT_EQ(pic->entry->refCount, 2);
    // A folder address with and without its '/' is one entry.
    SiteNode* folder = s.addLinkText("http://h.test/a/b/", "http://h.test/index.html");
    EXPECT_EQ(folder, pic->parent);
    EXPECT_EQ(s.findEntry("http://h.test/a/b"), s.findEntry("http://h.test/a/b/"));
    // A second page linking the file: a second link-tree node under that page's node.
    s.addLinkText("http://h.test/other.html", "http://h.test/index.html");
    s.addLinkText("http://h.test/a/b/pic.jpg", "http://h.test/other.html");
    // One node in the folder tree and one under each of the two linking pages make 3. The folder
    // tree gains no second node for the same address.
    EXPECT_EQ(pic->entry->refCount, 3);
    // The fragment is cut before the search. The link tree now holds two nodes for this address,
    // and the one made first is found. An unknown tree number and a blank address, tried next,
    // give null.
    EXPECT_EQ(s.findNode("http://h.test/a/b/pic.jpg#x", SiteScanner::kLinkTree), start->firstChild);
    EXPECT_EQ(s.findNode("http://h.test/a/b/pic.jpg", 7), nullptr);
    EXPECT_EQ(s.addLinkText("   ", "http://h.test/index.html"), nullptr);
}

TEST(SiteTrees, AnEntryKnowsThePageThatFirstLinkedIt)
{
    SiteScanner s;
    (void)s.addLinkText("http://h.test/a/pic.jpg", "http://h.test/a/one.html");
    (void)s.addLinkText("http://h.test/a/pic.jpg", "http://h.test/a/two.html");
    (void)s.addLinkText("http://h.test/start.html", "");
    RecursiveLockGuard guard(s.lock());
    const WebEntry* pic = s.findEntry("http://h.test/a/pic.jpg");
    ASSERT_NE(pic, nullptr);
    // The second link, from two.html, adds a node but does not change the answer.
    EXPECT_EQ(s.pageAddressOf(*pic), "http://h.test/a/one.html");
    const WebEntry* start = s.findEntry("http://h.test/start.html");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(s.pageAddressOf(*start), "") << "a root has no page";
}

TEST(SiteTrees, NodeListRemovalAndClearing)
{
    QueueMessageTarget thread;
    // The target given to the constructor is the thread's, while setNotifyTarget in the test above
    // sets the window. The empty queue checked below depends on that difference.
    SiteScanner s(&thread);
    const char* ref = "http://h.test/index.html";
    s.addLinkText("http://h.test/a/one.jpg", ref);
    s.addLinkText("http://h.test/a/two.jpg", ref);
    s.addLinkText("http://h.test/b/three.jpg", ref);
    EXPECT_TRUE(drain(thread).empty()) << "notices of added links go to a window only";

    // Flat list, roots first, a node before its children.
    std::vector<std::string> order;
    for (int i = 0;; ++i) {
        SiteNode* n = s.nodeAt(SiteScanner::kFolderTree, i);
        if (!n)
            break;
        order.push_back(n->entry->url.getText());
    }
    EXPECT_EQ(order,
        (std::vector<std::string> { "http://h.test/", "http://h.test/a", "http://h.test/a/one.jpg",
            "http://h.test/a/two.jpg", "http://h.test/b", "http://h.test/b/three.jpg" }));
    // This call does more than fail: it also empties the flat list. Index 3, which held two.jpg in
    // the order checked above, therefore finds nothing right after it.
    EXPECT_EQ(s.nodeAt(SiteScanner::kFolderTree, -1), nullptr);
    EXPECT_EQ(s.nodeAt(SiteScanner::kFolderTree, 3), nullptr) << "a negative index emptied the list";

    RecursiveLockGuard guard(s.lock());
    int before = s.entryCount();
    WebEntry* one = s.findEntry("http://h.test/a/one.jpg");
    EXPECT_TRUE(s.isLive(one));
    // Takes /a and both files below it out of the folder tree. Each file's count falls from 2 to
    // 1, since its link-tree node stays, so the entries live on.
    s.removeNode("http://h.test/a");
    EXPECT_EQ(s.findNode("http://h.test/a/two.jpg", SiteScanner::kFolderTree), nullptr);
    EXPECT_NE(s.findEntry("http://h.test/a/one.jpg"), nullptr) << "the link tree still shows it";
    s.removeNode("http://h.test/a/one.jpg");
    EXPECT_EQ(s.findEntry("http://h.test/a/one.jpg"), nullptr) << "the last node took the entry with it";
    // The entry behind this pointer is gone by now. The pointer may still be handed to isLive as a
    // value to look up, but it must not be followed.
    EXPECT_FALSE(s.isLive(one));
    EXPECT_LT(s.entryCount(), before);

    s.clearAll();
    EXPECT_EQ(s.entryCount(), 0);
    EXPECT_EQ(s.rootCount(SiteScanner::kFolderTree), 0);
    EXPECT_EQ(s.rootCount(SiteScanner::kLinkTree), 0);
    EXPECT_EQ(s.nodeAt(SiteScanner::kLinkTree, 0), nullptr);
}

// Removing a site of 100,000 entries leaves every other entry, in its order.
TEST(SiteTrees, RemovingAWholeSiteKeepsTheOtherEntriesInOrder)
{
    SiteScanner s;
    s.addLinkText("http://keep.test/one.jpg", "http://keep.test/index.html");
    const char* ref = "http://many.test/index.html";
    for (int i = 0; i < 100000; ++i)
        s.addLinkText(("http://many.test/f/" + std::to_string(i) + ".jpg").c_str(), ref);
    // Added after the large site, so entries to be kept lie on both sides of the block that is
    // removed. A removal that filled gaps from the end would change their order and fail the
    // comparison.
    s.addLinkText("http://keep.test/two.jpg", "http://keep.test/index.html");
    RecursiveLockGuard guard(s.lock());
    std::vector<std::string> kept;
    for (int i = 0; i < s.entryCount(); ++i)
        if (std::string(s.entryAt(i)->url.getText()).find("keep.test") != std::string::npos)
            kept.emplace_back(s.entryAt(i)->url.getText());
    // The 3 are the entries of many.test besides its files: the site address, the folder /f and
    // index.html. The four kept entries make 100007 in all.
    ASSERT_EQ(s.entryCount(), static_cast<int>(kept.size()) + 100000 + 3);

    s.removeNode("http://many.test/");
    EXPECT_EQ(s.findNode("http://many.test/f/5.jpg", SiteScanner::kFolderTree), nullptr);
    EXPECT_NE(s.findEntry("http://many.test/f/5.jpg"), nullptr) << "the link tree still shows it";
    // The start page is a root of the link tree with all the file nodes below it. Removing it
    // drops the last node of each file, and the entries go with them.
    s.removeNode(ref);
    std::vector<std::string> left;
    for (int i = 0; i < s.entryCount(); ++i)
        left.emplace_back(s.entryAt(i)->url.getText());
    EXPECT_EQ(left, kept);
    EXPECT_EQ(s.findEntry("http://many.test/f/5.jpg"), nullptr);
    EXPECT_NE(s.findEntry("http://keep.test/two.jpg"), nullptr);
}

TEST(SiteTrees, WalkerYieldsLeavesByItsOptions)
{
    SiteScanner s;
    const char* ref = "http://h.test/index.html";
    for (const char* a : { "http://h.test/x/a.jpg", "http://h.test/x/page.html", "http://h.test/x/y/b.gif",
             "http://h.test/c.png" })
        s.addLinkText(a, ref);
    s.findEntry("http://h.test/x/y/b.gif")->kind = 1;
    s.findEntry("http://h.test/x/page.html")->kind = 1;
    RecursiveLockGuard guard(s.lock());
    SiteNode* site = s.rootAt(SiteScanner::kFolderTree, 0);
    // Walks from the site node with a fresh walker each time, because a walker keeps its place
    // between calls to next, and collects names until next returns null.
    auto walk = [&](bool descend, bool chosen, bool skipPages) {
        TreeWalker w(site);
        w.setDescend(descend);
        w.setChosenOnly(chosen);
        w.setSkipPages(skipPages);
        std::vector<std::string> names;
        for (WebEntry* e = w.next(); e; e = w.next())
            names.push_back(e->name);
        return names;
    };
    // The starting node's own entry comes first, though it is a folder. The folders x and y are
    // entered but not listed themselves.
    EXPECT_EQ(walk(true, false, true), (std::vector<std::string> { "h.test", "a.jpg", "b.gif", "c.png" }));
    EXPECT_EQ(walk(true, false, false),
        (std::vector<std::string> { "h.test", "a.jpg", "page.html", "b.gif", "c.png" }));
    // Without descending, only files directly below the start are listed; x is passed over with
    // all it holds.
    EXPECT_EQ(walk(false, false, true), (std::vector<std::string> { "h.test", "c.png" }));
    // The root is listed although it was not chosen. page.html is listed although pages are to be
    // skipped: being chosen outweighs that option.
    EXPECT_EQ(walk(true, true, true), (std::vector<std::string> { "h.test", "page.html", "b.gif" }));
}

TEST(SiteTrees, WalkerEndsBelowItsStackDepth)
{
    SiteScanner s;
    std::string deep = "http://h.test";
    for (int i = 0; i < 40; ++i)
        deep += "/d" + std::to_string(i);
    s.addLinkText((deep + "/leaf.jpg").c_str(), "http://h.test/index.html");
    // This file comes after the folder d1 among the children of d0. The walk goes down through d1
    // first and ends there, so a file near the top is not reached either.
    s.addLinkText("http://h.test/d0/shallow.jpg", "http://h.test/index.html");
    RecursiveLockGuard guard(s.lock());
    TreeWalker w(s.rootAt(SiteScanner::kFolderTree, 0));
    w.setDescend(true);
    int count = 0;
    // The limit of 100 makes a walker that does not end fail the count below instead of hanging
    // the test.
    for (WebEntry* e = w.next(); e && count < 100; e = w.next())
        ++count;
    EXPECT_EQ(count, 1) << "only the root's entry before the walk went too deep";
}

// Without a pool nothing is fetched: a link taken as a page to fetch counts as queued, a
// file is listed, and a dropped link leaves nothing.
struct Sorted {
    std::set<std::string> listed;
    int pages = 0;
};

Sorted sortLinks(SiteScanner& s, const char* referrer)
{
    Sorted out;
    RecursiveLockGuard guard(s.lock());
    for (int i = 0;; ++i) {
        SiteNode* n = s.nodeAt(SiteScanner::kFolderTree, i);
        if (!n)
            break;
        // Only nodes without children count, which leaves out the site and the folders built on
        // the way to a file. A site node left behind by a dropped link would have no children and
        // so would show up here.
        if (!n->firstChild && std::string(n->entry->url.getText()) != referrer)
            out.listed.insert(n->entry->url.getText());
    }
    out.pages = s.counters().pagesQueued();
    return out;
}

TEST(LinkRules, LinksAreSortedIntoPagesFilesAndDroppedLinks)
{
    const char* ref = "http://h.test/index.html";
    enum As { kDropped, kPage, kFile };
    // A null pageTypes keeps the default list, and a null listed means the tree must stay empty.
    // kind is passed on to handleLink: the same address with a '?' is dropped as a picture source
    // (2) but queued as a page when it is a link (1).
    struct Case {
        const char* label;
        const char* pageTypes;
        const char* link;
        int kind;
        As as;
        const char* listed;
    } cases[] = {
        { "picture source", nullptr, "http://h.test/p.jpg", 2, kFile, "http://h.test/p.jpg" },
        { "picture source with '?'", nullptr, "http://h.test/p.jpg?v=1", 2, kDropped, nullptr },
        { "link with '?'", nullptr, "http://h.test/p.jpg?v=1", 1, kPage, "http://h.test/p.jpg?v=1" },
        { "fragment cut", nullptr, "http://h.test/q.html#top", 1, kPage, "http://h.test/q.html" },
        { "folder", nullptr, "http://h.test/dir/", 1, kPage, "http://h.test/dir/" },
        { "no extension", nullptr, "http://h.test/dir/name", 1, kPage, "http://h.test/dir/name" },
        { "movie", nullptr, "http://h.test/m.mpg", 1, kFile, "http://h.test/m.mpg" },
        { "unknown extension is data", nullptr, "http://h.test/x.php", 0, kFile, "http://h.test/x.php" },
        { "html outside the page types", "htm", "http://h.test/f.html", 1, kFile, "http://h.test/f.html" },
        { "page type in any case", "HTM", "http://h.test/f.htm", 1, kPage, "http://h.test/f.htm" },
        { "mail address", nullptr, "mailto:x@h.test", 1, kDropped, nullptr },
        { "secure address", nullptr, "https://h.test/s.html", 1, kDropped, nullptr },
    };
    for (const Case& c : cases) {
        // A new scanner for each case, so that the tree and the queue count start empty and one
        // case's page types do not reach the next.
        SiteScanner s;
        if (c.pageTypes)
            s.options().setOption(SiteScanner::kPageTypes, c.pageTypes);
        s.handleLink(c.link, ref, c.kind, false, 0);
        Sorted got = sortLinks(s, ref);
        EXPECT_EQ(got.pages, c.as == kPage ? 1 : 0) << c.label;
        EXPECT_EQ(got.listed, c.listed ? std::set<std::string> { c.listed } : std::set<std::string> {})
            << c.label;
        if (c.as == kFile) {
            WebEntry* e = s.findEntry(c.listed);
            ASSERT_NE(e, nullptr) << c.label;
            // For "f.html" the detected type is still the page type, although the page types "htm"
            // made it a file: being listed as a file does not rewrite the type.
            EXPECT_EQ(e->type, ScanMediaTypes::Detect(c.listed))
                << c.label << ": a file keeps its detected type";
        }
    }
}

TEST(LinkRules, PageLimitsListWithoutFetching)
{
    const char* ref = "http://h.test/index.html";
    {
        SiteScanner s;
        s.options().setOption(SiteScanner::kMaxPages, 1);
        s.handleLink("http://h.test/a.html", ref, 1, false, 0);
        RecursiveLockGuard guard(s.lock());
        EXPECT_EQ(s.counters().pagesQueued(), 0) << "one page: only the start page is fetched";
        EXPECT_NE(s.findEntry("http://h.test/a.html"), nullptr) << "but the link is listed";
    }
    {
        SiteScanner s;
        // The limit includes the start page: with 2, a.html takes the one place left and b.html is
        // not queued.
        s.options().setOption(SiteScanner::kMaxPages, 2);
        s.handleLink("http://h.test/a.html", ref, 1, false, 0);
        s.handleLink("http://h.test/b.html", ref, 1, false, 0);
        RecursiveLockGuard guard(s.lock());
        EXPECT_EQ(s.counters().pagesQueued(), 1);
    }
    {
        SiteScanner s;
        // The last argument of handleLink is the depth of the linking page. With a limit of 2, a
        // link from depth 0 is queued (0 + 1 < 2) and one from depth 1 is not (1 + 1 = 2).
        s.options().setOption(SiteScanner::kMaxDepth, 2);
        s.handleLink("http://h.test/a.html", ref, 1, false, 0);
        s.handleLink("http://h.test/b.html", ref, 1, false, 1);
        s.handleLink("http://h.test/c.html", ref, 1, true, 0);
        RecursiveLockGuard guard(s.lock());
        EXPECT_EQ(s.counters().pagesQueued(), 1) << "depth 2 and no-follow links are only listed";
        EXPECT_NE(s.findEntry("http://h.test/b.html"), nullptr);
        EXPECT_NE(s.findEntry("http://h.test/c.html"), nullptr);
        // A link that is not to be followed still gets the type of a page.
        EXPECT_EQ(s.findEntry("http://h.test/c.html")->type, ScanMediaTypes::kPageType);
    }
}

TEST(LinkRules, ExternalFilesAndHostsFollowTheirOptions)
{
    const char* ref = "http://h.test/index.html";
    {
        SiteScanner s;
        s.options().setOption(SiteScanner::kIgnoreExternal, 1);
        s.handleLink("http://other.test/x.jpg", ref, 2, false, 0);
        s.handleLink("http://H.TEST/y.jpg", ref, 2, false, 0);
        // The address is listed with its host spelled as in the link; case is ignored for the
        // comparison alone.
        EXPECT_EQ(sortLinks(s, ref).listed, (std::set<std::string> { "http://H.TEST/y.jpg" }))
            << "host names compare without case";
    }
    {
        SiteScanner s;
        s.handleLink("http://other.test/x.jpg", ref, 2, false, 0);
        EXPECT_EQ(sortLinks(s, ref).listed, (std::set<std::string> { "http://other.test/x.jpg" }));
    }
    {
        // Width 1: a page on another host is dropped once a host was entered; at the depth
        // limit it is only listed, like any other page there.
        SiteScanner s;
        s.options().setOption(SiteScanner::kMaxWidth, 1);
        s.options().setOption(SiteScanner::kMaxDepth, 3);
        // This link has to come first: it is the one that enters a host and uses up the width of
        // 1, so that out.html on another host is refused.
        s.handleLink("http://h.test/in.html", ref, 1, false, 0);
        s.handleLink("http://other.test/out.html", ref, 1, false, 0);
        // Depth 2 under a limit of 3 is too deep to fetch (2 + 1 = 3), so the page is listed and
        // the width does not drop it. That leaves in.html as the one page queued.
        s.handleLink("http://far.test/far.html", ref, 1, false, 2);
        Sorted got = sortLinks(s, ref);
        EXPECT_TRUE(got.listed.count("http://h.test/in.html"));
        EXPECT_FALSE(got.listed.count("http://other.test/out.html"));
        EXPECT_TRUE(got.listed.count("http://far.test/far.html"));
        EXPECT_EQ(got.pages, 1);
    }
}

} // namespace
} // namespace quarn
