// The article pages escape what a poster wrote: markup in a subject or body stays text in the
// HTML page, and braces and backslashes cannot open or close an RTF group.
#include "news/ui/article_view_files.h"

#include "news/tests/news_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarn {
namespace {

TEST(ArticleViewFiles, HtmlPageShowsMarkupFromThePostAsText)
{
    ArticleView view { "Eve <eve@example.invalid>", "1 Jan 2026", "alt.test",
        "<script>alert(1)</script> & co", "<b>bold?</b>\n\"quoted\" 'single'" };
    const std::string page = MakeArticleHtml(view);
    // The raw tags must be gone and, below, their escaped forms present; the first check alone
    // would also pass if the text were dropped.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<b>bold?"), std::string::npos);
    // The exact string also fixes the order of escaping: an ampersand replaced after the brackets
    // would turn &lt; into &amp;lt;.
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; co"), std::string::npos);
    // Unescaped, the address in angle brackets would be read as a tag and not be shown.
    EXPECT_NE(page.find("Eve &lt;eve@example.invalid&gt;"), std::string::npos);
    EXPECT_NE(page.find("&quot;quoted&quot; &#39;single&#39;"), std::string::npos);
}

TEST(ArticleViewFiles, RtfEscapesGroupsControlWordsAndHighBytes)
{
    // A line end gives one \par whether it is LF or CRLF. High bytes are escaped one by one, so
    // the two UTF-8 bytes of the accented letter become \'c3\'a9.
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        { "{\\rtf1 evil}", "\\{\\\\rtf1 evil\\}" },
        { "a\nb", "a\\par\nb" },
        { "a\r\nb", "a\\par\nb" },
        { "caf\xc3\xa9", "caf\\'c3\\'a9" },
        { "plain", "plain" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeRtf(c.text), c.escaped) << c.text;

    ArticleView view { "x", "d", "g", "}{", "\\par}" };
    const std::string doc = MakeArticleRtf(view);
    int depth = 0;
    for (size_t i = 0; i < doc.size(); ++i) {
        // A backslash takes the next character with it, so the escaped \{ and \} don't count as
        // groups; a control word merely loses its first letter.
        if (doc[i] == '\\') {
            ++i;
            continue;
        }
        depth += doc[i] == '{';
        depth -= doc[i] == '}';
        // Checked at each step because totals can hide a fault: a bare "}{" outside any group goes
        // to -1 and back to 0.
        ASSERT_GE(depth, 0) << doc;
    }
    EXPECT_EQ(depth, 0) << doc;
}

TEST(ArticleViewFiles, ViewFilesTakeFiveNamesInTurnAndEscapeTheCard)
{
    newstest::TempFolder temp;
    const std::string folder = (temp.path() / "views").string(); // made on first use
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i)
        paths.push_back(ArticleViewFiles::writeCardPage(folder, "Title " + std::to_string(i), "<b>&</b>"));
    // Needed before the comparison below, which two empty paths would also satisfy.
    for (const std::string& path : paths)
        ASSERT_FALSE(path.empty());
    EXPECT_EQ(paths[5], paths[0]); // the sixth reuses the first name
    EXPECT_EQ(std::filesystem::path(paths[0]).extension(), ".htm");
    // This is the file that first held "Title 0", so finding "Title 5" shows that a reused name
    // gets new content.
    const std::string card = newstest::readFile(paths[5]);
    EXPECT_NE(card.find("Title 5"), std::string::npos);
    EXPECT_NE(card.find("&lt;b&gt;&amp;&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(card.find("<b>&</b>"), std::string::npos);
    // An empty page and the rich text keep rings of their own.
    const std::string empty = ArticleViewFiles::writeEmptyPage(folder);
    EXPECT_EQ(newstest::readFile(empty), "<html><body bgcolor=\"#FFFFFF\">\n</body></html>\n");
    newstest::writeFile(std::filesystem::path(folder) / "17", "Subject: hi\n\nbody\n");
    const std::string rich = ArticleViewFiles::writeRichText(folder, "17");
    EXPECT_EQ(std::filesystem::path(rich).extension(), ".txt");
    EXPECT_EQ(ArticleViewFiles::writeRichText(folder, "no such body"), "");
    // A folder that cannot be made gives no file.
    newstest::writeFile(temp.path() / "a file", "x");
    // A regular file already holds this path, so no folder can be made there.
    EXPECT_EQ(ArticleViewFiles::writeEmptyPage((temp.path() / "a file").string()), "");
}

TEST(ArticleViewFiles, RichTextBoldsHeaderNamesLeavesOutContinuationsAndEscapesTheText)
{
    const std::string doc = ArticleViewFiles::richTextOf("Subject: C:\\path {x}\n"
                                                         "\tfolded continuation\n"
                                                         "Lines: 2\n"
                                                         "\n"
                                                         "body \\ one\n"
                                                         "caf\xc3\xa9 }\n");
    // Of the two spaces after \fs18, RTF takes the first as the end of the control word; the
    // second is shown as text.
    EXPECT_NE(doc.find("\\pard\\plain\\f2\\fs18\\b Subject: \\plain\\f2\\fs18  C:\\\\path \\{x\\}\n"),
        std::string::npos)
        << doc;
    EXPECT_NE(doc.find("\\par \\plain\\f2\\fs18\\b Lines: \\plain\\f2\\fs18  2\n"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("folded"), std::string::npos);
    // The empty line gives the bare \par, and each body line then starts with its own. The brace
    // after the accented word is escaped as text, while the last one stays bare and closes the
    // group.
    EXPECT_NE(doc.find("\\par\n\\par body \\\\ one\n\\par caf\\'c3\\'a9 \\}\n\\par }\n"), std::string::npos)
        << doc;

    // Without an empty line every line is a header line and the body holds nothing.
    const std::string headersOnly = ArticleViewFiles::richTextOf("From: a\nTo: b\n");
    // The ending is the same as above with no body line between the two \par words, so the group
    // is still closed.
    EXPECT_NE(headersOnly.find("To: \\plain\\f2\\fs18  b\n\\par\n\\par }\n"), std::string::npos)
        << headersOnly;
}

} // namespace
} // namespace quarn
