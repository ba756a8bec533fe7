// The web scan page's reading of addresses: what a user types completed into the address a scan
// starts from (a folder's with its '/', a page's as it is, nothing for text that is no
// address), the site a login is asked for once, and which history entries a deleted host takes.
#include "web/ui/scan_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

TEST(ScanAddress, TypedTextIsCompletedIntoTheAddressAScanStartsFrom)
{
    const std::vector<std::string> pageTypes { "php" };
    const struct {
        const char* typed;
        const char* expected;
    } cases[] = {
        { "www.example.org", "http://www.example.org/" },
        { "http://www.example.org/", "http://www.example.org/" },
        { "http://www.example.org/pictures", "http://www.example.org/pictures/" },
        { "http://www.example.org/v1.2/docs", "http://www.example.org/v1.2/docs/" },
        { "http://www.example.org/index.html", "http://www.example.org/index.html" },
        { "www.example.org/list.cgi", "http://www.example.org/list.cgi" },
        { "http://www.example.org/show.PHP", "http://www.example.org/show.PHP" },
        { "", "" },
        { "www.example .org", "" },
        { "http://www.example.org/\t", "" },
        { "http://www.example.org/\x7f", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(completeScanAddress(c.typed, pageTypes), c.expected) << '"' << c.typed << '"';
    // A page type the scanner does not know makes the address a folder's.
    EXPECT_EQ(completeScanAddress("http://www.example.org/show.php", {}), "http://www.example.org/show.php/");
}

TEST(ScanAddress, TheSiteIsSchemeHostAndPortWithTheirSlash)
{
    EXPECT_EQ(siteOfAddress("http://www.example.org:8080/a/b.html"), "http://www.example.org:8080/");
    EXPECT_EQ(siteOfAddress("https://www.example.org"), "https://www.example.org/");
    EXPECT_EQ(siteOfAddress("http://www.example.org/"), "http://www.example.org/");
    EXPECT_EQ(siteOfAddress("www.example.org/a"), "");
}

TEST(ScanAddress, HistoryEntriesAreMatchedByTheHostTheyName)
{
    const std::string address = "http://www.example.org/pictures/";
    EXPECT_TRUE(historyEntryOfHost("www.example.org", address));
    EXPECT_TRUE(historyEntryOfHost("http://www.example.org/other/page.html", address));
    EXPECT_FALSE(historyEntryOfHost("http://www.example.com/", address));
    EXPECT_FALSE(historyEntryOfHost("example.org", address));
    EXPECT_FALSE(historyEntryOfHost("www.example.org", ""));
}

} // namespace
} // namespace quarn
