// The Netscape bookmark file: the writer's exact lines, links read back with their folders, and
// files a browser or a stranger may hand over (upper and lower case, entities, missing parts,
// unbalanced lists, markup inside names).
#include "catalogue/bookmark_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

std::vector<BookmarkLink> readAll(const std::string& text)
{
    std::vector<BookmarkLink> links;
    readNetscapeBookmarks(text, [&](const BookmarkLink& link) {
        links.push_back(link);
        return true;
    });
    return links;
}

std::string joined(const std::vector<std::string>& folders)
{
    std::string out;
    for (const std::string& f : folders)
        out += f + "/";
    return out;
}

TEST(BookmarkFile, WriterLinesAreExact)
{
    NetscapeBookmarkWriter writer;
    writer.begin("alice & bob");
    writer.folderStart(1, "News <Daily>");
    writer.link(2, "example.org/a?b=1&c=\"2\"", "Head & Shoulders");
    writer.folderStart(2, "Caf\xC3\xA9");
    writer.link(3, "https://example.net/", "</A><H3>x");
    writer.folderEnd(2);
    writer.folderEnd(1);
    writer.link(1, "http://example.com/", "Plain");
    writer.end();
    const std::string golden
        = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
          "<!-- This is an automatically generated file.\n"
          "It will be read and overwritten.\n"
          "Do Not Edit! -->\n"
          "<TITLE>Bookmars for alice &amp; bob</TITLE>\n"
          "<H1>Bookmarks for alice &amp; bob</H1>\n"
          "\n"
          "<DL><p>\n"
          "    <DT><H3>News &lt;Daily&gt;</H3>\n"
          "    <DL><p>\n"
          "        <DT><A HREF=\"http://example.org/a?b=1&amp;c=&quot;2&quot;\">Head &amp; "
          "Shoulders</A>\n"
          "        <DT><H3>Caf\xC3\xA9</H3>\n"
          "        <DL><p>\n"
          "            <DT><A HREF=\"https://example.net/\">&lt;/A&gt;&lt;H3&gt;x</A>\n"
          "        </DL><p>\n"
          "    </DL><p>\n"
          "    <DT><A HREF=\"http://example.com/\">Plain</A>\n"
          "</DL><p>\n";
    EXPECT_EQ(writer.text(), golden);
    std::string disk;
    for (const char c : golden) {
        if (c == '\n')
            disk.push_back('\r');
        disk.push_back(c);
    }
    EXPECT_EQ(writer.diskBytes(), disk);

    // What was written reads back the same.
    const std::vector<BookmarkLink> links = readAll(writer.diskBytes());
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].name, "Head & Shoulders");
    EXPECT_EQ(links[0].address, "http://example.org/a?b=1&c=\"2\"");
    EXPECT_EQ(joined(links[0].folders), "News <Daily>/");
    EXPECT_EQ(links[1].name, "</A><H3>x");
    EXPECT_EQ(joined(links[1].folders), "News <Daily>/Caf\xC3\xA9/");
    EXPECT_EQ(links[2].name, "Plain");
    EXPECT_TRUE(links[2].folders.empty());
    EXPECT_EQ(countBookmarkLinks(writer.text()), 3);
}

TEST(BookmarkFile, TheUsersNameIsBoundedAndNeverEmpty)
{
    const std::string name = NetscapeBookmarkWriter::currentUserName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), NetscapeBookmarkWriter::kMaxUserName);
    NetscapeBookmarkWriter writer;
    writer.begin(std::string(100, 'u'));
    EXPECT_NE(writer.text().find("for " + std::string(48, 'u') + "</TITLE>"), std::string::npos);
    EXPECT_EQ(writer.text().find(std::string(49, 'u')), std::string::npos);
}

TEST(BookmarkFile, FilesFromBrowsersAndStrangersReadAsTheySay)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected; // "folders|name|address" per link
    };
    const Case cases[] = {
        { "a browser's export",
            "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
            "charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks Menu</H1>\n<DL><p>\n"
            "    <DT><H3 ADD_DATE=\"1\" LAST_MODIFIED=\"2\">Tools</H3>\n    <DL><p>\n"
            "        <DT><A HREF=\"https://example.org/\" ADD_DATE=\"3\" ICON=\"data:image/png;base64,AAA\">"
            "Example</A>\n    </DL><p>\n    <DT><A HREF=\"https://top.example/\">Top</A>\n</DL>\n",
            { "Tools/|Example|https://example.org/", "|Top|https://top.example/" } },
        { "lower-case tags",
            "<dl><dt><h3>f</h3><dl><dt><a href=\"http://a/\">a</a></dl><dt><a href=\"http://b/\">b</a></dl>",
            { "f/|a|http://a/", "|b|http://b/" } },
        { "an anchor without text is Unknown", "<A HREF=\"http://a/\"></A>", { "|Unknown|http://a/" } },
        { "an anchor without an address is passed over",
            "<A>x</A><A HREF=\"\">y</A><A HREF='http://q/'>z</A>", {} },
        { "entities are read back", "<A HREF=\"http://a/?x=1&amp;y=2\">A &amp; B &#233; &#x263A;</A>",
            { "|A & B \xC3\xA9 \xE2\x98\xBA|http://a/?x=1&y=2" } },
        { "a closing list without an open one", "</DL></DL><A HREF=\"http://a/\">a</A>", { "|a|http://a/" } },
        { "a folder never closed", "<H3>open</H3><DL><A HREF=\"http://a/\">a</A>", { "open/|a|http://a/" } },
        { "a folder name with a slash stays one folder", "<H3>a/b</H3><DL><A HREF=\"http://a/\">a</A>",
            { "a/b/|a|http://a/" } },
        { "markup inside a name ends it", "<A HREF=\"http://a/\">bold <B>x</B></A>", { "|bold|http://a/" } },
        { "a tag that never ends", "<A HREF=\"http://a/\">a</A><A HREF=\"http://b/", { "|a|http://a/" } },
        { "a comment hides its links", "<!-- <A HREF=\"http://hidden/\">h</A> --><A HREF=\"http://a/\">a</A>",
            { "|a|http://a/" } },
        { "nothing", "", {} },
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const BookmarkLink& link : readAll(c.text))
            got.push_back(joined(link.folders) + "|" + link.name + "|" + link.address);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(BookmarkFile, DeepFoldersAreCutAndAVisitorCanStop)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "<H3>f" + std::to_string(i) + "</H3><DL>";
    text += "<A HREF=\"http://deep/\">deep</A><A HREF=\"http://second/\">second</A>";
    const std::vector<BookmarkLink> links = readAll(text);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].folders.size(), kMaxBookmarkFolderDepth);
    EXPECT_EQ(links[0].folders.front(), "f0");
    int seen = 0;
    EXPECT_FALSE(readNetscapeBookmarks(text, [&](const BookmarkLink&) { return ++seen < 1; }));
    EXPECT_EQ(seen, 1);
}

} // namespace
} // namespace quarn
