/*
 * Runs TagScanner over short pieces of markup and checks which tags it stops at, at what depth,
 * and which spans it returns. nextTag() moves the scanner forward, and the accessors describe the
 * item it stands on; reset() and setSource() start over at a first tag. Flags add closing tags,
 * comments and text to what is reported, or limit the walk to one element. The larger walks are
 * collected into Item lists through describe and remaining and compared as a whole.
 */
#include "core/text/tag_scanner.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quarn {
namespace {

// What one stop of the scanner looked like, copied into strings so that it outlasts the next move.
// EXPECT_EQ compares lists of these and prints them when they differ.
struct Item {
    std::string name; // tag name, or "#text" for a text item
    std::string text; // currentSpan of a text item or of a tag with text
    int depth;

    bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Item& item)
{
    return os << "{" << item.name << ", \"" << item.text << "\", " << item.depth << "}";
}

// tagStart() tells a tag from a text item. The two checks are separate because a tag can carry
// text too: in text mode an a tag followed by "one" gives both name and text.
Item describe(const TagScanner& scanner)
{
    Item item;
    item.name = scanner.tagStart() >= 0 ? std::string(scanner.tagName().view()) : "#text";
    if (scanner.textStart() >= 0)
        item.text = std::string(scanner.currentSpan().view());
    item.depth = scanner.depth();
    return item;
}

// Every item from the current one on, bounded so that a scanner fault cannot hang the test.
std::vector<Item> remaining(TagScanner& scanner)
{
    std::vector<Item> items;
    if (!scanner.hasTag())
        return items;
    // The scanner already stands on an item, so that one is recorded before moving on. The size is
    // tested first: at 200 items the scanner is not moved again.
    do {
        items.push_back(describe(scanner));
    } while (items.size() < 200 && scanner.nextTag());
    return items;
}

std::vector<Item> scanAll(const char* text, uint16_t flags)
{
    TagScanner scanner(text);
    // reset() already scans to the first item, so flags set after it would come too late for that
    // one.
    scanner.setFlags(flags);
    scanner.reset();
    return remaining(scanner);
}

TEST(TagScanner, WalksOpeningTagsAndTracksDepth)
{
    const char* page = "<!DOCTYPE html><html><body>Hi <a href=\"x.html\">X</a><br/><img src='p.png'>"
                       "</body></html>";
    // The doctype and the closing tags are no items. Depth counts the tag itself: html 1, body 2,
    // a 3. The closing a goes back to 2, br leaves it there, and the unclosed img raises it to 3.
    std::vector<Item> expected = {
        { "html", "", 1 },
        { "body", "", 2 },
        { "a", "", 3 },
        { "br", "", 2 },
        { "img", "", 3 },
    };
    EXPECT_EQ(scanAll(page, 0), expected) << "a self-closing tag leaves the depth as it was";

    TagScanner scanner(page);
    EXPECT_FALSE(scanner.hasTag()) << "the constructor does not scan";
    // From img at depth 3 the two closing tags left count down to 2 and 1, so the scan ends above
    // zero.
    while (scanner.nextTag()) { }
    EXPECT_EQ(scanner.depth(), 1) << "the closing tags took the depth down (img stays open)";
    EXPECT_FALSE(scanner.hasTag());
    EXPECT_FALSE(scanner.nextTag()) << "the end stays the end until reset";
    EXPECT_TRUE(scanner.reset());
    EXPECT_TRUE(scanner.tagName() == "html");
}

TEST(TagScanner, QuotedGreaterThanDoesNotEndTheTag)
{
    const char* page = "<a title=\"a > b\" href=\"u.html\">t</a><p class='x > y'>";
    TagScanner scanner(page);
    ASSERT_TRUE(scanner.nextTag());
    EXPECT_TRUE(scanner.tagName() == "a");
    // The title's quotes are at 9 and 15, so the angle bracket at 12 is part of its value. The
    // href value closes with the quote at 29, and the tag's own end is at 30.
    EXPECT_EQ(scanner.tagEnd(), 30);
    EXPECT_EQ(page[scanner.tagEnd()], '>');
    EXPECT_TRUE(scanner.attribute("href") == "u.html");
    EXPECT_TRUE(scanner.attribute("title") == "a > b");
    EXPECT_TRUE(scanner.attributeArea() == "title=\"a > b\" href=\"u.html\"");
    ASSERT_TRUE(scanner.nextTag());
    EXPECT_TRUE(scanner.tagName() == "p");
    EXPECT_EQ(page[scanner.tagEnd() - 1], '\'');
    EXPECT_FALSE(scanner.nextTag());
}

TEST(TagScanner, AttributeValuesMustBeDoubleQuotedAndBelongToTheName)
{
    struct Case {
        const char* tag;
        const char* name;
        // How many characters of name count, -1 for the whole name: with 4, hrefXYZ asks for href.
        int length;
        const char* value; // nullptr: a null span
    };
    // An empty value comes back as a null span, just as a missing attribute does, so a caller
    // can't tell the two apart. Names match whole and by case: hreflang does not answer for href,
    // nor does HREF.
    const Case cases[] = {
        { "<a href='x.html'>", "href", -1, nullptr },
        { "<a href=x.html>", "href", -1, nullptr },
        { "<a href=\"\">", "href", -1, nullptr },
        { "<a href>", "href", -1, nullptr },
        { "<a href = \"spaced\">", "href", -1, "spaced" },
        { "<a hreflang=\"en\" href=\"real\">", "href", -1, "real" },
        { "<a alt=\"href\" href=\"yes\">", "href", -1, "yes" },
        { "<a HREF=\"upper\">", "href", -1, nullptr },
        { "<a HREF=\"upper\">", "HREF", -1, "upper" },
        { "<a href=\"prefix\">", "hrefXYZ", 4, "prefix" },
        { "<img src=\"i.png\"/>", "src", -1, "i.png" },
        { "<a title='x' href=\"y\">", "title", -1, nullptr },
        { "<a b=\"1\" c=\"2\">", "c", -1, "2" },
        { "<a>", "href", -1, nullptr },
    };
    for (const Case& c : cases) {
        TagScanner scanner(c.tag);
        ASSERT_TRUE(scanner.nextTag()) << c.tag;
        StrSpan value = scanner.attribute(c.name, c.length);
        if (c.value)
            EXPECT_TRUE(value == c.value) << c.tag << " got \"" << value.view() << "\"";
        else
            EXPECT_TRUE(value.isNull()) << c.tag << " got \"" << value.view() << "\"";
    }
}

TEST(TagScanner, SelfClosingTagsAndProcessingInstructions)
{
    const char* text = "<?xml version=\"1.0\"?><root><img src=\"a\" /><leaf/></root>";
    TagScanner scanner(text);
    ASSERT_TRUE(scanner.nextTag());
    EXPECT_TRUE(scanner.tagName() == "xml");
    EXPECT_TRUE(scanner.selfClosing());
    // A processing instruction counts as self-closing, so root is still the first level. Its
    // question marks show up neither in the name nor in the attribute area.
    EXPECT_EQ(scanner.depth(), 0);
    EXPECT_TRUE(scanner.attributeArea() == "version=\"1.0\"");
    ASSERT_TRUE(scanner.nextTag());
    EXPECT_TRUE(scanner.tagName() == "root");
    EXPECT_FALSE(scanner.selfClosing());
    EXPECT_EQ(scanner.depth(), 1);
    ASSERT_TRUE(scanner.nextTag());
    EXPECT_TRUE(scanner.tagName() == "img");
    EXPECT_TRUE(scanner.selfClosing());
    EXPECT_TRUE(scanner.attributeArea() == "src=\"a\" ") << "the slash is not part of the attributes";
    EXPECT_EQ(scanner.depth(), 1);
    ASSERT_TRUE(scanner.nextTag());
    EXPECT_TRUE(scanner.tagName() == "leaf");
    EXPECT_EQ(scanner.depth(), 1);
    EXPECT_FALSE(scanner.nextTag());
    EXPECT_EQ(scanner.depth(), 0);
}

TEST(TagScanner, ClosingTagsKeepTheirSlashAndTextFollowsTags)
{
    const char* bookmarks = "<DL><p>\n"
                            "<DT><H3 ADD_DATE=\"1\">Folder</H3>\n"
                            "<DL><p>\n"
                            "<DT><A HREF=\"http://a.example/\">Site A</A>\n"
                            "</DL><p>\n"
                            "</DL>";
    std::vector<Item> items = scanAll(bookmarks, TagScanner::kReportClosingTags | TagScanner::kTextMode);
    // The p and DT tags are not closed, so the depth drifts upwards: nine tags open, four close,
    // and 5 is left. A closing tag is reported with the depth after it: A at 7, /A at 6. The line
    // break after /H3 or /A is not reported at all.
    std::vector<Item> expected = {
        { "DL", "", 1 },
        { "p", "\n", 2 },
        { "DT", "", 3 },
        { "H3", "Folder", 4 },
        { "/H3", "", 3 },
        { "DL", "", 4 },
        { "p", "\n", 5 },
        { "DT", "", 6 },
        { "A", "Site A", 7 },
        { "/A", "", 6 },
        { "/DL", "", 5 },
        { "p", "\n", 6 },
        { "/DL", "", 5 },
    };
    EXPECT_EQ(items, expected);

    TagScanner scanner(bookmarks);
    scanner.setFlags(TagScanner::kReportClosingTags);
    int anchors = 0;
    while (scanner.nextTag()) {
        if (scanner.tagName() == "A") {
            ++anchors;
            EXPECT_TRUE(scanner.attribute("HREF") == "http://a.example/");
            EXPECT_TRUE(scanner.currentSpan().isValid());
            EXPECT_EQ(scanner.currentSpan().length(), 0)
                << "without text mode: an empty span at the tag's end";
        }
    }
    EXPECT_EQ(anchors, 1);
}

TEST(TagScanner, DepthLimitStopsAtTheElementsClosingTag)
{
    const char* page = "<html><body><div id=\"x\"><a href=\"1\">one</a><p><a href=\"2\">two</a></p></div>"
                       "<a href=\"3\">three</a></body></html>";
    TagScanner scanner(page);
    while (scanner.nextTag() && !(scanner.tagName() == "div")) { }
    ASSERT_TRUE(scanner.tagName() == "div");
    // The flag is set while the scanner stands on the div, because the limit is taken from the
    // depth at that moment.
    scanner.setFlags(TagScanner::kDepthLimited);
    EXPECT_EQ(scanner.depthLimit(), 3);
    std::vector<std::string> children;
    // Both children stand at depth 4. The a inside the p would be at 5 and is passed over; the
    // closing div takes the depth to 2, below the limit of 3, which ends the walk.
    while (scanner.nextTag())
        children.emplace_back(scanner.tagName().view());
    EXPECT_EQ(children, (std::vector<std::string> { "a", "p" }))
        << "only the div's own children, nothing after it";
    EXPECT_FALSE(scanner.nextTag());
}

TEST(TagScanner, DepthLimitedTextModeReportsTextAfterNestedTags)
{
    const char* page = "<div><a>one<br/>two</a><b>three</b></div><i>out</i>";
    TagScanner scanner(page);
    ASSERT_TRUE(scanner.nextTag());
    scanner.setFlags(TagScanner::kTextMode | TagScanner::kDepthLimited);
    ASSERT_TRUE(scanner.nextTag());
    // The br itself is not reported, but the text behind it still belongs to the a and comes as an
    // item of its own at depth 2.
    std::vector<Item> expected = { { "a", "one", 2 }, { "#text", "two", 2 }, { "b", "three", 2 } };
    EXPECT_EQ(remaining(scanner), expected);
}

TEST(TagScanner, CommentsAreSkippedOrReported)
{
    const char* page = "<a><!-- <b href=\"hidden\"> --><c><!----><d>";
    std::vector<Item> plain = { { "a", "", 1 }, { "c", "", 2 }, { "d", "", 3 } };
    EXPECT_EQ(scanAll(page, 0), plain) << "a tag inside a comment is not a tag";

    TagScanner scanner(page);
    scanner.setFlags(TagScanner::kReportComments);
    ASSERT_TRUE(scanner.nextTag());
    ASSERT_TRUE(scanner.nextTag());
    EXPECT_TRUE(scanner.tagName() == "--");
    EXPECT_TRUE(scanner.selfClosing());
    EXPECT_EQ(page[scanner.tagStart()], '!');
    ASSERT_TRUE(scanner.nextTag());
    EXPECT_TRUE(scanner.tagName() == "c") << "the scan resumes after the comment's end";
    ASSERT_TRUE(scanner.nextTag());
    EXPECT_TRUE(scanner.tagName() == "----") << "an empty comment: the name takes every minus sign";
    ASSERT_TRUE(scanner.nextTag());
    EXPECT_TRUE(scanner.tagName() == "d");
    EXPECT_FALSE(scanner.nextTag());
}

TEST(TagScanner, CdataIsTextOrSkipped)
{
    // The section keyword is also taken in lower case, and an empty section still gives a text
    // item, with empty text. The b in the first section is plain text, so it does not raise the
    // depth.
    const char* doc = "<x><![CDATA[a<b>c]]></x><y><![cdata[]]></y>";
    std::vector<Item> skipped = { { "x", "", 1 }, { "y", "", 1 } };
    EXPECT_EQ(scanAll(doc, 0), skipped);

    std::vector<Item> text = { { "x", "", 1 }, { "#text", "a<b>c", 1 }, { "y", "", 1 }, { "#text", "", 1 } };
    EXPECT_EQ(scanAll(doc, TagScanner::kTextMode), text);
}

TEST(TagScanner, ApostrophesInTextDoNotHideTags)
{
    // If an apostrophe in text opened a quote, the stretch from Bob's to Ann's would swallow the
    // first link.
    const char* page = "<p>Bob's page: <a href=\"x\">x</a> and Ann's <a href=\"y\">y</a></p>";
    TagScanner scanner(page);
    std::vector<std::string> links;
    while (scanner.nextTag()) {
        if (scanner.tagName() == "a")
            links.emplace_back(scanner.attribute("href").view());
    }
    EXPECT_EQ(links, (std::vector<std::string> { "x", "y" }));
}

TEST(TagScanner, DamagedMarkupEndsTheScanCleanly)
{
    const char* cases[] = {
        "<a href=\"x\"", // the text ends inside the tag
        "<a href=\"unclosed>", // the quote never closes
        "<!-- never closed <a>", // the comment never closes
        "<![CDATA[ open <a>", // nor the CDATA section
        "<",
        "",
    };
    for (const char* text : cases) {
        TagScanner scanner(text);
        // Text mode is on to show that an unfinished piece is not handed out as text either. After
        // the failed scan the accessors can still be called and answer -1 or a null span.
        scanner.setFlags(TagScanner::kTextMode);
        EXPECT_FALSE(scanner.nextTag()) << text;
        EXPECT_FALSE(scanner.hasTag()) << text;
        EXPECT_EQ(scanner.tagStart(), -1);
        EXPECT_EQ(scanner.textStart(), -1);
        EXPECT_TRUE(scanner.attribute("href").isNull());
        EXPECT_TRUE(scanner.tagName().isNull());
        EXPECT_FALSE(scanner.nextTag()) << text;
    }
    TagScanner none(nullptr);
    EXPECT_FALSE(none.nextTag());
    EXPECT_FALSE(none.reset());
}

TEST(TagScanner, SetSourceRestartsAndMayCopyTheText)
{
    TagScanner scanner("<first>");
    ASSERT_TRUE(scanner.nextTag());
    std::string text = "<second a=\"1\"><third>";
    EXPECT_TRUE(scanner.setSource(StrSpan(text.c_str()), true));
    // Overwriting the string shows that the scanner reads its own copy, which the second argument
    // of setSource asked for.
    text.assign(text.size(), 'x');
    EXPECT_TRUE(scanner.tagName() == "second") << "setSource scans the first tag";
    EXPECT_TRUE(scanner.attribute("a") == "1");
    // The depth starts again with the new source: had the tag of the old one still counted, this
    // would be 2.
    EXPECT_EQ(scanner.depth(), 1);
    ASSERT_TRUE(scanner.nextTag());
    EXPECT_TRUE(scanner.tagName() == "third");

    EXPECT_TRUE(scanner.setSource("<one><two>", 5));
    EXPECT_TRUE(scanner.tagName() == "one");
    EXPECT_FALSE(scanner.nextTag()) << "the length limits the text";
    EXPECT_TRUE(scanner.setSource(StrSpan("<view>")));
    EXPECT_TRUE(scanner.tagName() == "view");
}

} // namespace
} // namespace quarn
