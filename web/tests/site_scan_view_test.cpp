// The scanner's view for the user interface: entries named by ids that are never given again,
// so an id kept past its entry's end finds nothing, even where a new entry took the freed one's
// memory.
#include "web/site_scan_view.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quarn {
namespace {

constexpr const char* kReferrer = "http://h.test/index.html";

uint64_t idOf(SiteScanner& scanner, const std::string& address)
{
    const WebEntry* entry = scanner.findEntry(address.c_str());
    return entry != nullptr ? entry->id : 0;
}

TEST(SiteScanView, TheIdOfAFreedEntryFindsNothingAfterNewEntriesWereMade)
{
    SiteScanner scanner;
    SiteScanView view(scanner);
    (void)scanner.addLinkText("http://h.test/a/gone.jpg", kReferrer);
    const WebEntry* freed = scanner.findEntry("http://h.test/a/gone.jpg");
    ASSERT_NE(freed, nullptr);
    const uint64_t stale = freed->id;
    ASSERT_NE(stale, 0u);
    ASSERT_TRUE(view.entry(stale).has_value());
    EXPECT_EQ(view.entry(stale)->name, "gone.jpg");

    scanner.removeNode("http://h.test/a/gone.jpg");
    ASSERT_EQ(scanner.findEntry("http://h.test/a/gone.jpg"), nullptr);
    // New entries, many of them in memory just freed: the allocator hands the freed entry's
    // place out again, which an address check would take for the old entry.
    bool addressReused = false;
    std::set<uint64_t> ids { stale };
    for (int i = 0; i < 200; ++i) {
        const std::string address = "http://h.test/a/new" + std::to_string(i) + ".jpg";
        (void)scanner.addLinkText(address.c_str(), kReferrer);
        const WebEntry* made = scanner.findEntry(address.c_str());
        ASSERT_NE(made, nullptr);
        addressReused = addressReused || made == freed;
        EXPECT_TRUE(ids.insert(made->id).second) << "an id is given once: " << address;
    }
    EXPECT_FALSE(view.entry(stale).has_value()) << "address reused: " << addressReused;
    EXPECT_FALSE(view.makeFetchable(stale));
    EXPECT_FALSE(view.setSize(stale, 77));
    EXPECT_EQ(view.pageAddressOf(stale), "");
    ids.erase(stale);
    for (uint64_t id : ids)
        EXPECT_NE(view.entry(id)->size, 77) << "a stale id changed a new entry";
}

TEST(SiteScanView, IdsOutliveClearingAndNameNothingAfterIt)
{
    SiteScanner scanner;
    SiteScanView view(scanner);
    (void)scanner.addLinkText("http://h.test/one.jpg", kReferrer);
    const uint64_t before = idOf(scanner, "http://h.test/one.jpg");
    scanner.clearAll();
    EXPECT_FALSE(view.entry(before).has_value());
    (void)scanner.addLinkText("http://h.test/one.jpg", kReferrer);
    const uint64_t again = idOf(scanner, "http://h.test/one.jpg");
    EXPECT_GT(again, before) << "the same address made again is a new entry with a new id";
    EXPECT_FALSE(view.entry(before).has_value());
    ASSERT_TRUE(view.entry(again).has_value());
    EXPECT_STREQ(view.entry(again)->url.getText(), "http://h.test/one.jpg");
    EXPECT_FALSE(view.entry(0).has_value()) << "0 names nothing";
}

TEST(SiteScanView, ChangesReachTheLiveEntryOnly)
{
    SiteScanner scanner;
    SiteScanView view(scanner);
    (void)scanner.addLinkText("http://h.test/a/pic.jpg", "http://h.test/a/page.html");
    (void)scanner.addLinkText("http://h.test/a/other.jpg", "http://h.test/a/page.html");
    const uint64_t pic = idOf(scanner, "http://h.test/a/pic.jpg");
    const uint64_t other = idOf(scanner, "http://h.test/a/other.jpg");
    EXPECT_EQ(view.pageAddressOf(pic), "http://h.test/a/page.html");
    EXPECT_TRUE(view.setSize(pic, 1234));
    EXPECT_EQ(view.entry(pic)->size, 1234);
    EXPECT_EQ(view.entry(other)->size, 0);

    SiteScanView(scanner).setAllFlagged(1);
    {
        RecursiveLockGuard guard(scanner.lock());
        scanner.findEntry("http://h.test/a/other.jpg")->done = 1;
    }
    view.chooseFlaggedForDownload();
    EXPECT_EQ(view.entry(pic)->kind, 1) << "flagged and not done";
    EXPECT_EQ(view.entry(other)->kind, 0) << "done already";
    EXPECT_TRUE(view.makeFetchable(other));
    EXPECT_EQ(view.entry(other)->done, 0);

    // Many rows at once: flagged and chosen, a done one flagged but not chosen, a gone id passed.
    view.setAllFlagged(0);
    view.setAllKinds(0);
    {
        RecursiveLockGuard guard(scanner.lock());
        scanner.findEntry("http://h.test/a/other.jpg")->done = 1;
    }
    view.chooseForDownload({ pic, other, 999999 }, true);
    EXPECT_EQ(view.entry(pic)->flagged, 1);
    EXPECT_EQ(view.entry(pic)->kind, 1);
    EXPECT_EQ(view.entry(other)->flagged, 1);
    EXPECT_EQ(view.entry(other)->kind, 0) << "done already";
}

// A folder of the folder tree counts as scanned when anything at an address inside it was
// fetched, also a page that is no node of that tree (the page a scan starts from); a folder
// whose name only begins like another's does not take the other's pages. What a scan found so
// far counts the pages it fetched and the files it listed, apart from what scans before it found.
TEST(SiteScanView, AFolderIsScannedWhenAnythingInsideItWasFetched)
{
    SiteScanner scanner;
    SiteScanView view(scanner);
    constexpr const char* kStart = "http://h.test/site/index.html";
    (void)scanner.addLinkText("http://h.test/site/shelf/page.html", kStart);
    (void)scanner.addLinkText("http://h.test/site/near.jpg", kStart);
    (void)scanner.addLinkText("http://h.test/site/shelfish/a.html", kStart);
    const auto below = [&](const char* address) {
        const SiteNode* node = scanner.findNode(address, SiteScanner::kFolderTree);
        const std::optional<SiteNodeInfo> info = node != nullptr ? view.node(node->id) : std::nullopt;
        return info.has_value() && info->doneBelow;
    };
    EXPECT_FALSE(below("http://h.test/site"));
    EXPECT_EQ(scanner.findNode(kStart, SiteScanner::kFolderTree), nullptr) << "the start page is a link only";

    scanner.findEntry(kStart)->done = 1;
    scanner.findEntry("http://h.test/site/shelfish/a.html")->done = 1;
    EXPECT_TRUE(below("http://h.test"));
    EXPECT_TRUE(below("http://h.test/site"));
    EXPECT_FALSE(below("http://h.test/site/shelf"));
    EXPECT_TRUE(below("http://h.test/site/shelfish"));

    const ScanFound found = view.found();
    EXPECT_EQ(found.pagesFetched, 2);
    EXPECT_EQ(found.files, 1);

    // A later scan counts only its own finds, not what earlier scans found.
    const ScanFoundMark before = view.foundMark();
    (void)scanner.addLinkText("http://other.test/b.png", "http://other.test/");
    (void)scanner.addLinkText("http://other.test/more.html", "http://other.test/");
    scanner.findEntry("http://other.test/more.html")->done = 1;
    const ScanFound own = view.found(before);
    EXPECT_EQ(own.pagesFetched, 1);
    EXPECT_EQ(own.files, 1);
}

} // namespace
} // namespace quarn
