#include "news/ui/article_view_files.h"

#include <cstdio>
#include <fstream>

namespace quarn {

std::string EscapeHtml(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string EscapeRtf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\\par\n";
        } else if (c == '\n') {
            out += "\\par\n";
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c >= 0x80 || c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\'%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string MakeArticleHtml(const ArticleView& view)
{
    std::string page = "<html><head><title>" + EscapeHtml(view.subject) + "</title></head><body>\n<table>\n";
    const std::pair<const char*, const std::string*> rows[] = { { "From", &view.sender },
        { "Date", &view.date }, { "Newsgroup", &view.group }, { "Subject", &view.subject } };
    for (const auto& [label, value] : rows)
        page += std::string("<tr><td><b>") + label + ":</b></td><td>" + EscapeHtml(*value) + "</td></tr>\n";
    page += "</table>\n<hr>\n<pre>" + EscapeHtml(view.body) + "</pre>\n</body></html>\n";
    return page;
}

std::string MakeArticleRtf(const ArticleView& view)
{
    std::string doc = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Courier New;}}\n";
    const std::pair<const char*, const std::string*> rows[] = { { "From", &view.sender },
        { "Date", &view.date }, { "Newsgroup", &view.group }, { "Subject", &view.subject } };
    for (const auto& [label, value] : rows)
        doc += std::string("{\\b ") + label + ":} " + EscapeRtf(*value) + "\\par\n";
    doc += "\\par\n" + EscapeRtf(view.body) + "}\n";
    return doc;
}

bool WriteArticleFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    return static_cast<bool>(out);
}

} // namespace quarn
