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
        // Typed as a browser shows it: blanks and characters beyond ASCII go in encoded (UTF-8).
        { "http://127.0.0.1:8080/s1/\xc3\xa9t\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f \xf0\x9f\x98\x80/index.html",
            "http://127.0.0.1:8080/s1/%C3%A9t%C3%A9%20%E5%86%99%E7%9C%9F%20%F0%9F%98%80/index.html" },
        { "www.example.org/my pictures", "http://www.example.org/my%20pictures/" },
        // Already encoded: kept as it came, so both spellings are one address.
        { "http://www.example.org/%C3%A9t%C3%A9/", "http://www.example.org/%C3%A9t%C3%A9/" },
        // A query or a fragment is kept as typed, nothing put after it; a bare host gets its root
        // '/' before it. The query goes out encoded; the fragment stays in the box, off the wire.
        { "http://127.0.0.1:8080/echo/q.html?a=1", "http://127.0.0.1:8080/echo/q.html?a=1" },
        { "http://127.0.0.1:8080/echo/q.html?a=\xc3\xa9", "http://127.0.0.1:8080/echo/q.html?a=%C3%A9" },
        { "http://h.example.org/list?a=\xc3\xa9&b=\xe5\x86\x99",
            "http://h.example.org/list?a=%C3%A9&b=%E5%86%99" },
        { "http://h.example.org/q?f=x.jpg", "http://h.example.org/q?f=x.jpg" },
        { "http://h.example.org/gallery?", "http://h.example.org/gallery?" },
        { "http://h.example.org/index.html#x", "http://h.example.org/index.html#x" },
        { "http://h.example.org/folder#top", "http://h.example.org/folder#top" },
        { "www.example.org?a=1", "http://www.example.org/?a=1" },
        { "http://www.example.org#x", "http://www.example.org/#x" },
        { "www.example .org", "" },
        { "http://www.exa mple.org/a", "" },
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

TEST(ScanAddress, LongLinesAreBrokenWithoutLosingOrSplittingACharacter)
{
    const struct {
        const char* text;
        size_t width;
        const char* expected;
    } cases[] = {
        { "short", 10, "short" },
        { "abcdefghij", 4, "abcd\nefgh\nij" },
        // A '/' or blank in the second half of a piece is where it breaks; else at the width.
        { "http://h/abc/defghij", 10, "http://h/\nabc/defghi\nj" },
        { "aa/bbbbbbb", 6, "aa/bbb\nbbbb" },
        { "one two three", 8, "one two \nthree" },
        // Characters, not bytes: a two-byte letter is never cut in half.
        { "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9\n\xc3\xa9\xc3\xa9\n\xc3\xa9" },
        { "a\nbbbb\n", 2, "a\nbb\nbb\n" },
        { "", 5, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(brokenIntoLines(c.text, c.width), c.expected) << '"' << c.text << '"';
}

TEST(ScanAddress, AnAddressReadsDecodedAsTheFileListNamesIt)
{
    EXPECT_EQ(readableAddress("http://127.0.0.1:8080/%E7%9F%AD%E3%81%84%20body%20%C3%A9t%C3%A9.jpg"),
        "http://127.0.0.1:8080/\xe7\x9f\xad\xe3\x81\x84 body \xc3\xa9t\xc3\xa9.jpg");
    EXPECT_EQ(readableAddress("http://h/100%"), "http://h/100%");
}

} // namespace
} // namespace quarn
