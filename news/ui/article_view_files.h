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

// Writes the page to path; false when it cannot be written.
[[nodiscard]] bool WriteArticleFile(const std::string& path, const std::string& content);

} // namespace quarn
