// The article view files: an article's body made into an HTML page (shown in the Article
// Contents window's QTextBrowser) or an RTF document, with the sender, the date, the group and
// the subject above the text. Every text from the article is escaped for its format (HTML: & < >
// and quotes; RTF: braces, backslashes and characters beyond ASCII), so nothing a poster writes
// can become markup.
//
// Threads: any; the functions keep no state.
#pragma once

#include <string>

namespace quarn {

struct ArticleView {
    std::string sender;
    std::string date;
    std::string group;
    std::string subject;
    std::string body; // the article's text (the head left out by the caller or kept, as it likes)
};

// Text escaped for HTML element content and attribute values.
std::string EscapeHtml(const std::string& text);
// Text escaped for an RTF document: \ { } escaped, line ends as \par, bytes above 127 as \'hh.
std::string EscapeRtf(const std::string& text);

std::string MakeArticleHtml(const ArticleView& view);
std::string MakeArticleRtf(const ArticleView& view);

// Writes the page to path, whole (the program's atomic writer); false when it cannot be written.
[[nodiscard]] bool WriteArticleFile(const std::string& path, const std::string& content);

// The view files of articles, written into a folder (created when missing) under temporary
// names: two rings of five names each, "temp_article0" to "temp_article4", one ring for the
// HTML pages (".htm") and one for the rich text (".txt"). The sixth file of a kind takes the
// first one's name again, so a caller must be done with a file before five more of its kind
// are made. Each writer gives the new file's path, or "" when it could not be written.
//
// Threads: any (the rings' counters are atomic).
class ArticleViewFiles {
public:
    static constexpr int kRingSize = 5;

    // A white page with nothing on it.
    static std::string writeEmptyPage(const std::string& folder);
    // A page with a title above a text (a status card: a retrieval notice, an error text); both
    // are escaped.
    static std::string writeCardPage(
        const std::string& folder, const std::string& title, const std::string& text);
    // The article page of the Article Contents window (MakeArticleHtml).
    static std::string writeArticlePage(const std::string& folder, const ArticleView& view);
    // The body file folder/name as rich text: every header line with a colon, its name in bold
    // (lines without one, such as folded continuations, are left out), then the body after the
    // first empty line. "" when the body file cannot be read.
    static std::string writeRichText(const std::string& folder, const std::string& name);
    // The rich text of an article file's bytes, as writeRichText writes it.
    static std::string richTextOf(const std::string& article);
};

} // namespace quarn
