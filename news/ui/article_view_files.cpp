/*
 * Turns article text into HTML or RTF and writes it under one of a few recurring file names. The
 * builders escape article text as they join it to fixed markup; writeView then takes the next ring
 * slot through nextViewPath and passes path and content to WriteArticleFile, so a failure at
 * either step comes back as an empty path. richTextOf differs from the other builders: it takes a
 * raw article and splits header from body itself. The calls share two atomic counters.
 */
#include "news/ui/article_view_files.h"

#include "core/debug_printf.h"
#include "platform/atomic_file.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quarn {

// Working byte by byte leaves UTF-8 intact, since the characters replaced are ASCII and do not
// occur inside a multi-byte sequence. Text must come here unescaped: a second pass would escape
// the ampersands of the first.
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
        // Unsigned because char may be signed: byte 0xE9 would then be negative and print as more
        // than two hex digits.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r') {
            // A CR LF pair is one line end, so its LF is skipped; a CR alone still gives a \par.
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
        { "Date", &view.date }, { "Newsgroups", &view.group }, { "Subject", &view.subject } };
    for (const auto& [label, value] : rows)
        page += std::string("<tr><td><b>") + label + ":</b></td><td>" + EscapeHtml(*value) + "</td></tr>\n";
    page += "</table>\n<hr>\n<pre>" + EscapeHtml(view.body) + "</pre>\n</body></html>\n";
    return page;
}

std::string MakeArticleRtf(const ArticleView& view)
{
    // Opens the document group that the brace after the body closes; EscapeRtf lets no bare brace
    // through to upset the pairing.
    std::string doc = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Courier New;}}\n";
    const std::pair<const char*, const std::string*> rows[] = { { "From", &view.sender },
        { "Date", &view.date }, { "Newsgroups", &view.group }, { "Subject", &view.subject } };
    for (const auto& [label, value] : rows)
        doc += std::string("{\\b ") + label + ":} " + EscapeRtf(*value) + "\\par\n";
    doc += "\\par\n" + EscapeRtf(view.body) + "}\n";
    return doc;
}

bool WriteArticleFile(const std::string& path, const std::string& content)
{
    return WriteFileAtomically(
        path, content, AtomicFile::Options { AtomicFile::Access::Shared, false, false });
}

namespace {

// Counted per kind of file, not per folder: pages written to two folders share one sequence of
// slots, and each program run starts again at slot 0.
std::atomic<unsigned> gHtmlRing { 0 };
std::atomic<unsigned> gRichTextRing { 0 };

// The next name of a ring in a folder (created when missing); "" when the folder cannot be made.
std::string nextViewPath(std::atomic<unsigned>& ring, const std::string& folder, const char* extension)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec))
        return {};
    // fetch_add gives the count before the step, so calls get slots 0 to 4, then 0 again, and two
    // threads asking at once do not share a count. A slot is used up even if the write then fails.
    const unsigned slot = ring.fetch_add(1) % ArticleViewFiles::kRingSize;
    return (std::filesystem::path(folder) / ("temp_article" + std::to_string(slot) + extension)).string();
}

std::string writeView(
    std::atomic<unsigned>& ring, const std::string& folder, const char* extension, const std::string& content)
{
    const std::string path = nextViewPath(ring, folder, extension);
    if (path.empty() || !WriteArticleFile(path, content))
        return {};
    return path;
}

// One line as a C library line reader gives it: at most 254 characters, with its line end when
// that fits.
bool readLine(const std::string& text, size_t* at, std::string* line)
{
    if (*at >= text.size())
        return false;
    constexpr size_t kMaxLine = 254;
    size_t end = *at;
    while (end < text.size() && end - *at < kMaxLine && text[end] != '\n')
        ++end;
    // A line of 300 characters and an LF comes back as 254, then 46 with the LF. Each successful
    // call takes at least one character, so the loops over it end.
    if (end < text.size() && text[end] == '\n' && end - *at < kMaxLine)
        ++end;
    *line = text.substr(*at, end - *at);
    *at = end;
    return true;
}

// A piece of article text for the rich text: backslashes and braces escaped (so the text cannot
// open or close a group or start a control word), bytes beyond ASCII as \'hh; the line end kept.
std::string richTextPiece(const std::string& text)
{
    // Unlike EscapeRtf, this passes CR and LF through; RTF readers ignore bare line ends, so the
    // visible breaks come from the \par words richTextOf adds.
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += ch;
        } else if (c >= 0x80) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\'%02x", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

std::string ArticleViewFiles::writeEmptyPage(const std::string& folder)
{
    return writeView(gHtmlRing, folder, ".htm", "<html><body bgcolor=\"#FFFFFF\">\n</body></html>\n");
}

std::string ArticleViewFiles::writeCardPage(
    const std::string& folder, const std::string& title, const std::string& text)
{
    DebugPrintf("%s\n", folder.c_str());
    std::string page = "<html><body bgcolor=\"#FFFFFF\">\n<center><table border=\"0\">\n";
    page += "<tr><td align=\"center\" bgcolor=\"#EEEEEE\"><font face=\"Verdana,Arial\" size=\"5\">"
        + EscapeHtml(title) + "</font></td></tr>\n";
    page += "<tr><td align=\"center\"><font face=\"Verdana,Arial\" size=\"3\">" + EscapeHtml(text)
        + "</font></td></tr>\n";
    page += "</table></center>\n</body></html>\n";
    return writeView(gHtmlRing, folder, ".htm", page);
}

std::string ArticleViewFiles::writeArticlePage(const std::string& folder, const ArticleView& view)
{
    return writeView(gHtmlRing, folder, ".htm", MakeArticleHtml(view));
}

// Two loops share the position in at: the first formats header lines up to the blank line and
// consumes it, the second carries on from there with the body. An article without a blank line is
// read as header to its end.
std::string ArticleViewFiles::richTextOf(const std::string& article)
{
    std::string doc = "{\\rtf1\\ansi\\deff0\\deftab720{\\fonttbl{\\f0\\fswiss MS Sans Serif;}\n";
    doc += "{\\f1\\froman\\fcharset2 Symbol;}{\\f2\\fmodern\\fprq1 Courier New;}\n";
    doc += "{\\f3\\froman Times New Roman;}}{\\colortbl\\red0\\green0\\blue0;}\n";
    doc += "\\deflang1033";
    size_t at = 0;
    std::string line;
    bool first = true;
    while (readLine(article, &at, &line)) {
        if (line.empty() || line[0] == '\r' || line[0] == '\n')
            break;
        // The first colon splits the line, so "Subject: Re: x" gives the name "Subject:" and the
        // value " Re: x".
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // The first header line resets the paragraph; later ones start with \par, so no empty line
        // stands at the top. \plain drops the formatting left by the line before, and \fs18 counts
        // half points, giving 9 points.
        doc += first ? "\\pard\\plain\\f2\\fs18\\b " : "\\par \\plain\\f2\\fs18\\b ";
        first = false;
        doc += richTextPiece(line.substr(0, colon + 1)) + " ";
        // The space ends the control word, so a value that starts with a digit stays text.
        doc += "\\plain\\f2\\fs18 ";
        std::string value = line.substr(colon + 1);
        // The LF goes first, because only then is the CR of a CR LF pair the last character and
        // can be dropped.
        const size_t lf = value.find('\n');
        if (lf != std::string::npos)
            value.resize(lf);
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        doc += richTextPiece(value) + "\n";
    }
    doc += "\\par\n";
    // Each piece from readLine becomes its own paragraph, so a body line longer than 254
    // characters is shown broken at that limit.
    while (readLine(article, &at, &line))
        doc += "\\par " + richTextPiece(line);
    doc += "\\par }\n";
    return doc;
}

std::string ArticleViewFiles::writeRichText(const std::string& folder, const std::string& name)
{
    DebugPrintf("%s/%s\n", folder.c_str(), name.c_str());
    std::ifstream in(std::filesystem::path(folder) / name, std::ios::binary);
    if (!in)
        return {};
    // Binary mode keeps the CR LF pairs as stored. The extra parentheses around the first iterator
    // stop the line from being parsed as a function declaration.
    const std::string article((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return writeView(gRichTextRing, folder, ".txt", richTextOf(article));
}

} // namespace quarn
