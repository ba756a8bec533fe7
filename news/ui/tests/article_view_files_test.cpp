// The article pages escape what a poster wrote: markup in a subject or body stays text in the
// HTML page, and braces and backslashes cannot open or close an RTF group.
#include "news/ui/article_view_files.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(ArticleViewFiles, HtmlPageShowsMarkupFromThePostAsText)
{
    ArticleView view { "Eve <eve@example.invalid>", "1 Jan 2026", "alt.test",
        "<script>alert(1)</script> & co", "<b>bold?</b>\n\"quoted\" 'single'" };
    const std::string page = MakeArticleHtml(view);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<b>bold?"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; co"), std::string::npos);
    EXPECT_NE(page.find("Eve &lt;eve@example.invalid&gt;"), std::string::npos);
    EXPECT_NE(page.find("&quot;quoted&quot; &#39;single&#39;"), std::string::npos);
}

TEST(ArticleViewFiles, RtfEscapesGroupsControlWordsAndHighBytes)
{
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
        if (doc[i] == '\\') {
            ++i;
            continue;
        }
        depth += doc[i] == '{';
        depth -= doc[i] == '}';
        ASSERT_GE(depth, 0) << doc;
    }
    EXPECT_EQ(depth, 0) << doc;
}

} // namespace
} // namespace quarn
